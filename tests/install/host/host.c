/* A host built outside the source tree against an installed copy of the engine: it sees only
 * the installed header and library. Makes an engine over the root folder given as argument,
 * lets it warm its plug-ins up (the root's lib folder holds one), prints what it got and
 * releases it. */
#include <stdio.h>
#include <string.h>

#include "api/tir_api.h"

int main(int argc, char** argv) {
  char options[4096];
  tir_exception error;
  tir_object* engine;
  int32_t left;
  if (argc != 2 || strlen(argv[1]) > sizeof(options) - 32) {
    fprintf(stderr, "usage: host <root folder>\n");
    return 2;
  }
  snprintf(options, sizeof(options), "{\"root_path\":\"%s\"}", argv[1]);
  error.type = 0;
  engine = tir_api_get_engine(options, strlen(options), &error);
  if (engine == NULL) {
    fprintf(stderr, "host: %s\n", error.message);
    return 1;
  }
  tir_api_add_ref(engine, &error);
  left = tir_api_dec_ref(engine, &error);
  printf("engine made; owners after add and release: %d\n", (int)left);
  tir_api_engine_init_plugins(engine, &error);
  if (error.type != 0) {
    fprintf(stderr, "host: %s\n", error.message);
    return 1;
  }
  printf("plug-ins warmed up\n");
  left = tir_api_dec_ref(engine, &error);
  printf("engine released; owners left: %d\n", (int)left);
  return left == 0 ? 0 : 1;
}
