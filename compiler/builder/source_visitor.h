// The parsed sources of one build and the runner of one pass over them. A build parses its
// sources into a SourceVisitor once (only the sources written after the visitor's time stamp)
// and then shows every pass the same trees in the same order. Runs on the build's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "compiler/builder/domain_builder_interface.h"
#include "compiler/frontend/ast.h"
#include "foundation/logging.h"

namespace tir {
class InputPool;
}

namespace tir::compiler {

class Blackboard;

// Whole seconds since 1970 of the file's last write; -1 when the file does not exist.
std::int64_t file_time(const std::filesystem::path& path);

// The name every pass and every report knows a source by: the canonical form of its
// identifier (as far as it exists, so a vanished file still gets a stable name).
std::string canonical_source_name(const std::string& identifier);

class SourceVisitor {
 public:
  SourceVisitor(Blackboard& blackboard, std::int64_t timestamp)
      : blackboard(&blackboard), timestamp(timestamp) {}

  // Shows `pass` every parsed source in order: open, the input-stream check, the lexicon
  // analytics (when asked for), the input-stream normalisation, collect, close. The trace level
  // is used for the per-source line unless `verbose`. With `last`, no pass reads the trees
  // after this one: the pass consumes each tree, and each is cleared once the pass closed it.
  // Returns the number of sources visited.
  int visit_ast(std::shared_ptr<DomainBuilderInterface> pass, const std::string& step, bool verbose,
                bool analytics, bool last = false);

  Blackboard* blackboard;
  // Sources not written after this time are left out; -1 takes every existing source.
  std::int64_t timestamp;
  // When set, the sources (canonical names) the domain was built from: any other source is new
  // to the domain and taken whatever its time, since a copy that keeps its time (cp -p, tar x)
  // can be older than the domain it is added to.
  std::optional<std::set<std::string>> built_sources;
  std::vector<ASTRootDescrption> roots;
};

// Parses the pool's sources written after the visitor's time stamp, and those new to the
// domain, into the visitor, in pool order, showing `pass` each tree as it comes. The per-source
// line "<step>: <file>" is logged at `step_level`. Stops at the first source whose `define`
// references cannot be resolved or that does not parse; false then (the reasons are in the
// diagnostics).
bool parse_changed_sources(SourceVisitor& visitor, const InputPool& pool,
                           const std::shared_ptr<DomainBuilderInterface>& pass,
                           const std::string& step, unsigned short step_level = tir::wlog::info);

}  // namespace tir::compiler
