// The source grammar over generated sources at 1x, 4x and 16x: a lexicon of many entries, many
// rules, and one group of many alternatives (whose operator check must not rescan the group);
// long lines, deep nesting and multi-word tokens, each beside the same count laid out flat.
// Each parse builds the grammar afresh, so building it alone is measured too.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <ctime>
#include <mutex>
#include <string>

#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/domain_parser.h"
#include "compiler/frontend/multi_token.h"
#include "compiler/frontend/parse.h"
#include "compiler/frontend/parse_context.h"

namespace {

std::string lexicon_source(int entries) {
  std::string source = "lexicon:{ ";
  for (int i = 0; i < entries; ++i) source += "word" + std::to_string(i) + " entry, ";
  return source + "last }=Word;\n";
}

std::string rules_source(int rules) {
  std::string source;
  for (int i = 0; i < rules; ++i) {
    source += "rule:{ <\"a" + std::to_string(i) + "\"> .. ( Person | City ) <Nn>{1,2} }=Found" +
              std::to_string(i % 10) + "@(k=\"v\");\n";
  }
  return source;
}

std::string alternatives_source(int alternatives) {
  std::string source = "rule:{ ( Person0";
  for (int i = 1; i < alternatives; ++i) source += " | Person" + std::to_string(i);
  return source + " ) };\n";
}

// Rule tokens all on one line, or one per line: reports count columns from the line start, and
// no entry may pay for that walk unless it is reported.
std::string tokens_on_one_line(int tokens) {
  std::string source = "rule:{";
  for (int i = 0; i < tokens; ++i) source += " <\"w" + std::to_string(i) + "\">";
  return source + " };\n";
}

std::string tokens_one_per_line(int tokens) {
  std::string source = "rule:{\n";
  for (int i = 0; i < tokens; ++i) source += " <\"w" + std::to_string(i) + "\">\n";
  return source + " };\n";
}

// Groups nested inside each other, or the same number of groups side by side: each level must
// cost what one group does, not the size of everything below it.
std::string nested_groups(int groups) {
  return "rule:{ " + std::string(static_cast<std::size_t>(groups), '(') + "<\"a\">" +
         std::string(static_cast<std::size_t>(groups), ')') + " };\n";
}

std::string groups_side_by_side(int groups) {
  std::string source = "rule:{";
  for (int i = 0; i < groups; ++i) source += " (<\"a\">)";
  return source + " };\n";
}

// Multi-word tokens split before a rule is compiled: all in one group, or each in a group of its
// own. Splitting must not move the rest of a list once per token.
std::string multi_word_alternatives(int alternatives) {
  std::string source = "rule:{ ( <\"new york\">";
  for (int i = 1; i < alternatives; ++i) source += " | <\"new york\">";
  return source + " ) };\n";
}

std::string multi_word_groups_side_by_side(int groups) {
  std::string source = "rule:{";
  for (int i = 0; i < groups; ++i) source += " (<\"new york\">)";
  return source + " };\n";
}

struct Parse {
  const std::string* source = nullptr;
  bool split = false;  // every rule's multi-word tokens split after the parse, as a build does
  bool ok = false;
  std::size_t statements = 0;
  double seconds = 0;  // CPU time of the parsing thread
};

double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void* parse_once(void* data) {
  auto& parse = *static_cast<Parse*>(data);
  const double start = thread_seconds();
  tir::compiler::Blackboard board;
  board.set_source_filename("bench.vex");
  auto result = tir::compiler::parse_vexlan_source(board, *parse.source, "bench.vex", nullptr);
  for (auto& statement : result.root.statements) {
    auto* rule = boost::get<tir::compiler::ast::node::Rule>(&statement);
    if (parse.split && rule != nullptr) tir::compiler::detail::expand_multi_tokens(*rule);
  }
  parse.ok = result.ok;
  parse.statements = result.root.statements.size();
  tir::compiler::get_ctx().set_blackboard(nullptr);
  parse.seconds = thread_seconds() - start;
  return nullptr;
}

// Runs one parse at a time for the benchmark loop on a thread with a stack of 512 MiB: deep
// nesting needs more stack than a main thread has by default (the parser refuses what its stack
// cannot hold). One long-lived thread, like a build's, keeps its stack pages from one parse to
// the next.
class ParseThread {
 public:
  ParseThread() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, std::size_t{512} << 20);
    started_ = pthread_create(&thread_, &attributes, &ParseThread::loop, this) == 0;
    pthread_attr_destroy(&attributes);
  }
  ~ParseThread() {
    if (!started_) return;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    pthread_join(thread_, nullptr);
  }
  ParseThread(const ParseThread&) = delete;
  ParseThread& operator=(const ParseThread&) = delete;

  bool started() const { return started_; }

  void run(Parse& parse) {
    std::unique_lock<std::mutex> lock(mutex_);
    job_ = &parse;
    changed_.notify_all();
    changed_.wait(lock, [this] { return job_ == nullptr; });
  }

 private:
  static void* loop(void* data) {
    auto& self = *static_cast<ParseThread*>(data);
    std::unique_lock<std::mutex> lock(self.mutex_);
    for (;;) {
      self.changed_.wait(lock, [&self] { return self.stop_ || self.job_ != nullptr; });
      if (self.stop_) return nullptr;
      Parse* const job = self.job_;
      lock.unlock();
      parse_once(job);
      lock.lock();
      self.job_ = nullptr;
      self.changed_.notify_all();
    }
  }

  pthread_t thread_{};
  bool started_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  Parse* job_ = nullptr;
  bool stop_ = false;
};

// The time reported is the parsing thread's CPU time, which other work on a shared machine
// disturbs less than the clock.
void parse_generated(benchmark::State& state, const std::string& source, bool split) {
  ParseThread thread;
  if (!thread.started()) {
    state.SkipWithError("no thread for the parse");
    return;
  }
  Parse parse{&source, split};
  for (auto _ : state) {
    thread.run(parse);
    if (!parse.ok) {
      state.SkipWithError("the generated source does not parse");
      break;
    }
    state.SetIterationTime(parse.seconds);
    benchmark::DoNotOptimize(parse.statements);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

template <std::string (*Make)(int)>
void parse_source(benchmark::State& state) {
  parse_generated(state, Make(static_cast<int>(state.range(0))), false);
}

template <std::string (*Make)(int)>
void parse_and_split_multi_words(benchmark::State& state) {
  parse_generated(state, Make(static_cast<int>(state.range(0))), true);
}

void build_grammar(benchmark::State& state) {
  for (auto _ : state) {
    tir::compiler::DomainParser<tir::compiler::GrammarIterator> parser;
    benchmark::DoNotOptimize(&parser);
  }
}

BENCHMARK(parse_source<lexicon_source>)
    ->Arg(10000)
    ->Arg(40000)
    ->Arg(160000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(parse_source<rules_source>)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// 1x, 4x and 16x of a count.
void counts_2k_8k_32k(benchmark::internal::Benchmark* bench) {
  bench->Arg(2000)->Arg(8000)->Arg(32000)->UseManualTime()->Unit(benchmark::kMillisecond);
}

void counts_256_1k_4k(benchmark::internal::Benchmark* bench) {
  bench->Arg(256)->Arg(1024)->Arg(4096)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(parse_source<alternatives_source>)->Apply(counts_2k_8k_32k);
BENCHMARK(parse_source<tokens_on_one_line>)->Apply(counts_2k_8k_32k);
BENCHMARK(parse_source<tokens_one_per_line>)->Apply(counts_2k_8k_32k);
BENCHMARK(parse_source<nested_groups>)->Apply(counts_256_1k_4k);
BENCHMARK(parse_source<groups_side_by_side>)->Apply(counts_256_1k_4k);
BENCHMARK(parse_source<multi_word_alternatives>)->Apply(counts_2k_8k_32k);
BENCHMARK(parse_and_split_multi_words<multi_word_alternatives>)->Apply(counts_2k_8k_32k);
BENCHMARK(parse_and_split_multi_words<multi_word_groups_side_by_side>)->Apply(counts_2k_8k_32k);
BENCHMARK(build_grammar)->Unit(benchmark::kMicrosecond);

}  // namespace
