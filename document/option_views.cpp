/*
 * Answers option lookups in two steps: a key present in the document's own options wins, otherwise
 * the analyzer's options are asked, and without those the caller's default or an empty string is
 * returned.
 */
#include "document/option_views.h"

#include <utility>

#include "document/blackboard.h"

namespace tir {

// The pointer is borrowed from the settings; missing settings and settings without options look
// the same to callers.
const IOptions* OptionAnywhere::analyzer_options() const {
  const AnalyzerSettings* settings = blackboard.settings;
  return settings != nullptr ? settings->options.get() : nullptr;
}

bool OptionAnywhere::has(const char* key) const {
  if (blackboard.options->has(key)) return true;
  const IOptions* fallback = analyzer_options();
  return fallback != nullptr && fallback->has(key);
}

std::string OptionAnywhere::get(const char* key) const {
  if (blackboard.options->has(key)) return blackboard.options->get(key);
  const IOptions* fallback = analyzer_options();
  return fallback != nullptr ? fallback->get(key) : std::string();
}

std::string OptionAnywhere::get(const char* key, std::string default_value) const {
  if (blackboard.options->has(key)) return blackboard.options->get(key, std::move(default_value));
  const IOptions* fallback = analyzer_options();
  return fallback != nullptr ? fallback->get(key, std::move(default_value)) : default_value;
}

bool OptionAnywhere::get_bool(const char* key, bool default_value) const {
  // Testing for presence, not value, lets a document's false override an analyzer's true.
  if (blackboard.options->has(key)) return blackboard.options->get_bool(key, default_value);
  const IOptions* fallback = analyzer_options();
  return fallback != nullptr ? fallback->get_bool(key, default_value) : default_value;
}

std::string OptionAnywhere::str() const {
  // Lookups fall back on `settings`, but this reads `bound_settings`, so the text can differ from
  // what get() answers.
  const AnalyzerSettings* bound = blackboard.bound_settings;
  if (bound == nullptr || !bound->options) return std::string();
  return bound->options->str();
}

// The base is initialised first, so get_bool can already be used here; the blackboard's options,
// settings and debug options must be in place by then.
BlackboardOptions::BlackboardOptions(const Blackboard& blackboard)
    : OptionAnywhere(blackboard),
      detect_headers(get_bool("detect_headers", true)),
      initial_lower_casing(get_bool("initial_lower_casing", true)),
      rule_info(blackboard.debug_options["rule_info"] ||
                blackboard.debug_options["rule_info_short"]),
      rule_info_short(blackboard.debug_options["rule_info_short"]) {}

}  // namespace tir
