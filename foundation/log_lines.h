// A log point for a text of several lines (a dump of a document, say), for the debugging
// switches whose output is more than one message.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>

#include "foundation/logging.h"

namespace tir::wlog {

// `compose` runs as for `write`, only when a logger admits the level, and every line of what it
// wrote is one message, line breaks left out.
template <typename Compose>
void write_lines(unsigned short channel, unsigned short level, Compose&& compose) {
  if (!admits(channel, level)) return;
  std::ostringstream out;
  compose(static_cast<std::ostream&>(out));
  const std::string text = out.str();
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    write(channel, level, [&line](std::ostream& stream) { stream << line; });
    start = end + 1;
  }
}

}  // namespace tir::wlog
