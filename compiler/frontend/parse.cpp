#include "compiler/frontend/parse.h"

#include <memory>
#include <utility>

#include <utf8/checked.h>

#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/capture_groups.h"
#include "compiler/frontend/define_variables.h"
#include "compiler/frontend/domain_parser.h"
#include "compiler/frontend/error_messages.h"
#include "compiler/frontend/parse_context.h"
#include "foundation/options.h"

namespace tir::compiler {

namespace {

using Parser = DomainParser<GrammarIterator>;

// Runs the source grammar over the whole of `text`; the context must already be reset.
bool run_source_grammar(const Parser& parser, const std::string& text, ast::node::Root& root) {
  GrammarIterator first(text.cbegin());
  const GrammarIterator last(text.cend());
  const Skipper<GrammarIterator> skipper;
  const bool matched = qi::phrase_parse(first, last, parser, skipper, root);
  if (matched) qi::skip_over(first, last, skipper);
  return matched;
}

// The written source handed to the context lives only as long as the call that set it.
class WrittenSourceRelease {
 public:
  WrittenSourceRelease() = default;
  ~WrittenSourceRelease() { get_ctx().set_written_source(nullptr, nullptr); }
  WrittenSourceRelease(const WrittenSourceRelease&) = delete;
  WrittenSourceRelease& operator=(const WrittenSourceRelease&) = delete;
};

// The parse context names a Blackboard only while a parse that set it runs.
class ContextRelease {
 public:
  ContextRelease() = default;
  ~ContextRelease() { get_ctx().set_blackboard(nullptr); }
  ContextRelease(const ContextRelease&) = delete;
  ContextRelease& operator=(const ContextRelease&) = delete;
};

// The grammar's actions decode entries as UTF-8, so a source must be UTF-8 before it is parsed.
// False, after reporting where the first bad byte stands, when it is not.
bool check_utf8(const std::string& text) {
  const auto bad = utf8::find_invalid(text.cbegin(), text.cend());
  if (bad == text.cend()) return true;
  GrammarIterator at(text.cbegin());
  while (at.base() != bad) ++at;
  const int line = static_cast<int>(at.position());
  compiler_error("The source is not valid UTF-8.", line, column_at(text.cbegin(), bad), "", 0);
  return false;
}

// Reports made while the parse runs give columns in `written` (the source before its `define`
// references were substituted) when a map is given.
void parse_into(ParseResult& result, Blackboard& blackboard, const std::string& text,
                const std::shared_ptr<IOptions>& options, const std::string* written = nullptr,
                const SubstitutionMap* map = nullptr) {
  const auto parser = std::make_unique<Parser>();
  get_ctx().reset(GrammarIterator(text.cbegin()), &blackboard, options);
  get_ctx().set_parsed_text(text);
  get_ctx().set_written_source(written, map);
  const WrittenSourceRelease release;
  if (!check_utf8(text)) {
    result.ok = false;
    result.sinks = results::sinks();
    return;
  }
  try {
    if (run_source_grammar(*parser, text, result.root)) check_function_attributes(result.root);
  } catch (const ParseException&) {
    // Reported where it was raised; the statements completed before it stay.
  }
  result.ok = !results::has_errors();
  result.sinks = results::sinks();
}

}  // namespace

std::shared_ptr<const std::string> plain_line_feed_copy(const std::string& text) {
  if (text.find("\n\r") == std::string::npos) return nullptr;
  auto plain = std::make_shared<std::string>();
  plain->reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    plain->push_back(text[i]);
  }
  return plain;
}

ParseResult parse_vexlan_source(Blackboard& blackboard, const std::string& text,
                                const std::string& /*file_name*/,
                                std::shared_ptr<IOptions> options) {
  ParseResult result;
  result.text = plain_line_feed_copy(text);
  parse_into(result, blackboard, result.text ? *result.text : text, options);
  return result;
}

ParseResult parse_vexlan_source(Blackboard& blackboard, std::shared_ptr<const std::string> text,
                                const std::string& file_name, std::shared_ptr<IOptions> options) {
  if (!text) text = std::make_shared<const std::string>();
  ParseResult result = parse_vexlan_source(blackboard, *text, file_name, std::move(options));
  if (!result.text) result.text = std::move(text);
  return result;
}

ParseResult parse_source_with_variables(Blackboard& blackboard,
                                        std::shared_ptr<const std::string> text,
                                        const std::string& file_name,
                                        std::shared_ptr<IOptions> options) {
  if (!text) text = std::make_shared<const std::string>();
  // Line ends first: the substitution's map must be one into the text the reports count in.
  if (auto plain = plain_line_feed_copy(*text)) text = std::move(plain);
  get_ctx().set_blackboard(&blackboard);
  auto resolved = resolve_variables(*text, blackboard.variables);
  if (!resolved.ok) {
    ParseResult result;
    result.sinks = results::sinks();
    return result;
  }
  if (resolved.reference_count == 0) {
    return parse_vexlan_source(blackboard, std::move(text), file_name, std::move(options));
  }
  ParseResult result;
  auto map = std::make_shared<const SubstitutionMap>(resolved.locations);
  result.text = std::make_shared<const std::string>(std::move(resolved.text));
  parse_into(result, blackboard, *result.text, options, text.get(), map.get());
  result.written = std::move(text);
  result.substitution = std::move(map);
  return result;
}

namespace unit_test {

UnitTestParseResult parse_data(const std::string& text_as_given, const std::string& file_name) {
  const auto parser = std::make_unique<Parser>();
  auto options = std::make_shared<tir::Options>();
  options->add("strict", "true");
  Blackboard blackboard(options);
  UnitTestParseResult result;
  result.text = plain_line_feed_copy(text_as_given);
  const std::string& text = result.text ? *result.text : text_as_given;
  get_ctx().reset(GrammarIterator(text.cbegin()), &blackboard, nullptr);
  get_ctx().set_parsed_text(text);
  const ContextRelease release;
  blackboard.set_source_filename(file_name);
  if (!check_utf8(text)) {
    result.errors = results::collect_formatted_errors(results::sinks());
    return result;
  }
  const bool matched = run_source_grammar(*parser, text, result.root);
  check_function_attributes(result.root);
  result.ok = matched && !results::has_errors();
  if (results::has_errors()) result.errors = results::collect_formatted_errors(results::sinks());
  return result;
}

UnitTestParseResult parse_data(const std::string& text) { return parse_data(text, ""); }

}  // namespace unit_test
}  // namespace tir::compiler
