// Language identification of any bytes: the low three bits of the first byte choose the options
// (long names, section texts, a narrowed code set; the seeds begin with a digit), the rest is the
// text. Identification must answer, and the section JSON must parse, cover the text in order and
// never start a section inside a character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core-afst/afst.h"
#include "examples/sample_package/lid_package.h"
#include "foundation/options.h"
#include "lid/lid_store.h"

namespace {

std::shared_ptr<tir::afst::AFst> network() {
  static const auto built = std::make_shared<tir::afst::AFst>(tir::sample::build_lid_network({
      {"the", "EN20"},
      {"and", "EN15"},
      {"is", "EN12"},
      {"der", "DE20"},
      {"und", "DE15"},
      {"le", "FR15"},
      {"et", "FR15"},
      {"de", "FR6"},
      {"de", "ES6"},
      {"de", "NL6"},
      {"el", "ES12"},
      {"het", "NL15"},
      {"και", "EL20"},
      {"что", "RU20"},
      {"e.g", "EN5"},
      {"bare", "FR"},
      {"big", "EN2147483647"},
  }));
  return built;
}

tir::lid::LIDStore& store(unsigned flags) {
  static tir::lid::LIDStore* stores[8] = {};
  tir::lid::LIDStore*& slot = stores[flags & 7];
  if (slot == nullptr) {
    auto options = std::make_shared<tir::Options>();
    options->add("long_names", (flags & 1) != 0 ? "true" : "false");
    options->add("section_data", (flags & 2) != 0 ? "true" : "false");
    if ((flags & 4) != 0) options->add("language_codes", "EN,FR,\"\\");
    slot = new tir::lid::LIDStore(network(), options);
  }
  return *slot;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  tir::lid::LIDStore& lid = store(data[0]);
  const char* text = reinterpret_cast<const char*>(data + 1);
  const std::size_t length = size - 1;

  const auto result = lid.identify_language(text, length);
  if (result.language.empty() || result.words < 0 || result.count < 0) std::abort();

  const auto sections = nlohmann::json::parse(lid.identify_language_sections(text, length));
  std::size_t next = 0;
  for (const auto& section : sections) {
    const auto begin = section.at("begin_offset").get<std::size_t>();
    const auto end = section.at("end_offset").get<std::size_t>();
    if (begin != next || end <= begin || end > length) std::abort();
    // The first section starts with the text, whatever its first byte.
    if (begin != 0 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) std::abort();
    if (section.at("language").get<std::string>().empty()) std::abort();
    next = end;
  }
  if (next != length) std::abort();
  return 0;
}
