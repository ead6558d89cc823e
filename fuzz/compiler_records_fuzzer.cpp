// The compiler's records as a build reads them back from an earlier domain file: identifier
// maps, identifier lists, file maps and cached lexicon entries. Text that is not a record raises
// the JSON library's error and leaves the record as it was; a record that was read writes back
// to text that reads as the same record.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "domain/stored_types.h"

namespace {

template <typename Record>
void read_and_write_back(const std::string& text) {
  Record record;
  std::istringstream in(text);
  try {
    record.istream(in);
  } catch (const nlohmann::json::exception&) {
    if (!record.empty()) __builtin_trap();  // a failed read changes nothing
    return;
  }
  std::ostringstream out;
  record.ostream(out);
  Record again;
  std::istringstream back(out.str());
  again.istream(back);
  if (again != record) __builtin_trap();
}

void read_entry(const std::string& text) {
  try {
    const auto value = nlohmann::json::parse(text);
    tir::compiler::EntryInfo entry;
    value.get_to(entry);
    const nlohmann::json written = entry;
    tir::compiler::EntryInfo again;
    written.get_to(again);
    if (again.stem != entry.stem || again.added != entry.added ||
        again.capture.uri() != entry.capture.uri() ||
        again.capture.attributes() != entry.capture.attributes()) {
      __builtin_trap();
    }
  } catch (const nlohmann::json::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  read_and_write_back<tir::compiler::Id2Info>(text);
  read_and_write_back<tir::compiler::StringStringMap>(text);
  read_and_write_back<tir::compiler::IDCollection>(text);
  read_entry(text);
  return 0;
}
