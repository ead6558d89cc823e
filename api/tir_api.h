/* The engine's C interface: the one header a host includes.
 * Plain C declarations only; every exported name begins with tir_api_. */
#ifndef VEXLAN_API_TIR_API_H
#define VEXLAN_API_TIR_API_H

#ifdef __cplusplus
#include <cstdbool>
extern "C" {
#else
#include <stdbool.h>
#endif

#define TIR_API_EXPORT __attribute__((visibility("default")))

/* Logging. A logger is a channel (256 general, 4096 compiler), a level word
 * ("error", "info", "warning", "debug", "trace") and a callback. Register loggers
 * before analysis starts on other threads: the logger list is not locked. */
typedef void (*tir_api_log_callback)(unsigned short level, const char* message);

/* False, with nothing added, when the level word is null or not one of the words above
 * (lower case only). A null callback is registered but never called. */
TIR_API_EXPORT bool tir_api_add_logger(unsigned short channel, const char* level,
                                       tir_api_log_callback callback);
/* Changes the level of the first logger of the channel; false when there is none or the
 * level word is null or invalid. */
TIR_API_EXPORT bool tir_api_set_logger(unsigned short channel, const char* level);
/* The name of the first level bit set, tested as TRACE, DEBUG, INFO, ERROR, WARNING
 * (so 3 gives "INFO" and 5 "ERROR"); "" when none is set.
 * A static text; the caller must not free it. */
TIR_API_EXPORT const char* tir_api_level_name(const unsigned short* level);

#ifdef __cplusplus
}
#endif

#endif
