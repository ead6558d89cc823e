// One pass of a domain build over the parsed sources. The build driver shows every pass the
// same sequence: for each source, open, collect and close with the source's canonical path;
// then finalize once.
#pragma once

#include <string>

#include "compiler/frontend/ast.h"

namespace tir::compiler {

class DomainBuilderInterface {
 public:
  virtual void open(const std::string& file) = 0;
  virtual void collect(const ast::node::Root& root) = 0;
  // Collects a tree that no pass reads after this one: the pass may take its nodes as it goes,
  // so that what it has built no longer stands beside the whole tree. The caller clears the
  // tree afterwards.
  virtual void consume(ast::node::Root& root) { collect(root); }
  virtual void close(const std::string& file) = 0;
  virtual void finalize() = 0;
  virtual ~DomainBuilderInterface() = default;
};

}  // namespace tir::compiler
