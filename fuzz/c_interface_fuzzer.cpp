// The C interface as a host drives it, with every text the host hands over taken from the
// input: engine, analyzer, domain and document options, the document text (plain, or a result
// JSON read back with input type "json"), a concept filter, and calls on the document with
// offsets, names and buffer sizes of the input's choosing. Over the sample English package and
// the sample rules. Every failure must arrive as an error record: a call that reports failure
// without a record, or a record without a terminated message, is a finding as much as a crash.
//
// Input: sections separated by a line "%%", in this order (missing ones are empty):
//   engine options, analyzer options, domain options, document options, document text,
//   filter text, calls
// Calls are lines "<op> <begin> <end> <flag> <text>", op one of get, add, byte, pos, size;
// flag 1 asks for code-point offsets.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "api/tir_api.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void finding(const char* call, const char* what) {
  std::fprintf(stderr, "c_interface_fuzzer: %s: %s\n", call, what);
  std::abort();
}

// The record after a call: `failed` is what the call's result said.
void check(const char* call, const tir_exception& error, bool failed) {
  if (failed && error.type == 0) finding(call, "failed without an error record");
  if (!failed && error.type != 0) finding(call, "succeeded with an error record");
  if (error.type != 0 && std::memchr(error.message, '\0', sizeof(error.message)) == nullptr) {
    finding(call, "the message has no terminator");
  }
}

// The result of a call that may fail, checked; the record is reset for the next call.
template <typename T>
T checked(const char* call, tir_exception& error, T result, T failure) {
  check(call, error, result == failure);
  error.type = 0;
  return result;
}

// A call whose failure value is also a normal answer (no concept there, a name that does not
// fit): only a record that comes with another answer is wrong.
void answered(const char* call, tir_exception& error, bool failure_value) {
  if (error.type != 0) check(call, error, failure_value);
  error.type = 0;
}

// A text getter: null means failure; otherwise the text ends where its length says.
void text_getter(const char* call, tir_exception& error, const char* text, std::size_t length) {
  check(call, error, text == nullptr);
  if (text != nullptr && text[length] != '\0') finding(call, "no terminator at the length");
  error.type = 0;
}

const char* nullable(const std::string& options) {
  return options.empty() ? nullptr : options.c_str();
}

// The engine and the compiled sample domain, made once per process.
struct Setup {
  Setup() {
    const fs::path trimel = VEXLAN_SAMPLE_TRIMEL;
    const std::string engine_options = "{\"root_path\":\"" + trimel.parent_path().string() +
                                       "\",\"trimel\":\"" + trimel.string() + "\"}";
    tir_exception error{};
    engine = tir_api_get_engine(engine_options.c_str(), engine_options.size(), &error);
    if (engine == nullptr) finding("set-up", error.message);
    domain_file = (folder.path() / "sample.dom").string();
    const std::string build = "{\"force\":\"true\",\"input_files\":\"" VEXLAN_EXAMPLES
                              "/sample.vex\",\"output_file\":\"" +
                              domain_file + "\"}";
    const char* result = tir_api_compile_domain(build.c_str(), build.size(), &error);
    if (result == nullptr) finding("set-up", error.message);
    if (std::strncmp(result, "{\"return\":true", 14) != 0) finding("set-up", result);
  }
  tir::testing::TempDir folder;
  tir_object* engine = nullptr;
  std::string domain_file;
};

Setup& setup() {
  static Setup instance;
  return instance;
}

std::vector<std::string> sections(const std::string& input) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = input.find("\n%%\n", from);
    if (at == std::string::npos) break;
    parts.push_back(input.substr(from, at - from));
    from = at + 4;
  }
  parts.push_back(input.substr(from));
  parts.resize(7);
  return parts;
}

struct Call {
  std::string op;
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  bool code_points = false;
  std::string text;
};

std::vector<Call> parse_calls(const std::string& section) {
  std::vector<Call> calls;
  std::istringstream lines(section);
  std::string line;
  while (std::getline(lines, line) && calls.size() < 64) {
    std::istringstream fields(line);
    Call call;
    unsigned long begin = 0;
    unsigned long end = 0;
    int flag = 0;
    fields >> call.op >> begin >> end >> flag;
    call.begin = static_cast<std::uint32_t>(begin);
    call.end = static_cast<std::uint32_t>(end);
    call.code_points = flag != 0;
    fields >> std::ws;
    std::getline(fields, call.text);
    calls.push_back(call);
  }
  return calls;
}

// Every getter of a document, and the calls of the input over it.
void read_document(tir_object* document, const std::vector<Call>& calls, tir_exception& error) {
  std::size_t length = 0;
  const char* text = tir_api_get_result_json_buffer(document, &length, &error);
  text_getter("result json", error, text, length);
  text = tir_api_get_result_json_metadata_buffer(document, &length, &error);
  text_getter("metadata", error, text, length);
  text = tir_api_get_result_language_buffer(document, &length, &error);
  text_getter("language", error, text, length);
  text = tir_api_get_internal_result_json_buffer(document, &length, &error);
  text_getter("internal json", error, text, length);
  text = tir_api_get_profiling_json_buffer(document, &length, &error);
  text_getter("profiling", error, text, length);
  text = tir_api_get_result_id_buffer(document, &length, &error);
  text_getter("id", error, text, length);
  answered("annotations", error, tir_api_get_result_annotations(document, &error) == nullptr);
  std::size_t written = 0;
  answered("lines", error,
           !tir_api_write_result_lines(
               document,
               [](const char*, std::size_t size, void* context) {
                 *static_cast<std::size_t*>(context) += size;
                 return true;
               },
               &written, &error));

  // The result in blocks must be the whole text's, byte for byte.
  text = tir_api_get_result_json_buffer(document, &length, &error);
  const std::string whole = text != nullptr ? std::string(text, length) : std::string();
  error.type = 0;
  std::string blocks;
  const bool streamed = tir_api_write_result_json(
      document,
      [](const char* data, std::size_t size, void* context) {
        static_cast<std::string*>(context)->append(data, size);
        return true;
      },
      &blocks, &error);
  answered("json blocks", error, !streamed);
  if (streamed && text != nullptr && blocks != whole) {
    finding("json blocks", "not the text of the whole result");
  }

  // The visited concepts are the result's concept records, in its order: each one's opening
  // "[2,BEGIN,END,"NAME"," stands in the text after the one before (a token's text cannot hold
  // it: its quotes are escaped).
  struct Visited {
    const std::string* whole;
    std::size_t at = 0;
    bool in_order = true;
  } visited{&whole};
  std::size_t tokens = 0;
  const bool concepts_visited = tir_api_visit_result_concepts(
      document,
      [](uint32_t begin, uint32_t end, const char* name, std::size_t size, void* context) {
        auto& seen = *static_cast<Visited*>(context);
        const std::string record = "[2," + std::to_string(begin) + ',' + std::to_string(end) +
                                   ",\"" + std::string(name, size) + "\",";
        const std::size_t found = seen.whole->find(record, seen.at);
        if (found == std::string::npos) seen.in_order = false;
        seen.at = found == std::string::npos ? seen.at : found + record.size();
        return true;
      },
      &visited, &tokens, &error);
  answered("visit concepts", error, !concepts_visited);
  if (concepts_visited && text != nullptr && !visited.in_order) {
    finding("visit concepts", "a concept the result does not list in that place");
  }
  if (concepts_visited && text != nullptr && tokens > whole.size()) {
    finding("visit concepts", "more tokens than the result has bytes");
  }

  for (const Call& call : calls) {
    if (call.op == "get") {
      answered("get concept", error,
               tir_api_get_concept(document, call.begin, call.end, call.text.c_str(),
                                   call.code_points, &error) == nullptr);
    } else if (call.op == "add") {
      answered("add concept", error,
               tir_api_add_concept(document, call.begin, call.end, call.text.c_str(),
                                   call.code_points, &error) == nullptr);
    } else if (call.op == "byte") {
      // Documents read from JSON have no offset table: that failure comes with a record.
      answered("byte offset", error,
               tir_api_get_byte_offset(document, call.begin, &error) == UINT32_MAX);
    } else if (call.op == "pos") {
      tir_api_remove_pos(document, call.begin, call.end, call.text.c_str(), call.code_points,
                         &error);
      answered("remove pos", error, true);
    }
  }
  // After edits the result is rendered anew.
  text = tir_api_get_result_json_buffer(document, &length, &error);
  text_getter("result json after edits", error, text, length);
}

void file_names(tir_object* analyzer, tir_object* domain, const std::vector<Call>& calls,
                tir_exception& error) {
  for (const Call& call : calls) {
    if (call.op != "size") continue;
    char buffer[64];
    std::size_t length = call.begin % sizeof(buffer);
    bool fits = tir_api_analyze_filename(analyzer, buffer, &length, &error);
    answered("analyzer file name", error, !fits);
    if (fits && std::strlen(buffer) != length) finding("analyzer file name", "length differs");
    length = call.end % sizeof(buffer);
    fits = tir_api_domain_filename(domain, buffer, &length, &error);
    answered("domain file name", error, !fits);
    if (fits && std::strlen(buffer) != length) finding("domain file name", "length differs");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> input =
      sections(std::string(reinterpret_cast<const char*>(data), size));
  const std::string& engine_options = input[0];
  const std::string& analyzer_options = input[1];
  const std::string& domain_options = input[2];
  const std::string& document_options = input[3];
  // The document points into its text, which must stay put while the document lives.
  const std::string& text = input[4];
  const std::string& filter_text = input[5];
  const std::vector<Call> calls = parse_calls(input[6]);
  Setup& s = setup();
  tir_exception error{};

  // An engine of the input's own options only has to be made or refused.
  tir_object* other = tir_api_get_engine(nullable(engine_options), engine_options.size(), &error);
  checked("engine", error, other, static_cast<tir_object*>(nullptr));
  tir_api_dec_ref(other, &error);

  tir_object* analyzer = tir_api_get_analyzer(s.engine, nullable(analyzer_options), 0, &error);
  checked("analyzer", error, analyzer, static_cast<tir_object*>(nullptr));
  tir_object* domain =
      tir_api_load_domain(s.engine, s.domain_file.c_str(), nullable(domain_options), 0, &error);
  checked("domain", error, domain, static_cast<tir_object*>(nullptr));
  tir_object* filter = tir_api_create_filter(filter_text.data(), filter_text.size(), &error);
  checked("filter", error, filter, static_cast<tir_object*>(nullptr));

  if (analyzer != nullptr) {
    tir_object* document = tir_api_analyze_document(analyzer, text.data(), text.size(),
                                                    nullable(document_options), 0, &error);
    checked("analyse", error, document, static_cast<tir_object*>(nullptr));
    if (document != nullptr) {
      if (domain != nullptr) {
        checked("domain run", error, tir_api_domain_process(domain, document, &error),
                static_cast<tir_object*>(nullptr));
        file_names(analyzer, domain, calls, error);
      }
      if (filter != nullptr) {
        checked("filter run", error, tir_api_filter_process(filter, document, &error),
                static_cast<tir_object*>(nullptr));
      }
      read_document(document, calls, error);

      // What the writer gave reads back as a document of its own.
      std::size_t length = 0;
      const char* result = tir_api_get_result_json_buffer(document, &length, &error);
      error.type = 0;
      if (result != nullptr) {
        const std::string json(result, length);
        tir_object* again = tir_api_analyze_document(analyzer, json.data(), json.size(),
                                                     "{\"input_type\":\"json\"}", 0, &error);
        checked("analyse json", error, again, static_cast<tir_object*>(nullptr));
        if (again != nullptr) read_document(again, calls, error);
        tir_api_dec_ref(again, &error);
      }
      tir_api_dec_ref(document, &error);
    }
  }
  tir_api_dec_ref(filter, &error);
  tir_api_dec_ref(domain, &error);
  tir_api_dec_ref(analyzer, &error);
  return 0;
}
