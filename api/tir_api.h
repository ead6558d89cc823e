/* The engine's C interface: the one header a host includes.
 * Plain C declarations only; every exported name begins with tir_api_.
 *
 * Handles are tir_object pointers with a reference count that starts at 1: the receiver owns
 * one reference and gives it back with tir_api_dec_ref. Calls that can fail take a
 * tir_exception last: set its type to 0 before the call; on failure the library writes the
 * type and a terminated message and the call returns null, false or 0. */
#ifndef VEXLAN_API_TIR_API_H
#define VEXLAN_API_TIR_API_H

#include "api/tir_types.h"

#ifdef __cplusplus
#include <cstddef>
extern "C" {
#else
#include <stdbool.h>
#include <stddef.h>
#endif

/* Logging. A logger is a channel (256 general, 4096 compiler), a level word
 * ("error", "info", "warning", "debug", "trace") and a callback. Register loggers
 * before analysis starts on other threads: the logger list is not locked. */
typedef void (*tir_api_log_callback)(unsigned short level, const char* message);

/* False, with nothing added, when the level word is null or not one of the words above
 * (lower case only). A null callback is registered but never called. */
bool tir_api_add_logger(unsigned short channel, const char* level, tir_api_log_callback callback);
/* Changes the level of the first logger of the channel; false when there is none or the
 * level word is null or invalid. */
bool tir_api_set_logger(unsigned short channel, const char* level);
/* The name of the first level bit set, tested as TRACE, DEBUG, INFO, ERROR, WARNING
 * (so 3 gives "INFO" and 5 "ERROR"); "" when none is set.
 * A static text; the caller must not free it. */
const char* tir_api_level_name(const unsigned short* level);

/* A new engine from options given as JSON text (null or "" for none; `length` is not read).
 * The engine settles its root folder ("root_path", else VEXLAN_ROOT, else the folder above
 * the library's folder, else above the program's) and its data folders ("trimel", else
 * VEXLAN_TRIMEL, else trimel inside or beside the root); both must exist. Nothing else is
 * loaded until asked for. Null on failure: options that are not JSON give type 2, a missing
 * folder type 1. */
tir_object* tir_api_get_engine(const char* options, size_t length, tir_exception* error);

/* Does nothing; wrappers call it when they start to own a handle. */
void tir_api_construct(tir_object* handle, tir_exception* error);
/* Adds an owner. Safe from any thread. A null handle is ignored. */
void tir_api_add_ref(tir_object* handle, tir_exception* error);
/* Removes an owner and returns the count left; the owner whose release reaches 0 destroys the
 * handle, which must not be used afterwards. Safe from any thread. A null handle gives 0.
 * Engines, analyzers and documents keep what they were made from alive, so handles may be
 * released in any order. These three calls never write the error record. */
int32_t tir_api_dec_ref(tir_object* handle, tir_exception* error);

#ifdef __cplusplus
}
#endif

#endif
