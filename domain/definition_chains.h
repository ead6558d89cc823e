// How deeply the concept definitions of a domain (its `on` statements) nest. A definition's
// actions add further concepts over the new concept's span, and their definitions run inside
// its insertion, so a chain of definitions is a chain of nested calls on the analysing thread's
// stack. The builder refuses a domain whose definitions could nest deeper than the bound, and the
// domain loader refuses such a file. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "domain/stored_types.h"

namespace tir::compiler {

// The deepest nesting of definitions a domain may have. A level takes about a kilobyte of stack
// in an optimised build (several under the sanitizers), so the deepest run stays well inside
// the stack of any thread a host is likely to analyse on.
inline constexpr std::size_t max_definition_depth = 64;

// Concept name to the names its definition adds concepts of (functions included); names that
// only a value of the map holds are definitions without actions.
using DefinitionActions = std::map<std::string, std::vector<std::string>>;

// The actions of a definition that add no concept: they are dispatched as functions.
bool adds_no_concept(const std::string& action);

// The actions of the builder's merged definitions, as the domain loader will read them.
DefinitionActions definition_actions(const AttributeCollectionMap& definitions);

struct DefinitionChain {
  std::size_t depth = 0;           // names on the chain
  std::vector<std::string> names;  // from the outermost
};

// The deepest chain of names each of whose definitions adds the next. A name met again over the
// same span is an update and runs no definition, so a chain holds each name once; where names
// name each other in a circle, all of the circle counts, which bounds every chain through it.
// Never recursive: the walk keeps its own stack, so any number of definitions can be checked.
DefinitionChain deepest_definition_chain(const DefinitionActions& actions);

// The report on definitions nested deeper than max_definition_depth: "concept definitions nest
// <depth> deep, more than the <bound> allowed: A -> B -> ... -> Z" (a long chain shown by its
// first names and its last); none when they stay within the bound.
std::optional<std::string> definition_depth_error(const DefinitionActions& actions);

}  // namespace tir::compiler
