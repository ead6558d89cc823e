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
