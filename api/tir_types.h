/* Plain records shared across the C boundary: the handle header and the error record.
 * C declarations only; a host reaches them through the public header. */
#ifndef VEXLAN_API_TIR_TYPES_H
#define VEXLAN_API_TIR_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The C-visible part of every handle. The count starts at 1 and changes only atomically. */
typedef struct tir_object {
  int32_t reserved;
  int32_t count;
} tir_object;

/* The kinds of failure an error record's type names; the numbers are fixed. */
typedef enum tir_error_type {
  TIR_ERROR_NONE = 0,     /* no failure: the caller sets this before a call */
  TIR_ERROR_TIR = 1,      /* the engine's own errors: a bad handle, a missing file or folder,
                             refused input */
  TIR_ERROR_STANDARD = 2, /* any other standard exception (malformed JSON options among them) */
  TIR_ERROR_RUNTIME = 3,  /* a runtime error from below the engine (the file system, a
                             library), or a write callback that asked to stop */
  TIR_ERROR_LOGIC = 4,    /* a broken precondition: a null text, a null callback */
  TIR_ERROR_JSON = 5      /* the message is a JSON object describing the failure: a pipeline
                             that cannot be expanded, a plug-in's own JSON error */
} tir_error_type;

/* Error record, passed last to the calls that can fail. The caller sets type to
 * TIR_ERROR_NONE; the library (or a plug-in) writes it only on failure, with one of the
 * tir_error_type numbers. The library always terminates the message: a longer one is cut to
 * its first 1023 bytes. */
typedef struct tir_exception {
  int32_t type;
  char message[1024];
} tir_exception;

#ifdef __cplusplus
}
#endif

#endif
