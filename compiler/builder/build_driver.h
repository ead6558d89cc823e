// The entry of domain compilation: build options (JSON) in, the compiler result JSON out.
// A build gathers its sources, decides between a full build (a new domain file beside the old
// one) and an incremental one (copies of the domain file), and runs its passes over the parsed
// sources; either is published by rename only after an error-free build, so a failed build
// leaves the previous domain as it was. The published domain carries the time its sources were
// read. An incremental build rebuilds the sources written after that time, or every source when
// a `define` changed; a domain whose sources lost a member is built in full. Problems in the
// sources come back as diagnostics, never as exceptions. A build runs on the calling thread (the
// rules' networks on a helper thread it waits for, see network_thread.h); the returned text stays
// valid until the next build on that thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compiler/builder/domain_builder_interface.h"
#include "compiler/builder/file_guards.h"
#include "compiler/builder/source_visitor.h"
#include "compiler/frontend/define_variables.h"

namespace tir {
class IOptions;
class InputPool;
}  // namespace tir

namespace tir::compiler {

class Blackboard;

// A pass that also finds which lexicon streams changed since the domain file was built.
class ChangeDetectingPass : public DomainBuilderInterface {
 public:
  virtual const std::vector<std::string>& changed_names() const = 0;
};

using PassFactory = std::function<std::shared_ptr<DomainBuilderInterface>(Blackboard&)>;
using ChangeDetectorFactory = std::function<std::shared_ptr<ChangeDetectingPass>(Blackboard&)>;

// The passes of a build, each made fresh for the step that runs it. An empty factory leaves
// its step out.
struct BuildPasses {
  PassFactory syntax;                    // "Compiling", "Parse" and "Syntax"
  ChangeDetectorFactory detect_changes;  // "Detect lexicon changes"
  PassFactory builder;                   // "Build"
  PassFactory statement_decorator;       // "test"
};

// The domain builder has no linking step; the class exists for callers that name it.
class Linker {
 public:
  Linker() = default;
  Linker(const Linker&) = default;
  Linker& operator=(const Linker&) = default;
  virtual ~Linker() = default;
};

// The passes of a real build.
BuildPasses default_build_passes();

// The pass that only parses: every operation does nothing.
std::shared_ptr<DomainBuilderInterface> get_visitor_syntax(Blackboard& blackboard);

// Throws the JSON library's parse error for malformed options text and its type error 302
// for an option the driver reads that is not a JSON string; tir::FatalException when the
// domain file cannot be opened or is being built by another build.
const char* build_domain(const std::string& options_json);
const char* build_domain_(const std::shared_ptr<tir::IOptions>& options);
const char* build_domain_(const std::shared_ptr<tir::IOptions>& options, const BuildPasses& passes);

// One build through one guard; true when it reported no error. `domain_time` is the time of the
// domain file an incremental build starts from, -1 for a full build.
bool build_domain_file(Blackboard& blackboard, FileGuard& guard, const tir::InputPool& pool,
                       long domain_time, bool full, const BuildPasses& passes);
bool build_domain_file(Blackboard& blackboard, FileGuard& guard, const tir::InputPool& pool,
                       long domain_time, bool full);

// Reports the first source that is not valid UTF-8 and stops there.
void check_sources(Blackboard& blackboard, const tir::InputPool& pool);
// The `define` variables of every source; a name defined twice is reported as an error.
void collect_variables(Blackboard& blackboard, const tir::InputPool& pool,
                       VariableTable& variables);

void set_options(Blackboard& blackboard);
// The warning mask from "ignore_codes" ("0x" for hexadecimal): the bitwise NOT of its value;
// all bits without the option. Throws std::invalid_argument or std::out_of_range for a value
// that is no number or too large.
void set_error_code(Blackboard& blackboard);
// 0 when the boolean option (default true) is true, else `code`.
unsigned long add_error_code(const Blackboard& blackboard, const char* option,
                             const unsigned long& code);
bool can_execute_unit_test(const Blackboard& blackboard);
// True when some source was written after the domain file.
bool detect_changes(const std::filesystem::path& domain_file, const tir::InputPool& pool);

bool run_unit_test_if_requested(Blackboard& blackboard, FileGuard& guard,
                                const tir::InputPool& pool, const BuildPasses& passes);
void unitest_module(Blackboard& blackboard, const tir::InputPool& pool, const BuildPasses& passes);

// Adds the files of `folder` whose extension is `extension` (any file for an empty one) to the
// pool in listing order, leaving out names that begin with "._"; sub-folders only when
// `recursive`.
void collect_source_files(const std::string& folder, const std::string& extension,
                          tir::InputPool& pool, bool recursive);

// Keeps only the first of the pool's sources that name one file: a source built twice in one
// build would drop the rules its first build wrote.
void remove_duplicate_sources(tir::InputPool& pool);

}  // namespace tir::compiler
