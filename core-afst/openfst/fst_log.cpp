// The engine's log-message class for OpenFst, compiled into the OpenFst library itself.
#include "fst/log.h"

#include <exception>
#include <ostream>

LogMessage::LogMessage(const std::string& type) : fatal(type == "FATAL") { buffer << type << ": "; }

LogMessage::~LogMessage() noexcept(false) {
  buffer << std::endl;
  if (fatal && std::uncaught_exceptions() == 0) throw AFSTException(buffer.str());
}

namespace tir::afst::detail {

void fst_check_failed(const char* expression, const char* file, int line) {
  LOG(FATAL) << "Check failed: \"" << expression << "\" file: " << file << " line: " << line;
}

}  // namespace tir::afst::detail
