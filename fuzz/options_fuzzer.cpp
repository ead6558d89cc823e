// Option texts (JSON objects) as hosts hand them to the engine, analyzers and documents, read
// back through every accessor.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <sstream>
#include <string>

#include "foundation/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const std::shared_ptr<tir::IOptions> options = tir::convert_string_to_api_options(text);
    if (options == nullptr) return 0;
    std::ostringstream out;
    out << options;
    const std::string printed = options->str();
    // Keys the engine asks for, plus the first bytes of the input as a key of its own.
    for (const char* key :
         {"language", "input_type", "allow_plugins", "root_path", "trimel", "id", "dbg", ""}) {
      options->has(key);
      options->get(key, "default");
      options->get_bool(key, false);
    }
    const std::string own_key = text.substr(0, 8);
    if (options->has(own_key.c_str())) options->get(own_key.c_str());
    options->add(own_key, text);
    options->str();
  } catch (const std::exception&) {
  }
  try {
    // The lenient reader of the engine's own configuration texts.
    tir::Options lenient(text.c_str());
    tir::foreach_option(lenient, [](std::string, std::string) {});
    std::ostringstream out;
    out.width(2);
    out << lenient;
    lenient.get_json("language");
    std::unique_ptr<tir::Options> copy(lenient.clone());
    copy->add("language", "x");
  } catch (const std::exception&) {
  }
  return 0;
}
