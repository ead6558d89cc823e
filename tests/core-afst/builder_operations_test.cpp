// The Builder's operations on whole networks and on groups of two, and networks in and out.
#include <gtest/gtest.h>

#include <fst/fst.h>
#include <fst/log.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core-afst/builder.h"
#include "tests/support/capture.h"
#include "tests/support/fst_paths.h"
#include "tests/support/temp_dir.h"

namespace {

using tir::afst::Builder;
using tir::afst::stack_item;
using tir::testing::LabelPairs;
using tir::testing::TextPairs;
using Network = fst::StdVectorFst;

// The texts come from the tables the network itself carries, so it must have been built, or had
// tables attached, before it is passed here.
TextPairs language(const Network& network) { return tir::testing::accepted_texts(network); }

// A network's language as the Builder's tables read it (networks not yet built carry none).
TextPairs language_in(Builder& builder, const Network& network) {
  // The tables go onto a copy, so the network under test stays as the operation left it. Changing
  // a copied OpenFst network does not touch the one it was copied from.
  Network copy(network);
  copy.SetInputSymbols(builder.lower.get());
  copy.SetOutputSymbols(builder.upper.get());
  return language(copy);
}

// With true, OpenFst computes the properties that are not yet known, so the answer reflects the
// arcs themselves and not only the stored flags. With false, as in the stream test below, only the
// stored flags are read.
bool has(const Network& network, std::uint64_t property) {
  return network.Properties(property, true) == property;
}

// A group of two members, each a set of one-arc alternatives lower:upper stored in the given
// order. Epsilon removal reverses the arcs of a state, so orders such as b, c, a stay unsorted
// through it. Both tables number the texts alike, as composition and intersection compare
// output ids with input ids.
class TwoMemberGroup : public ::testing::Test {
 protected:
  using Arcs = std::vector<std::pair<std::string, std::string>>;

  // Each text is pushed into both tables in one order, and the first free key is 2. So a is 2, b
  // is 3, c is 4, d is 5, x is 6 and y is 7 on either side.
  void SetUp() override {
    for (const char* text : {"a", "b", "c", "d", "x", "y", "z", "1", "2", "3"}) {
      builder.push_lable(text);
    }
  }

  // The first arc creates state 1, and the others run beside it from state 0 to state 1. The
  // member must therefore be fresh, and arcs must hold at least one pair, because arcs[0] is read
  // unchecked.
  void add_member(const Arcs& arcs) {
    builder.pushArc(arcs[0].first, arcs[0].second);
    for (std::size_t i = 1; i < arcs.size(); ++i) {
      builder.addArc(0, 1, arcs[i].first, arcs[i].second);
    }
  }

  // Leaves current on the second member, which is where the group operations start from. The
  // separator begins that member, and set_final closes it because no further separator follows.
  // The raw member pointers stay good when an operation appends a third child, since the children
  // are held through smart pointers.
  void make_group(const Arcs& first, const Arcs& second) {
    builder.open_rule();
    rule = builder.current;
    builder.open_group();
    add_member(first);
    builder.separator("union");
    add_member(second);
    builder.set_final();
    member1 = rule->children[0].get();
    member2 = rule->children[1].get();
  }

  Builder builder;
  // These three only point into the tree that the builder owns. They are null until a test builds
  // its group.
  stack_item* rule = nullptr;
  stack_item* member1 = nullptr;
  stack_item* member2 = nullptr;
};

// The outputs of the first member are stored as y, z, x (keys 7, 8, 6) and so are the inputs of
// the second, so neither side is sorted as OpenFst's composition needs. Each pair joins on its
// middle text: b:y with y:2 gives b:2. The result is appended to the rule while current stays on
// the second member.
TEST_F(TwoMemberGroup, ComposeSortsItsOperandsAndAddsAThirdChild) {
  make_group({{"b", "y"}, {"c", "z"}, {"a", "x"}}, {{"y", "2"}, {"z", "3"}, {"x", "1"}});
  builder.compose();
  ASSERT_EQ(rule->children.size(), 3U);
  EXPECT_EQ(builder.current, member2);
  EXPECT_EQ(language_in(builder, *rule->children[2]->network),
            (TextPairs{{"a", "1"}, {"b", "2"}, {"c", "3"}}));
}

// Only b and c are in both members; a is missing from the second and d from the first. As with
// compose, current does not move to the result.
TEST_F(TwoMemberGroup, IntersectKeepsItsResultAsAThirdChild) {
  make_group({{"c", "c"}, {"b", "b"}, {"a", "a"}}, {{"d", "d"}, {"c", "c"}, {"b", "b"}});
  builder.intersect();
  ASSERT_EQ(rule->children.size(), 3U);
  EXPECT_EQ(builder.current, member2);
  EXPECT_EQ(language_in(builder, *rule->children[2]->network), (TextPairs{{"b", "b"}, {"c", "c"}}));
}

// Unlike compose and intersect, the result hangs below the second member and becomes current, so
// the rule keeps two children. Taking {b, c} from {a, b, c} leaves a.
TEST_F(TwoMemberGroup, DifferenceBecomesAChildOfCurrent) {
  make_group({{"b", "b"}, {"c", "c"}, {"a", "a"}}, {{"c", "c"}, {"b", "b"}});
  builder.difference();
  EXPECT_EQ(rule->children.size(), 2U);
  ASSERT_EQ(member2->children.size(), 1U);
  EXPECT_EQ(builder.current, member2->children[0].get());
  EXPECT_EQ(language_in(builder, *builder.current->network), (TextPairs{{"a", "a"}}));
}

// The first member is the chain x N y and the second is the choice of b or a. Putting the second
// in place of the N arc gives xay and xby. The chain is built by hand because make_group only
// makes one-arc alternatives.
TEST_F(TwoMemberGroup, ReplacePutsTheSecondNetworkForItsLabel) {
  builder.push_lable("N");
  builder.open_rule();
  rule = builder.current;
  builder.open_group();
  // With a single text, pushArc puts it on both sides of the arc, which is why the expected pairs
  // read and write the same string.
  builder.pushArc("x");
  builder.pushArc("N");
  builder.pushArc("y");
  builder.separator("union");
  add_member({{"b", "b"}, {"a", "a"}});
  builder.set_final();
  builder.replace("N");
  ASSERT_EQ(rule->children.size(), 3U);
  EXPECT_EQ(builder.current, rule->children[2].get());
  EXPECT_EQ(language_in(builder, *builder.current->network),
            (TextPairs{{"xay", "xay"}, {"xby", "xby"}}));
}

// No arc bears the name, so nothing is substituted. A third child is still added, and current then
// accepts just what the first member did.
TEST_F(TwoMemberGroup, ReplaceWithAnUnknownNameKeepsTheFirstNetwork) {
  make_group({{"a", "a"}}, {{"b", "b"}});
  builder.replace("missing");
  ASSERT_EQ(rule->children.size(), 3U);
  EXPECT_EQ(language_in(builder, *builder.current->network), (TextPairs{{"a", "a"}}));
}

// Operands that OpenFst would refuse, or that the two tables would pair wrongly, are refused
// before anything changes. OpenFst's own refusal would come from inside its delayed networks
// and leave their parts behind.
TEST(TwoNetworkOperations, IncompatibleOperandsAreRefused) {
  using Arcs = std::vector<std::pair<std::string, std::string>>;
  // Texts pushed beforehand into one table shift the keys of everything added to it later, which
  // is how a case makes the two tables disagree.
  struct Case {
    const char* what;
    void (Builder::*operation)();
    std::vector<std::string> lower_first;  // texts given keys in "lower" only, beforehand
    std::vector<std::string> upper_first;  // texts given keys in "upper" only, beforehand
    Arcs first;
    Arcs second;
    std::string message;
  };
  // Keys are given out from 2 in order of first use, separately in each table. In the first case
  // lower gets p 2, a 3, y 4, while upper gets y 2, z 3, so y has two keys. In the second, lower
  // gives 2 to a and upper gives 2 to y. The numbers in the messages depend on this order, so
  // reordering the arcs or the pushes changes them.
  const std::vector<Case> cases = {
      {"one text, two keys: y is 2 in upper and 4 in lower",
       &Builder::compose,
       {"p"},
       {},
       {{"a", "y"}},
       {{"y", "z"}},
       "ERROR: compose: the text [y] has the key 2 in the upper table and 4 in the lower table; "
       "both tables must number these texts alike"},
      {"one key, two texts: 2 is y in upper and a in lower",
       &Builder::compose,
       {},
       {},
       {{"a", "y"}},
       {{"a", "z"}},
       "ERROR: compose: the key 2 is [y] in the upper table and [a] in the lower table; both "
       "tables must number these texts alike"},
      {"keys differ on the two sides of an arc",
       &Builder::intersect,
       {},
       {"q"},
       {{"a", "a"}},
       {{"a", "a"}},
       "ERROR: intersect: the first network is not an acceptor: an arc reads [a] (key 2) and "
       "writes [a] (key 3)"},
      {"one key, two texts on an arc",
       &Builder::intersect,
       {},
       {},
       {{"a", "a"}},
       {{"b", "c"}},
       "ERROR: intersect: the second network is not an acceptor: an arc reads [b] (key 3) and "
       "writes [c] (key 3)"},
      {"a transducer to subtract from",
       &Builder::difference,
       {},
       {},
       {{"a", "b"}},
       {{"a", "a"}},
       "ERROR: difference: the first network is not an acceptor: an arc reads [a] (key 2) and "
       "writes [b] (key 2)"},
      {"a transducer to subtract",
       &Builder::difference,
       {},
       {},
       {{"b", "b"}},
       {{"a", "c"}},
       "ERROR: difference: the second network is not an acceptor: an arc reads [a] (key 3) and "
       "writes [c] (key 3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Builder builder;
    for (const auto& text : c.lower_first) builder.push_lower_lable(text);
    for (const auto& text : c.upper_first) builder.push_upper_lable(text);
    builder.open_rule();
    stack_item* rule = builder.current;
    builder.open_group();
    builder.pushArc(c.first[0].first, c.first[0].second);
    for (std::size_t i = 1; i < c.first.size(); ++i) {
      builder.addArc(0, 1, c.first[i].first, c.first[i].second);
    }
    builder.separator("union");
    builder.pushArc(c.second[0].first, c.second[0].second);
    builder.set_final();
    stack_item* before = builder.current;
    // Recorded as keys rather than texts, so that relabelling the first operand would show up in
    // the comparison after the refusal.
    const auto first_labels = tir::testing::accepted_labels(*rule->children[0]->network);
    try {
      (builder.*c.operation)();
      // ADD_FAILURE records the failure without leaving the test, so the checks on the tree still
      // run.
      ADD_FAILURE() << "no error";
    } catch (const AFSTException& error) {
      // Handlers are tried in order, so this one has to precede the std::runtime_error handler: an
      // AFSTException is then reported as such even if it would match both.
      ADD_FAILURE() << "OpenFst was reached: " << error.what();
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
    EXPECT_EQ(rule->children.size(), 2U);
    // Difference puts its result below the second member, so counting the rule's children alone
    // would not reveal a leftover.
    EXPECT_TRUE(rule->children[1]->children.empty());
    EXPECT_EQ(builder.current, before);
    EXPECT_EQ(tir::testing::accepted_labels(*rule->children[0]->network), first_labels);
  }
}

// Built operands carry the two tables, which differ; OpenFst compares whole tables when its
// check is on, and would fail inside its composition. The operands enter without them.
TEST_F(TwoMemberGroup, BuiltOperandsComposeWhateverOpenFstsTableCheck) {
  // The flag is global to the process. Restoring it in the destructor keeps it from leaking into
  // other tests, even when ASSERT_EQ returns early.
  struct CheckOn {
    CheckOn() : saved(FLAGS_fst_compat_symbols) { FLAGS_fst_compat_symbols = true; }
    ~CheckOn() { FLAGS_fst_compat_symbols = saved; }
    bool saved;
  } check_on;
  make_group({{"b", "y"}, {"a", "x"}}, {{"y", "2"}, {"x", "1"}});
  // One extra text makes the whole tables unequal, yet the texts shared by the operands keep equal
  // keys. That is the situation in which compose must still succeed.
  builder.push_upper_lable("only in upper");
  // setProperties works on current, so current is moved to each member in turn. It ends on the
  // second member, where make_group had left it for compose.
  builder.current = member1;
  builder.setProperties();
  builder.current = member2;
  builder.setProperties();
  builder.compose();
  ASSERT_EQ(rule->children.size(), 3U);
  EXPECT_EQ(language_in(builder, *rule->children[2]->network), (TextPairs{{"a", "1"}, {"b", "2"}}));
}

// A group of the wrong size is not an error: the operation prints one warning and leaves the
// children and current as they were. This differs from incompatible operands in a group of two,
// which throw.
TEST(TwoNetworkOperations, OtherGroupSizesOnlyWarn) {
  struct Case {
    void (Builder::*operation)();
    const char* name;
    std::size_t members;
  };
  const std::vector<Case> cases = {
      {&Builder::compose, "compose", 3},
      {&Builder::compose, "compose", 1},
      {&Builder::intersect, "intersect", 3},
      {&Builder::difference, "difference", 1},
  };
  for (const auto& c : cases) {
    Builder builder;
    builder.open_rule();
    stack_item* rule = builder.current;
    builder.open_group();
    builder.pushArc("a");
    // Each separator adds one member, so members - 1 of them give the wanted size: two for a group
    // of 3, none for a group of 1.
    for (std::size_t i = 1; i < c.members; ++i) builder.separator("union");
    stack_item* before = builder.current;
    // Capturing starts after the group is built, so the text compared below comes from the
    // operation alone.
    tir::testing::CaptureStdout capture;
    (builder.*c.operation)();
    EXPECT_EQ(capture.finish(), std::string("Warning : FstBuilderCommands : ") + c.name +
                                    " : Only works on a group of 2 networks.");
    EXPECT_EQ(rule->children.size(), c.members);
    EXPECT_EQ(builder.current, before);
  }
  // Replace takes a name and so does not fit the table of cases. Here it runs on a rule in which
  // no group was opened.
  Builder builder;
  builder.open_rule();
  tir::testing::CaptureStdout capture;
  builder.replace("x");
  EXPECT_EQ(capture.finish(),
            "Warning : FstBuilderCommands : replace : Only works on a group of 2 networks.");
}

// Two rules with a shared prefix and a duplicate, joined by an epsilon union.
class Lexicon : public ::testing::Test {
 protected:
  // Each letter becomes one arc that reads it and writes eps, so every word has an empty upper
  // text. The word ab is entered twice on purpose, to give determinisation two equal paths to
  // merge.
  void SetUp() override {
    for (const char* word : {"ab", "ac", "ab", "b"}) {
      builder.open_rule();
      for (const char c : std::string(word)) builder.pushArc(std::string(1, c), "eps");
      builder.close_rule();
    }
    builder.applyUnion(0);
  }
  // The repeated ab adds no pair of its own, so three pairs stand for the four rules.
  const TextPairs words{{"ab", ""}, {"ac", ""}, {"b", ""}};
  Builder builder;
};

TEST_F(Lexicon, FullBuildIsDeterministicMinimalAndEpsilonFree) {
  const Network* built = builder.build(true);
  // The network is built in place: the returned pointer is the one current holds, so the caller
  // must not delete it.
  EXPECT_EQ(built, builder.current->network.get());
  EXPECT_EQ(language(*built), words);
  EXPECT_TRUE(has(*built, fst::kIDeterministic));
  // This property concerns arcs with epsilon on both sides, so arcs such as a:eps do not break it.
  EXPECT_TRUE(has(*built, fst::kNoEpsilons));
  EXPECT_TRUE(has(*built, fst::kILabelSorted));
  // From the start, a leads to the middle state and b straight to the end; from the middle state,
  // b and c lead to that same end. Without minimisation the ends could remain separate states.
  EXPECT_EQ(built->NumStates(), 3);  // start, after a, end
}

// Only the language and input determinism are promised here, so the number of states is not
// checked.
TEST_F(Lexicon, PartialBuildOnlyDeterminises) {
  const Network* built = builder.build(false);
  EXPECT_EQ(language(*built), words);
  EXPECT_TRUE(has(*built, fst::kIDeterministic));
}

// The network has not been built at this point, so its texts are read through language_in. The
// word b is its own reverse.
TEST_F(Lexicon, ReverseReversesEveryPath) {
  builder.reverse();
  EXPECT_EQ(language_in(builder, *builder.current->network),
            (TextPairs{{"ba", ""}, {"ca", ""}, {"b", ""}}));
}

// Writing to a stream without options also builds the current network itself, not just the written
// copy, which is why current is inspected before the stream is read.
TEST_F(Lexicon, StreamWriteBuildsAndCarriesTables) {
  std::stringstream stream;
  builder.write(stream);
  const Network& built = *builder.current->network;
  EXPECT_TRUE(has(built, fst::kIDeterministic));
  EXPECT_TRUE(has(built, fst::kNoEpsilons));

  // Read returns a network that the caller owns, or null on failure, hence the unique_ptr and the
  // assertion.
  std::unique_ptr<Network> read(Network::Read(stream, fst::FstReadOptions("stream")));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->InputSymbols()->Name(), "lower");
  EXPECT_EQ(read->OutputSymbols()->Name(), "upper");
  // With false nothing is recomputed, so this shows that the sorted flag was stored in the stream.
  // Likewise the next line shows that the stream does not claim an acceptor, as arcs like a:eps
  // read and write different labels.
  EXPECT_EQ(read->Properties(fst::kILabelSorted, false), fst::kILabelSorted);
  EXPECT_EQ(read->Properties(fst::kAcceptor, false), 0U);
  EXPECT_EQ(language(*read), words);
}

TEST_F(Lexicon, StreamWriteFailureThrows) {
  std::stringstream stream;
  // The stream is already broken before anything is written, so the failure does not depend on the
  // network.
  stream.setstate(std::ios::badbit);
  try {
    builder.write(stream);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "Could not save to stream.");
  }
}

TEST_F(Lexicon, SaveAndReadBack) {
  tir::testing::TempDir dir;
  const std::string path = (dir.path() / "lexicon.fst").string();
  builder.build(false);
  EXPECT_TRUE(builder.save(path));
  // This writes to the same path as save, so the reader below gets what raw_save wrote.
  EXPECT_TRUE(builder.raw_save(path));

  Builder reader;
  // Takes key 2, which the written tables use for a. Reading must therefore renumber: a becomes 3
  // in the reader, and the words come out right only if the arcs follow.
  reader.push_lable("z");
  EXPECT_TRUE(reader.read(path));
  EXPECT_EQ(reader.current->parent, reader.stack.front().get());
  EXPECT_EQ(reader.lower->Find("a"), 3);
  // Attaches the reader's tables, through which language then turns the renumbered arcs back into
  // texts.
  reader.setProperties();
  EXPECT_EQ(language(*reader.current->network), words);
}

// Networks carry no tables until they are built; one written unbuilt still takes them along.
TEST_F(Lexicon, UnbuiltNetworksAreWrittenWithTheTables) {
  tir::testing::TempDir dir;
  const std::string path = (dir.path() / "unbuilt.fst").string();
  // Confirms the starting point: without this the test could pass on tables attached earlier.
  ASSERT_EQ(builder.current->network->InputSymbols(), nullptr);
  EXPECT_TRUE(builder.save(path));
  std::unique_ptr<Network> read(Network::Read(path));
  ASSERT_NE(read, nullptr);
  ASSERT_NE(read->InputSymbols(), nullptr);
  ASSERT_NE(read->OutputSymbols(), nullptr);
  EXPECT_EQ(read->InputSymbols()->Name(), "lower");
  EXPECT_EQ(read->OutputSymbols()->Name(), "upper");
  EXPECT_EQ(language(*read), words);

  std::stringstream stream;
  EXPECT_TRUE(builder.write(stream, fst::FstWriteOptions("stream")));
  read.reset(Network::Read(stream, fst::FstReadOptions("stream")));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(language(*read), words);
}

// The same failure is reported in two ways: read_fst and write return false, while read and save
// throw with the path in the message.
TEST(NetworkFiles, MissingFilesAreReported) {
  tir::testing::TempDir dir;
  const std::string missing = (dir.path() / "missing.fst").string();
  Builder builder;
  EXPECT_FALSE(builder.read_fst(missing));
  try {
    builder.read(missing);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "Could not read from stream. [" + missing + "]");
  }
  // The parent directories do not exist, so the file cannot be created. The rule opened next
  // provides a network to write.
  const std::string unwritable = (dir.path() / "no" / "such" / "x.fst").string();
  builder.open_rule();
  EXPECT_FALSE(builder.write(unwritable));
  try {
    builder.save(unwritable);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "Could not save the " + unwritable + ".");
  }
}

// A network made elsewhere keeps its texts when it joins a Builder whose tables differ.
class ForeignNetwork : public ::testing::Test {
 protected:
  // The foreign table numbers eps 0, EPS 1 and x 2, while the builder gives 2 to y. Joined without
  // relabelling, the arc for x would read as y.
  void SetUp() override {
    table.AddSymbol("eps");
    table.AddSymbol("EPS");
    table.AddSymbol("x");
    network = std::make_shared<Network>();
    network->SetStart(network->AddState());
    network->AddState();
    network->AddState();
    // The second arc carries a label that the foreign table does not list. As an int it is
    // negative, and it writes epsilon, so the path has two input labels but one output label.
    network->AddArc(0, fst::StdArc(2, 2, fst::TropicalWeight::One(), 1));
    network->AddArc(1,
                    fst::StdArc(static_cast<int>(0x90000000U), 0, fst::TropicalWeight::One(), 2));
    network->SetFinal(2, fst::TropicalWeight::One());
    network->SetInputSymbols(&table);
    network->SetOutputSymbols(&table);
    builder.push_lable("y");
  }
  fst::SymbolTable table{"foreign"};
  std::shared_ptr<Network> network;
  Builder builder;
};

// The builder keeps the very object it is given and changes its labels, so the caller's pointer
// sees x move from 2 to 3. The unlisted label has no text to look up and stays as it is. The
// network joins the root as a second child beside the open rule and becomes current.
TEST_F(ForeignNetwork, PushNetworkRelabelsInPlace) {
  builder.open_rule();
  builder.push_network(network);
  EXPECT_EQ(builder.current->network, network);
  EXPECT_EQ(builder.current->parent, builder.stack.front().get());
  EXPECT_EQ(builder.stack.front()->children.size(), 2U);
  EXPECT_EQ(builder.lower->Find("x"), 3);
  EXPECT_EQ(builder.upper->Find("x"), 3);
  const int gap = static_cast<int>(0x90000000U);
  EXPECT_EQ(tir::testing::accepted_labels(*network), (LabelPairs{{{3, gap}, {3}}}));
  builder.setProperties();
  // A label without a table entry is shown as its hexadecimal value in angle brackets.
  EXPECT_EQ(language(*network), (TextPairs{{"x<0x90000000>", "x"}}));
}

// Relabels in the same way as push_network, but hangs the network below the open rule instead of
// the root and leaves current on that rule.
TEST_F(ForeignNetwork, PushNetworkInplaceKeepsCurrent) {
  builder.open_rule();
  stack_item* rule = builder.current;
  builder.push_network_inplace(network);
  EXPECT_EQ(builder.current, rule);
  ASSERT_EQ(rule->children.size(), 1U);
  EXPECT_EQ(rule->children[0]->network, network);
  EXPECT_EQ(tir::testing::accepted_labels(*network),
            (LabelPairs{{{3, static_cast<int>(0x90000000U)}, {3}}}));
}

}  // namespace
