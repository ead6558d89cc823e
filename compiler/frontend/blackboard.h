// The state of one compilation: the build options, the flags the front end consults while it
// parses, the file being compiled and the reports collected so far. One Blackboard lives for one
// build call; the parse context of every thread working on the build points at it. Its flags
// are set before worker threads start and only read afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compiler/frontend/ast.h"
#include "compiler/frontend/build_language.h"
#include "compiler/frontend/diagnostics.h"

namespace tir {
class IOptions;
}

namespace tir::compiler {

class DomainDatabase;

class Blackboard {
 public:
  // No options, no engine or analyzer, no reports.
  Blackboard();
  // Reads "strict", "raw_lexicon_entries" and "result_type"; a null `options` gives the
  // defaults. The option "language" makes an engine (with the option "trimel" when it is not
  // empty) and an analyzer of that language through the installed build-language factory;
  // their failures leave as the host's exceptions, and with no factory installed it throws
  // tir::Exception.
  explicit Blackboard(std::shared_ptr<tir::IOptions> options);
  ~Blackboard();

  // The parse contexts and the reporters keep its address.
  Blackboard(const Blackboard&) = delete;
  Blackboard& operator=(const Blackboard&) = delete;

  // Every report from here on is filed under `name`.
  void set_source_filename(std::string name) { diagnostics.source_filename = std::move(name); }
  const std::string& source_filename() const { return diagnostics.source_filename; }

  // The switches below live in the diagnostics target, where the reporters read them.
  bool strict() const { return diagnostics.strict; }
  void set_strict(bool value) { diagnostics.strict = value; }
  ResultType result_type() const { return diagnostics.result_type; }
  void set_result_type(ResultType value) { diagnostics.result_type = value; }
  // A coded warning is kept only when all its bits are in the mask; 0 after construction.
  std::int64_t warning_mask() const { return static_cast<std::int64_t>(diagnostics.warning_mask); }
  void set_warning_mask(std::int64_t mask) {
    diagnostics.warning_mask = static_cast<std::uint64_t>(mask);
  }
  results::ApiErrorInfo& sinks() { return diagnostics.sinks; }
  const results::ApiErrorInfo& sinks() const { return diagnostics.sinks; }

  std::shared_ptr<tir::IOptions> options;
  // The define variables of all sources of the build.
  ast::node::VariableDefinitions variables;
  // The domain builder's open output database, shared by the passes of the build.
  std::shared_ptr<DomainDatabase> database;
  std::string domain_file;
  std::string output_file;
  // Made only for the option "language"; the analyzer goes before the engine.
  std::shared_ptr<vexlan::engine::Engine> engine;
  std::shared_ptr<vexlan::analyzer::Analyzer> analyzer;
  // The stem checks' analysis over `analyzer`; empty without one.
  analytics::StemAnalysis stem_analysis;
  // The properties the language's token map gives tokens; empty without a language.
  std::vector<std::string> language_properties;
  std::vector<std::string> domain_files;
  bool disable_plugin_calls = true;
  bool raw_lexicon_entries = false;
  std::string language;
  // Where the reports of this build go: file name, store, warning mask, delivery, strictness.
  DiagnosticsTarget diagnostics;
};

}  // namespace tir::compiler
