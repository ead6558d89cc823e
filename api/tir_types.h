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

/* Error record, passed last to the calls that can fail. The caller sets type to 0; the
 * library (or a plug-in) writes it only on failure: 1 tir::Exception, 2 other standard
 * exception, 3 std::runtime_error, 4 std::logic_error, 5 tir::JSONThrowException. The library
 * always terminates the message: a longer one is cut to its first 1023 bytes. */
typedef struct tir_exception {
  int32_t type;
  char message[1024];
} tir_exception;

#ifdef __cplusplus
}
#endif

#endif
