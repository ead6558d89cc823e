// Collects the log lines of the general channel while a CapturedLog lives. The process keeps
// one trace-level logger for this (loggers cannot be removed); captures must not overlap.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tir::testing {

class CapturedLog {
 public:
  CapturedLog();
  ~CapturedLog();
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  // (level, text) in the order logged.
  const std::vector<std::pair<unsigned short, std::string>>& lines() const;
  // The texts only.
  std::vector<std::string> texts() const;
  // The texts of one level.
  std::vector<std::string> texts(unsigned short level) const;
  // The texts that a logger registered at `level` would have received.
  std::vector<std::string> received_at(unsigned short level) const;
  // True when some line's text is exactly `text`.
  bool has(const std::string& text) const;
  // The texts of one level, each ended by a line break: a dump logged line by line, whole.
  std::string joined(unsigned short level) const;
  // How many lines begin with `prefix`.
  std::size_t count_prefix(const std::string& prefix) const;
};

}  // namespace tir::testing
