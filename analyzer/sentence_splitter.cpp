// The rule-based splitter's settings. The splitter is spread over files by what they do: the
// character classes (sentence_splitter_chars), the cursor and the sentences it makes
// (sentence_splitter_cursor), the cut decisions and optional rules (sentence_splitter_cuts) and
// the scan itself (sentence_splitter_scan).
#include "analyzer/sentence_splitter.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/environment.h"
#include "foundation/exception.h"
#include "foundation/string_utils.h"

namespace tir {

namespace {

// Read when the library loads, so the values are those of the process's start.
[[maybe_unused]] const bool limits_read_at_load = (max_field_size(), max_value_size(), true);

}  // namespace

int max_field_size() {
  static const int size = system::get_environment_int("VEXLAN_MAX_FIELD_SIZE", 60);
  return size;
}

int max_value_size() {
  static const int size = system::get_environment_int("VEXLAN_MAX_VALUE_SIZE", 80);
  return size;
}

int sentyziser_line_breaks(const std::string& setting) {
  if (setting.empty()) return 3;
  const std::string::size_type comma = setting.find(',');
  const char* p = setting.data();
  const char* end = p + (comma == std::string::npos ? setting.size() : comma);
  // std::stoi's reading, without the locale: leading C white space, a sign, decimal digits.
  while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  const bool negative = p < end && *p == '-';
  if (p < end && (*p == '+' || *p == '-')) ++p;
  unsigned long long value = 0;  // unsigned: a second sign is not a number
  const auto [stop, error] = std::from_chars(p, end, value);
  if (stop == p) throw std::invalid_argument("stoi");
  const unsigned long long limit = negative ? 1ULL + INT_MAX : INT_MAX;
  if (error == std::errc::result_out_of_range || value > limit) throw std::out_of_range("stoi");
  return negative ? static_cast<int>(-static_cast<long long>(value)) : static_cast<int>(value);
}

LineBreakMode read_line_break_mode(const std::string& setting) {
  using Layout = LineBreakMode::Layout;
  if (setting == "layout") return {3, Layout::on};
  if (setting == "lines") return {0, Layout::off};
  if (setting == "paragraphs") return {INT_MAX, Layout::off};
  return {sentyziser_line_breaks(setting), Layout::as_configured};
}

namespace {

SentenceEndRules parse_sentence_end_rules(const std::string& setting) {
  static const std::pair<const char*, bool SentenceEndRules::*> kRules[] = {
      {"lower_case", &SentenceEndRules::lower_case},
      {"closing_marks", &SentenceEndRules::closing_marks},
      {"brackets", &SentenceEndRules::brackets},
      {"line_layout", &SentenceEndRules::line_layout},
      {"initials", &SentenceEndRules::initials},
      {"mail_headers", &SentenceEndRules::mail_headers},
  };
  SentenceEndRules rules;
  for (const std::string& item : string::split_vector(setting, ',', true)) {
    const auto first = item.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    const std::string name = item.substr(first, item.find_last_not_of(" \t") + 1 - first);
    const auto* rule = std::find_if(std::begin(kRules), std::end(kRules),
                                    [&name](const auto& entry) { return name == entry.first; });
    if (rule == std::end(kRules)) {
      throw Exception("Unknown sentence end rule: [" + name + "]");
    }
    rules.*(rule->second) = true;
  }
  return rules;
}

}  // namespace

SentenceEndRules read_sentence_end_rules(const std::string& setting) {
  // Every document of a package names the same rules, twice (the splitter and the fix-up), and
  // splitting the setting into strings cost some 5,000 instructions a reading: a stream of short
  // documents paid it more than their fix-ups. The thread keeps the last setting it read well.
  struct Kept {
    bool valid = false;
    std::string setting;
    SentenceEndRules rules;
  };
  thread_local Kept kept;
  if (kept.valid && kept.setting == setting) return kept.rules;
  SentenceEndRules rules = parse_sentence_end_rules(setting);
  kept.valid = false;  // stays so should the copy below throw
  kept.setting = setting;
  kept.rules = rules;
  kept.valid = true;
  return rules;
}

std::vector<std::string> read_sentence_starters(const std::string& setting) {
  std::vector<std::string> words = string::split_vector(setting, " ,\t\n", true);
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

std::shared_ptr<const std::vector<std::string>> shared_word_list(const std::string& setting) {
  // A splitter run reads two lists (the starters and the closing formulas), so two are kept; the
  // one found moves to the front.
  struct Kept {
    std::string setting;
    std::shared_ptr<const std::vector<std::string>> words;
  };
  thread_local Kept kept[2];
  if (kept[0].words != nullptr && kept[0].setting == setting) return kept[0].words;
  std::swap(kept[0], kept[1]);
  if (kept[0].words == nullptr || kept[0].setting != setting) {
    kept[0].words =
        std::make_shared<const std::vector<std::string>>(read_sentence_starters(setting));
    kept[0].setting = setting;
  }
  return kept[0].words;
}

std::string get_header_prefix() {
  return std::string("(:?") + header_prefix_pattern_nr + "|" + header_prefix_pattern_letters + "|" +
         "[XIVxiv]{1,5}[.)]" + "|" + "#{1,6}" + ")";
}

const Regex& header_prefix_pattern() {
  static const Regex pattern = vex_regex(get_header_prefix());
  return pattern;
}

}  // namespace tir
