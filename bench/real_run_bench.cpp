// What a user runs, measured as a user meets it: the command-line tool with the full English
// package over the texts a Debian machine ships, whole files as documents (changelogs, copyright
// files, licences, manual pages rendered as text), and a rule set of the cookbook's kind (bug
// closures, CVE ids, dates, e-mail addresses, people, organisations: bench/real_run/rules.vex).
//
// The corpus is made on the first run by bench/make_debian_corpus.py into the build folder
// (VEXLAN_REAL_RUN_MIB MiB, 48 by default; delete the folder to make it anew) and the rules are
// compiled by the tool. Rows:
// - Run/jobs:N: `vexlan run --entities --jobs N` over the corpus, in a process of its own:
//   tokens per CPU second (user + system of the child), wall seconds, the child's peak resident
//   size; jobs:8 also whether its output has the bytes of jobs:1, its speed-up in wall time, its
//   CPU over jobs:1's (above 1 where jobs contend or the machine is shared) and the wall time of
//   the largest file run alone over its own (what no number of jobs can go below); and from
//   the run's --timings lines, the share of the run the jobs spent analysing, their processor
//   time over that (below 1 where they wait for memory or the machine is shared), how often
//   each blocked, and when the largest input ended, as a share of the run.
// - Analyse: `vexlan analyse` over the corpus's eight largest documents, a process each; the CPU
//   of a run over an empty file (loading the package) is taken off each.
// - OneDocument/MiB: one document of N MiB (the corpus's files joined, changelogs first, cut at
//   a line end) through `vexlan run --entities`: the peak over the input's size, after the peak
//   of the same run over an empty file (the package and the domain) is taken off.
// - Peer/regex, Peer/apertium, Peer/wink: what a user would pick instead, over the same files in
//   the same run, against `vexlan run --entities --jobs 1` (the Run/jobs:1 row's, or a run of its
//   own when that row was filtered out): bench/real_run/regex_extract.py under /usr/bin/python3
//   (the kinds a regular expression finds alone; its counts of bug closures, CVE ids and dates
//   beside the rule set's), lt-proc and apertium-tagger with Debian's English data over the
//   corpus as one text (apertium-destxt first, as Apertium's own modes do), and wink-nlp's whole
//   pipeline (bench/real_run/wink_run.js under node). Each reports its CPU seconds and peak, and
//   vexlan's CPU and peak over its own: the goal for the regex script is a CPU ratio of at most 3.
// - Stages: the road of each document through the C interface in this process, timed stage by
//   stage: tokenising and lookups (an analysis with neither disambiguation nor tagger),
//   disambiguation and tagging (what switching each on adds), the domain run, the result JSON
//   as one text and again in blocks through a callback (what the tool reads for result
//   documents), the concepts and token count alone (what `run --entities` reads), freeing the
//   document. The shares are of the sum of the stages.
//
// The rows skip when the full English package was not generated or the machine holds no such
// texts. Run it with nothing else on the machine: the figures are CPU times of whole processes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "api/tir_api.h"

namespace {

namespace fs = std::filesystem;

const std::string kWork = VEXLAN_REAL_RUN_WORK;

struct ChildRun {
  bool ok = false;
  double cpu_seconds = 0;
  double wall_seconds = 0;
  double peak_bytes = 0;
  std::string error;  // standard error of the child
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Runs `arguments` with standard output into `output` and standard error kept; the figures are
// the child's own, from wait4.
ChildRun run_child(const std::vector<std::string>& arguments, const std::string& output) {
  ChildRun run;
  const std::string errors = kWork + "/child-stderr.txt";
  const auto started = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) _exit(127);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) {
    run.error = "cannot run " + arguments[0];
    return run;
  }
  run.wall_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  run.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.peak_bytes = static_cast<double>(usage.ru_maxrss) * 1024.0;
  run.error = read_file(errors);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// The token count of the tool's closing summary ("vexlan: N documents, T tokens, ...").
double summary_tokens(const std::string& errors) {
  const std::size_t at = errors.rfind(" documents, ");
  const std::size_t one = errors.rfind(" document, ");
  const std::size_t from = at != std::string::npos    ? at + 12
                           : one != std::string::npos ? one + 11
                                                      : 0;
  return from == 0 ? 0.0 : std::atof(errors.c_str() + from);
}

struct Setup {
  std::string skip;  // why the rows cannot run, or empty
  std::string corpus;
  std::string domain;
  std::vector<std::string> documents;  // the corpus's files, in name order
};

const Setup& setup() {
  static const Setup ready = [] {
    Setup made;
    if (!fs::exists(std::string(VEXLAN_ENGLISH_TRIMEL) + "/english.language")) {
      made.skip = "the full English package was not generated";
      return made;
    }
    fs::create_directories(kWork);
    std::ofstream{kWork + "/empty.txt"};  // the input of the runs that measure the load alone
    made.corpus = kWork + "/corpus";
    if (!fs::exists(made.corpus + "/.manifest")) {
      const char* mib = std::getenv("VEXLAN_REAL_RUN_MIB");
      const ChildRun corpus = run_child(
          {VEXLAN_PYTHON, VEXLAN_CORPUS_SCRIPT, made.corpus, "--mib", mib != nullptr ? mib : "48"},
          kWork + "/corpus-log.txt");
      if (!corpus.ok) {
        made.skip = "cannot make the corpus: " + corpus.error;
        return made;
      }
    }
    for (const auto& entry : fs::directory_iterator(made.corpus)) {
      if (entry.path().filename().string()[0] != '.') made.documents.push_back(entry.path());
    }
    std::sort(made.documents.begin(), made.documents.end());
    if (made.documents.empty()) {
      made.skip = "no Debian texts on this machine";
      return made;
    }
    made.domain = kWork + "/rules.dom";
    const ChildRun compiled = run_child({VEXLAN_TOOL, "compile", "--data", VEXLAN_ENGLISH_TRIMEL,
                                         VEXLAN_REAL_RUN_RULES, "-o", made.domain},
                                        kWork + "/compile-log.txt");
    if (!compiled.ok) made.skip = "cannot compile the rules: " + compiled.error;
    return made;
  }();
  return ready;
}

std::vector<std::string> run_arguments(const Setup& corpus, const std::string& input, int jobs) {
  return {VEXLAN_TOOL,   "run",        "--data", VEXLAN_ENGLISH_TRIMEL, "-d",
          corpus.domain, "--entities", "--jobs", std::to_string(jobs),  input};
}

void report_child(benchmark::State& state, const ChildRun& run, double tokens) {
  state.SetIterationTime(run.wall_seconds);
  state.counters["tokens"] = tokens;
  state.counters["cpu_s"] = run.cpu_seconds;
  state.counters["wall_s"] = run.wall_seconds;
  state.counters["tokens_per_cpu_s"] = run.cpu_seconds > 0 ? tokens / run.cpu_seconds : 0;
  state.counters["peak_MiB"] = run.peak_bytes / (1 << 20);
}

std::map<int, double> run_wall_seconds;
ChildRun run_jobs1;  // the Run/jobs:1 row's child, when it ran

// What `run --timings` says of the jobs (its lines after the summary): the share of the run
// they spent analysing, their processor time over that, how often each blocked, and when the
// largest input ended, as a share of the run.
void report_timings(benchmark::State& state, const std::string& errors) {
  std::istringstream lines(errors);
  double run = 0;
  double busy = 0;
  double cpu = 0;
  double blocked = 0;
  double jobs = 0;
  double largest_end = -1;
  const std::regex job_line(
      "vexlan: job [0-9]+: [0-9]+ inputs?, busy ([0-9.]+) s, .*; cpu ([0-9.]+) s, [0-9]+ page "
      "faults, blocked ([0-9]+) times.*");
  const std::regex run_line("vexlan: timings: loading [0-9.]+ s, run ([0-9.]+) s");
  const std::regex input_line("vexlan: input .* s to ([0-9.]+) s");
  for (std::string line; std::getline(lines, line);) {
    std::smatch found;
    if (std::regex_match(line, found, run_line)) {
      run = std::stod(found[1]);
    } else if (std::regex_match(line, found, job_line)) {
      ++jobs;
      busy += std::stod(found[1]);
      cpu += std::stod(found[2]);
      blocked += std::stod(found[3]);
    } else if (largest_end < 0 && std::regex_match(line, found, input_line)) {
      largest_end = std::stod(found[1]);  // the first listed is the largest
    }
  }
  if (run <= 0 || jobs == 0) return;
  state.counters["jobs_busy_share"] = busy / (jobs * run);
  state.counters["jobs_cpu_over_busy"] = busy > 0 ? cpu / busy : 0;
  state.counters["blocked_per_job"] = blocked / jobs;
  if (largest_end >= 0) state.counters["largest_input_end_share"] = largest_end / run;
}

void BM_Run(benchmark::State& state) {
  const Setup& corpus = setup();
  if (!corpus.skip.empty()) return state.SkipWithError(corpus.skip.c_str());
  const int jobs = static_cast<int>(state.range(0));
  const std::string output = kWork + "/run-jobs" + std::to_string(jobs) + ".txt";
  double cpu_seconds = 0;
  for (auto _ : state) {
    std::vector<std::string> arguments = run_arguments(corpus, corpus.corpus, jobs);
    if (jobs != 1) arguments.insert(arguments.end() - 1, "--timings");
    const ChildRun run = run_child(arguments, output);
    if (!run.ok) return state.SkipWithError(run.error.c_str());
    report_child(state, run, summary_tokens(run.error));
    report_timings(state, run.error);
    run_wall_seconds[jobs] = run.wall_seconds;
    if (jobs == 1) run_jobs1 = run;
    cpu_seconds = run.cpu_seconds;
  }
  state.counters["output_bytes"] = static_cast<double>(fs::file_size(output));
  if (jobs != 1 && run_wall_seconds.count(1) != 0) {
    state.counters["same_output_as_jobs1"] =
        read_file(output) == read_file(kWork + "/run-jobs1.txt") ? 1 : 0;
    state.counters["speedup_over_jobs1"] = run_wall_seconds[1] / run_wall_seconds[jobs];
    if (run_jobs1.ok) state.counters["cpu_over_jobs1"] = cpu_seconds / run_jobs1.cpu_seconds;
    // A file alone bounds the wall time however many jobs run: its run by itself over this one's.
    const auto largest = std::max_element(corpus.documents.begin(), corpus.documents.end(),
                                          [](const std::string& a, const std::string& b) {
                                            return fs::file_size(a) < fs::file_size(b);
                                          });
    const ChildRun alone =
        run_child(run_arguments(corpus, *largest, 1), kWork + "/run-largest.txt");
    if (alone.ok)
      state.counters["largest_file_share"] = alone.wall_seconds / run_wall_seconds[jobs];
  }
}
BENCHMARK(BM_Run)->ArgName("jobs")->Arg(1)->Arg(8)->Iterations(1)->UseManualTime()->Unit(
    benchmark::kSecond);

// `vexlan run --entities --jobs 1` over the corpus, for the peers to be set against: the Run row's
// when it ran in this process, else a run of its own. Its output is run-jobs1.txt.
const ChildRun& vexlan_run() {
  static const ChildRun run = [] {
    if (run_jobs1.ok) return run_jobs1;
    const Setup& corpus = setup();
    return run_child(run_arguments(corpus, corpus.corpus, 1), kWork + "/run-jobs1.txt");
  }();
  return run;
}

// How many concepts of each name an --entities output holds (the fourth field of its lines).
std::map<std::string, double> concept_counts(const std::string& path) {
  std::map<std::string, double> counts;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t at = 0;
    for (int field = 0; field < 3 && at != std::string::npos; ++field) {
      at = line.find('\t', at);
      if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) continue;
    counts[line.substr(at, line.find('\t', at) - at)] += 1;
  }
  return counts;
}

// The whole corpus as one text, for the peers that read a stream.
const std::string& corpus_text_file() {
  static const std::string path = [] {
    const std::string joined = kWork + "/corpus-joined.txt";
    std::ofstream out(joined, std::ios::binary);
    for (const std::string& document : setup().documents) out << read_file(document) << '\n';
    return joined;
  }();
  return path;
}

bool executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// Sets the peer's figures and vexlan's over them; false (the row skipped) when either failed.
bool report_peer(benchmark::State& state, const ChildRun& peer) {
  const ChildRun& vexlan = vexlan_run();
  if (!vexlan.ok) {
    state.SkipWithError(("vexlan failed: " + vexlan.error).c_str());
    return false;
  }
  if (!peer.ok) {
    state.SkipWithError(("the peer failed: " + peer.error).c_str());
    return false;
  }
  state.SetIterationTime(peer.wall_seconds);
  state.counters["cpu_s"] = peer.cpu_seconds;
  state.counters["wall_s"] = peer.wall_seconds;
  state.counters["peak_MiB"] = peer.peak_bytes / (1 << 20);
  state.counters["vexlan_cpu_s"] = vexlan.cpu_seconds;
  state.counters["vexlan_peak_MiB"] = vexlan.peak_bytes / (1 << 20);
  state.counters["vexlan_cpu_over_peer"] =
      peer.cpu_seconds > 0 ? vexlan.cpu_seconds / peer.cpu_seconds : 0;
  state.counters["vexlan_peak_over_peer"] =
      peer.peak_bytes > 0 ? vexlan.peak_bytes / peer.peak_bytes : 0;
  return true;
}

void BM_PeerRegex(benchmark::State& state) {
  const Setup& corpus = setup();
  if (!corpus.skip.empty()) return state.SkipWithError(corpus.skip.c_str());
  const std::string output = kWork + "/peer-regex.txt";
  for (auto _ : state) {
    const ChildRun run =
        run_child({"/usr/bin/python3", VEXLAN_REGEX_SCRIPT, corpus.corpus}, output);
    if (!report_peer(state, run)) return;
    // The script's counts (NAME<TAB>COUNT on standard error) beside the rule set's.
    std::map<std::string, double> regex;
    std::istringstream lines(run.error);
    std::string name;
    double count = 0;
    while (lines >> name >> count) regex[name] = count;
    const std::map<std::string, double> rules = concept_counts(kWork + "/run-jobs1.txt");
    for (const char* kind : {"BugClosure", "Cve", "Date"}) {
      state.counters[std::string("regex_") + kind] = regex.count(kind) != 0 ? regex.at(kind) : 0;
      state.counters[std::string("rules_") + kind] = rules.count(kind) != 0 ? rules.at(kind) : 0;
    }
  }
}
BENCHMARK(BM_PeerRegex)
    ->Name("Peer/regex")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

constexpr const char* kApertiumData = "/usr/share/apertium/apertium-eng-spa/eng-spa";

void BM_PeerApertium(benchmark::State& state) {
  const Setup& corpus = setup();
  if (!corpus.skip.empty()) return state.SkipWithError(corpus.skip.c_str());
  const std::string analyser = std::string(kApertiumData) + ".automorf.bin";
  const std::string model = std::string(kApertiumData) + ".prob";
  if (!fs::exists(analyser) || !fs::exists(model) || !executable("/usr/bin/lt-proc") ||
      !executable("/usr/bin/apertium-tagger") || !executable("/usr/bin/apertium-destxt")) {
    return state.SkipWithError("no lt-proc, apertium-tagger or Apertium's English data");
  }
  const std::string& text = corpus_text_file();
  const std::string output = kWork + "/peer-apertium.txt";
  // The shell waits for each stage of the pipe, so the child's figures cover them all (its peak
  // is the largest stage's).
  const std::string pipeline = "set -e; /usr/bin/apertium-destxt < '" + text +
                               "' | /usr/bin/lt-proc '" + analyser +
                               "' | /usr/bin/apertium-tagger -g '" + model + "'";
  for (auto _ : state) {
    const ChildRun run = run_child({"/bin/sh", "-c", pipeline}, output);
    if (!report_peer(state, run)) return;
    std::ifstream in(output, std::ios::binary);
    double units = 0;
    for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) units += *it == '^' ? 1 : 0;
    state.counters["tagged_units"] = units;
  }
}
BENCHMARK(BM_PeerApertium)
    ->Name("Peer/apertium")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void BM_PeerWink(benchmark::State& state) {
  const Setup& corpus = setup();
  if (!corpus.skip.empty()) return state.SkipWithError(corpus.skip.c_str());
  const std::string node = executable("/usr/bin/node") ? "/usr/bin/node" : "/usr/local/bin/node";
  if (!executable(node)) return state.SkipWithError("no node");
  const std::string output = kWork + "/peer-wink.txt";
  for (auto _ : state) {
    const ChildRun run = run_child({node, VEXLAN_WINK_SCRIPT, corpus.corpus}, output);
    if (run.error.find("Cannot find module") != std::string::npos) {
      return state.SkipWithError("wink-nlp is not installed (scripts/install-deps.sh)");
    }
    if (!report_peer(state, run)) return;
    state.counters["tokens"] =
        std::atof(run.error.c_str() + std::min<std::size_t>(6, run.error.size()));
  }
}
BENCHMARK(BM_PeerWink)->Name("Peer/wink")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// A run over an empty file: what loading the package and the domain costs, taken off below.
const ChildRun& empty_run() {
  static const ChildRun run =
      run_child(run_arguments(setup(), kWork + "/empty.txt", 1), kWork + "/empty-out.txt");
  return run;
}

void BM_Analyse(benchmark::State& state) {
  const Setup& corpus = setup();
  if (!corpus.skip.empty()) return state.SkipWithError(corpus.skip.c_str());
  std::vector<std::string> largest = corpus.documents;
  std::sort(largest.begin(), largest.end(), [](const std::string& a, const std::string& b) {
    return fs::file_size(a) > fs::file_size(b);
  });
  largest.resize(std::min<std::size_t>(largest.size(), 8));
  const std::string output = kWork + "/analyse-out.txt";
  const ChildRun empty = run_child(
      {VEXLAN_TOOL, "analyse", "--data", VEXLAN_ENGLISH_TRIMEL, kWork + "/empty.txt"}, output);
  for (auto _ : state) {
    ChildRun all;
    double tokens = 0;
    for (const std::string& document : largest) {
      const ChildRun run =
          run_child({VEXLAN_TOOL, "analyse", "--data", VEXLAN_ENGLISH_TRIMEL, document}, output);
      if (!run.ok) return state.SkipWithError(run.error.c_str());
      std::ifstream lines(output);
      std::string line;
      while (std::getline(lines, line)) tokens += line.rfind("  ", 0) == 0 ? 1 : 0;
      all.cpu_seconds += run.cpu_seconds - empty.cpu_seconds;
      all.wall_seconds += run.wall_seconds - empty.wall_seconds;
      all.peak_bytes = std::max(all.peak_bytes, run.peak_bytes);
    }
    report_child(state, all, tokens);
  }
}
BENCHMARK(BM_Analyse)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_OneDocument(benchmark::State& state) {
  const Setup& corpus = setup();
  if (!corpus.skip.empty()) return state.SkipWithError(corpus.skip.c_str());
  const auto size = static_cast<std::size_t>(state.range(0)) << 20;
  std::vector<std::string> order = corpus.documents;
  std::stable_partition(order.begin(), order.end(), [](const std::string& path) {
    return path.find("-changelog-") != std::string::npos;
  });
  std::string text;
  while (text.size() < size) {
    for (const std::string& document : order) {
      text += read_file(document);
      if (text.size() >= size) break;
    }
  }
  text.resize(size);
  text.resize(text.rfind('\n') + 1);
  const std::string input = kWork + "/one-document.txt";
  std::ofstream(input, std::ios::binary) << text;
  const ChildRun& empty = empty_run();
  for (auto _ : state) {
    const ChildRun run = run_child(run_arguments(corpus, input, 1), kWork + "/one-out.txt");
    if (!run.ok) return state.SkipWithError(run.error.c_str());
    report_child(state, run, summary_tokens(run.error));
    state.counters["load_cpu_s"] = empty.cpu_seconds;
    state.counters["peak_bytes_per_input_byte"] =
        (run.peak_bytes - empty.peak_bytes) / static_cast<double>(text.size());
  }
}
BENCHMARK(BM_OneDocument)
    ->ArgName("MiB")
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

struct Handle {
  tir_object* object = nullptr;
  Handle() = default;
  explicit Handle(tir_object* made) : object(made) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    tir_exception error{};
    if (object != nullptr) tir_api_dec_ref(object, &error);
  }
};

void BM_Stages(benchmark::State& state) {
  const Setup& corpus = setup();
  if (!corpus.skip.empty()) return state.SkipWithError(corpus.skip.c_str());
  tir_exception error{};
  const std::string root = fs::path(VEXLAN_ENGLISH_TRIMEL).parent_path().string();
  const std::string engine_options =
      std::string("{\"root_path\":\"") + root + "\",\"trimel\":\"" + VEXLAN_ENGLISH_TRIMEL + "\"}";
  const Handle engine(tir_api_get_engine(engine_options.data(), engine_options.size(), &error));
  const std::string analyzer_options = "{\"language\":\"english\"}";
  const Handle analyzer(engine.object == nullptr
                            ? nullptr
                            : tir_api_get_analyzer(engine.object, analyzer_options.data(),
                                                   analyzer_options.size(), &error));
  const std::string domain_options = "{\"annotation_filter\":\".*\"}";
  const Handle domain(analyzer.object == nullptr
                          ? nullptr
                          : tir_api_load_domain(engine.object, corpus.domain.c_str(),
                                                domain_options.data(), domain_options.size(),
                                                &error));
  if (domain.object == nullptr) return state.SkipWithError(error.message);
  // Each stage is what switching it on adds to the analysis before it.
  const std::vector<std::pair<const char*, std::string>> analyses = {
      {"tokenising_and_lookups", "{\"hmm\":\"false\",\"disambiguate\":\"false\"}"},
      {"disambiguation", "{\"hmm\":\"false\"}"},
      {"tagging", "{}"}};
  using Clock = std::chrono::steady_clock;
  const auto since = [](Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  std::map<std::string, double> seconds;
  for (auto _ : state) {
    for (const std::string& path : corpus.documents) {
      const std::string text = read_file(path);
      double before = 0;
      for (const auto& [stage, options] : analyses) {
        const auto start = Clock::now();
        Handle document(tir_api_analyze_document(analyzer.object, text.data(), text.size(),
                                                 options.data(), options.size(), &error));
        const double took = since(start);
        if (document.object == nullptr) return state.SkipWithError(error.message);
        seconds[stage] += std::max(0.0, took - before);
        before = took;
        if (options != "{}") continue;
        auto start_stage = Clock::now();
        tir_api_domain_process(domain.object, document.object, &error);
        seconds["domain_run"] += since(start_stage);
        start_stage = Clock::now();
        std::size_t length = 0;
        tir_api_get_result_json_buffer(document.object, &length, &error);
        seconds["result_json"] += since(start_stage);
        // What the tool does instead: the same text in blocks, none of it kept.
        start_stage = Clock::now();
        std::size_t written = 0;
        tir_api_write_result_json(
            document.object,
            [](const char*, std::size_t size, void* context) {
              *static_cast<std::size_t*>(context) += size;
              return true;
            },
            &written, &error);
        seconds["result_json_blocks"] += since(start_stage);
        // What the tool reads for --entities: the concepts and the token count, no JSON.
        start_stage = Clock::now();
        std::size_t tokens = 0;
        tir_api_visit_result_concepts(
            document.object,
            [](std::uint32_t, std::uint32_t, const char*, std::size_t size, void* context) {
              *static_cast<std::size_t*>(context) += size;
              return true;
            },
            &written, &tokens, &error);
        seconds["concepts"] += since(start_stage);
        start_stage = Clock::now();
        tir_api_dec_ref(document.object, &error);
        document.object = nullptr;
        seconds["freeing"] += since(start_stage);
      }
    }
  }
  double total = 0;
  for (const auto& [stage, value] : seconds) total += value;
  state.SetIterationTime(total / static_cast<double>(state.iterations()));
  for (const auto& [stage, value] : seconds) {
    state.counters[stage + "_share"] = total > 0 ? value / total : 0;
  }
  state.counters["total_s"] = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Stages)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
