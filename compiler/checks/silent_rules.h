// Checks for rule parts that compile but can never match or never take effect: a reference to a
// concept that nothing of the domain produces, a token property the analyzer never sets, and a
// stem that the build language's analyzer does not give back. Each is a warning with a code of
// its own at the line and column of the part. They run in the build pass, on the build thread,
// over trees whose source text is still alive (see SourceText).
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "compiler/frontend/ast.h"

namespace tir::compiler {

class Blackboard;
class SubstitutionMap;

namespace checks {

// Makes `text` the text the positions of the trees walked on this thread point into, for the
// scope's lifetime (scopes nest). Without one, reports of these checks carry column 0. When
// `text` is a source with its `define` references substituted, `written` and `map` are the
// source as written and the map back into it: columns are then those of the written source.
class SourceText {
 public:
  explicit SourceText(const std::string* text, const std::string* written = nullptr,
                      const SubstitutionMap* map = nullptr);
  ~SourceText();
  SourceText(const SourceText&) = delete;
  SourceText& operator=(const SourceText&) = delete;

 private:
  const std::string* previous_;
  const std::string* previous_written_;
  const SubstitutionMap* previous_map_;
};

// 1-based column of `position` in the current source text (tab stops at 1, 5, 9...), counted in
// the source as written; 0 when no text is current or the position does not point into it.
int column_of(const ast::Position& position);

// (line, column) at which `written` first stands in the current source text from the start of
// `line` on; (line, 0) when no text is current or it is not found.
std::pair<int, int> place_of_text(int line, const std::string& written);

// The properties the engine itself sets on tokens or readings, or reads from language data, in
// byte order: those its code sets and those of the tokenizer's built-in token map.
const std::vector<std::string>& known_properties();

// Whether a token-map entry gives a token a property (rather than adding or removing a reading).
bool is_token_map_property(const std::string& entry);

// The nearest known property, or the nearest of `extra`, when `name` looks like a misspelling of
// one (the same letters apart from case, '-' and '_', or one edit away); empty otherwise.
std::string nearest_property(const std::string& name, const std::vector<std::string>& extra = {});

// Warns about every token property of the rule that is neither a known property nor one of
// `extra` (the properties the build language's own token map adds).
void check_rule_properties(const ast::node::Rule& rule, const std::vector<std::string>& extra = {});

// Warns about every token of the rule whose conditions no token meets together: properties
// the tokenizer gives from the case of the literal that the literal cannot have, or that
// exclude each other. `extra` as for check_rule_properties.
void check_rule_token_conditions(const ast::node::Rule& rule,
                                 const std::vector<std::string>& extra = {});

// Every attribute value of the rule's captures written as an f-string is computed at run time
// by a plug-in function, and dropped where none answers: a warning, or an error when the build
// disables plug-in calls.
void check_rule_fstrings(const ast::node::Rule& rule, bool plugin_calls_disabled);

// The same for the attributes of an `on` statement and the arguments of its actions, which are
// computed when a concept of its names is made.
void check_definition_fstrings(const ast::node::AnnotationDefinition& definition,
                               bool plugin_calls_disabled);

// The concept references of the rules of a build and the names the build produces; the
// references that no producer answers are reported when the build ends.
class ConceptReferences {
 public:
  // Records the references of one rule of `file` (the concept names at any depth, with their
  // line and column) and the names its captures produce.
  void add_rule(const std::string& file, const ast::node::Rule& rule);
  // A name something other than a rule produces (a lexicon, an `on` statement).
  void produce(const std::string& name) { produced_.insert(name); }
  // Reports each recorded reference to a name that is neither produced in this build nor in
  // `earlier` (the names of an earlier build), under the file it stands in. The reports go to
  // the thread's diagnostics target; its file name is back to what it was afterwards.
  void report(const std::set<std::string>& earlier);

 private:
  struct Reference {
    std::size_t file;  // index into files_
    std::string name;
    int line;
    int column;
  };
  std::vector<std::string> files_;
  std::vector<Reference> references_;
  std::set<std::string> produced_;
};

}  // namespace checks
}  // namespace tir::compiler
