/*
 * Checks date texts by hand and moves rule attributes, plug-in answers and date options between a
 * document, its metadata and its plug-ins. A value for the document's date goes through is_date
 * whether it comes from a rule or from a plug-in. Both date handlers pass the date options on
 * through set_arguments while the document is not yet opened, then trigger the function named in
 * the analyzer settings. The parsing helpers share one position that moves forward through the
 * text, and a failed mandatory read ends the parse.
 */
#include "actions/metadata.h"

#include <cstddef>
#include <memory>
#include <ostream>

#include <nlohmann/json.hpp>

#include "actions/rule_functions.h"
#include "document/annotation.h"
#include "document/attributes.h"
#include "document/blackboard.h"
#include "document/call_context.h"
#include "document/engine_interface.h"
#include "foundation/logging.h"
#include "plugins/plugin_calls.h"
#include "plugins/plugin_collection.h"

namespace tir {

namespace {

constexpr char kDocumentDate[] = "document_date";
// Longer texts are cut in log lines: a plug-in or a rule may hand over anything.
constexpr std::size_t kLoggedTextLimit = 64;

// Reads `count` digits at `at` into `value`; false when the text is too short or one is not a
// digit.
bool read_number(std::string_view text, std::size_t& at, std::size_t count, unsigned& value) {
  // The position never exceeds the text size, since it only moves past characters that were read;
  // otherwise this unsigned subtraction would wrap.
  if (text.size() - at < count) return false;
  value = 0;
  for (std::size_t end = at + count; at < end; ++at) {
    const char c = text[at];
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

// The position stays put on a mismatch, which lets callers probe for optional parts.
bool read_char(std::string_view text, std::size_t& at, char expected) {
  if (at >= text.size() || text[at] != expected) return false;
  ++at;
  return true;
}

unsigned days_in_month(unsigned year, unsigned month) {
  static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // By this rule 2024 and 2000 are leap years and 1900 is not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The index needs a month from 1 to 12; is_date checks that before it calls.
  return month == 2 && leap ? 29 : days[month - 1];
}

// "hh:mm" with its optional seconds, fraction and zone, up to the end of the text.
bool is_time(std::string_view text, std::size_t at) {
  unsigned hour = 0;
  unsigned minute = 0;
  if (!read_number(text, at, 2, hour) || hour > 23 || !read_char(text, at, ':') ||
      !read_number(text, at, 2, minute) || minute > 59)
    return false;
  if (read_char(text, at, ':')) {
    unsigned second = 0;
    if (!read_number(text, at, 2, second) || second > 59) return false;
    if (read_char(text, at, '.')) {
      const std::size_t first = at;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
      // A point needs one to nine digits after it: "12:30:05." fails and "12:30:05.25" passes.
      if (at == first || at - first > 9) return false;
    }
  }
  if (at == text.size()) return true;
  if (read_char(text, at, 'Z')) return at == text.size();
  if (!read_char(text, at, '+') && !read_char(text, at, '-')) return false;
  unsigned zone_hour = 0;
  unsigned zone_minute = 0;
  if (!read_number(text, at, 2, zone_hour) || zone_hour > 23) return false;
  if (at == text.size()) return true;
  // The result is ignored because the colon is optional: "+01:30" and "+0130" both pass, while
  // "+01:" fails for want of minutes.
  read_char(text, at, ':');
  return read_number(text, at, 2, zone_minute) && zone_minute <= 59 && at == text.size();
}

void log_rejected_date(const char* source, const std::string& text) {
  wlog::write(wlog::general_channel, wlog::error, [&](std::ostream& out) {
    out << source << ": \"";
    if (text.size() > kLoggedTextLimit) {
      out << text.substr(0, kLoggedTextLimit) << "...";
    } else {
      out << text;
    }
    out << "\" is not a valid date; no document_date recorded";
  });
}

// The document's date: appended only when it is one.
bool record_document_date(Blackboard& blackboard, const char* source, const std::string& text) {
  if (!is_date(text)) {
    log_rejected_date(source, text);
    return false;
  }
  blackboard.set_metadata(kDocumentDate, nlohmann::json(text));
  return true;
}

// Settings bound to the blackboard take precedence. The result can be null, which the date
// handlers turn into an empty function name.
const AnalyzerSettings* analyzer_of(const Blackboard& blackboard) {
  if (blackboard.bound_settings != nullptr) return blackboard.bound_settings;
  return blackboard.settings;
}

// Every plug-in of the document's engine gets the property; the first error it reports is
// raised and ends the walk.
void set_document_property(Blackboard& blackboard, const std::string& key,
                           const std::string& value) {
  const EngineInterface* engine = blackboard.engine();
  if (engine == nullptr) return;
  plugins::PluginCollection* collection = engine->get_plugins();
  if (collection == nullptr) return;
  for (auto& entry : *collection) {
    if (!entry.second) continue;
    tir_exception error{};
    entry.second->set_document_property(key.c_str(), value.c_str(), &error);
    plugins::raise_plugin_error(error);
  }
}

}  // namespace

bool is_date(std::string_view text) {
  std::size_t at = 0;
  unsigned year = 0;
  unsigned month = 0;
  unsigned day = 0;
  // The tests run left to right, so the day is compared only once year and month are known to be
  // in range. "2023-02-29" fails because that February has 28 days; "2024-02-29" passes.
  if (!read_number(text, at, 4, year) || year == 0 || !read_char(text, at, '-') ||
      !read_number(text, at, 2, month) || month == 0 || month > 12 || !read_char(text, at, '-') ||
      !read_number(text, at, 2, day) || day == 0 || day > days_in_month(year, month))
    return false;
  if (at == text.size()) return true;
  if (!read_char(text, at, 'T') && !read_char(text, at, ' ')) return false;
  return is_time(text, at);
}

std::string SetMetaDataHandler::operator()(const runtime::Context& context) const {
  Concept* function = context.concept;
  if (function == nullptr || context.blackboard == nullptr) return std::string();
  Blackboard& blackboard = *context.blackboard;
  // Only the own part is copied; shared attributes stay out of the metadata.
  for (const auto& [name, value] : function->attributes().own) {
    if (is_rule_info_attribute(name)) continue;
    const std::string& text = to_string(value);
    if (name == kDocumentDate) {
      // A rejected date does not stop the loop: the other attributes are still recorded and the
      // concept is still flagged deleted.
      record_document_date(blackboard, "vex::set_metadata", text);
    } else {
      blackboard.set_metadata(name, nlohmann::json(text));
    }
  }
  function->flags |= Concept::deleted;
  return std::string();
}

std::string SetDocumentDateAttHandler::operator()(const runtime::Context& context) const {
  if (context.blackboard == nullptr) return std::string();
  Blackboard& blackboard = *context.blackboard;
  plugins::set_match_context(context);
  if (!blackboard.open_doc_called) set_arguments(context);
  const AnalyzerSettings* analyzer = analyzer_of(blackboard);
  const std::string answer = plugins::trigger(
      blackboard, analyzer != nullptr ? analyzer->set_document_date_function : std::string(), {});
  record_document_date(blackboard, "vex::set_document_date", answer);
  // The caller gets the answer even when it was rejected as a date.
  return answer;
}

std::string ResolveDateAttHandler::operator()(const runtime::Context& context) const {
  if (context.blackboard == nullptr) return std::string();
  Blackboard& blackboard = *context.blackboard;
  if (!blackboard.open_doc_called) set_arguments(context);
  plugins::set_match_context(context);
  const AnalyzerSettings* analyzer = analyzer_of(blackboard);
  return plugins::trigger(
      blackboard, analyzer != nullptr ? analyzer->resolve_date_function : std::string(), {});
}

void set_arguments(const runtime::Context& context) {
  if (context.blackboard == nullptr) return;
  Blackboard& blackboard = *context.blackboard;
  const IOptions* options = blackboard.option_view.get();
  if (options == nullptr) return;
  for (const char* name : date_options) {
    // A name already among the document's properties counts as handled, even if it was not passed
    // on here.
    if (blackboard.passed_arguments.count(name) != 0 ||
        blackboard.document_properties.count(name) != 0)
      continue;
    if (!options->has(name)) continue;
    // The value is stored on the document before the plug-ins are told of it, and the reference
    // then points at the stored text.
    const std::string& value = blackboard.document_properties[name] = options->get(name);
    plugins::set_match_context(context);
    // Opening waits until an option is found, so a document without date options is not opened
    // here. The flag is set after the trigger returns, so an open that throws does not count as
    // done.
    if (!blackboard.open_doc_called) {
      plugins::trigger(blackboard, open_document_function, {});
      blackboard.open_doc_called = true;
    }
    set_document_property(blackboard, name, value);
    blackboard.passed_arguments.insert(name);
  }
}

}  // namespace tir
