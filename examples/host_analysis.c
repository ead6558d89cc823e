/* The main road of a document as a C host drives it, through the public header alone:
 * an engine over a data folder, the rule sources compiled into a domain file, the domain
 * loaded, the "english" analyzer, the text analysed, the domain run over it and the result
 * JSON printed on standard output.
 *
 *   host_analysis <data folder> <text file> <rules.vex>...
 *
 * The domain marks every concept its rules find as output (annotation filter ".*"), so the
 * result shows them all. Errors print the library's message on standard error; exit code 1. */
#define _XOPEN_SOURCE 700

#include <dirent.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "api/tir_api.h"

/* A growable text; the program gives up on running out of memory. */
typedef struct text {
  char* data;
  size_t length;
  size_t capacity;
} text;

static void fail(const char* format, ...) {
  va_list arguments;
  fputs("host_analysis: ", stderr);
  va_start(arguments, format);
  vfprintf(stderr, format, arguments);
  va_end(arguments);
  fputc('\n', stderr);
}

static void append_bytes(text* t, const char* bytes, size_t count) {
  if (t->length + count + 1 > t->capacity) {
    size_t capacity = t->capacity != 0 ? t->capacity : 256;
    char* grown;
    while (t->length + count + 1 > capacity) capacity *= 2;
    grown = realloc(t->data, capacity);
    if (grown == NULL) {
      fail("out of memory");
      exit(1);
    }
    t->data = grown;
    t->capacity = capacity;
  }
  memcpy(t->data + t->length, bytes, count);
  t->length += count;
  t->data[t->length] = '\0';
}

static void append(text* t, const char* s) { append_bytes(t, s, strlen(s)); }

/* `s` as a JSON string, quotes included: paths may hold any byte. */
static void append_json_string(text* t, const char* s) {
  append(t, "\"");
  for (; *s != '\0'; ++s) {
    const unsigned char c = (unsigned char)*s;
    if (c == '"' || c == '\\') {
      const char escaped[2] = {'\\', (char)c};
      append_bytes(t, escaped, 2);
    } else if (c < 0x20) {
      char escaped[8];
      snprintf(escaped, sizeof(escaped), "\\u%04x", c);
      append(t, escaped);
    } else {
      append_bytes(t, s, 1);
    }
  }
  append(t, "\"");
}

static int read_file(const char* path, text* contents) {
  char chunk[65536];
  size_t got;
  FILE* file = fopen(path, "rb");
  if (file == NULL) {
    fail("cannot open %s", path);
    return 0;
  }
  while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0) append_bytes(contents, chunk, got);
  if (ferror(file)) {
    fail("cannot read %s", path);
    fclose(file);
    return 0;
  }
  fclose(file);
  if (contents->data == NULL) append(contents, "");
  return 1;
}

/* The value of the compiler result's first "return" member, which is the top-level one: the
 * result is compact JSON whose members come in name order. */
static int build_succeeded(const char* result) {
  const char* at = strstr(result, "\"return\"");
  if (at == NULL) return 0;
  at += strlen("\"return\"");
  while (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r') ++at;
  if (*at++ != ':') return 0;
  while (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r') ++at;
  return strncmp(at, "true", 4) == 0;
}

/* A folder of its own for the compiled domain, and its removal with whatever the build left. */
static int make_scratch_folder(char* folder, size_t size) {
  const char* base = getenv("TMPDIR");
  if (base == NULL || *base == '\0') base = "/tmp";
  if ((size_t)snprintf(folder, size, "%s/host_analysis-XXXXXX", base) >= size) return 0;
  return mkdtemp(folder) != NULL;
}

static void remove_scratch_folder(const char* folder) {
  DIR* listing = opendir(folder);
  if (listing != NULL) {
    struct dirent* entry;
    char path[PATH_MAX];
    while ((entry = readdir(listing)) != NULL) {
      if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
      if ((size_t)snprintf(path, sizeof(path), "%s/%s", folder, entry->d_name) < sizeof(path)) {
        unlink(path);
      }
    }
    closedir(listing);
  }
  rmdir(folder);
}

/* The folder above the data folder: the engine's root. */
static int root_of(const char* data_folder, char* root) {
  char* slash;
  if (realpath(data_folder, root) == NULL) {
    fail("no data folder %s", data_folder);
    return 0;
  }
  slash = strrchr(root, '/');
  if (slash == root) {
    slash[1] = '\0';
  } else if (slash != NULL) {
    *slash = '\0';
  }
  return 1;
}

int main(int argc, char** argv) {
  tir_exception error;
  text options = {NULL, 0, 0};
  text contents = {NULL, 0, 0};
  char root[PATH_MAX];
  char scratch[PATH_MAX];
  char domain_file[PATH_MAX + 16];
  tir_object* engine = NULL;
  tir_object* domain = NULL;
  tir_object* analyzer = NULL;
  tir_object* document = NULL;
  const char* result;
  size_t length = 0;
  int scratch_made = 0;
  int status = 1;
  int i;

  if (argc < 4) {
    fprintf(stderr, "usage: host_analysis <data folder> <text file> <rules.vex>...\n");
    return 2;
  }
  if (!root_of(argv[1], root) || !read_file(argv[2], &contents)) goto done;
  error.type = 0;

  append(&options, "{\"root_path\":");
  append_json_string(&options, root);
  append(&options, ",\"trimel\":");
  append_json_string(&options, argv[1]);
  append(&options, "}");
  engine = tir_api_get_engine(options.data, options.length, &error);
  if (engine == NULL) goto library_error;

  if (!make_scratch_folder(scratch, sizeof(scratch))) {
    fail("cannot make a folder for the domain file");
    goto done;
  }
  scratch_made = 1;
  snprintf(domain_file, sizeof(domain_file), "%s/rules.dom", scratch);
  options.length = 0;
  append(&options, "{\"force\":\"true\",\"input_files\":");
  {
    text files = {NULL, 0, 0};
    for (i = 3; i < argc; ++i) {
      if (i > 3) append(&files, ",");
      append(&files, argv[i]);
    }
    append_json_string(&options, files.data);
    free(files.data);
  }
  append(&options, ",\"output_file\":");
  append_json_string(&options, domain_file);
  append(&options, "}");
  result = tir_api_compile_domain(options.data, options.length, &error);
  if (result == NULL) goto library_error;
  if (!build_succeeded(result)) {
    fail("the rules did not compile: %s", result);
    goto done;
  }

  domain = tir_api_load_domain(engine, domain_file, "{\"annotation_filter\":\".*\"}", 0, &error);
  if (domain == NULL) goto library_error;
  analyzer = tir_api_get_analyzer(engine, "{\"language\":\"english\"}", 0, &error);
  if (analyzer == NULL) goto library_error;
  document = tir_api_analyze_document(analyzer, contents.data, contents.length, NULL, 0, &error);
  if (document == NULL) goto library_error;
  if (tir_api_domain_process(domain, document, &error) == NULL) goto library_error;
  result = tir_api_get_result_json_buffer(document, &length, &error);
  if (result == NULL) goto library_error;
  fwrite(result, 1, length, stdout);
  fputc('\n', stdout);
  status = fflush(stdout) == 0 ? 0 : 1;
  goto done;

library_error:
  fail("%s", error.message);

done:
  /* The document needs the text until it goes; handles may go in any order. */
  tir_api_dec_ref(document, &error);
  tir_api_dec_ref(analyzer, &error);
  tir_api_dec_ref(domain, &error);
  tir_api_dec_ref(engine, &error);
  if (scratch_made) remove_scratch_folder(scratch);
  free(options.data);
  free(contents.data);
  return status;
}
