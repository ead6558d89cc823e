// FILES containers (SQLite files of compiled artefacts): opened, listed, and every row read as
// raw data and as a network.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <fst/vector-fst.h>
#include <sqlite3.h>

#include "core-afst/serialization.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/lookup_networks.h"

namespace ser = tir::afst::serialization;

namespace {

// Rows the fuzzer reads per input at most, so that a large container stays one quick input.
constexpr std::size_t kMaxRows = 16;

// Containers made by the engine's own writers: a network row and a text row each.
void write_seeds(const std::filesystem::path& folder) {
  {
    auto db = ser::open_file((folder / "network.cbf").string());
    ser::create_cbf_table(db.get());
    ser::store_fsm(*tir::testing::lexicon_network({"house:house[+Nn-Std]", "walk:walk[+Vb]"}), db,
                   "lexicon/words", "kind=lexicon;version=1.0");
    const std::string text = R"({"name": "sample"})";
    ser::store_binary_data(db.get(), "settings/sample", "kind=json", text.data(), text.size());
  }
  {
    auto db = ser::open_file((folder / "empty.cbf").string());
    ser::create_cbf_table(db.get());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tir::fuzz::write_seeds_if_asked(write_seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tir::fuzz::InputFile file(".cbf");
  // SQLite's companion files of the previous input would carry its state over.
  for (const char* suffix : {"-wal", "-shm", "-journal"})
    std::remove((file.path() + suffix).c_str());
  if (!file.write(data, size)) return 0;
  try {
    const std::shared_ptr<sqlite3> db = ser::open_shared_db_read(file.path());
    std::vector<std::string> uris;
    ser::foreach_rule(
        db,
        [&](const std::tuple<std::string, std::string>& row) {
          if (uris.size() < kMaxRows) uris.push_back(std::get<0>(row));
          return true;
        },
        "%");
    ser::has_binary_data(db.get(), "%");
    for (const std::string& uri : uris) {
      ser::get_binary_data(db.get(), uri);
      ser::get_fsm_attr(db, uri);
    }
  } catch (const std::exception&) {
  }
  return 0;
}
