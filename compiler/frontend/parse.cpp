#include "compiler/frontend/parse.h"

#include <memory>
#include <utility>

#include <utf8/checked.h>

#include "compiler/checks/capture_groups.h"
#include "compiler/frontend/blackboard.h"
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

// The parse context names a Blackboard only while a parse that set it runs.
class ContextRelease {
 public:
  ContextRelease() = default;
  ~ContextRelease() { get_ctx().set_blackboard(nullptr); }
  ContextRelease(const ContextRelease&) = delete;
  ContextRelease& operator=(const ContextRelease&) = delete;
};

// The position iterator takes "\n\r" for one line break, as it takes "\r\n": in a text with
// CR LF line ends, two line breaks in a row would count as one and every later line would be
// reported too high. Such a text is parsed with plain line feeds instead.
bool needs_plain_line_feeds(const std::string& text) {
  return text.find("\n\r") != std::string::npos;
}

std::shared_ptr<const std::string> with_plain_line_feeds(const std::string& text) {
  auto plain = std::make_shared<std::string>();
  plain->reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    plain->push_back(text[i]);
  }
  return plain;
}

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

void parse_into(ParseResult& result, Blackboard& blackboard, const std::string& text,
                const std::shared_ptr<IOptions>& options) {
  const auto parser = std::make_unique<Parser>();
  get_ctx().reset(GrammarIterator(text.cbegin()), &blackboard, options);
  get_ctx().set_parsed_text(text);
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

ParseResult parse_vexlan_source(Blackboard& blackboard, const std::string& text,
                                const std::string& /*file_name*/,
                                std::shared_ptr<IOptions> options) {
  ParseResult result;
  if (needs_plain_line_feeds(text)) {
    result.text = with_plain_line_feeds(text);
    parse_into(result, blackboard, *result.text, options);
  } else {
    parse_into(result, blackboard, text, options);
  }
  return result;
}

ParseResult parse_vexlan_source(Blackboard& blackboard, std::shared_ptr<const std::string> text,
                                const std::string& file_name, std::shared_ptr<IOptions> options) {
  if (!text) text = std::make_shared<const std::string>();
  ParseResult result = parse_vexlan_source(blackboard, *text, file_name, std::move(options));
  if (!result.text) result.text = std::move(text);
  return result;
}

namespace unit_test {

UnitTestParseResult parse_data(const std::string& text, const std::string& file_name) {
  const auto parser = std::make_unique<Parser>();
  auto options = std::make_shared<tir::Options>();
  options->add("strict", "true");
  Blackboard blackboard(options);
  UnitTestParseResult result;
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
