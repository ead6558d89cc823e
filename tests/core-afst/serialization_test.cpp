// The FILES container: opening, raw rows with LIKE patterns, networks and object rows, and
// how it answers for names with quotes, missing rows and files that are not containers.
#include "core-afst/serialization.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "core-afst/afst.h"
#include "core-afst/builder.h"
#include "domain/stored_types.h"
#include "foundation/logging.h"
#include "tests/support/capture.h"
#include "tests/support/fst_paths.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace ser = tir::afst::serialization;
using Network = fst::StdVectorFst;
using Row = std::pair<std::string, std::vector<char>>;
using tir::testing::TempDir;

// Built from iterators, so zero bytes within the text are kept; the result has the type of a Row's
// data and can be compared with it directly.
std::vector<char> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Passes pointer and length, so data may contain zero bytes.
void store(sqlite3* db, const std::string& uri, const std::string& attributes,
           const std::string& data) {
  ser::store_binary_data(db, uri, attributes, data.data(), data.size());
}

std::string text_of(const std::vector<char>& data) { return {data.begin(), data.end()}; }

// Gathers the walk as "uri|attributes" strings in the order the rows arrive, so one comparison
// checks selection, order and attributes together.
std::vector<std::string> visited(const std::shared_ptr<sqlite3>& db, const std::string& pattern) {
  std::vector<std::string> uris;
  ser::foreach_rule(
      db,
      [&](const std::tuple<std::string, std::string>& row) {
        uris.push_back(std::get<0>(row) + "|" + std::get<1>(row));
        return false;  // not consulted
      },
      pattern);
  return uris;
}

// Gives each test a new container with an empty FILES table. Members are destroyed in reverse
// order, so the database handle is released before the folder object that it lives in; keep dir
// declared first. The raw db pointer is borrowed from handle and is valid only as long as that is.
class Container : public ::testing::Test {
 protected:
  void SetUp() override {
    handle = ser::open_file(dir.path() / "x.dom");
    db = handle.get();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without the
    // table.
    ASSERT_TRUE(ser::create_cbf_table(db));
  }

  TempDir dir;
  std::shared_ptr<sqlite3> handle;
  sqlite3* db = nullptr;
};

// Covers the C string, std::string and filesystem path forms. The handles are dropped at once, and
// the files must exist although no table was ever created in them.
TEST_F(Container, OpeningFormsCreateTheFile) {
  const auto a = dir.path() / "a.db";
  const auto b = dir.path() / "b.db";
  const auto c = dir.path() / "c.db";
  EXPECT_NE(ser::open_file(a.c_str()), nullptr);
  EXPECT_NE(ser::open_file(b.string()), nullptr);
  EXPECT_NE(ser::open_file(c), nullptr);
  for (const auto& path : {a, b, c}) EXPECT_TRUE(std::filesystem::exists(path)) << path;
  // Initializing again after databases have been opened must still succeed.
  EXPECT_TRUE(ser::tir_sqlite3_initialize());
}

// SQLite creates a missing file but not a missing folder. The exact text matters, including the
// line break at its end.
TEST_F(Container, OpeningInAMissingFolderThrows) {
  const std::string path = (dir.path() / "missing" / "x.dom").string();
  try {
    ser::open_file(path);
    // FAIL returns from the test instead of throwing, so the catch below does not swallow it.
    FAIL() << "no exception";
  } catch (const ser::FileFormatException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Can't open database " + path + ":unable to open database file\n");
  }
  EXPECT_THROW(ser::open_shared_db(path), ser::FileFormatException);
}

TEST_F(Container, SharedFormsAndTheReadFormWithoutCreation) {
  const std::string shared = (dir.path() / "shared.db").string();
  auto created = ser::open_shared_db(shared);
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(ser::create_cbf_table(created.get()));
  store(created.get(), "a", "", "1");
  // Lets go of the first connection, so the row read below has to come from the file.
  created.reset();

  auto reopened = ser::open_shared_db_read(shared);
  // SQLite answers 0 for a writable database, 1 for a read-only one and -1 for an unknown name.
  // The read form thus opens for writing as well; what sets it apart is that it refuses to create
  // a file, as the absent.db lines show.
  EXPECT_EQ(sqlite3_db_readonly(reopened.get(), "main"), 0);
  EXPECT_EQ(text_of(ser::get_binary_data(reopened.get(), "a").second), "1");
  EXPECT_THROW(ser::open_shared_db_read((dir.path() / "absent.db").string()),
               ser::FileFormatException);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "absent.db"));
}

TEST_F(Container, TableIsCreatedOnceWithItsExactStatement) {
  store(db, "kept", "k=v", "data");
  // The fixture has already created the table, so this second call must succeed and leave the
  // stored row alone.
  EXPECT_TRUE(ser::create_cbf_table(db));
  EXPECT_TRUE(ser::has_table(db, "FILES"));
  EXPECT_TRUE(ser::has_table(db, "files_idx"));
  EXPECT_FALSE(ser::has_table(db, "OTHER"));
  EXPECT_EQ(ser::get_binary_data(db, "kept"), (Row{"k=v", bytes("data")}));

  // SQLite keeps the text of the CREATE statement with its inner spacing, so the comparison is
  // sensitive to every blank in it.
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE name='FILES'", -1,
                               &statement, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  // The column text belongs to the statement and is valid only until that is stepped or finalized,
  // hence the comparison before the finalize.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
               "CREATE TABLE FILES(URI            TEXT PRIMARY KEY,ATTRIBUTES     TEXT,DATA     "
               "      BLOB)");
  // An open statement would keep SQLite from fully closing the connection.
  sqlite3_finalize(statement);
}

TEST_F(Container, RowsRoundTripAndReplace) {
  // The length is given because the text holds a zero byte: 'a', 0, 'b' and 0xFF are four bytes,
  // and a plain C string would end after the first.
  const std::string binary("a\0b\xff", 4);
  store(db, "blob", "x=1;y=2", binary);
  EXPECT_EQ(ser::get_binary_data(db, "blob"), (Row{"x=1;y=2", bytes(binary)}));

  // Storing under a known URI replaces attributes and data together; the walk below proves that no
  // second row was added.
  store(db, "blob", "second", "2");
  EXPECT_EQ(ser::get_binary_data(db, "blob"), (Row{"second", bytes("2")}));
  EXPECT_EQ(visited(handle, "%"), (std::vector<std::string>{"blob|second"}));

  // A null pointer with length 0 stores a row with empty data. get_binary_data then returns the
  // same value as for a missing row, so only has_binary_data tells the two apart.
  ser::store_binary_data(db, "empty", "", nullptr, 0);
  EXPECT_TRUE(ser::has_binary_data(db, "empty"));
  EXPECT_EQ(ser::get_binary_data(db, "empty"), Row());
}

TEST_F(Container, MissingRows) {
  EXPECT_EQ(ser::get_binary_data(db, "absent"), Row());
  EXPECT_FALSE(ser::has_binary_data(db, "absent"));
  // Deleting what is not there counts as success. A false result is kept for a delete that could
  // not run, as with a null handle or a file that is no database.
  EXPECT_TRUE(ser::delete_binary_data(db, "absent"));
  EXPECT_EQ(ser::get_fsm(handle, "absent"), nullptr);
  // In the pair form a missing row gives empty attributes and a null network.
  const auto with_attributes = ser::get_fsm_attr(handle, "absent");
  EXPECT_EQ(with_attributes.first, "");
  EXPECT_EQ(with_attributes.second, nullptr);
  // A missing object row yields an empty object, not an exception; a row with broken JSON does
  // throw, as a later test shows.
  EXPECT_TRUE(ser::get_object<tir::compiler::StringStringMap>(db, "absent").empty());
  EXPECT_TRUE(visited(handle, "absent").empty());
  EXPECT_EQ(ser::get_binary_test("anything"), Row());
}

TEST_F(Container, PatternsFollowLikeRules) {
  // Each row's data repeats its URI, so the data that comes back tells which row a pattern hit,
  // and is never empty for a hit.
  for (const char* uri : {"rule_a", "RULEX1", "entities_x"}) store(db, uri, "", uri);
  struct Case {
    const char* pattern;
    bool found;
  };
  // LIKE in SQLite ignores the case of ASCII letters, '%' stands for any run of characters and '_'
  // for exactly one. So "rule_1" finds "RULEX1", while "rule" finds nothing because a pattern has
  // to cover the whole URI. Names handed to the read functions are patterns too: an underscore in
  // a name can match another character.
  const Case cases[] = {
      {"rule_%", true},    {"RULE_A", true}, {"rule_1", true},  // '_' is any one character
      {"rule_b", false},   {"%ties%", true}, {"rule", false},
      {"rule\\_a", false},  // no escape character: the backslash is literal
  };
  for (const auto& c : cases) {
    // Both functions must agree on each pattern, since callers may ask for existence first and
    // fetch afterwards.
    EXPECT_EQ(ser::has_binary_data(db, c.pattern), c.found) << c.pattern;
    EXPECT_EQ(!ser::get_binary_data(db, c.pattern).second.empty(), c.found) << c.pattern;
  }
  // The first matching row in storage order, not in URI order.
  EXPECT_EQ(text_of(ser::get_binary_data(db, "%").second), "rule_a");
}

// The quote occurs in a stored URI, in attributes, in a pattern and in a delete. If any of these
// were pasted into the SQL text, the quote would end the string literal early.
TEST_F(Container, QuotesInNamesAreData) {
  const std::string quoted = "o'brien";
  store(db, quoted, "it's", "v");
  EXPECT_EQ(ser::get_binary_data(db, quoted), (Row{"it's", bytes("v")}));
  EXPECT_TRUE(ser::has_binary_data(db, "o'%"));
  EXPECT_EQ(visited(handle, "%'%"), (std::vector<std::string>{"o'brien|it's"}));
  EXPECT_TRUE(ser::delete_binary_data(db, quoted));
  EXPECT_FALSE(ser::has_binary_data(db, quoted));
}

TEST_F(Container, NoNameChangesAStatement) {
  store(db, "keep", "", "1");
  // Each text would change the meaning of a statement it was pasted into: drop the table, or make
  // the condition true for every row. Bound as a value it is merely a pattern that fits nothing,
  // so the row "keep" must not be found, returned, walked over or deleted.
  const std::string hostile[] = {
      "x'; DROP TABLE FILES; --",
      "' OR '1'='1",
      "%' OR 1=1 --",
  };
  for (const auto& uri : hostile) {
    SCOPED_TRACE(uri);
    EXPECT_FALSE(ser::has_binary_data(db, uri));
    EXPECT_EQ(ser::get_binary_data(db, uri), Row());
    // True because the delete ran and matched nothing; that "keep" survived is checked after the
    // loop.
    EXPECT_TRUE(ser::delete_binary_data(db, uri));
    EXPECT_TRUE(visited(handle, uri).empty());
    EXPECT_FALSE(ser::has_table(db, uri));
  }
  EXPECT_TRUE(ser::has_table(db, "FILES"));
  EXPECT_EQ(text_of(ser::get_binary_data(db, "keep").second), "1");
}

TEST_F(Container, DeleteRemovesEveryMatch) {
  for (const char* uri : {"f1_x_rule:1", "f1_y_rule:2", "f2_rule:3", "f1_other"})
    store(db, uri, "", "d");
  // The pattern asks for "f1" and, somewhere after it, "rule:". "f2_rule:3" lacks the first and
  // "f1_other" the second, so two of the four rows go.
  EXPECT_TRUE(ser::delete_binary_data(db, "%f1%rule:%"));
  EXPECT_EQ(visited(handle, "%"), (std::vector<std::string>{"f1_other|", "f2_rule:3|"}));
}

// Matching ignores case but ordering does not: "RULE_C" fits "rule_%" and still comes first,
// because capitals sort before small letters by byte value. The rows are stored in a different
// order, so insertion order cannot pass for URI order.
TEST_F(Container, WalkIsInUriOrderAndComplete) {
  for (const char* uri : {"rule_b", "other", "rule_a", "RULE_C"})
    store(db, uri, std::string("a=") + uri, "d");
  EXPECT_EQ(visited(handle, "rule_%"),
            (std::vector<std::string>{"RULE_C|a=RULE_C", "rule_a|a=rule_a", "rule_b|a=rule_b"}));
  // A null handle means nothing to walk, not an error.
  EXPECT_TRUE(visited(nullptr, "%").empty());

  int calls = 0;
  // An exception from the visitor has to reach the caller and end the walk at once: four rows
  // match, yet the count stays at 1.
  EXPECT_THROW(ser::foreach_rule(
                   handle,
                   [&](const std::tuple<std::string, std::string>&) -> bool {
                     ++calls;
                     throw std::runtime_error("visitor");
                   },
                   "%"),
               std::runtime_error);
  EXPECT_EQ(calls, 1);
  // After a walk cut short the same connection must still take writes.
  store(db, "after", "", "still writable");
  EXPECT_TRUE(ser::has_binary_data(db, "after"));
}

// Reads on a null handle answer as if the row were missing, and delete, has_table and sql_exec
// return false. Only storing throws, since silence there would lose the caller's data.
TEST(ContainerWithoutDatabase, NullHandle) {
  EXPECT_EQ(ser::get_binary_data(nullptr, "a"), Row());
  EXPECT_FALSE(ser::has_binary_data(nullptr, "a"));
  EXPECT_FALSE(ser::delete_binary_data(nullptr, "a"));
  EXPECT_FALSE(ser::has_table(nullptr, "FILES"));
  EXPECT_FALSE(ser::sql_exec(nullptr, "SELECT 1"));
  EXPECT_EQ(ser::get_fsm(nullptr, "a"), nullptr);
  ser::close_file(nullptr);
  try {
    store(nullptr, "a", "", "d");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "database not loaded");
  }
}

// Reading cannot tell a missing table from a missing row, whereas writing throws and passes on
// SQLite's own message after "prepare failed: ".
TEST(ContainerWithoutTable, WritesThrowReadsAreMissing) {
  TempDir dir;
  auto handle = ser::open_file(dir.path() / "plain.db");
  try {
    store(handle.get(), "a", "", "d");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "prepare failed: no such table: FILES");
  }
  EXPECT_EQ(ser::get_binary_data(handle.get(), "a"), Row());
  EXPECT_FALSE(ser::has_table(handle.get(), "FILES"));
}

TEST(SqlExec, LogsRowsThroughTheCallback) {
  TempDir dir;
  auto handle = ser::open_file(dir.path() / "exec.db");
  tir::testing::CaptureStdout out;
  tir::testing::CapturedLog log;
  // Two statements in one call, both of which are run. Each column of a row becomes one "name =
  // value" text, with SQL NULL written as the word NULL.
  EXPECT_TRUE(ser::sql_exec(handle.get(), "SELECT 1 AS a, NULL AS b; SELECT 'x' AS c;"));
  EXPECT_FALSE(ser::sql_exec(handle.get(), "NOT SQL"));
  // Nothing may reach standard output; the rows belong in the log at debug level.
  EXPECT_EQ(out.finish(), "");
  EXPECT_EQ(log.texts(tir::wlog::debug), (std::vector<std::string>{"a = 1", "b = NULL", "c = x"}));
  EXPECT_TRUE(ser::create_table(handle.get(), "T", "CREATE TABLE T(a);", ""));
  EXPECT_TRUE(ser::has_table(handle.get(), "T"));
}

// Networks ---------------------------------------------------------------------------------

// A chain of labelled arcs with tables "lower" and "upper", raw labels allowed.
Network chain_network(const std::vector<std::pair<int, int>>& arcs, bool with_tables = true) {
  // A list of n pairs gives n + 1 states in a line: the first is the start, the last is final.
  // With an empty list a single state is both.
  Network network;
  auto state = network.AddState();
  network.SetStart(state);
  for (const auto& arc : arcs) {
    const auto next = network.AddState();
    // Each arc carries the weight 0.5, so the files hold weights other than the neutral one.
    network.AddArc(state, fst::StdArc(arc.first, arc.second, fst::TropicalWeight(0.5), next));
    state = next;
  }
  network.SetFinal(state, fst::TropicalWeight::One());
  if (with_tables) {
    fst::SymbolTable lower("lower");
    fst::SymbolTable upper("upper");
    // Both tables reserve key 0 for "eps" and key 1 for "EPS", which puts the symbols added below
    // at key 2 onwards.
    for (auto* table : {&lower, &upper}) {
      table->AddSymbol("eps", 0);
      table->AddSymbol("EPS", 1);
    }
    // Without an explicit key OpenFst assigns the next free one: "a" gets 2 and "b" 3 in the lower
    // table, "x" gets 2 in the upper. The pair {2, 2} therefore reads a:x, and {3, 0} reads b with
    // no output.
    lower.AddSymbol("a");
    lower.AddSymbol("b");
    upper.AddSymbol("x");
    // The network keeps its own copies, so the local tables may go out of scope.
    network.SetInputSymbols(&lower);
    network.SetOutputSymbols(&upper);
  }
  return network;
}

// The top bit is set, so as 32-bit ints both labels are negative: -2147483648 and, for the second,
// -1879048192. Neither table has a symbol for them.
constexpr int kGap = static_cast<int>(0x80000000u);
constexpr int kUnorderedGap = static_cast<int>(0x90000000u);

TEST_F(Container, NetworkRoundTrip) {
  // Spells a:x, b:eps and a pair of labels outside the tables. These must survive storing and
  // reading, because get_fsm is called here without a label rule and then accepts them.
  const Network network = chain_network({{2, 2}, {3, 0}, {kGap, kUnorderedGap}});
  ser::store_fsm(network, handle, "rule_1", "a=1;b=2");

  // DATA is exactly OpenFst's binary form with the container's write options.
  std::ostringstream expected;
  // The first argument names the source for OpenFst's error messages and is not written to the
  // stream, so its spelling has no effect on the bytes compared.
  network.Write(expected, fst::FstWriteOptions("<unspecifed>", true, true, true, false));
  EXPECT_EQ(text_of(ser::get_binary_data(db, "rule_1").second), expected.str());

  const auto read = ser::get_fsm(handle, "rule_1");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(tir::testing::accepted_labels(*read), tir::testing::accepted_labels(network));
  // Label 0 is left out of the accepted sequences: three arcs give three input labels but only two
  // on the output side.
  EXPECT_EQ(tir::testing::accepted_labels(*read),
            (tir::testing::LabelPairs{{{2, 3, kGap}, {2, kUnorderedGap}}}));
  ASSERT_NE(read->InputSymbols(), nullptr);
  EXPECT_EQ(read->InputSymbols()->Name(), "lower");
  EXPECT_EQ(read->OutputSymbols()->Name(), "upper");

  // Finds the row "rule_1", since network lookups follow the same caseless LIKE rules as raw rows.
  const auto with_attributes = ser::get_fsm_attr(handle, "RULE_1");
  EXPECT_EQ(with_attributes.first, "a=1;b=2");
  ASSERT_NE(with_attributes.second, nullptr);

  // As text, a label without a symbol shows up as its hexadecimal value in angle brackets.
  const tir::afst::AFst wrapped(with_attributes.second);
  EXPECT_EQ(tir::testing::accepted_texts(wrapped),
            (tir::testing::TextPairs{{"ab<0x80000000>", "x<0x90000000>"}}));
}

TEST_F(Container, BuilderNetworkWithAttributePairs) {
  auto builder = std::make_shared<tir::afst::Builder>();
  builder->open_rule();
  builder->pushArc("a", "x");
  // The second arc reads "b" and writes nothing, so the accepted pair is "ab" with "x".
  builder->pushArc("b", "eps");
  builder->close_rule();
  // This form takes the attributes as pairs and joins them as key=value with semicolons, in the
  // order given.
  ser::store_fsm(builder, handle, "lexicon",
                 std::vector<std::pair<std::string, std::string>>{{"kind", "lexicon"}, {"n", "1"}});

  const auto row = ser::get_fsm_attr(handle, "lexicon");
  EXPECT_EQ(row.first, "kind=lexicon;n=1");
  ASSERT_NE(row.second, nullptr);
  EXPECT_EQ(tir::testing::accepted_texts(tir::afst::AFst(row.second)),
            (tir::testing::TextPairs{{"ab", "x"}}));
}

// Here the row exists, so its attributes come back, unlike for a missing row; the null network
// alone does not say which of the two happened.
TEST_F(Container, EmptyDataIsNoNetwork) {
  store(db, "lexicon", "k=v", "");
  const auto row = ser::get_fsm_attr(handle, "lexicon");
  EXPECT_EQ(row.first, "k=v");
  EXPECT_EQ(row.second, nullptr);
}

// Offsets in OpenFst's binary form of a network without tables: the header, then per state
// its final weight, its arc count and its arcs (ilabel, olabel, weight, target).
constexpr std::size_t kHeaderStartOffset = 42;
// Same place as in a network with tables, because the header comes before them.
constexpr std::size_t kHeaderStateCountOffset = 50;
// Without tables the first state follows the 66-byte header directly: 66 + 4 bytes of final weight
// = 70.
constexpr std::size_t kFirstArcCountOffset = 70;
// The first arc begins at 66 + 12 = 78, and its target lies behind two labels and a weight: 78 +
// 12 = 90.
constexpr std::size_t kFirstArcTargetOffset = 90;

// T decides how many bytes are overwritten, so each call names it: 64 bits for header fields and
// arc counts, 32 for an arc's target.
template <typename T>
std::string patched_network(std::string data, std::size_t offset, T value) {
  std::memcpy(&data[offset], &value, sizeof value);
  return data;
}

TEST_F(Container, CorruptNetworksReadAsMissing) {
  // Written without tables, or the offsets above would point into a symbol table.
  const Network network = chain_network({{2, 2}, {3, 3}}, false);
  ser::store_fsm(network, handle, "good", "");
  const std::string good = text_of(ser::get_binary_data(db, "good").second);
  // Guards those offsets: a 66-byte header, three states of 12 bytes and two arcs of 16 make 134.
  // Should the written form ever change, the test stops here rather than patching the wrong
  // fields.
  ASSERT_EQ(good.size(), 66u + 3 * 12 + 2 * 16);
  ASSERT_NE(ser::get_fsm(handle, "good"), nullptr);

  struct Case {
    const char* name;
    std::string data;
    bool readable;
  };
  // The network has states 0 to 2, so start 99 and target 1000 point outside it. A state count of
  // -1 means "unknown" and stays readable, unlike -5.
  const Case cases[] = {
      {"unknown state count", patched_network<std::int64_t>(good, kHeaderStateCountOffset, -1), true},
      {"not a network", "plain text, not a network", false},
      {"truncated", good.substr(0, good.size() - 3), false},
      {"header only", good.substr(0, 66), false},
      {"huge state count", patched_network<std::int64_t>(good, kHeaderStateCountOffset, std::int64_t(1) << 40),
       false},
      {"negative state count", patched_network<std::int64_t>(good, kHeaderStateCountOffset, -5), false},
      {"huge arc count", patched_network<std::int64_t>(good, kFirstArcCountOffset, std::int64_t(1) << 40),
       false},
      {"negative arc count", patched_network<std::int64_t>(good, kFirstArcCountOffset, -1), false},
      {"arc past the last state", patched_network<std::int32_t>(good, kFirstArcTargetOffset, 1000), false},
      {"negative arc target", patched_network<std::int32_t>(good, kFirstArcTargetOffset, -2), false},
      {"start past the last state", patched_network<std::int64_t>(good, kHeaderStartOffset, 99), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Overwrites the row of the round before, so "bad" holds only this case's bytes.
    store(db, "bad", "attrs", c.data);
    const auto read = ser::get_fsm_attr(handle, "bad");
    EXPECT_EQ(read.first, "attrs");
    if (c.readable) {
      ASSERT_NE(read.second, nullptr);
      // Being non-null is not enough: with the state count unknown, the reader must still arrive
      // at the same accepted labels.
      EXPECT_EQ(tir::testing::accepted_labels(*read.second),
                tir::testing::accepted_labels(network));
    } else {
      EXPECT_EQ(read.second, nullptr);
    }
  }
}

// Files that are not containers -------------------------------------------------------------

TEST(ForeignFiles, TextFileReadsAsEmptyContainer) {
  TempDir dir;
  const auto path = dir.write("notes.dom", std::string(5000, 'x'));
  // Opening succeeds because SQLite does not look at the file's contents until a statement needs
  // them. The trouble appears only in the calls below.
  auto handle = ser::open_file(path);
  sqlite3* db = handle.get();
  EXPECT_EQ(ser::get_binary_data(db, "%"), Row());
  EXPECT_FALSE(ser::has_binary_data(db, "%"));
  EXPECT_FALSE(ser::has_table(db, "FILES"));
  // False here, unlike for a merely missing row, because the statement could not run at all.
  EXPECT_FALSE(ser::delete_binary_data(db, "%"));
  EXPECT_EQ(ser::get_fsm(handle, "%"), nullptr);
  EXPECT_TRUE(ser::get_object<tir::compiler::StringStringMap>(db, "%").empty());
  EXPECT_TRUE(visited(handle, "%").empty());
  try {
    // Storing is the one call here that must throw, and its message carries SQLite's reason.
    store(db, "a", "", "d");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "prepare failed: file is not a database");
  }
}

TEST(ForeignFiles, TruncatedContainerDoesNotCrash) {
  TempDir dir;
  const auto whole = dir.path() / "whole.dom";
  {
    // The inner block releases the handle before the file is read back, so the copy is taken from
    // a closed database.
    auto handle = ser::open_file(whole);
    ser::create_cbf_table(handle.get());
    const Network network = chain_network({{2, 2}});
    for (int i = 0; i < 50; ++i) {
      ser::store_fsm(network, handle, "rule_" + std::to_string(i), "");
      // Blobs of 3000 bytes spread the container over many pages, so a cut takes away whole rows.
      // The letter follows the number, which lets a row be recognized: blob_49 is filled with 'x',
      // as 49 % 26 = 23.
      store(handle.get(), "blob_" + std::to_string(i), "", std::string(3000, char('a' + i % 26)));
    }
  }
  std::ifstream in(whole, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Makes sure that there are pages to lose; 4096 bytes is SQLite's default page size.
  ASSERT_GT(content.size(), 3 * 4096u);
  // Half of the file, one page with 100 bytes of the next, and 200 bytes, which is the 100-byte
  // SQLite header with a scrap of the first page.
  for (std::size_t cut : {content.size() / 2, std::size_t(4096 + 100), std::size_t(200)}) {
    SCOPED_TRACE(cut);
    const auto path = dir.write("cut.dom", content.substr(0, cut));
    // Opened anew in each round and released at its end, before the next round writes cut.dom
    // again.
    auto handle = ser::open_file(path);
    EXPECT_NO_THROW({
      ser::has_binary_data(handle.get(), "rule_%");
      for (int i = 0; i < 50; ++i) {
        // The results are ignored on purpose, as which rows survive depends on the cut; the calls
        // just must not throw.
        ser::get_fsm(handle, "rule_" + std::to_string(i));
        ser::get_binary_data(handle.get(), "blob_" + std::to_string(i));
      }
      visited(handle, "%");
      ser::delete_binary_data(handle.get(), "blob_1");
    });
    // The last rows lie past the cut: they read as missing, never as damaged data.
    const auto last = ser::get_binary_data(handle.get(), "blob_49");
    // Either nothing or all 3000 bytes. A shortened or altered blob would pass for real data with
    // the caller.
    EXPECT_TRUE(last.second.empty() ||
                last.second == bytes(std::string(3000, char('a' + 49 % 26))));
  }
}

// Object rows -------------------------------------------------------------------------------

TEST_F(Container, ObjectRowsAreJsonWithEmptyAttributes) {
  // The quote in the second value checks the escaping. Keys are ordered as text, so "12" comes
  // before "3" in the JSON below.
  tir::compiler::StringStringMap map{{"12", "/data/x.vex"}, {"3", "a\"b"}};
  // The attributes passed here are not stored: the row comes back with an empty attribute text.
  ser::store_object(db, "uniq_id_2_filename_map", map, "ignored=1");
  EXPECT_EQ(ser::get_binary_data(db, "uniq_id_2_filename_map"),
            (Row{"", bytes(R"({"12":"/data/x.vex","3":"a\"b"})")}));
  EXPECT_EQ(ser::get_object<tir::compiler::StringStringMap>(db, "uniq_id_2_filename_map"), map);

  // A row that exists but does not parse raises the JSON library's own error, so damage is not
  // mistaken for an empty map.
  store(db, "broken", "", "{not json");
  EXPECT_THROW(ser::get_object<tir::compiler::StringStringMap>(db, "broken"),
               nlohmann::json::parse_error);
}

// The key "old" must be gone after reading, so istream replaces the map and does not merge into
// it. The input has its keys in reverse, which makes no difference to the result.
TEST(StringStringMap, ReadingReplacesTheContents) {
  tir::compiler::StringStringMap map{{"old", "1"}};
  std::istringstream in(R"({"b":"2","a":"1"})");
  map.istream(in);
  EXPECT_EQ(map, (tir::compiler::StringStringMap{{"a", "1"}, {"b", "2"}}));
  std::ostringstream out;
  // An empty map is written as an empty object and not as null, which is what a
  // default-constructed value of the JSON library would give.
  tir::compiler::StringStringMap().ostream(out);
  EXPECT_EQ(out.str(), "{}");
}

}  // namespace
