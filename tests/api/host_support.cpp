/*
 * Holds C-interface handles through RAII and builds the shared data that tests run on. The first
 * call of SampleData::get makes the root folder and compiles the test domain; SampleHandles takes
 * its engine options from there, creates the engine and passes it to the analyzer. Where a C call
 * returns null, the text of its Error record goes into a std::runtime_error.
 */
#include "tests/api/host_support.h"

#include <cstring>
#include <stdexcept>

#include <gtest/gtest.h>

namespace host {

namespace fs = std::filesystem;

std::string Error::text() const {
  // The search is bounded by the field, so a missing terminator is found here and std::string
  // never reads past the array.
  const void* end = std::memchr(message, '\0', sizeof(message));
  EXPECT_NE(end, nullptr) << "the message has no terminator";
  return end != nullptr ? std::string(message) : std::string();
}

Handle& Handle::operator=(Handle&& other) noexcept {
  // Without this test, a self-move would release the reference and then null the handle.
  if (this != &other) {
    reset(other.handle_);
    other.handle_ = nullptr;
  }
  return *this;
}

// Takes over the caller's reference without adding one. The handle passed must not be the one
// already held, since the old reference is given back first.
void Handle::reset(tir_object* handle) {
  if (handle_ != nullptr) tir_api_dec_ref(handle_, nullptr);
  handle_ = handle;
}

Span span_of(const std::string& text, const std::string& word) {
  const std::size_t at = text.find(word);
  if (at == std::string::npos) throw std::logic_error("no [" + word + "] in the text");
  // In kText, "buy" gives {5, 8}.
  return {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at + word.size())};
}

// Matches do not overlap: "aa" occurs once in "aaa". The needle must not be empty, because the
// search advances by its length.
std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

const SampleData& SampleData::get() {
  static const SampleData data;
  return data;
}

SampleData::SampleData() : root(dir.path() / "root"), trimel(VEXLAN_SAMPLE_TRIMEL) {
  fs::create_directories(root);
  const fs::path folder = dir.path() / "domains";
  const std::string result = compile(folder, "test", kDomainSource);
  // A failed build can still return a result text, so compile not throwing is no proof of success.
  if (result.find("\"return\":true") == std::string::npos) {
    throw std::runtime_error("the test domain did not compile: " + result);
  }
  domain_file = folder / "test.dom";
}

std::string SampleData::engine_options() const {
  return "{\"root_path\":\"" + root.string() + "\",\"trimel\":\"" + trimel.string() + "\"}";
}

std::string SampleData::compile(const fs::path& folder, const std::string& name,
                                const std::string& source) {
  fs::create_directories(folder);
  const fs::path vex = folder / (name + ".vex");
  {
    std::FILE* out = std::fopen(vex.c_str(), "wb");
    if (out == nullptr) throw std::runtime_error("cannot write " + vex.string());
    std::fwrite(source.data(), 1, source.size(), out);
    // Closing flushes the source to disk before the compiler opens it.
    std::fclose(out);
  }
  const std::string options = "{\"input_files\":\"" + vex.string() + "\",\"output_file\":\"" +
                              (folder / (name + ".dom")).string() + "\",\"force\":\"true\"}";
  Error error;
  const char* result = tir_api_compile_domain(options.c_str(), options.size(), &error);
  if (result == nullptr) throw std::runtime_error("the compiler failed: " + error.text());
  return result;
}

SampleHandles::SampleHandles() {
  const std::string options = SampleData::get().engine_options();
  Error error;
  engine.reset(tir_api_get_engine(options.c_str(), options.size(), &error));
  if (!engine) throw std::runtime_error("no engine: " + error.text());
  analyzer.reset(tir_api_get_analyzer(engine.get(), "{\"language\":\"english\"}", 0, &error));
  if (!analyzer) throw std::runtime_error("no analyzer: " + error.text());
}

Handle SampleHandles::analyze(const std::string& text, const char* options) const {
  Error error;
  Handle document(
      tir_api_analyze_document(analyzer.get(), text.data(), text.size(), options, 0, &error));
  if (!document) throw std::runtime_error("analysis failed: " + error.text());
  return document;
}

}  // namespace host
