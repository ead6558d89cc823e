/*
 * Exercises the tir::Regex wrapper over Boost.Regex, from single matches up to the shared cache,
 * and then the bracket rewriting in tir::vex. A Regex is compiled from a pattern and a case flag
 * and writes its results into an SMatch owned by the caller; RegexIterator repeats such searches
 * over one text. The cache tests that go through vex_regex share the process-wide tir::gfactory,
 * so their patterns carry texts of their own, such as "cache-share-", to stay out of each other's
 * way. Exact sizes and evictions are checked on a local RegexFactory instead. Calls to
 * gfactory->contains are made while holding regex_factory_mutex.
 */
#include "foundation/regex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/regex.hpp>
#include <cctype>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/regex_traits.h"

namespace {

using tir::Regex;
using tir::RegexFactory;
using tir::RegexIterator;
using tir::SMatch;

// Turns an iterator into a byte index so that positions can be checked as plain numbers. The
// iterator must point into this same string object, because subtracting iterators of two different
// strings is undefined.
std::size_t offset(const std::string& text, std::string::const_iterator it) {
  return static_cast<std::size_t>(it - text.begin());
}

// ---------------------------------------------------------------------------------------------
// Compiling and matching

TEST(RegexMatching, SearchCopiesWholeMatchAndGroupsAndSetsSearchedRange) {
  const Regex regex("a(b)?", false);
  const std::string text = "xaby";
  SMatch match;
  ASSERT_TRUE(regex.regex_search(text, match));
  // Entry 0 is the whole match and entry 1 the group, so a pattern with one group gives two
  // entries. In "xaby" the match covers bytes 1 and 2, and its `second` points one past them, at
  // 3.
  ASSERT_EQ(match.matches.size(), 2u);
  EXPECT_EQ(match.matches[0].text, "ab");
  EXPECT_TRUE(match.matches[0].matched);
  EXPECT_EQ(offset(text, match.matches[0].first), 1u);
  EXPECT_EQ(offset(text, match.matches[0].second), 3u);
  EXPECT_EQ(match.matches[1].text, "b");
  EXPECT_TRUE(match.matches[1].matched);
  // These two mark the range that was searched, bytes 0 to 4, and not the match inside it.
  EXPECT_TRUE(match.begin == text.begin());
  EXPECT_TRUE(match.end == text.end());
}

TEST(RegexMatching, GroupThatTookNoPartHasEmptyTextAndIsNotMatched) {
  const Regex regex("a(c)?b", false);
  SMatch match;
  // The subject is a temporary, so the iterators stored in the match are invalid after this
  // statement. The checks below read just the text and the flag.
  ASSERT_TRUE(regex.regex_match(std::string("ab"), match));
  ASSERT_EQ(match.matches.size(), 2u);
  EXPECT_EQ(match.matches[0].text, "ab");
  // A group that took no part still fills its slot, which keeps the numbers of later groups
  // stable. Its text alone could be mistaken for a group that matched nothing; the flag tells the
  // two apart.
  EXPECT_EQ(match.matches[1].text, "");
  EXPECT_FALSE(match.matches[1].matched);
}

TEST(RegexMatching, SearchAndWholeMatchByPatternCaseAndText) {
  struct Case {
    const char* pattern;
    bool icase;
    std::string text;
    bool found;    // regex_search
    bool matches;  // regex_match, all three forms
  };
  // The explicit length 3 keeps the zero byte in the subject; built from the literal alone, the
  // string would end after "a" and "a.c" could not match it. In the last row the empty pattern is
  // found at the start of "x", but a whole match fails because "x" is left over.
  const Case cases[] = {
      {"abc", false, "xabcx", true, false}, {"abc", false, "abc", true, true},
      {"abc", false, "ABC", false, false},  {"abc", true, "xABCx", true, false},
      {"abc", true, "AbC", true, true},     {"a.c", false, std::string("a\0c", 3), true, true},
      {"^b", false, "ab", false, false},    {"\\d+", false, "12x", true, false},
      {"", false, "", true, true},          {"", false, "x", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.text);
    const Regex regex(c.pattern, c.icase);
    SMatch found;
    EXPECT_EQ(regex.regex_search(c.text, found), c.found);
    SMatch matched;
    EXPECT_EQ(regex.regex_match(c.text, matched), c.matches);
    EXPECT_EQ(regex.regex_match(c.text), c.matches);
    // The pointer form is given an explicit end, so the row holding a zero byte must come out as
    // it does through std::string.
    EXPECT_EQ(regex.regex_match(c.text.data(), c.text.data() + c.text.size()), c.matches);
  }
}

TEST(RegexMatching, CommentGroupsMatchNothingAndStayLiteralInsideClassesAndQuotes) {
  // The regex library's parser never returns from a possessive quantifier followed by a
  // comment group; the comments are taken out before the pattern is compiled.
  struct Case {
    const char* pattern;
    std::string text;
    bool matches;
  };
  // Removing a comment joins its neighbours: "a(?#b)*c" turns into "a*c", so the star repeats the
  // "a" and "aaac" matches. Inside a class, between \Q and \E, or after an escaped parenthesis the
  // same characters are ordinary. In "\\(?#x\\)" the question mark just makes the literal
  // parenthesis optional.
  const Case cases[] = {
      {"(a?+(?#)b)", "ab", true},        {"x(u?+(?#note)y)", "xuy", true},
      {"a*+(?#c)b", "aaab", true},       {"a(?#skip)b", "ab", true},
      {"a(?#b)*c", "aaac", true},        {"[(?#)]+", "(?#)", true},
      {"\\Q(?#)\\E", "(?#)", true},      {"\\(?#x\\)", "(#x)", true},
      {"[[:alpha:](?#]+", "a(?#", true}, {"a(?#b)c", "abc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(Regex(c.pattern, false).regex_match(c.text), c.matches);
  }
}

TEST(RegexMatching, RangeStartCountsAsStartOfText) {
  const Regex regex("^b\\b", false);
  const std::string text = "abc b";
  SMatch match;
  EXPECT_FALSE(regex.regex_search(text, match));
  // The range holds only the "b" at byte 1, and both assertions depend on its neighbours staying
  // out of sight. `^` has to accept byte 1 although an "a" stands before it, and `\b` has to see
  // an end at byte 2 although a "c" follows. Offsets are still measured from the start of the full
  // text.
  ASSERT_TRUE(regex.regex_search(text.begin() + 1, text.begin() + 2, match));
  EXPECT_EQ(offset(text, match.matches[0].first), 1u);
  EXPECT_TRUE(match.begin == text.begin() + 1);
  EXPECT_TRUE(match.end == text.begin() + 2);
}

TEST(RegexMatching, FailedSearchOrMatchLeavesResultsUntouched) {
  const Regex regex("q(u)", false);
  const std::string other = "previous";
  const std::string text = "abc";
  SMatch match;
  // Seeded with a recognisable entry and with a range in another string, so that a write by any of
  // the three failing calls would show in the checks below.
  match.matches.push_back({"kept", true, other.begin(), other.end()});
  match.begin = other.begin();
  match.end = other.end();

  EXPECT_FALSE(regex.regex_search(text, match));
  EXPECT_FALSE(regex.regex_search(text.begin(), text.end(), match));
  EXPECT_FALSE(regex.regex_match(text, match));

  ASSERT_EQ(match.matches.size(), 1u);
  EXPECT_EQ(match.matches[0].text, "kept");
  EXPECT_TRUE(match.begin == other.begin());
  EXPECT_TRUE(match.end == other.end());
}

TEST(RegexMatching, ResultsAreAppendedAndWholeMatchKeepsSearchedRange) {
  const Regex regex("a(b)", false);
  const std::string text = "ab ab";
  const std::string other = "zz";
  SMatch match;
  ASSERT_TRUE(regex.regex_search(text, match));
  ASSERT_TRUE(regex.regex_search(text.begin() + 2, text.end(), match));
  // The second search adds its two entries behind the first two instead of replacing them, so its
  // whole match is entry 2, at byte 3 of "ab ab". A caller that reuses an SMatch has to empty it
  // first if it wants to read results from index 0.
  ASSERT_EQ(match.matches.size(), 4u);
  EXPECT_EQ(offset(text, match.matches[2].first), 3u);

  SMatch whole;
  whole.begin = other.begin();
  whole.end = other.end();
  // Unlike a search, a successful whole match leaves begin and end alone, so the values set from
  // the other string survive it.
  ASSERT_TRUE(regex.regex_match(std::string("ab"), whole));
  EXPECT_TRUE(whole.begin == other.begin());
  EXPECT_TRUE(whole.end == other.end());
}

TEST(RegexMatching, InvalidPatternRaisesBoostErrorWithPosition) {
  // Caught by hand instead of with EXPECT_THROW because the message is examined too: it has to
  // contain the pattern text.
  try {
    Regex regex("a(b", false);
    FAIL() << "no error";
  } catch (const boost::regex_error& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr("a(b"));
  }
}

TEST(RegexMatching, EmptyRegexRefusesEveryMatchingOperation) {
  const Regex empty;
  EXPECT_TRUE(empty.empty());
  const std::string text = "abc";
  SMatch match;
  // Runs one operation and demands a std::logic_error with exactly this text. A call that returns
  // normally is recorded as a failure without leaving the test, so the remaining operations are
  // still tried.
  const auto expect_error = [](auto&& call) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const std::logic_error& error) {
      EXPECT_STREQ(error.what(), "matching with an empty regular expression");
    }
  };
  expect_error([&] { empty.regex_search(text, match); });
  expect_error([&] { empty.regex_search(text.begin(), text.end(), match); });
  expect_error([&] { empty.regex_match(text, match); });
  expect_error([&] { empty.regex_match(text); });
  expect_error([&] { empty.regex_match(text.data(), text.data() + text.size()); });
  expect_error([&] { tir::RegexReplace(text, empty, "x"); });
  // Building the iterator over an empty expression succeeds; the error comes with the first step.
  RegexIterator walk(empty, text);
  expect_error([&] { walk.next(); });
  // The same object went through the three calls above that take a match, so being empty here
  // shows that they failed before adding any result.
  EXPECT_TRUE(match.matches.empty());
}

TEST(RegexMatching, CopiesShareOneExpression) {
  const Regex regex("x+", false);
  const Regex copy = regex;  // NOLINT(performance-unnecessary-copy-initialization)
  // Equal pointers show that a copy shares the compiled object. Two separate constructions from
  // the same pattern do not, since sharing by pattern text is what the cache adds.
  EXPECT_EQ(copy.expression().get(), regex.expression().get());
  EXPECT_FALSE(Regex("x+", false).expression() == regex.expression());
}

TEST(RegexMatching, CopiesMatchConcurrently) {
  const Regex regex("([a-z]+)@([a-z]+)", false);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The capture by value gives each thread its own Regex over one shared expression, while the
    // match object is local to each round. Group 2 is read only after a successful search, because
    // a failed one leaves the list of results empty. The atomic counter collects failures, and its
    // total is checked after the joins.
    threads.emplace_back([regex, &failures] {
      for (int i = 0; i < 500; ++i) {
        SMatch match;
        const std::string text = "mail user@host now";
        if (!regex.regex_search(text, match) || match.matches[2].text != "host") ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

// ---------------------------------------------------------------------------------------------
// Replacing

TEST(RegexReplace, RewritesEveryMatchWithPerlFormat) {
  struct Case {
    const char* text;
    const char* pattern;
    bool icase;
    const char* format;
    const char* expected;
  };
  // `$1` inserts a group and `$&` the whole match, so doubling the "a" of "cat" gives "caat",
  // while a backslash makes the dollar sign literal. Matches do not overlap: "aaaa" holds two of
  // "aa", not three. Text without a match comes back unchanged.
  const Case cases[] = {
      {"xabyab", "a(b)", false, "[$1]", "x[b]y[b]"},
      {"cat", "a", false, "$&$&", "caat"},
      {"cat", "a", false, "\\$1", "c$1t"},
      {"no match here", "q+", false, "X", "no match here"},
      {"aAa", "a", true, "-", "---"},
      {"aaaa", "aa", false, "b", "bb"},
      {"", "a", false, "b", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tir::RegexReplace(c.text, Regex(c.pattern, c.icase), c.format), c.expected);
  }
}

// ---------------------------------------------------------------------------------------------
// Walking matches

TEST(RegexIterator, WalksEveryMatchAndAlwaysEnds) {
  struct Found {
    std::size_t at;
    std::string text;
    bool operator==(const Found& o) const { return at == o.at && text == o.text; }
  };
  struct Case {
    const char* name;
    const char* pattern;
    std::string text;
    std::vector<Found> expected;
  };
  // After an empty match the walk moves on by one UTF-8 code point, not one byte. The characters
  // of the third row take 1, 2 and 4 bytes, hence the stops at 0, 1, 3 and finally 7, the end of
  // the text. In "baac" the match "aa" ends at 3, where an empty match is still reported before
  // the step to 4. A run of stray continuation bytes is crossed in one step, from 0 to 2.
  const Case cases[] = {
      {"non-empty matches", "[0-9]+", "a1b22c333", {{1, "1"}, {3, "22"}, {6, "333"}}},
      {"no match", "z", "abc", {}},
      {"empty matches step over whole code points",
       "x*",
       "a\xC3\xA9\xF0\x9F\x98\x80",
       {{0, ""}, {1, ""}, {3, ""}, {7, ""}}},
      {"empty and non-empty matches", "a*", "baac", {{0, ""}, {1, "aa"}, {3, ""}, {4, ""}}},
      {"empty text", "x*", "", {{0, ""}}},
      {"stray continuation bytes", "x*", "\x80\x80", {{0, ""}, {2, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The Regex is a temporary that is gone after this line, so the walk has to keep a hold on the
    // expression itself. The text is not copied and must outlive the walk.
    RegexIterator walk(Regex(c.pattern, false), c.text);
    std::vector<Found> found;
    // The longest expected list has four entries. The limit of 20 turns a walk that fails to
    // advance past an empty match into a failed check instead of an endless loop.
    while (walk.next() && found.size() < 20) {
      ASSERT_EQ(walk.match.matches.size(), 1u);
      found.push_back({offset(c.text, walk.match.matches[0].first), walk.match.matches[0].text});
    }
    EXPECT_FALSE(walk.next());
    // Stops the test on a mismatch, because the loop below indexes both lists with the same
    // counter.
    ASSERT_EQ(found.size(), c.expected.size());
    for (std::size_t k = 0; k < found.size(); ++k) {
      EXPECT_EQ(found[k].at, c.expected[k].at) << "match " << k;
      EXPECT_EQ(found[k].text, c.expected[k].text) << "match " << k;
    }
  }
}

TEST(RegexIterator, EmptiesResultsBetweenStepsAndStartsAtTextBegin) {
  const std::string text = "k=v; a=b";
  RegexIterator walk(Regex("(\\w)=(\\w)", false), text);
  EXPECT_TRUE(walk.begin == text.begin());
  EXPECT_TRUE(walk.current == text.begin());
  EXPECT_TRUE(walk.end == text.end());
  ASSERT_TRUE(walk.next());
  EXPECT_EQ(walk.match.matches.size(), 3u);
  // `current` is where the next search starts, here the end of the first match "k=v".
  EXPECT_EQ(offset(text, walk.current), 3u);
  ASSERT_TRUE(walk.next());
  // Still three entries, the whole match and two groups. Two plain searches into one SMatch would
  // have left six, so next() has to empty the results before it searches.
  ASSERT_EQ(walk.match.matches.size(), 3u);
  EXPECT_EQ(walk.match.matches[1].text, "a");
  EXPECT_FALSE(walk.next());
  static_assert(!std::is_constructible_v<RegexIterator, const Regex&, std::string&&>,
                "a walk over a temporary text would dangle");
}

// ---------------------------------------------------------------------------------------------
// The expression cache

TEST(RegexCache, SameTextSharesOneCompiledExpression) {
  const Regex first = tir::vex_regex("cache-share-[0-9]+");
  const Regex second = tir::vex_regex("cache-share-[0-9]+");
  EXPECT_EQ(first.expression().get(), second.expression().get());
  ASSERT_NE(tir::gfactory, nullptr);
  const Regex third = tir::vex_regex_case_insenitive("cache-share-icase");
  EXPECT_EQ(third.expression().get(),
            tir::vex_regex_case_insenitive("cache-share-icase").expression().get());
}

TEST(RegexCache, EachRequestGetsTheCaseModeItAskedFor) {
  struct Case {
    const char* pattern;
    bool insensitive_first;
  };
  const Case cases[] = {{"casekey-a", false}, {"casekey-b", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    // Upper-casing "casekey-a" gives "CASEKEY-A", a text that only the case-insensitive expression
    // accepts. The cast to unsigned char is required because std::toupper is undefined for
    // negative values other than EOF.
    const std::string upper = [&] {
      std::string s = c.pattern;
      for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      return s;
    }();
    Regex sensitive;
    Regex insensitive;
    // Both orders are tried because a cache keyed by text alone would give the second request the
    // expression, and so the case mode, of the first.
    if (c.insensitive_first) {
      insensitive = tir::vex_regex_case_insenitive(c.pattern);
      sensitive = tir::vex_regex(c.pattern);
    } else {
      sensitive = tir::vex_regex(c.pattern);
      insensitive = tir::vex_regex_case_insenitive(c.pattern);
    }
    EXPECT_FALSE(sensitive.regex_match(upper));
    EXPECT_TRUE(insensitive.regex_match(upper));
    EXPECT_NE(sensitive.expression().get(), insensitive.expression().get());
    // Later requests of either mode come from the cache.
    EXPECT_EQ(tir::vex_regex(c.pattern).expression().get(), sensitive.expression().get());
    EXPECT_EQ(tir::vex_regex_case_insenitive(c.pattern).expression().get(),
              insensitive.expression().get());
  }
}

TEST(RegexCache, InvalidPatternFailsEveryTimeAndIsNeverCached) {
  // The second round shows that a failed first request leaves nothing behind that a later one
  // would take for a hit.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_THROW(tir::vex_regex("cache-bad("), boost::regex_error);
    EXPECT_THROW(tir::vex_regex_case_insenitive("cache-bad("), boost::regex_error);
  }
  {
    // The lock is released on the error path.
    std::unique_lock<std::mutex> lock(tir::regex_factory_mutex, std::try_to_lock);
    EXPECT_TRUE(lock.owns_lock());
    // The case mode is part of the key, so the absence of the pattern has to be checked for each
    // mode.
    EXPECT_FALSE(tir::gfactory->contains("cache-bad(", false));
    EXPECT_FALSE(tir::gfactory->contains("cache-bad(", true));
  }

  RegexFactory own;
  EXPECT_THROW(own.make_regex("[z-a]", false), boost::regex_error);
  // An exact count is possible here because nothing else uses this factory; the process-wide one
  // also holds what other tests put there.
  EXPECT_EQ(own.size(), 0u);
}

TEST(RegexCache, OwnFactoryCachesApartFromTheProcessWideOne) {
  RegexFactory own;
  const Regex a = own.make_regex("own-[a-z]", false);
  EXPECT_EQ(own.make_regex("own-[a-z]", false).expression().get(), a.expression().get());
  EXPECT_NE(own.make_regex("own-[a-z]", true).expression().get(), a.expression().get());
  // Two entries come from the two case modes; the repeated request for the first mode added none.
  EXPECT_EQ(own.size(), 2u);
  EXPECT_TRUE(own.contains("own-[a-z]", false));
  EXPECT_TRUE(own.contains("own-[a-z]", true));
  // `a` keeps its expression alive during this comparison, so a different address really means a
  // different object and not reused memory.
  EXPECT_NE(tir::vex_regex("own-[a-z]").expression().get(), a.expression().get());
}

TEST(RegexCache, ConcurrentFirstRequestsShareOneCompiledExpression) {
  constexpr int kThreads = 16;
  const std::string pattern = "threaded-(first|second)-[0-9]{2,4}";
  std::atomic<int> waiting{kThreads};
  // Sized before any thread starts, so that each thread writes an element of its own and no
  // reallocation or lock is involved.
  std::vector<const tir::CompiledRegex*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop changes it while threads are running. The other
    // locals can go by reference, since all threads are joined before the test leaves their scope.
    threads.emplace_back([&, t] {
      // Start together so that the first compilation races with the lookups.
      --waiting;
      while (waiting.load() > 0) std::this_thread::yield();
      // The address is kept only for the comparison after the joins and is never dereferenced.
      seen[t] = tir::vex_regex(pattern).expression().get();
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_NE(seen[t], nullptr);
    EXPECT_EQ(seen[t], seen[0]) << "thread " << t;
  }
  std::lock_guard<std::mutex> lock(tir::regex_factory_mutex);
  EXPECT_TRUE(tir::gfactory->contains(pattern, false));
}

// Patterns come from hosts and documents: the cache keeps the most recently used within its
// bounds instead of every pattern it ever saw.
TEST(RegexCache, KeepsTheMostRecentlyUsedWithinItsBounds) {
  // The arguments are the largest number of entries and the budget in pattern bytes.
  RegexFactory counted(3, 1000);
  for (const char* pattern : {"a", "b", "c"}) counted.make_regex(pattern, false);
  // find counts as a use: it moves "a" behind "b" and "c", which leaves "b" as the oldest when "d"
  // needs room.
  const Regex a = counted.find("a", false);
  ASSERT_FALSE(a.empty());
  counted.make_regex("d", false);
  EXPECT_EQ(counted.size(), 3u);
  EXPECT_FALSE(counted.contains("b", false)) << "the least recently used goes first";
  for (const char* pattern : {"a", "c", "d"}) EXPECT_TRUE(counted.contains(pattern, false));
  // The two case modes are two entries, each counted.
  counted.make_regex("a", true);
  // From oldest to newest the entries were "c", "a", "d". The loop above then asked contains for
  // "a", "c" and "d" in that order; had this counted as use, "a" would now be the oldest and would
  // go. It is "c" that goes, so contains leaves the order alone.
  EXPECT_FALSE(counted.contains("c", false));
  EXPECT_TRUE(counted.contains("a", true));
  EXPECT_TRUE(counted.contains("a", false));
  // An expression handed out lives on after its entry went.
  RegexFactory tiny(1, 1000);
  const Regex kept = tiny.make_regex("x+", false);
  tiny.make_regex("y+", false);
  EXPECT_FALSE(tiny.contains("x+", false));
  EXPECT_TRUE(kept.regex_match("xx"));

  RegexFactory budgeted(100, 10);
  for (const char* pattern : {"aaaa", "bbbb", "cc"}) budgeted.make_regex(pattern, false);
  // 4 + 4 + 2 bytes reach the budget exactly, which is still allowed. Adding "d" would make 11, so
  // the oldest entry, "aaaa", goes and 11 - 4 = 7 bytes remain.
  EXPECT_EQ(budgeted.bytes(), 10u);
  budgeted.make_regex("d", false);
  EXPECT_FALSE(budgeted.contains("aaaa", false));
  EXPECT_EQ(budgeted.bytes(), 7u);
  // A pattern beyond the whole budget is compiled for its caller and not kept.
  const Regex long_one = budgeted.make_regex("e{1,2}fghijk", false);
  EXPECT_TRUE(long_one.regex_match("eefghijk"));
  EXPECT_FALSE(budgeted.contains("e{1,2}fghijk", false));
  // The pattern has 12 bytes against a budget of 10. Passing it through must not push out "bbbb",
  // "cc" and "d", as evicting them could not make it fit.
  EXPECT_EQ(budgeted.size(), 3u);
}

// Numbers inside patterns are read by the traits tir::Regex compiles with; they must read them
// as Boost's own traits do.
TEST(RegexNumbers, PatternsReadTheirNumbersAsBoostDoes) {
  struct Case {
    std::string pattern;
    std::vector<std::string> texts;
  };
  // The rows name texts but no expected answers: these are computed by Boost itself in the loop
  // below, for patterns it accepts and for those it rejects. The long row of nines does not fit a
  // 64-bit integer, so it shows what happens when a repeat count overflows.
  const std::vector<Case> cases = {
      {"a{2}", {"a", "aa", "aaa"}},
      {"a{2,3}", {"a", "aa", "aaa", "aaaa"}},
      {"a{2,}", {"a", "aa", "aaaaa"}},
      {"a{ 2 , 3 }", {"aa", "a{ 2 , 3 }"}},
      {"a{,2}", {"a{,2}", "aa"}},
      {"a{x}", {"a{x}", "a"}},
      {"{", {"{"}},
      {"a{2", {"a{2", "aa"}},
      {"a{99999999999999999999999}", {"a{99999999999999999999999}"}},
      {"a{+2}", {"aa", "a{+2}"}},
      {"\\x{41}\\x42", {"AB"}},
      {"\\0101", {"A"}},
      {"(a)\\1", {"aa", "ab"}},
      {"(a)\\g{-1}", {"aa"}},
      {"(a|b(?1))", {"a", "ba", "bba", "bb"}},
      {"(?<n>x)\\k<n>", {"xx"}},
      {"(a)(?(1)b|c)", {"ab", "ac"}},
      {std::string(1000, '{') + "a{3}", {std::string(1000, '{') + "aaa"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    // Stays empty when Boost accepts the pattern, which is how the two outcomes are told apart
    // below.
    std::string boost_error;
    std::unique_ptr<boost::regex> reference;
    try {
      reference = std::make_unique<boost::regex>(c.pattern, boost::regex::perl);
    } catch (const boost::regex_error& error) {
      boost_error = error.what();
    }
    try {
      const Regex ours(c.pattern, false);
      // Reached only if our side compiled. Boost must have compiled the pattern too, and stopping
      // here otherwise keeps the loop from dereferencing a null reference.
      ASSERT_EQ(boost_error, "");
      for (const std::string& text : c.texts) {
        EXPECT_EQ(ours.regex_match(text), boost::regex_match(text, *reference)) << text;
      }
    } catch (const boost::regex_error& error) {
      // If Boost accepted the pattern, its message is empty and this comparison fails, so an error
      // on our side alone is noticed as well.
      EXPECT_EQ(error.what(), boost_error);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Rule-language bracket expressions

TEST(ConvertRange, RewritesBracketExpressionsIntoAlternations) {
  struct Case {
    std::string pattern;
    std::string expected;
  };
  // Each item of a bracket becomes one branch: "[&-+]" runs through the six bytes from "&" to "+",
  // and its parentheses, star and plus gain a backslash. A caret is an ordinary item here and does
  // not negate. A bracket still open at the end of the text is closed there, and an unfinished
  // range leaves its start and the dash as items. The work is done byte by byte, so a two-byte
  // UTF-8 character inside brackets splits into two branches, while text outside is copied as it
  // is.
  const Case cases[] = {
      {"[abc]", "(?:a|b|c)"},
      {"[a-c]", "(?:a|b|c)"},
      {"x[0-3]y", "x(?:0|1|2|3)y"},
      {"[.(]", "(?:\\.|\\()"},
      {"[\\]x]", "(?:\\]|x)"},
      {"[\\d\\w]", "(?:\\d|\\w)"},
      {"[&-+]", "(?:&|'|\\(|\\)|\\*|\\+)"},
      {"[--/]", "(?:-|.|/)"},
      {"[^a]", "(?:^|a)"},
      {"[]", "(?:)"},
      {"[a-", "(?:a|-)"},
      {"[ab", "(?:a|b)"},
      {"[(-]", "(?:\\(|-)"},
      {"[a\\", "(?:a|\\)"},
      {"[*]", "(?:*)"},
      {"[x-x]", "(?:x)"},
      {"\\[a", "\\[a"},
      {"a\\]", "a\\]"},
      {"a\\", "a\\"},
      {"x[ab]y[cd]", "x(?:a|b)y(?:c|d)"},
      {"plain (a|b)+ text", "plain (a|b)+ text"},
      {"", ""},
      {"[\xC3\xA9]", "(?:\xC3|\xA9)"},
      {"\xC3\xA9[a]", "\xC3\xA9(?:a)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(tir::vex::convert_range(c.pattern), c.expected);
  }
}

TEST(ConvertRange, RangeUpToTheLastAsciiByteExpandsFinitely) {
  // 0x7F is the largest value of a signed char, so an expansion counting in that type up to and
  // including it would have no larger value to stop at.
  const std::string converted = tir::vex::convert_range("[~-\x7F]");
  EXPECT_EQ(converted, "(?:~|\x7F)");
  // 127 items, 126 separators, 9 escaped items, and the "(?:" ")" around them.
  const std::string all = tir::vex::convert_range("[\x01-\x7F]");
  EXPECT_EQ(all.size(), 3u + 127u + 126u + 9u + 1u);
  EXPECT_EQ(all.substr(0, 6), "(?:\x01|\x02");
  // The tail is seven bytes long and shows one of the escaped items, the closing brace, next to
  // "~", which needs no backslash.
  EXPECT_EQ(all.substr(all.size() - 7), "\\}|~|\x7F)");
}

TEST(ConvertRange, RejectsLoneClosingBracketReversedAndNonAsciiRanges) {
  struct Case {
    std::string pattern;
    std::string message;
  };
  // In "[a-]" the closing bracket is taken as the end of the range; its byte 0x5D lies below 0x61
  // for "a", so the range counts as reversed. For a multi-byte character after the dash, the
  // message names the first byte, 0xC3.
  const Case cases[] = {
      {"a]", "invalid expression ] need to be escaped."},
      {"[a]]", "invalid expression ] need to be escaped."},
      {"[a-]", "begin range is bigger then the end range."},
      {"[z-a]", "begin range is bigger then the end range."},
      // Bytes compare unsigned: a lead byte above an ASCII end is a reversed range.
      {"[\xC3\xA9-z]", "begin range is bigger then the end range."},
      {"[a-\xC3\xA9]", "end range is not an ASCII character [0xC3]."},
      {"[\xC3\xA0-\xC3\xBC]", "end range is not an ASCII character [0xC3]."},
      {"[\x01-\xFF]", "end range is not an ASCII character [0xFF]."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    try {
      tir::vex::convert_range(c.pattern);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      // Comparing the full message pins down which rule was broken, since both regex libraries
      // derive their own errors from std::runtime_error too.
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST(ConvertRange, ConvertedPatternCompilesForBothEngines) {
  const Regex regex(tir::vex::convert_range("x[0-3]y"), false);
  EXPECT_TRUE(regex.regex_match(std::string("x2y")));
  EXPECT_FALSE(regex.regex_match(std::string("x4y")));

  struct Case {
    const char* text;
    bool sensitive;
    bool insensitive;
  };
  const Case cases[] = {{"x2y", true, true}, {"X2Y", false, true}, {"x4y", false, false}};
  // These variants take the unconverted pattern, rewrite the brackets themselves and return a
  // std::regex, whereas the Boost-based Regex above was given a pattern converted by hand.
  const std::regex sensitive = tir::vex::vex_regex("x[0-3]y");
  const std::regex insensitive = tir::vex::vex_regex_case_insenitive("x[0-3]y");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(std::regex_match(c.text, sensitive), c.sensitive);
    EXPECT_EQ(std::regex_match(c.text, insensitive), c.insensitive);
  }
}

TEST(ConvertRange, StandardLibraryVariantsPassErrorsOn) {
  // The rewriting succeeds and leaves a bare star in "x(?:*)y", which std::regex rejects because
  // there is nothing to repeat. The last two checks fail earlier, in the rewriting.
  // std::regex_error derives from std::runtime_error, so naming the narrower type here shows that
  // the error came from compiling.
  EXPECT_THROW(tir::vex::vex_regex("x[*]y"), std::regex_error);
  EXPECT_THROW(tir::vex::vex_regex_case_insenitive("x[*]y"), std::regex_error);
  EXPECT_THROW(tir::vex::vex_regex("a]"), std::runtime_error);
  EXPECT_THROW(tir::vex::vex_regex_case_insenitive("[b-a]"), std::runtime_error);
}

}  // namespace
