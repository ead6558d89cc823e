// The checks a build runs over the statements of one parsed source, short of building networks
// and running tests: the input-stream forms of lexicon entries, each lexicon statement's checks
// and its entries' caching per stream (with the buckets and end markers the network build would
// give them), the style hints and the never-matching parts of every rule, and the rule-test
// decorators collected into test
// cases and compared with a result made of their own expectations. Every problem must come back
// as a report, and what the passes keep must hold together.
#include <boost/variant/get.hpp>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/builder/lexicon_entries.h"
#include "compiler/builder/lexicon_network.h"
#include "compiler/builder/rule_tests.h"
#include "compiler/checks/silent_rules.h"
#include "compiler/checks/style_warnings.h"
#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/capture_groups.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/lexicon_input.h"
#include "compiler/frontend/parse.h"
#include "compiler/frontend/parse_context.h"

namespace {

namespace compiler = tir::compiler;
namespace node = compiler::ast::node;

// A build's lexicon step for one statement, in the order the result store takes it.
void cache_lexicon(const node::Lexicon& lexicon, compiler::EntryCaches& caches) {
  compiler::warn_lexicon_complexity(lexicon);
  if (!compiler::check_valid_attribute(lexicon)) return;
  const std::string table = compiler::make_lexicon_table_name(compiler::lexicon_input(lexicon));
  caches[table].options = lexicon.options;
  for (const auto& entry : lexicon.entries) {
    std::string text = entry.text;
    compiler::strip_raw_lexicon_entry(text);
    if (text.size() > entry.text.size()) __builtin_trap();
    if (!compiler::lexicon_entry_problem(text).empty()) continue;
    compiler::add_entry_to_cache(caches, table, entry.text, lexicon.annotation, entry.stem(),
                                 static_cast<int>(entry.location.position()));
  }
}

// Each cached entry once, in a text order that keeps equal texts in arrival order; buckets that
// cut the stream into slices in order; end markers as the numbering writes them.
void check_cache(const compiler::EntryCache& cache) {
  using Entry = compiler::EntryCache::Entry;
  const std::vector<std::uint32_t> list = cache.by_text();
  if (list.size() != cache.size()) __builtin_trap();
  std::size_t run = 0;  // where the entries of the current text begin
  for (std::size_t k = 0; k < list.size(); ++k) {
    const Entry& entry = cache[list[k]];
    const auto text = compiler::EntryCache::text(entry);
    if (k > 0 && compiler::EntryCache::text(cache[list[k - 1]]) > text) __builtin_trap();
    if (compiler::EntryCache::text(cache[list[run]]) != text) run = k;
    for (std::size_t i = run; i < k; ++i) {
      const Entry& other = cache[list[i]];
      if (list[i] >= list[k]) __builtin_trap();
      if (compiler::EntryCache::stem(other) == compiler::EntryCache::stem(entry) &&
          cache.capture(other).uri() == cache.capture(entry).uri() &&
          cache.capture(other).attributes() == cache.capture(entry).attributes()) {
        __builtin_trap();
      }
    }
  }
  const int count = static_cast<int>(list.size());
  for (const int buckets :
       {compiler::get_nrof_buckets_st(count), compiler::get_nrof_buckets(8, count)}) {
    std::size_t next = 0;
    for (const auto& bucket : compiler::generate_buckets(list, static_cast<unsigned>(buckets))) {
      for (const std::uint32_t entry : bucket) {
        if (next >= list.size() || list[next++] != entry) __builtin_trap();
      }
    }
    if (next != list.size()) __builtin_trap();
  }
  std::ostringstream marker;
  marker << "[#end" << std::hex << list.size() << ']';
  if (compiler::end_marker(list.size()) != marker.str()) __builtin_trap();
}

// The comparisons of one test against a result that holds exactly what its expectations name:
// every expectation must be met, and the reports must be writable.
void compare_with_own_expectations(compiler::Blackboard& board, const node::Rule& rule,
                                   compiler::TestCase& test) {
  const std::string key = "fuzz:" + std::to_string(rule.line);
  const std::string& concept_name = rule.capture.annotation.uri();
  if (test.expected.empty()) test.expected.emplace_back(test.text, concept_name);
  compiler::set_default_uri(test.expected, concept_name);
  // A few concepts are enough to reach every branch; the comparison is a product of the two
  // lists, and a source may hold thousands of expectations.
  constexpr std::size_t most_concepts = 8;
  compiler::CollectConcepts collected;
  for (const auto* list : {&test.expected, &test.dependencies}) {
    for (const auto& expectation : *list) {
      if (collected.size() == most_concepts) break;
      compiler::CollectedConcept found;
      found.name = expectation.uri;
      found.attributes.emplace_back("_rule", key);
      collected.emplace_back(found, compiler::TokenData{expectation.text, expectation.identifier});
    }
  }
  compiler::check_for_not_expected_results(rule, test.not_expected, collected);
  compiler::collect_results(rule, key, test.expected, collected);
  compiler::collect_results(rule, "", test.dependencies, collected);
  std::size_t given = 0;
  for (const auto* list : {&test.expected, &test.dependencies}) {
    for (const auto& expectation : *list) {
      if (given++ < most_concepts && !expectation.matched) __builtin_trap();
    }
  }
  const bool failed =
      compiler::check_for_errors(test.expected) || compiler::check_for_errors(test.dependencies);
  if (failed && given <= most_concepts) __builtin_trap();
  compiler::LOG_TEST_RESULTS(board, failed, rule, key, test);
}

struct Passes {
  compiler::EntryCaches caches;
  std::vector<std::string> namespaces;
  compiler::checks::ConceptReferences references;

  void visit(const node::Statements& statements) {
    for (const auto& statement : statements) {
      if (const auto* lexicon = boost::get<node::Lexicon>(&statement)) {
        references.produce(lexicon->annotation.uri());
        cache_lexicon(*lexicon, caches);
      } else if (const auto* rule = boost::get<node::Rule>(&statement)) {
        compiler::checks::check_rule_properties(*rule);
        compiler::checks::check_rule_token_conditions(*rule);
        compiler::checks::check_rule_fstrings(*rule, false);
        references.add_rule("fuzz.vex", *rule);
        node::Rule renamed = *rule;
        compiler::rename_capture_groups(renamed);
        compiler::warnings::check_for_warning(renamed, namespaces);
      } else if (const auto* definition = boost::get<node::AnnotationDefinition>(&statement)) {
        compiler::checks::check_definition_fstrings(*definition, false);
      } else if (const auto* space = boost::get<node::Namespace>(&statement)) {
        namespaces.push_back(space->name);
        visit(space->statements);
        namespaces.pop_back();
      } else if (const auto* group = boost::get<node::PriorityGroup>(&statement)) {
        visit(group->statements);
      }
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  compiler::Blackboard board;
  board.set_source_filename("fuzz.vex");
  board.set_warning_mask(-1);
  const compiler::ParseResult parsed =
      compiler::parse_vexlan_source(board, text, "fuzz.vex", nullptr);
  compiler::get_ctx().set_blackboard(&board);
  if (parsed.ok) {
    compiler::input_stream::visit(board, parsed.root);
    compiler::input_stream::apply(board, parsed.root);

    const compiler::checks::SourceText source(parsed.text ? parsed.text.get() : &text);
    Passes passes;
    passes.visit(parsed.root.statements);
    passes.references.report({});
    for (const auto& [table, cache] : passes.caches) check_cache(cache);

    std::vector<compiler::TestCase> pending;
    compiler::StatementDecoratorsVisitor decorators(
        pending,
        [&pending, &board](const node::Rule& rule) {
          for (auto& test : pending) {
            if (test.text.size() > compiler::kMaxTestText) __builtin_trap();
            compare_with_own_expectations(board, rule, test);
          }
          pending.clear();
        },
        "english");
    decorators.visit(parsed.root.statements);
  }
  compiler::results::to_string();
  compiler::get_ctx().set_blackboard(nullptr);
  return 0;
}
