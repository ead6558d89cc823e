// The C interface's side of the Python binding's overhead benchmark (overhead_bench.py): the same
// documents analysed and run through the same domain by a C host, timed per pass.
//
//   python_c_road <data folder> <domain.dom | -> <documents file> <passes> [json] [threads=N]
//
// The documents file holds each text as "<byte length>\n<bytes>". One line per pass on standard
// output: the seconds of analysis + domain run ("-": analysis only) over all documents (with
// "json", the result JSON is rendered too, as a host that reads the results does), on N threads
// sharing the engine, analyzer and domain, each taking the next document (one by default).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "api/tir_api.h"

namespace {

[[noreturn]] void give_up(const std::string& what) {
  std::cerr << "python_c_road: " << what << '\n';
  std::exit(1);
}

template <typename T>
T must(const char* what, T value, const tir_exception& error) {
  if (error.type != 0 || value == nullptr) give_up(std::string(what) + ": " + error.message);
  return value;
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::vector<std::string> read_documents(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) give_up(std::string("cannot open ") + path);
  std::vector<std::string> documents;
  std::string header;
  while (std::getline(in, header)) {
    const std::size_t length = std::stoull(header);
    std::string text(length, '\0');
    if (!in.read(text.data(), static_cast<std::streamsize>(length)))
      give_up("short documents file");
    documents.push_back(std::move(text));
  }
  return documents;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    give_up("usage: python_c_road <data> <domain.dom | -> <documents> <passes> [json] [threads=N]");
  }
  const std::filesystem::path data = std::filesystem::absolute(argv[1]);
  const std::vector<std::string> documents = read_documents(argv[3]);
  const int passes = std::atoi(argv[4]);
  bool render_json = false;
  int threads = 1;
  for (int i = 5; i < argc; ++i) {
    if (std::strcmp(argv[i], "json") == 0) render_json = true;
    if (std::strncmp(argv[i], "threads=", 8) == 0) threads = std::max(1, std::atoi(argv[i] + 8));
  }

  tir_exception error{};
  const std::string options = "{\"trimel\":" + json_string(data.string()) + "}";
  tir_object* engine = must("engine", tir_api_get_engine(options.c_str(), 0, &error), error);
  tir_object* analyzer = must(
      "analyzer", tir_api_get_analyzer(engine, "{\"language\":\"english\"}", 0, &error), error);
  tir_object* domain = nullptr;
  if (std::strcmp(argv[2], "-") != 0) {
    domain = must("domain",
                  tir_api_load_domain(engine, argv[2], "{\"annotation_filter\":\".*\"}", 0, &error),
                  error);
  }
  for (int pass = 0; pass < passes; ++pass) {
    const auto start = std::chrono::steady_clock::now();
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      tir_exception failure{};
      for (std::size_t i = next++; i < documents.size(); i = next++) {
        const std::string& text = documents[i];
        tir_object* document = must(
            "analysis",
            tir_api_analyze_document(analyzer, text.data(), text.size(), "", 0, &failure), failure);
        if (domain != nullptr) {
          must("domain run", tir_api_domain_process(domain, document, &failure), failure);
        }
        if (render_json) {
          std::size_t length = 0;
          must("result JSON", tir_api_get_result_json_buffer(document, &length, &failure), failure);
        }
        tir_api_dec_ref(document, &failure);
      }
    };
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.6f\n", took.count());
    std::fflush(stdout);
  }
  if (domain != nullptr) tir_api_dec_ref(domain, &error);
  tir_api_dec_ref(analyzer, &error);
  tir_api_dec_ref(engine, &error);
  return 0;
}
