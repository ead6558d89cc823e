// The engine's replacement for OpenFst's logging header: it is found before OpenFst's own
// fst/log.h, so OpenFst is compiled against it. A "FATAL" message throws AFSTException when
// its statement ends; messages of every other level are dropped.
#pragma once

#ifdef FST_LIB_LOG_H_
#error "OpenFst's own fst/log.h was included before the engine's"
#endif

#include <cassert>
#include <sstream>
#include <stdexcept>
#include <string>

#include <fst/flags.h>
#include <fst/types.h>

DECLARE_int32(v);

// Every error that OpenFst reports through its error channel.
class AFSTException : public std::runtime_error {
 public:
  explicit AFSTException(const std::string& message) : std::runtime_error(message) {}
};

// One message of OpenFst: LOG(level) builds one, the statement streams the text into it and
// the end of the statement destroys it.
class LogMessage {
 public:
  explicit LogMessage(const std::string& type);
  // Throws AFSTException for a fatal message, unless an exception is already in flight:
  // throwing then would terminate the process, and the failure is being reported anyway.
  ~LogMessage() noexcept(false);

  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& stream() { return buffer; }

  std::stringstream buffer;
  bool fatal;
};

namespace tir::afst::detail {
// Reports a failed CHECK as a fatal message.
void fst_check_failed(const char* expression, const char* file, int line);
}  // namespace tir::afst::detail

#define LOG(type) LogMessage(#type).stream()
#define VLOG(level)        \
  if ((level) > FLAGS_v) { \
  } else                   \
    LOG(INFO)

#define CHECK(x)                               \
  (static_cast<bool>(x) ? static_cast<void>(0) \
                        : ::tir::afst::detail::fst_check_failed(#x, __FILE__, __LINE__))
#define CHECK_EQ(x, y) CHECK((x) == (y))
#define CHECK_LT(x, y) CHECK((x) < (y))
#define CHECK_GT(x, y) CHECK((x) > (y))
#define CHECK_LE(x, y) CHECK((x) <= (y))
#define CHECK_GE(x, y) CHECK((x) >= (y))
#define CHECK_NE(x, y) CHECK((x) != (y))

#define DCHECK(x) assert(x)
#define DCHECK_EQ(x, y) DCHECK((x) == (y))
#define DCHECK_LT(x, y) DCHECK((x) < (y))
#define DCHECK_GT(x, y) DCHECK((x) > (y))
#define DCHECK_LE(x, y) DCHECK((x) <= (y))
#define DCHECK_GE(x, y) DCHECK((x) >= (y))
#define DCHECK_NE(x, y) DCHECK((x) != (y))

#define ATTRIBUTE_DEPRECATED __attribute__((deprecated))
