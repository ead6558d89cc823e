// Build options as a host hands them to the domain compiler: any JSON text, with the option
// values (flags, "ignore_codes", "vex_base64" sources, "retry", "unit_test", ...) chosen by the
// input. Paths are the fuzzer's own: "domains", "input_files" and "output_file" always name
// one private folder, so a build never reaches outside it. Each input is built twice, once
// from nothing and once more over the domain the first build left, so both the full and the
// incremental path see it. A build answers with a result document or with one of the errors
// its callers are promised; anything else is a finding.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "compiler/builder/build_driver.h"
#include "foundation/exception.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path& folder() {
  static const fs::path path = [] {
    fs::path base = "/dev/shm";
    std::error_code ec;
    if (!fs::is_directory(base, ec)) base = fs::temp_directory_path();
    fs::path made = base / ("vexlan-fuzz-build-" + std::to_string(::getpid()));
    fs::create_directories(made);
    std::ofstream(made / "a.vex") << "rule:{ <\"a\"> <\"b\">? } = A;\n"
                                     "rule:{ ( <\"c\"> | <pos:Noun> ) %% <\"d\"> } = B;\n";
    return made;
  }();
  return path;
}

void check_result(const char* text) {
  const json result = json::parse(text);  // a result document is always JSON
  if (!result.is_object() || !result.contains("return") || !result["return"].is_boolean()) {
    __builtin_trap();
  }
}

void build(const std::string& options) {
  try {
    check_result(tir::compiler::build_domain(options));
  } catch (const json::exception&) {        // malformed options, or an option that is no string
  } catch (const std::invalid_argument&) {  // "ignore_codes" holds no number
  } catch (const std::out_of_range&) {      // ... or one too large
  } catch (const tir::Exception&) {
  } catch (const std::runtime_error&) {  // an incremental build that fails without "retry"
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16 * 1024) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  json options = json::parse(text, nullptr, false);
  std::error_code ec;
  const fs::path output = folder() / "domain.dom";
  fs::remove(output, ec);
  if (!options.is_object()) {
    build(text);  // the compiler's own answer to text that is no options object
    return 0;
  }
  if (options.contains("domains")) options["domains"] = folder().string();
  if (options.contains("input_files")) options["input_files"] = (folder() / "a.vex").string();
  if (!options.contains("vex_base64") && !options.contains("input_files")) {
    options["domains"] = folder().string();
  }
  options["output_file"] = output.string();
  options.erase("language");  // needs an engine of its own
  const std::string once = options.dump();
  build(once);
  build(once);
  return 0;
}
