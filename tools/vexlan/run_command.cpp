// run: a domain over files, folders or standard input, documents on worker threads, results in
// input order on standard output.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "heap_room.h"
#include "job_queue.h"
#include "json_push_parser.h"
#include "library.h"

namespace vexlan::cli {

namespace fs = std::filesystem;
using nlohmann::json;

const char* const kRunHelp =
    "usage: vexlan run -d DOMAIN [OPTIONS] [FILE|DIR|-]...\n"
    "\n"
    "Analyses each file (every file under a folder, in name order; '-' or nothing for standard\n"
    "input) and runs the domain over it. Writes one result document per input, each on one\n"
    "line (JSON Lines), in the order of the inputs; the document's \"id\" is the file name.\n"
    "With --entities, writes one concept per line instead, tab-separated:\n"
    "  FILE  START  END  NAME  TEXT\n"
    "(byte offsets, END exclusive; tab, line break, carriage return and backslash in TEXT\n"
    "written as \\t, \\n, \\r and \\\\).\n"
    "A closing summary (documents, tokens, seconds, tokens/s) goes to standard error; inputs\n"
    "and folders that cannot be read or analysed are reported there and counted. Files in\n"
    "folders that are not regular files (pipes, devices, sockets) are skipped with a note.\n"
    "Library messages that VEXLAN_LOG_LEVEL asks for go to standard error.\n"
    "\n"
    "options:\n"
    "  -d, --domain FILE    the compiled domain (required)\n"
    "      --entities       one concept per line instead of result documents\n"
    "      --filter NAMES   the concepts to output, '|'-separated patterns (default: all)\n"
    "  -j, --jobs N         analyse N documents at a time (default 1)\n"
    "      --language NAME  the language of the texts (default: english)\n"
    "      --data DIR       the language data folder (else VEXLAN_DATA, else the installed one)\n"
    "      --sentences MODE how sentences are split: layout (a line break ends one where the\n"
    "                       writer ended the line), lines (every line break ends one), paragraphs\n"
    "                       (only an empty line does) or icu (ICU's rules); default: the\n"
    "                       language package's setting\n"
    "      --progress       show progress on standard error even when it is not a terminal\n"
    "      --timings        after the summary, each job's busy and waiting seconds, the\n"
    "                       writer's, and when the largest inputs started and ended\n"
    "  -q, --quiet          no closing summary\n"
    "  -h, --help           show this help\n"
    "\n"
    "exit status: 0 every input done, 1 an input could not be read or analysed, 2 misuse\n";

namespace {

const std::vector<OptionSpec> kRunOptions = {
    {"domain", 'd', true}, {"entities", 0, false}, {"filter", 0, true},    {"jobs", 'j', true},
    {"language", 0, true}, {"data", 0, true},      {"progress", 0, false}, {"quiet", 'q', false},
    {"help", 'h', false},  {"sentences", 0, true}, {"timings", 0, false}};

// The least room the outputs finished out of order may hold, however small the inputs.
constexpr std::uint64_t kLeastHeldBytes = 16 << 20;

struct Outcome {
  bool done = false;
  bool ok = false;
  std::vector<std::string> output;  // what goes to standard output, in blocks
  std::string error;   // why the input failed
  std::size_t tokens = 0;
};

// The files under `folder`, hidden entries left out, unsorted. Only regular files (and links to
// them) are inputs: a named pipe found in a folder would wait for a writer without end, a device
// would never end. Folders that cannot be listed are problems; links to folders are not followed.
void walk_folder(const fs::path& folder, std::vector<std::string>& found,
                 std::vector<std::string>& problems, std::vector<std::string>& notes) {
  std::vector<fs::path> pending{folder};
  while (!pending.empty()) {
    const fs::path current = std::move(pending.back());
    pending.pop_back();
    std::error_code error;
    fs::directory_iterator it(current, error);
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (!name.empty() && name[0] == '.') continue;
      std::error_code status_error;
      const fs::file_status status = it->status(status_error);
      if (fs::is_directory(status)) {
        if (!it->is_symlink(status_error)) pending.push_back(it->path());
      } else if (fs::is_regular_file(status) || !fs::exists(status)) {
        found.push_back(it->path().string());  // a dangling link fails when read, and is counted
      } else {
        notes.push_back("skipping " + it->path().string() + ": not a regular file");
      }
    }
    if (error) problems.push_back("cannot list " + current.string() + ": " + error.message());
  }
}

// The inputs in order: operands as given, folders expanded (hidden entries left out).
std::vector<std::string> collect_inputs(const std::vector<std::string>& operands,
                                        std::vector<std::string>& problems,
                                        std::vector<std::string>& notes) {
  std::vector<std::string> inputs;
  std::size_t standard_inputs = 0;
  for (const std::string& operand : operands) {
    std::error_code error;
    if (operand == "-") ++standard_inputs;
    if (operand == "-" || !fs::is_directory(operand, error)) {
      inputs.push_back(operand);
      continue;
    }
    std::vector<std::string> found;
    walk_folder(operand, found, problems, notes);
    std::sort(found.begin(), found.end());
    inputs.insert(inputs.end(), found.begin(), found.end());
  }
  if (standard_inputs > 1) throw UsageError("'-' (standard input) given more than once");
  return inputs;
}

// Control characters and the backslash escaped, so a concept stays on its line. Most fields
// have none of them: the bytes between two escapes go in one append.
void append_field(std::string& line, std::string_view text) {
  std::size_t run = 0;  // the first byte not yet appended
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    const char* escape = nullptr;
    switch (c) {
      case '\t':
        escape = "\\t";
        break;
      case '\n':
        escape = "\\n";
        break;
      case '\r':
        escape = "\\r";
        break;
      case '\\':
        escape = "\\\\";
        break;
      default:
        continue;
    }
    line.append(text.data() + run, at - run);
    line.append(escape, 2);
    run = at + 1;
  }
  line.append(text.data() + run, text.size() - run);
}

// The escape of each byte that append_field escapes, 0 for the others.
constexpr char escape_of(unsigned char c) {
  switch (c) {
    case '\t':
      return 't';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\\':
      return '\\';
    default:
      return 0;
  }
}

// append_field into room of at least twice the text's bytes; returns the end of what it wrote.
char* put_field(char* out, std::string_view text) {
  for (const char c : text) {
    const char escape = escape_of(static_cast<unsigned char>(c));
    if (escape == 0) {
      *out++ = c;
    } else {
      *out++ = '\\';
      *out++ = escape;
    }
  }
  return out;
}

// The --entities lines of one document, one per concept the library hands over (the text-intake
// "Sentence" concept left out), gathered in blocks. A line is written straight into room that
// holds its longest form: appended field by field, a line cost a dozen calls of the string.
class EntityLines {
 public:
  EntityLines(const std::string& name, std::string_view text) : text_(text) {
    append_field(name_, name);  // the same on every line: escaped once
  }

  static bool visit(std::uint32_t begin, std::uint32_t end, const char* name, std::size_t size,
                    void* context) {
    static_cast<EntityLines*>(context)->add(begin, end, std::string_view(name, size));
    return true;
  }

  void add(std::size_t begin, std::size_t end, std::string_view concept) {
    if (concept == "Sentence") return;
    const bool covered = begin <= end && end <= text_.size();
    const std::string_view text = covered ? text_.substr(begin, end - begin) : std::string_view();
    // The name, two numbers, both fields escaped throughout, four tabs and the newline.
    const std::size_t longest =
        name_.size() + 2 * kDigits + 2 * concept.size() + 2 * text.size() + 5;
    if (room_size_ - used_ < longest) grow(used_ + longest);
    char* out = room_.get() + used_;
    std::memcpy(out, name_.data(), name_.size());
    out += name_.size();
    *out++ = '\t';
    out = std::to_chars(out, out + kDigits, begin).ptr;
    *out++ = '\t';
    out = std::to_chars(out, out + kDigits, end).ptr;
    *out++ = '\t';
    out = put_field(out, concept);
    *out++ = '\t';
    out = put_field(out, text);
    *out++ = '\n';
    used_ = static_cast<std::size_t>(out - room_.get());
    if (used_ >= kLineBlock) end_block();
  }

  // The lines, in blocks.
  std::vector<std::string>& blocks() {
    end_block();
    return blocks_;
  }

 private:
  // The digits of the largest number a line gives.
  static constexpr std::size_t kDigits = 20;
  // The lines go out in blocks of about kLineBlock bytes, each allocated to its size: one string
  // grown line by line would hold up to twice its bytes, and three times while it moves.
  static constexpr std::size_t kLineBlock = std::size_t{64} << 10;
  void end_block() {
    if (used_ == 0) return;
    blocks_.emplace_back(room_.get(), used_);
    used_ = 0;
  }
  // Room for `needed` bytes, the lines so far kept; the rest is not cleared, as every byte is
  // written before it is read. A block ends once past kLineBlock, so the room stops growing at
  // about twice that and a line.
  void grow(std::size_t needed) {
    room_size_ = std::max({needed, std::size_t{4096}, 2 * room_size_});
    std::unique_ptr<char[]> grown(new char[room_size_]);
    if (used_ != 0) std::memcpy(grown.get(), room_.get(), used_);
    room_ = std::move(grown);
  }

  std::string name_;
  std::string_view text_;
  std::unique_ptr<char[]> room_;
  std::size_t room_size_ = 0;
  std::size_t used_ = 0;
  std::vector<std::string> blocks_;
};

// What the token count takes from a result document: its sentence items, [type, begin, end,
// ...] arrays with type 3 a token. Read as the library writes it, the document never stands in
// memory as a tree (a tree of every token with its readings took many times the result text,
// and building it cost more than the analysis).
class ItemReader : public json::json_sax_t {
 public:
  std::size_t tokens() const { return tokens_; }
  // False when the result was not a JSON object.
  bool object() const { return object_; }
  // No string value is kept.
  bool wants_string() const { return false; }

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t value) override {
    if (in_item() && position() == 0) {
      type_ = value;
      type_is_integer_ = true;
    }
    return scalar();
  }
  bool number_unsigned(number_unsigned_t value) override {
    if (in_item()) {
      if (position() == 0) {
        type_ = value <= 3 ? static_cast<number_integer_t>(value) : -1;
        type_is_integer_ = true;
      } else if (position() == 1) {
        begin_ok_ = true;
      } else if (position() == 2) {
        end_ok_ = true;
      }
    }
    return scalar();
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override {
    if (stack_.empty()) object_ = true;
    return open(kObject);
  }
  bool key(string_t& key) override {
    sentences_key_ = stack_.size() == 1 && key == "sentences";
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(kArray); }
  bool end_array() override {
    if (in_item()) finish_item();
    return close();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // What each open container is: the path from the document to an item is
  // object > "sentences" array > sentence array > its fourth element, an array > item array.
  enum Kind { kObject, kArray, kSentences, kSentence, kItems, kItem };
  struct Open {
    Kind kind;
    std::size_t count;  // the elements read so far
  };

  bool open(Kind kind) {
    if (kind == kArray && !stack_.empty()) {
      const Open& parent = stack_.back();
      if (stack_.size() == 1 && sentences_key_) {
        kind = kSentences;
      } else if (parent.kind == kSentences) {
        kind = kSentence;
      } else if (parent.kind == kSentence && parent.count == 3) {
        kind = kItems;
      } else if (parent.kind == kItems) {
        kind = kItem;
      }
    }
    if (!stack_.empty()) sentences_key_ = false;
    if (kind == kItem) {
      type_is_integer_ = begin_ok_ = end_ok_ = false;
      type_ = -1;
    }
    stack_.push_back({kind, 0});
    return true;
  }

  bool close() {
    stack_.pop_back();
    if (!stack_.empty()) ++stack_.back().count;
    return true;
  }

  bool scalar() {
    if (!stack_.empty()) ++stack_.back().count;
    if (stack_.size() == 1) sentences_key_ = false;
    return true;
  }

  // Whether the element read now belongs to an item array, and its place in its container.
  bool in_item() const { return !stack_.empty() && stack_.back().kind == kItem; }
  std::size_t position() const { return stack_.back().count; }

  void finish_item() {
    const Open& item = stack_.back();
    if (item.count < 4 || !type_is_integer_ || !begin_ok_ || !end_ok_) return;
    if (type_ == 3) ++tokens_;
  }

  std::vector<Open> stack_;
  bool sentences_key_ = false;
  bool object_ = false;
  std::size_t tokens_ = 0;
  // The item being read.
  number_integer_t type_ = -1;
  bool type_is_integer_ = false;
  bool begin_ok_ = false;
  bool end_ok_ = false;
};

// A result document on its way from the library: read as it comes, and kept in blocks when it
// is to be printed, so that it is never copied whole or grown by doubling.
struct ResultReading {
  JsonPushParser parser;
  std::vector<std::string>* blocks;  // null when the text itself is not wanted
  bool parsed = true;                // false once the text was found not to be JSON
};

constexpr std::size_t kOutputBlock = std::size_t{1} << 20;

bool read_result(const char* data, std::size_t size, void* context) {
  auto& reading = *static_cast<ResultReading*>(context);
  if (!reading.parser.feed(data, size)) {
    reading.parsed = false;
    return false;
  }
  if (reading.blocks == nullptr) return true;
  std::vector<std::string>& blocks = *reading.blocks;
  while (size != 0) {
    if (blocks.empty() || blocks.back().size() == kOutputBlock) {
      blocks.emplace_back();
      blocks.back().reserve(kOutputBlock);
    }
    const std::size_t room = std::min(size, kOutputBlock - blocks.back().size());
    blocks.back().append(data, room);
    data += room;
    size -= room;
  }
  return true;
}

// Ends a result document's text with the line end of JSON Lines. The library writes no line
// end of its own; should one ever stand between the tokens of the text, the document is
// written anew on one line.
void end_document(std::vector<std::string>& blocks) {
  const bool one_line = std::all_of(blocks.begin(), blocks.end(), [](const std::string& block) {
    return block.find('\n') == std::string::npos;
  });
  if (!one_line) {
    std::string whole;
    for (const std::string& block : blocks) whole += block;
    blocks.assign(1, json::parse(whole).dump());
  }
  if (blocks.empty()) blocks.emplace_back();
  blocks.back() += '\n';
}

class Runner {
 public:
  Runner(const Arguments& arguments, std::vector<std::string> inputs)
      : inputs_(std::move(inputs)), entities_(arguments.has("entities")) {
    const std::string data = data_folder(arguments);
    const std::string domain_file = arguments.value("domain");
    std::error_code error;
    if (!fs::is_regular_file(domain_file, error)) throw Failure("no domain file " + domain_file);
    engine_ = make_engine(data);
    analyzer_ = make_analyzer(engine_.get(), arguments);
    const std::string options = json{{"annotation_filter", arguments.value("filter", ".*")}}.dump();
    ErrorRecord record;
    domain_ = checked(tir_api_load_domain(engine_.get(), domain_file.c_str(), options.c_str(),
                                          options.size(), &record),
                      record, "cannot load the domain " + domain_file);
  }

  // One input from its text to its output; failures end up in the outcome, never thrown.
  Outcome process(const std::string& input) const {
    Outcome outcome;
    std::string text;
    try {
      text = read_input(input);
    } catch (const std::exception& error) {
      outcome.error = error.what();  // the message names the input
      return outcome;
    }
    try {
      // The document reads the text in place: the text must outlive it.
      const std::string options = json{{"id", input}}.dump();
      ErrorRecord error;
      const Handle document =
          checked(tir_api_analyze_document(analyzer_.get(), text.data(), text.size(),
                                           options.c_str(), options.size(), &error),
                  error, "cannot analyse");
      if (tir_api_domain_process(domain_.get(), document.get(), &error) == nullptr) {
        throw Failure("cannot run the domain: " + error.message());
      }
      if (entities_) {
        // The concepts come straight from the document: the result JSON, about ten times the
        // text, would be written only to be read back for them.
        EntityLines lines(input, text);
        if (!tir_api_visit_result_concepts(document.get(), EntityLines::visit, &lines,
                                           &outcome.tokens, &error)) {
          throw Failure("no result: " + error.message());
        }
        outcome.output = std::move(lines.blocks());
        outcome.ok = true;
        return outcome;
      }
      ItemReader reader;
      ResultReading reading{JsonPushParser(reader, [&reader] { return reader.wants_string(); }),
                            &outcome.output};
      if (!tir_api_write_result_json(document.get(), read_result, &reading, &error)) {
        if (reading.parsed) throw Failure("no result: " + error.message());
      }
      if (!reading.parsed || !reading.parser.finish() || !reader.object()) {
        throw Failure("the result is not a JSON object");
      }
      outcome.tokens = reader.tokens();
      end_document(outcome.output);
      outcome.ok = true;
    } catch (const std::exception& error) {
      outcome.error = input + ": " + error.what();
    }
    return outcome;
  }

  const std::vector<std::string>& inputs() const { return inputs_; }

 private:
  std::vector<std::string> inputs_;
  bool entities_;
  Handle engine_;
  Handle analyzer_;
  Handle domain_;
};

class Progress {
 public:
  Progress(bool shown, std::size_t total)
      : shown_(shown), terminal_(::isatty(STDERR_FILENO) == 1), total_(total) {}

  void update(std::size_t documents, std::size_t tokens, double seconds, bool last) {
    if (!shown_) return;
    if (!last && seconds - shown_at_ < (terminal_ ? 0.2 : 1.0)) return;
    shown_at_ = seconds;
    if (terminal_) {
      // Rewritten in place, and cleared before the summary.
      std::fprintf(stderr, "\rvexlan: %zu/%zu documents, %zu tokens, %.1f s\x1b[K", documents,
                   total_, tokens, seconds);
      if (last) std::fputs("\r\x1b[K", stderr);
    } else if (!last) {
      std::fprintf(stderr, "vexlan: %zu/%zu documents, %zu tokens, %.1f s\n", documents, total_,
                   tokens, seconds);
    }
    std::fflush(stderr);
  }

 private:
  bool shown_;
  bool terminal_;
  std::size_t total_;
  double shown_at_ = 0;
};

// Where a run's wall time went (--timings): each job's seconds in analysis and waiting for an
// input it may take, the writer's waiting and writing, and when the largest inputs ran. Shows
// whether jobs starve, wait on the order of the output, or one input bounds the run.
class RunLog {
 public:
  struct alignas(64) Job {  // each written by its own thread
    std::size_t inputs = 0;
    double busy = 0;
    double waiting = 0;
    double ended = 0;
    // The thread's own figures at its end: time on a processor, page faults, and how often it
    // gave the processor up (blocked: on a lock, on the system's memory map) or had it taken.
    double cpu = 0;
    long faults = 0;
    long blocked = 0;
    long preempted = 0;

    void measure_thread() {
#ifdef RUSAGE_THREAD
      rusage usage{};
      if (getrusage(RUSAGE_THREAD, &usage) != 0) return;
      cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
      faults = usage.ru_minflt + usage.ru_majflt;
      blocked = usage.ru_nvcsw;
      preempted = usage.ru_nivcsw;
#endif
    }
  };
  struct Span {
    std::size_t job = 0;
    double started = 0;
    double ended = 0;
  };

  RunLog(std::size_t jobs, std::size_t inputs) : jobs_(jobs), spans_(inputs) {}

  // Each job writes only its own entry and the spans of the inputs it took.
  Job& job(std::size_t index) { return jobs_[index]; }
  Span& span(std::size_t input) { return spans_[input]; }
  double writer_waiting = 0;
  double writer_writing = 0;

  void print(double loading, double run, const std::vector<std::string>& inputs,
             const std::vector<std::uint64_t>& sizes) const {
    std::fprintf(stderr, "vexlan: timings: loading %.2f s, run %.2f s\n", loading, run);
    for (std::size_t j = 0; j < jobs_.size(); ++j) {
      const Job& job = jobs_[j];
      std::fprintf(stderr,
                   "vexlan: job %zu: %zu input%s, busy %.2f s, waiting %.2f s, ended at %.2f s; "
                   "cpu %.2f s, %ld page faults, blocked %ld times, preempted %ld times\n",
                   j + 1, job.inputs, job.inputs == 1 ? "" : "s", job.busy, job.waiting, job.ended,
                   job.cpu, job.faults, job.blocked, job.preempted);
    }
    std::fprintf(stderr, "vexlan: writer: waiting %.2f s, writing %.2f s\n", writer_waiting,
                 writer_writing);
    std::vector<std::size_t> largest(inputs.size());
    for (std::size_t i = 0; i < largest.size(); ++i) largest[i] = i;
    const std::size_t shown = std::min<std::size_t>(3, largest.size());
    std::partial_sort(largest.begin(), largest.begin() + static_cast<std::ptrdiff_t>(shown),
                      largest.end(), [&](std::size_t a, std::size_t b) {
                        return sizes[a] != sizes[b] ? sizes[a] > sizes[b] : a < b;
                      });
    for (std::size_t i = 0; i < shown; ++i) {
      const Span& span = spans_[largest[i]];
      std::fprintf(stderr, "vexlan: input %s (%llu bytes): job %zu, %.2f s to %.2f s\n",
                   inputs[largest[i]].c_str(), static_cast<unsigned long long>(sizes[largest[i]]),
                   span.job + 1, span.started, span.ended);
    }
  }

 private:
  std::vector<Job> jobs_;
  std::vector<Span> spans_;
};

}  // namespace

int run_command(int argc, char** argv, int first) {
  const Arguments arguments(kRunOptions, argc, argv, first);
  if (arguments.has("help")) {
    std::cout << kRunHelp;
    return 0;
  }
  if (arguments.value("domain").empty()) throw UsageError("no domain given (-d DOMAIN)");
  const auto jobs = static_cast<std::size_t>(arguments.number("jobs", 1, 1, 256));
  check_sentence_mode(arguments);
  std::vector<std::string> problems;
  std::vector<std::string> notes;
  std::vector<std::string> operands = arguments.operands();
  if (operands.empty()) operands.push_back("-");
  const auto loading_started = std::chrono::steady_clock::now();
  const Runner runner(arguments, collect_inputs(operands, problems, notes));
  for (const std::string& note : notes) std::fprintf(stderr, "vexlan: %s\n", note.c_str());
  for (const std::string& problem : problems) std::fprintf(stderr, "vexlan: %s\n", problem.c_str());

  const auto& inputs = runner.inputs();
  const auto started = std::chrono::steady_clock::now();
  const auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  Progress progress(arguments.has("progress") || ::isatty(STDERR_FILENO) == 1, inputs.size());

  std::vector<Outcome> outcomes(inputs.size());
  std::vector<std::uint64_t> sizes(inputs.size(), 0);
  for (std::size_t index = 0; index < inputs.size(); ++index) {
    std::error_code error;
    const auto size = inputs[index] == "-" ? 0 : fs::file_size(inputs[index], error);
    if (!error) sizes[index] = size;
  }
  const std::uint64_t held_budget = JobQueue::held_budget(sizes, jobs, kLeastHeldBytes);
  JobQueue queue(sizes, jobs, held_budget);
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::thread> workers;
  RunLog log(std::min(jobs, inputs.size()), inputs.size());
  grow_heaps_in_large_steps();
  for (std::size_t j = 0; j < std::min(jobs, inputs.size()); ++j) {
    workers.emplace_back([&, j] {
      RunLog::Job& job = log.job(j);
      for (;;) {
        const double asked = elapsed();
        std::unique_lock<std::mutex> lock(mutex);
        std::size_t index = JobQueue::kWait;
        changed.wait(lock, [&] {
          index = queue.take();
          return index != JobQueue::kWait;
        });
        lock.unlock();
        const double begun = elapsed();
        job.waiting += begun - asked;
        if (index == JobQueue::kDone) {
          job.ended = begun;
          job.measure_thread();
          return;
        }
        Outcome outcome = runner.process(inputs[index]);
        const double done = elapsed();
        job.busy += done - begun;
        ++job.inputs;
        log.span(index) = {j, begun, done};
        lock.lock();
        queue.finish(index, outcome.output);
        outcomes[index] = std::move(outcome);
        outcomes[index].done = true;
        changed.notify_all();
      }
    });
  }

  std::size_t documents = 0;
  std::size_t failed = problems.size();
  std::size_t tokens = 0;
  bool output_failed = false;
  for (std::size_t index = 0; index < inputs.size(); ++index) {
    Outcome outcome;
    const double asked = elapsed();
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return outcomes[index].done; });
      outcome = std::move(outcomes[index]);
      outcomes[index] = Outcome();
      queue.written(index + 1);
    }
    changed.notify_all();
    const double got = elapsed();
    log.writer_waiting += got - asked;
    if (outcome.ok) {
      ++documents;
      tokens += outcome.tokens;
      for (const std::string& block : outcome.output) {
        if (!output_failed && std::fwrite(block.data(), 1, block.size(), stdout) != block.size()) {
          output_failed = true;
        }
      }
    } else {
      ++failed;
      progress.update(documents, tokens, elapsed(), true);
      std::fprintf(stderr, "vexlan: %s\n", outcome.error.c_str());
    }
    progress.update(documents, tokens, elapsed(), false);
    log.writer_writing += elapsed() - got;
  }
  for (std::thread& worker : workers) worker.join();
  if (std::fflush(stdout) != 0) output_failed = true;

  const double seconds = elapsed();
  progress.update(documents, tokens, seconds, true);
  if (output_failed) std::fprintf(stderr, "vexlan: cannot write the output\n");
  if (!arguments.has("quiet")) {
    std::fprintf(stderr, "vexlan: %zu document%s, %zu token%s, %.2f s, %.0f tokens/s", documents,
                 documents == 1 ? "" : "s", tokens, tokens == 1 ? "" : "s", seconds,
                 seconds > 0 ? static_cast<double>(tokens) / seconds : 0.0);
    if (failed != 0) std::fprintf(stderr, ", %zu failed", failed);
    std::fputc('\n', stderr);
  }
  if (arguments.has("timings")) {
    log.print(std::chrono::duration<double>(started - loading_started).count(), seconds, inputs,
              sizes);
  }
  return failed == 0 && !output_failed ? 0 : 1;
}

}  // namespace vexlan::cli
