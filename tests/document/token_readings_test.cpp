// A token's readings are a list that tokens with the same readings share: a change to one
// token's list must never show in another's, equal lists must come out as one, and a list must
// live as long as any token (of any document, on any thread) holds it.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "document/derived_readings.h"
#include "document/morph_data.h"
#include "document/pos_table.h"
#include "tests/support/reading_texts.h"

namespace {

using tir::MorphData;
using tir::Readings;
using tir::TokenReadings;

using tir::test::long_stem;
using tir::test::reading_texts;

TokenReadings readings_of(std::size_t count, const std::string& word) {
  TokenReadings readings;
  readings.change([&](Readings& list) {
    for (std::size_t i = 0; i < count; ++i) {
      list.emplace_back(i % 2 == 0 ? "Nn-Std" : "Vb-Inf", long_stem(word), 1.0 / (i + 1.0));
    }
  });
  return readings;
}

// The same readings as a list that lasts (as a lookup's list does).
TokenReadings lasting_readings_of(std::size_t count, const std::string& word) {
  tir::ReadingsDraft draft;
  for (const MorphData& reading : readings_of(count, word)) draft.push_back(reading);
  TokenReadings readings;
  readings.assign_lasting(std::move(draft));
  return readings;
}

// Changing one holder's list, whatever the change and however long the list (a long one is
// not kept for later sharing, so the only holder's list is taken over rather than copied),
// leaves every other holder's readings as they were.
TEST(TokenReadings, AChangeToOneHolderLeavesTheOthersAlone) {
  struct Change {
    const char* name;
    void (*apply)(TokenReadings&);
  };
  const std::vector<Change> changes = {
      {"append", [](TokenReadings& r) { r.emplace_back("Adj-Std", long_stem("new"), 0.25); }},
      {"append a copy of its own first", [](TokenReadings& r) { r.emplace_back(r.front()); }},
      {"remove the nouns",
       [](TokenReadings& r) { r.remove_if([](const MorphData& m) { return m.pos == "Nn-Std"; }); }},
      {"re-weigh", [](TokenReadings& r) {
         r.change([](Readings& list) { list.front().weight = 7.0; });
       }},
      {"add an extra", [](TokenReadings& r) {
         r.change([](Readings& list) { list.back().mutable_extras().emplace_back("guess"); });
       }},
      {"add a component", [](TokenReadings& r) {
         r.change([](Readings& list) {
           list.front().mutable_components().emplace_back("Nn-Std", long_stem("part"), 1.0);
         });
       }},
      {"clear", [](TokenReadings& r) { r.clear(); }},
      {"replace", [](TokenReadings& r) { r = {MorphData("Punct", ".", 1.0)}; }},
  };
  for (const std::size_t count : {1u, 3u, 70u}) {
    for (const Change& change : changes) {
      const std::string label = std::string(change.name) + ", " + std::to_string(count);
      TokenReadings first = readings_of(count, "boat");
      TokenReadings second = first;
      ASSERT_TRUE(second.shares_list_with(first)) << label;
      const std::vector<std::string> before = reading_texts(first);
      change.apply(second);
      EXPECT_EQ(reading_texts(first), before) << label;
      EXPECT_FALSE(second.shares_list_with(first)) << label;
      EXPECT_NE(reading_texts(second), before) << label;
      // The only holder left changes its list in place of a copy: the result is the same.
      TokenReadings alone = readings_of(count, "boat");
      TokenReadings expected = alone;
      change.apply(expected);
      change.apply(alone);
      EXPECT_EQ(reading_texts(alone), reading_texts(expected)) << label;
    }
  }
}

// Lists that say the same share one list; any difference, down to a weight's bits, an extra, a
// component's stem or an empty block for parts, keeps them apart.
TEST(TokenReadings, EqualListsAreOne) {
  const auto base = [] {
    MorphData reading("Nn-Std", long_stem("house"), 0.5);
    reading.mutable_extras().emplace_back("sg");
    reading.mutable_components().emplace_back("Nn-Std", long_stem("hou"), 1.0);
    return reading;
  };
  struct Case {
    const char* name;
    void (*alter)(tir::ReadingsDraft&);
    bool same;
  };
  const std::vector<Case> cases = {
      {"unchanged", [](tir::ReadingsDraft&) {}, true},
      {"an empty block for parts", [](tir::ReadingsDraft& l) { l[1].mutable_extras(); }, false},
      {"part of speech", [](tir::ReadingsDraft& l) { l[0].set_pos("Nn-Pl"); }, false},
      {"stem", [](tir::ReadingsDraft& l) { l[0].stem = long_stem("housf"); }, false},
      {"weight", [](tir::ReadingsDraft& l) { l[0].weight = 0.5000000001; }, false},
      {"weight's sign of zero", [](tir::ReadingsDraft& l) { l[1].weight = -0.0; }, false},
      {"extra", [](tir::ReadingsDraft& l) { l[0].mutable_extras().front() = "pl"; }, false},
      {"one extra more", [](tir::ReadingsDraft& l) { l[0].mutable_extras().emplace_back("x"); },
       false},
      {"component's stem",
       [](tir::ReadingsDraft& l) { l[0].mutable_components().front().stem = long_stem("hoo"); }, false},
      {"order", [](tir::ReadingsDraft& l) { std::swap(l[0], l[1]); }, false},
      {"one reading fewer", [](tir::ReadingsDraft& l) { l.pop_back(); }, false},
  };
  for (const Case& c : cases) {
    tir::ReadingsDraft original{base(), MorphData("Vb-Inf", long_stem("house"), 0.0)};
    tir::ReadingsDraft altered = original;
    c.alter(altered);
    TokenReadings a;
    TokenReadings b;
    a.assign(original);
    b.assign(std::move(altered));
    EXPECT_EQ(b.shares_list_with(a), c.same) << c.name;
    EXPECT_EQ(a == b, c.same) << c.name;
    EXPECT_EQ(reading_texts(a), reading_texts(TokenReadings(a))) << c.name;
  }
  // A change that ends where the list began gives the same list back, so tokens pruned the
  // same way share again.
  TokenReadings pruned_once = readings_of(3, "walk");
  TokenReadings pruned_twice = pruned_once;
  const auto prune = [](Readings& list) { list.erase(list.begin() + 1, list.end()); };
  pruned_once.change(prune);
  pruned_twice.change(prune);
  EXPECT_TRUE(pruned_once.shares_list_with(pruned_twice));
  EXPECT_TRUE(TokenReadings().empty());
  TokenReadings emptied = readings_of(2, "walk");
  emptied.change([](Readings& list) { list.clear(); });
  EXPECT_TRUE(emptied.empty());
  EXPECT_EQ(emptied.begin(), emptied.end());
}

// A change by key is taken from what this thread made of the same list with the same key and the
// same kind of change; another key, another kind of change or another list is made afresh, and
// the holders of the original keep it.
TEST(TokenReadings, ChangesByKeyAreMadeOncePerListAndKey) {
  const auto keep_nth = [](Readings& list, std::uint64_t n) {
    MorphData kept = list[n % list.size()];
    list.clear();
    list.push_back(std::move(kept));
  };
  const auto keep = [&](TokenReadings& r, std::uint64_t n) {
    tir::change_by_key(r, n, [&keep_nth, n](Readings& list) { keep_nth(list, n); });
  };
  const auto drop = [](TokenReadings& r, std::uint64_t n) {
    tir::change_by_key(r, n, [n](Readings& list) { list.erase(list.begin() + n % list.size()); });
  };
  const TokenReadings word = readings_of(3, "run");
  const TokenReadings other_word = readings_of(3, "walk");
  TokenReadings first = word;
  keep(first, 1);
  const std::vector<std::string> first_texts = reading_texts(first);
  ASSERT_EQ(first_texts.size(), 1u);
  EXPECT_EQ(first_texts.front(), reading_texts(word)[1]);

  TokenReadings same = word;
  keep(same, 1);
  EXPECT_TRUE(same.shares_list_with(first)) << "same list, same key";
  TokenReadings other_key = word;
  keep(other_key, 2);
  EXPECT_EQ(reading_texts(other_key), std::vector<std::string>{reading_texts(word)[2]}) << "other key";
  TokenReadings other_kind = word;
  drop(other_kind, 1);
  EXPECT_EQ(reading_texts(other_kind), (std::vector<std::string>{reading_texts(word)[0], reading_texts(word)[2]}))
      << "other kind of change, same key";
  TokenReadings other_list = other_word;
  keep(other_list, 1);
  EXPECT_EQ(reading_texts(other_list), std::vector<std::string>{reading_texts(other_word)[1]}) << "other list";
  EXPECT_EQ(reading_texts(word).size(), 3u);
}

// A change by key gives, every time and on every copy of a list, what the change itself gives:
// whether it shortens the list, leaves it as it was, empties it, lengthens it or rewrites it at
// the same length, and also when one list meets more kinds and keys of change than are kept
// with it. The list the change started from stays as it was.
TEST(TokenReadings, ChangesByKeyGiveWhatTheChangeGives) {
  struct Edit {
    const char* name;
    void (*apply)(Readings& list, std::uint64_t key);
  };
  const Edit edits[] = {
      {"keep one", [](Readings& list, std::uint64_t key) {
         MorphData kept = list[key % list.size()];
         list.clear();
         list.push_back(std::move(kept));
       }},
      {"leave as it was", [](Readings&, std::uint64_t) {}},
      {"empty", [](Readings& list, std::uint64_t) { list.clear(); }},
      {"lengthen", [](Readings& list, std::uint64_t key) {
         list.emplace_back("Adj-Std", long_stem("more" + std::to_string(key)), 0.5);
       }},
      {"re-weigh", [](Readings& list, std::uint64_t key) {
         list.front().weight = static_cast<double>(key) + 2.0;
       }},
  };
  for (const bool lasting : {false, true}) {
  for (const Edit& edit : edits) {
    // One kind of change (one lambda) for every edit: the edit goes into the key as well, and
    // the lists that last take other keys than the others, as they are other lists.
    const std::uint64_t edit_bits =
        (static_cast<std::uint64_t>(&edit - edits) << 8) | (lasting ? 1u << 16 : 0u);
    for (const std::uint64_t key : {0u, 1u, 2u, 3u, 4u, 0u, 1u}) {
      const TokenReadings original =
          lasting ? lasting_readings_of(3, "stride") : readings_of(3, "stride");
      const std::vector<std::string> before = reading_texts(original);
      TokenReadings expected = original;
      expected.change([&](Readings& list) { edit.apply(list, key); });
      for (int time = 0; time < 3; ++time) {
        TokenReadings changed = original;
        const Edit* const chosen = &edit;
        tir::change_by_key(changed, edit_bits | key,
                           [chosen, key](Readings& list) { chosen->apply(list, key); });
        EXPECT_EQ(reading_texts(changed), reading_texts(expected))
            << edit.name << ", key " << key << ", time " << time << (lasting ? ", lasting" : "");
        EXPECT_EQ(reading_texts(original), before) << edit.name;
      }
    }
  }
  }
}

// A list that lasts keeps the list a change made of it, which keeps its own in turn: the
// readings of every list in such a chain stay whole while any token holds them and after the
// first lists are gone.
TEST(TokenReadings, DerivedListsOutliveTheListsTheyCameFrom) {
  const auto drop_last = [](Readings& list) { list.pop_back(); };
  TokenReadings tail;
  std::vector<std::string> expected;
  {
    TokenReadings head = lasting_readings_of(4, "chain");
    TokenReadings step = head;
    for (int i = 0; i < 3; ++i) {
      tir::change_by_key(step, 0, drop_last);
      TokenReadings again = head;
      for (int j = 0; j <= i; ++j) tir::change_by_key(again, 0, drop_last);
      EXPECT_TRUE(again.shares_list_with(step)) << i;
    }
    tail = step;
    expected = reading_texts(tail);
    ASSERT_EQ(expected.size(), 1u);
  }
  EXPECT_EQ(reading_texts(tail), expected);
}

// The last holder of a lasting list that changes it by key takes the list kept with it, which
// outlives the list it came from. The list is made and first changed on a thread that has ended,
// so that nothing else holds it.
TEST(TokenReadings, TheLastHolderOfALastingListTakesWhatItKept) {
  const auto drop_last = [](Readings& list) { list.pop_back(); };
  TokenReadings only;
  std::vector<std::string> expected;
  std::thread maker([&] {
    only = lasting_readings_of(3, "last");
    TokenReadings first = only;
    tir::change_by_key(first, 7, drop_last);
    expected = reading_texts(first);
  });
  maker.join();
  ASSERT_EQ(expected.size(), 2u);
  tir::change_by_key(only, 7, drop_last);
  EXPECT_EQ(reading_texts(only), expected);
  TokenReadings copy = only;
  only.clear();
  EXPECT_EQ(reading_texts(copy), expected);
}

// Threads that change copies of one list by key at once, with keys they share and keys of
// their own, each get what the change gives, and the list stays as it was.
TEST(TokenReadings, ChangesByKeyOnManyThreadsAtOnce) {
  const TokenReadings shared = lasting_readings_of(5, "glide");
  const std::vector<std::string> texts = reading_texts(shared);
  constexpr int kThreads = 6;
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        const std::uint64_t key = static_cast<std::uint64_t>((round + t) % 4);
        TokenReadings changed = shared;
        tir::change_by_key(changed, key, [key](Readings& list) {
          MorphData kept = list[key];
          list.clear();
          list.push_back(std::move(kept));
        });
        if (reading_texts(changed) != std::vector<std::string>{texts[key]}) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
  EXPECT_EQ(reading_texts(shared), texts);
}

// A reading as text down to its components' components and their extras.
std::string describe(const MorphData& reading) {
  std::string text = reading.pos.str() + "/" + reading.stem.str() + "/" +
                     std::to_string(reading.weight) + (reading.plain() ? "" : " parts");
  for (const auto& extra : reading.extras()) text += " +" + extra.str();
  for (const MorphData& part : reading.components()) text += " [" + describe(part) + "]";
  return text;
}

// A reading with extras and with components that have parts of their own.
MorphData reading_with_parts() {
  MorphData reading("Nn-Std", long_stem("house"), 0.5);
  reading.mutable_extras().emplace_back("sg");
  MorphData part("Nn-Std", long_stem("hou"), 1.0);
  part.mutable_components().emplace_back("Nn-Std", long_stem("h"), 1.0);
  part.mutable_components().front().mutable_extras().emplace_back("inner");
  reading.mutable_components().push_back(part);
  reading.mutable_components().emplace_back("Vb-Inf", long_stem("se"), 1.0);
  return reading;
}

// Copies of a reading hold its extras and components with it: a change through one copy's
// mutable lists, however deep, shows in no other copy, whether a plain value, the reading it
// was copied from or a reading in another token's list, and gives what the same change gives
// on a reading of its own.
TEST(TokenReadings, ReadingsSharingTheirPartsChangeApart) {
  struct Change {
    const char* name;
    void (*apply)(MorphData&);
  };
  const std::vector<Change> changes = {
      {"add an extra", [](MorphData& r) { r.mutable_extras().emplace_back("pl"); }},
      {"replace an extra", [](MorphData& r) { r.mutable_extras().front() = "pl"; }},
      {"clear the extras", [](MorphData& r) { r.mutable_extras().clear(); }},
      {"a component's stem",
       [](MorphData& r) { r.mutable_components().front().stem = long_stem("hoo"); }},
      {"a component's component's extra",
       [](MorphData& r) {
         r.mutable_components().front().mutable_components().front().mutable_extras().emplace_back(
             "deep");
       }},
      {"drop the components", [](MorphData& r) { r.mutable_components().clear(); }},
      {"take a plain reading's parts",
       [](MorphData& r) { r.share_parts_of(MorphData("Nn-Std", "x", 1.0)); }},
      {"take another's parts",
       [](MorphData& r) {
         MorphData other("Nn-Std", "x", 1.0);
         other.mutable_extras().emplace_back("other");
         r.share_parts_of(other);
       }},
  };
  for (const Change& change : changes) {
    MorphData alone = reading_with_parts();
    change.apply(alone);
    const std::string expected = describe(alone);
    const MorphData source = reading_with_parts();
    const std::string before = describe(source);
    ASSERT_NE(expected, before) << change.name;

    MorphData copy = source;
    const MorphData copy_of_copy = copy;
    TokenReadings held{source};
    const TokenReadings other = held;
    change.apply(copy);
    EXPECT_EQ(describe(copy), expected) << change.name;
    held.change([&](Readings& list) { change.apply(list.front()); });
    EXPECT_EQ(describe(held.front()), expected) << change.name;
    EXPECT_EQ(describe(source), before) << change.name;
    EXPECT_EQ(describe(copy_of_copy), before) << change.name;
    EXPECT_EQ(describe(other.front()), before) << change.name;
    // Changed again, the copy that now holds its parts alone changes them in place.
    change.apply(copy);
    MorphData twice = reading_with_parts();
    change.apply(twice);
    change.apply(twice);
    EXPECT_EQ(describe(copy), describe(twice)) << change.name;
  }
}

// Copies of one reading on many threads at once hold and let go of one block of parts, and a
// thread's change to its copy shows in no other's.
TEST(TokenReadings, ReadingsSharingTheirPartsOnManyThreadsAtOnce) {
  const TokenReadings shared{reading_with_parts()};
  const std::string before = describe(shared.front());
  constexpr int kThreads = 6;
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string mark = "t" + std::to_string(t);
      for (int round = 0; round < 200; ++round) {
        MorphData copy = shared.front();
        TokenReadings mine = shared;
        if (round % 2 == 0) {
          copy.mutable_extras().emplace_back(mark);
          mine.change([&](Readings& list) {
            list.front().mutable_components().back().mutable_extras().emplace_back(mark);
          });
          if (copy.extras().back() != mark) ++wrong[t];
          if (mine.front().components().back().extras().front() != mark) ++wrong[t];
        } else if (describe(copy) != before || describe(mine.front()) != before) {
          ++wrong[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
  EXPECT_EQ(describe(shared.front()), before);
}

// Whether some reading has a part-of-speech class is answered alike for every list: tags of
// several classes, an unknown tag (class 0), one class alone, none; and for every class asked,
// a class bit, 0, several bits at once and bits outside the classes.
TEST(TokenReadings, HasClassAsTheReadingsSay) {
  using tir::language::pos_table;
  const std::vector<std::vector<std::string>> lists = {
      {"Nn-Std", "V-Inf"}, {"Nn-Std", "No-Such-Tag"}, {"Punct"}, {"No-Such-Tag"}, {},
      {"Adj-Std", "Adv-Std", "Det-Def", "Prep", "Pron-Pers", "Num-Card"},
  };
  std::vector<unsigned> asked = {0u, 0xFFFFu, 0x30000u, pos_table::class_mask, 0x40000000u};
  for (const char* name : {"Adj", "Adv", "Aux", "Conj", "Det", "Nn", "Num", "Part", "Prep",
                           "Pron", "Prop", "Punct", "V", "Others"}) {
    asked.push_back(pos_table::get_root_pos_id(name));
  }
  for (const auto& tags : lists) {
    TokenReadings readings;
    readings.change([&](Readings& list) {
      for (const std::string& tag : tags) list.emplace_back(tag, long_stem("x"), 1.0);
    });
    for (const unsigned pos_class : asked) {
      bool expected = false;
      for (const MorphData& reading : readings) {
        expected = expected || (reading.pos_id() & pos_table::class_mask) == pos_class;
      }
      EXPECT_EQ(readings.has_class(pos_class), expected)
          << (tags.empty() ? std::string("no readings") : tags.front()) << " ... " << std::hex
          << pos_class;
    }
  }
}

// A list made on a thread that has ended (its recent lists gone with it) stays with the tokens
// that hold it, and a change on another thread leaves the other holders alone.
TEST(TokenReadings, OutliveTheThreadThatMadeThem) {
  TokenReadings made;
  std::thread maker([&] { made = readings_of(2, "oar"); });
  maker.join();
  const std::vector<std::string> expected = reading_texts(made);
  ASSERT_EQ(expected.size(), 2u);
  TokenReadings held = made;
  std::thread changer([&] { held.emplace_back("Punct", ".", 1.0); });
  changer.join();
  EXPECT_EQ(reading_texts(made), expected);
  EXPECT_EQ(held.size(), 3u);
}

}  // namespace
