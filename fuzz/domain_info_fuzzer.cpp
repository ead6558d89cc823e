// Any text as a domain description file (read by the loaders of descriptions and the concept
// lists built from them) and as a compiler result document (rendered as console lines). Both
// answer with a value or with the errors their callers are promised: the JSON library's
// errors or tir::Exception for descriptions, tir::Exception for result documents. Anything
// else is a finding.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "document/blackboard.h"
#include "domain/compile_check.h"
#include "domain/domain_info.h"
#include "foundation/data_files.h"
#include "foundation/exception.h"
#include "fuzz/fuzz_support.h"

namespace {

using Json = nlohmann::json;

void read_description(const tir::fuzz::InputFile& file) {
  const std::string domain = std::filesystem::change_extension(file.path(), ".dom").string();
  try {
    const auto description = tir::core::load_dom_info(domain);
    if (description == nullptr) __builtin_trap();  // the file is there
    const auto listed = tir::core::get_dom_info_concepts(domain);
    if (listed == nullptr) __builtin_trap();
  } catch (const Json::exception&) {
  } catch (const tir::Exception&) {
  }
  try {
    auto record = std::make_shared<Json>();
    tir::core::add_dom_info_from_file(file.path(), *record);
    const auto listed = tir::core::get_dom_info_concepts(record);
    // "Sentence" comes with every description that has the key, whatever it lists.
    const auto& description = (*record)["dom_info"];
    const bool has_key = description.is_object() && description.contains("concepts");
    if (has_key ? listed->names.count("Sentence") != 1 : !listed->names.empty()) __builtin_trap();
  } catch (const Json::exception&) {
  } catch (const tir::Exception&) {
  }
}

void render_result(const std::string& text) {
  for (const bool marker_layout : {true, false}) {
    std::ostringstream out;
    try {
      const int code = vexlan::compiler::display_return_message(text.c_str(), out, marker_layout);
      if (code != 0 && code != -1) __builtin_trap();
      if (code == 0 && !out.str().empty()) __builtin_trap();
    } catch (const tir::Exception&) {
      if (!out.str().empty()) __builtin_trap();  // checked whole before printing
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  static const tir::fuzz::InputFile file(".dom_info");
  if (!file.write(data, size)) return 0;
  read_description(file);
  render_result(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
