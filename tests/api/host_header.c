/* Compiled as C: a host that includes the public header and nothing else of the library. */
#include <string.h>

#include "api/tir_api.h"

/* Makes an engine, takes and gives back a second reference, then releases the engine.
 * Returns the two counts left as one number (1 then 0 gives 10), or -1 when no engine came. */
int host_engine_counts(const char* options, tir_exception* error) {
  tir_object* engine;
  int32_t first;
  int32_t second;
  error->type = 0;
  engine = tir_api_get_engine(options, options != NULL ? strlen(options) : 0, error);
  if (engine == NULL) return -1;
  tir_api_construct(engine, error);
  tir_api_add_ref(engine, error);
  first = tir_api_dec_ref(engine, error);
  second = tir_api_dec_ref(engine, error);
  return (int)(first * 10 + second);
}

/* What a host built with this header asks before it relies on its calls: 1 when the library
 * has every call of the header's version. */
int host_library_is_recent_enough(void) { return tir_api_version() >= TIR_API_VERSION; }

/* The record's type read as the named kind a C host would switch on. */
const char* host_error_kind(const tir_exception* error) {
  switch ((tir_error_type)error->type) {
    case TIR_ERROR_NONE: return "none";
    case TIR_ERROR_TIR: return "engine";
    case TIR_ERROR_STANDARD: return "standard";
    case TIR_ERROR_RUNTIME: return "runtime";
    case TIR_ERROR_LOGIC: return "logic";
    case TIR_ERROR_JSON: return "json";
  }
  return "unknown";
}
