// What the object-layer suites share on the host's side: an engine over the generated sample
// package with a root of its own, and domains compiled through the C interface.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/vexlan.h"
#include "tests/support/temp_dir.h"

namespace vexlan::testing {

// The count of owners the C interface keeps on a handle.
inline int count_of(const common::Object& object) {
  return object.handle() != nullptr ? object.handle()->count : 0;
}
inline int count_of(tir_object* handle) { return handle != nullptr ? handle->count : 0; }

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Compiles rule sources into `output` through the C interface; std::runtime_error with the
// compiler's result when the build does not succeed.
inline void compile_domain(const std::filesystem::path& source,
                           const std::filesystem::path& output) {
  nlohmann::json options = nlohmann::json::object();
  options["input_files"] = source.string();
  options["output_file"] = output.string();
  options["force"] = "true";
  const std::string text = options.dump();
  tir_exception record = common::fresh_record();
  const char* result = tir_api_compile_domain(text.c_str(), text.size(), &record);
  common::handle_exception(record);
  const nlohmann::json answer = nlohmann::json::parse(result != nullptr ? result : "{}");
  if (!answer.is_object() || answer.value("return", false) != true) {
    throw std::runtime_error("cannot compile " + source.string() + ": " + answer.dump());
  }
}

// A root folder per test (so nothing depends on the environment) over the sample package.
class HostFixture : public ::testing::Test {
 protected:
  HostFixture() { std::filesystem::create_directories(root()); }

  std::filesystem::path root() const { return dir.path() / "root"; }

  common::Options engine_options() const {
    return {{"root_path", root().string()}, {"trimel", VEXLAN_SAMPLE_TRIMEL}};
  }

  // The sample rules compiled into a domain file of this test.
  std::string sample_domain(const std::string& name = "sample") const {
    const auto output = dir.path() / (name + ".dom");
    compile_domain(VEXLAN_SAMPLE_RULES, output);
    return output.string();
  }

  tir::testing::TempDir dir;
};

}  // namespace vexlan::testing
