/*
 * Records general-channel log lines in one process-wide sink that CapturedLog switches on and off.
 * The first capture registers a logger that appends to the sink while it is enabled; later
 * captures reuse it. The query methods read the shared sink, not the object, so a new capture
 * discards the lines of the one before.
 */
#include "tests/support/log_capture.h"

#include <algorithm>

#include "foundation/logging.h"

namespace tir::testing {

namespace {

struct Sink {
  std::vector<std::pair<unsigned short, std::string>> lines;
  bool enabled = false;
};

Sink& sink() {
  static Sink* instance = [] {
    // Allocated and not freed, because the registered logger keeps this pointer for the rest of
    // the process.
    auto* created = new Sink;
    wlog::add_logger(
        {wlog::general_channel, wlog::trace, [created](unsigned short level, const char* message) {
           if (created->enabled) created->lines.emplace_back(level, message);
         }});
    return created;
  }();
  return *instance;
}

}  // namespace

CapturedLog::CapturedLog() {
  // Emptied at the start rather than the end of a capture, so it begins without earlier lines.
  sink().lines.clear();
  sink().enabled = true;
}

CapturedLog::~CapturedLog() { sink().enabled = false; }

const std::vector<std::pair<unsigned short, std::string>>& CapturedLog::lines() const {
  return sink().lines;
}

std::vector<std::string> CapturedLog::received_at(unsigned short level) const {
  std::vector<std::string> out;
  for (const auto& [line_level, text] : lines())
    if (line_level <= level) out.push_back(text);
  return out;
}

std::string CapturedLog::joined(unsigned short level) const {
  std::string text;
  for (const auto& [line_level, line] : lines())
    if (line_level == level) text += line + '\n';
  return text;
}

std::vector<std::string> CapturedLog::texts() const {
  std::vector<std::string> out;
  for (const auto& line : sink().lines) out.push_back(line.second);
  return out;
}

std::vector<std::string> CapturedLog::texts(unsigned short level) const {
  std::vector<std::string> out;
  for (const auto& line : sink().lines)
    if (line.first == level) out.push_back(line.second);
  return out;
}

bool CapturedLog::has(const std::string& text) const {
  const auto& all = sink().lines;
  return std::any_of(all.begin(), all.end(), [&](const auto& line) { return line.second == text; });
}

std::size_t CapturedLog::count_prefix(const std::string& prefix) const {
  const auto& all = sink().lines;
  return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const auto& line) {
    // A line shorter than the prefix compares unequal and is not counted; an empty prefix counts
    // every line.
    return line.second.compare(0, prefix.size(), prefix) == 0;
  }));
}

}  // namespace tir::testing
