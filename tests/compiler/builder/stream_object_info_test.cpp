/*
 * Stores values through StreamObjectInfo as plain text rows and reads them back. Reading skips
 * leading white space and stops at the next, while writing keeps the whole text. The fixture opens
 * a database in a temporary directory and creates its table before a test touches any row.
 */
#include "compiler/builder/stream_object_info.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core-afst/serialization.h"
#include "tests/support/temp_dir.h"

namespace {

namespace serialization = tir::afst::serialization;
using tir::compiler::StreamObjectInfo;

class StreamObjectRows : public ::testing::Test {
 protected:
  StreamObjectRows() : db_(serialization::open_file(dir_.path() / "domain.dom")) {
    serialization::create_cbf_table(db_.get());
  }

  void store_bytes(const std::string& row, const std::string& bytes) {
    serialization::store_binary_data(db_.get(), row, "", bytes.data(), bytes.size());
  }

  // Declared before db_ because the database path needs it; it is also destroyed after db_.
  tir::testing::TempDir dir_;
  std::shared_ptr<sqlite3> db_;
};

TEST_F(StreamObjectRows, ATextRowReadsAsItsFirstWord) {
  struct Case {
    std::string bytes;
    std::string value;
  };
  const std::vector<Case> cases = {
      {"3.1.2", "3.1.2"}, {"3.1.2 beta", "3.1.2"}, {" \n\t3.1.2\r\n", "3.1.2"},
      {"   ", ""},        {"a\tb", "a"},           {"\xC3\xA9t\xC3\xA9 x", "\xC3\xA9t\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // Each store replaces the row of the case before, so nothing is cleared in between.
    store_bytes("sdk_version", c.bytes);
    EXPECT_EQ(
        serialization::get_object<StreamObjectInfo<std::string>>(db_.get(), "sdk_version").value,
        c.value);
  }
}

TEST_F(StreamObjectRows, AMissingRowReadsAsTheDefault) {
  EXPECT_EQ(
      serialization::get_object<StreamObjectInfo<std::string>>(db_.get(), "sdk_version").value, "");
  EXPECT_EQ(serialization::get_object<StreamObjectInfo<int>>(db_.get(), "count").value, 0);
}

TEST_F(StreamObjectRows, WritingInsertsTheValueAsText) {
  // The last argument does not show up in the row, whose first field reads back empty.
  serialization::store_object(db_.get(), "sdk_version", StreamObjectInfo<std::string>{"3.1.2 rc"},
                              "ignored");
  const auto row = serialization::get_binary_data(db_.get(), "sdk_version");
  EXPECT_EQ(row.first, "");
  EXPECT_EQ(std::string(row.second.begin(), row.second.end()), "3.1.2 rc");

  serialization::store_object(db_.get(), "count", StreamObjectInfo<int>{-42}, "");
  EXPECT_EQ(serialization::get_object<StreamObjectInfo<int>>(db_.get(), "count").value, -42);
}

}  // namespace
