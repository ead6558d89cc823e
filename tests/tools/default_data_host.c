/* A host of an installed engine that names no language data: the engine must find the packages
 * installed beside its library. Prints the data folder it settled on, then the result JSON of
 * one analysed sentence. */
#include <stdio.h>
#include <string.h>

#include "api/tir_api.h"

static int fail(const char* what, const tir_exception* error) {
  fprintf(stderr, "host: %s: %s\n", what, error->message);
  return 1;
}

int main(void) {
  static const char text[] = "The old man walked to the market.";
  static const char analyzer_options[] = "{\"language\":\"english\"}";
  char data[4096];
  size_t length = 0;
  tir_exception error;
  tir_object* engine;
  tir_object* analyzer;
  tir_object* document;
  const char* result;
  int status = 0;
  error.type = 0;
  engine = tir_api_get_engine("{}", 2, &error);
  if (engine == NULL) return fail("engine", &error);
  length = tir_api_engine_property(engine, "trimel", 6, data, sizeof data - 1, &error);
  if (error.type != 0 || length >= sizeof data - 1) return fail("data folder", &error);
  data[length] = '\0';
  printf("data: %s\n", data);
  analyzer = tir_api_get_analyzer(engine, analyzer_options, strlen(analyzer_options), &error);
  if (analyzer == NULL) return fail("analyzer", &error);
  document = tir_api_analyze_document(analyzer, text, strlen(text), "{}", 2, &error);
  if (document == NULL) return fail("document", &error);
  result = tir_api_get_result_json_buffer(document, &length, &error);
  if (result == NULL) {
    status = fail("result", &error);
  } else {
    printf("result: %.*s\n", (int)length, result);
  }
  tir_api_dec_ref(document, &error);
  tir_api_dec_ref(analyzer, &error);
  tir_api_dec_ref(engine, &error);
  return status;
}
