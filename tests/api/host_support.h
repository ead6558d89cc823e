// What the host-view suites share: owned handles, the error record as a C host reads it, and a
// data root over the generated sample English package with a domain compiled through the C
// interface itself. Only the public header of the library is used.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "api/tir_api.h"
#include "tests/support/temp_dir.h"

namespace host {

// An error record preset as the header asks: type 0 before the call.
struct Error : tir_exception {
  Error() : tir_exception{} {}
  // The message up to its terminator; empty (and a test failure) when there is none.
  std::string text() const;
};

// One owned reference to a handle, given back when the owner dies.
class Handle {
 public:
  Handle() = default;
  explicit Handle(tir_object* handle) : handle_(handle) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  Handle& operator=(Handle&& other) noexcept;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  tir_object* get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void reset(tir_object* handle = nullptr);

 private:
  tir_object* handle_ = nullptr;
};

// The rules of the test domain: days and purchases in the "entities" cluster.
inline constexpr char kDomainSource[] =
    "namespace entities {\n"
    "  rule:{ <\"Monday\"> }=Day;\n"
    "  rule:{ <'buy'> }=Purchase;\n"
    "}\n";

// A text the sample lexicon knows, with a purchase and a day in it.
inline constexpr char kText[] = "They buy apples and bread on Monday.";

// The byte offsets of the first occurrence of `word` in `text`: [begin, end).
struct Span {
  std::uint32_t begin;
  std::uint32_t end;
};
Span span_of(const std::string& text, const std::string& word);

// Times `needle` occurs in `text`.
std::size_t occurrences(const std::string& text, const std::string& needle);

// One per process: a root folder, the test domain compiled into it with
// tir_api_compile_domain, and the engine options over the sample package.
class SampleData {
 public:
  static const SampleData& get();

  // {"root_path": ..., "trimel": <the sample package>}
  std::string engine_options() const;
  // Compiles `source` into `folder`/`name`.dom through the C interface; the compiler's result
  // text, which says "return":true on success.
  static std::string compile(const std::filesystem::path& folder, const std::string& name,
                             const std::string& source);

  tir::testing::TempDir dir;
  std::filesystem::path root;
  std::filesystem::path trimel;
  std::filesystem::path domain_file;  // kDomainSource, compiled

 private:
  SampleData();
};

// An engine, the English analyzer and the test domain, as a host would hold them.
struct SampleHandles {
  SampleHandles();
  // A document of `text` (which must outlive it) with the given document options.
  Handle analyze(const std::string& text, const char* options = nullptr) const;

  Handle engine;
  Handle analyzer;
};

}  // namespace host
