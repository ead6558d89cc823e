#include "compiler/builder/lexicon_network.h"

#include <algorithm>
#include <cstdlib>
#include <future>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <fst/fstlib.h>
#include <iostream>
#include <map>
#include <sstream>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "compiler/builder/acyclic_networks.h"
#include "compiler/builder/parallel_work.h"
#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/lexicon_entry.h"
#include "compiler/frontend/lexicon_phase_log.h"
#include "compiler/frontend/parse_context.h"
#include "core-afst/afst.h"
#include "core-afst/builder.h"
#include "core-afst/serialization.h"
#include "core-afst/text_format.h"
#include "foundation/attribute_text.h"
#include "foundation/logging.h"
#include "foundation/options.h"
#include "foundation/regex.h"
#include "foundation/string_utils.h"
#include "foundation/utf8.h"

namespace tir::compiler {

namespace serialization = afst::serialization;

namespace {

constexpr int single_thread_bucket_size = 5000;
constexpr std::size_t union_interval = 10000;
// Entries a thread numbers at least.
constexpr std::size_t min_numbering_range = std::size_t{1} << 15;
constexpr long bad_pattern_id = 64;

// The output labels an entry writes after its input: the stem byte by byte and "+" when it has
// a stem, then its capture's labels. A capture's labels are its uri, and "@" + attributes when
// it has any; they are made once per stream, as a stream's entries share few captures.
std::vector<std::vector<std::string>> capture_labels(const EntryCache& cache) {
  std::vector<std::vector<std::string>> labels;
  labels.reserve(cache.captures().size());
  for (const auto& capture : cache.captures()) {
    auto& own = labels.emplace_back();
    own.push_back(capture.uri());
    if (!capture.attributes().empty()) {
      std::ostringstream attributes;
      attributes << '@' << capture.attributes();
      own.push_back(attributes.str());
    }
  }
  return labels;
}

void entry_outputs(std::string_view stem, const std::vector<std::string>& capture,
                   std::vector<std::string>& outputs) {
  outputs.clear();
  if (!stem.empty()) {
    for (const char byte : stem) outputs.emplace_back(1, byte);
    outputs.emplace_back("+");
  }
  outputs.insert(outputs.end(), capture.begin(), capture.end());
}

void add_entry_to_builder(afst::Builder& builder, const std::string& input,
                          const std::vector<std::string>& outputs) {
  builder.open_rule();
  builder.open_group();
  afst::add_formatted_string(&builder, input);
  builder.close_group("");
  for (const auto& output : outputs) builder.pushArc("eps", output);
  builder.close_rule();
}

// The entries whose text opens no group are plain label sequences: they go into a trie over
// (input, output) label pairs, in the Builder's keys. Growing the trie costs a hash lookup per
// label where a network per entry would cost a rule, a union and its clean-up, and the trie is
// deterministic on the pairs already when the bucket is optimised.
class EntryTrie {
 public:
  explicit EntryTrie(afst::Builder& builder)
      : builder_(builder),
        no_input_(key(*builder.lower, "eps")),
        no_output_(key(*builder.upper, "eps")) {}

  void add(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
    int state = 0;
    std::size_t depth = 0;
    for (const auto& input : inputs) {
      state = follow(depth++, state, key(*builder_.lower, input), no_output_);
    }
    for (const auto& output : outputs) {
      state = follow(depth++, state, no_input_, key(*builder_.upper, output));
    }
    trie_.set_final(state);
    // A trie holds every state of its entries; every union interval its entries are made
    // minimal and it starts again, so that a bucket never holds more than that many unshared.
    if (++entries_ % union_interval == 0) minimize_so_far();
  }

  bool empty() const { return parts_.empty() && trie_.states() <= 1; }

  // Every entry added, minimised, into `united`, in the Builder's keys. False when the parts
  // cannot unite so (an arc with the empty label pair): they are then members of the Builder's
  // root, for the general union.
  bool take_flat(FlatNetwork& united) {
    minimize_so_far();
    std::vector<const FlatNetwork*> parts;
    for (const auto& part : parts_) parts.push_back(&part);
    const bool flat = parts.size() == 1 || unite_flat(parts, united);
    if (flat && parts.size() == 1) united = std::move(parts_.front());
    if (!flat) {
      for (const auto& part : parts_) builder_.push_network(to_pair_network(part));
    }
    parts_.clear();
    return flat;
  }

  // Every entry added, minimised, as a member of the Builder's root. False when nothing went in.
  bool push_into_builder() {
    if (empty()) return false;
    FlatNetwork united;
    if (take_flat(united)) builder_.push_network(to_pair_network(united));
    return true;
  }

 private:
  // The parts wait for the final union in flat form: a bucket holds many of them at once, and
  // every bucket of a stream is built at the same time.
  void minimize_so_far() {
    if (trie_.states() <= 1) return;
    parts_.push_back(minimize_trie_flat(trie_));
    std::fill(steps_.begin(), steps_.end(), Step{});
    step_count_ = 0;
    path_.clear();
    trie_.clear();
  }

  // The trie's arcs by (state, input, output), open addressed and at most half full: a hash
  // node per arc would be an allocation per label of every entry.
  struct Step {
    int state = -1;  // -1: a free slot
    int input = 0;
    int output = 0;
    int next = 0;
  };

  static std::size_t step_hash(int state, int input, int output) {
    std::uint64_t h = static_cast<std::uint32_t>(state);
    h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(input);
    h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(output);
    return static_cast<std::size_t>(h ^ (h >> 29));
  }

  static int key(fst::SymbolTable& table, const std::string& text) {
    const auto found = table.Find(text);
    return static_cast<int>(found != fst::kNoSymbol ? found : table.AddSymbol(text));
  }

  void grow_steps() {
    std::vector<Step> grown(steps_.empty() ? 1024 : steps_.size() * 2);
    const std::size_t mask = grown.size() - 1;
    for (const Step& step : steps_) {
      if (step.state < 0) continue;
      std::size_t at = step_hash(step.state, step.input, step.output) & mask;
      while (grown[at].state >= 0) at = (at + 1) & mask;
      grown[at] = step;
    }
    steps_.swap(grown);
  }

  // The step at `depth` of the entry before is tried first: entries come in text order, so
  // an entry mostly walks its predecessor's path before it branches off.
  int follow(std::size_t depth, int state, int input, int output) {
    if (depth < path_.size()) {
      const Step& last = path_[depth];
      if (last.state == state && last.input == input && last.output == output) return last.next;
    } else {
      path_.resize(depth + 1);
    }
    const int next = find_or_add(state, input, output);
    path_[depth] = Step{state, input, output, next};
    return next;
  }

  int find_or_add(int state, int input, int output) {
    if ((step_count_ + 1) * 2 > steps_.size()) grow_steps();
    const std::size_t mask = steps_.size() - 1;
    std::size_t at = step_hash(state, input, output) & mask;
    for (; steps_[at].state >= 0; at = (at + 1) & mask) {
      const Step& step = steps_[at];
      if (step.state == state && step.input == input && step.output == output) return step.next;
    }
    const int next = trie_.add_state();
    trie_.add_arc(state, input, output, next);
    steps_[at] = Step{state, input, output, next};
    ++step_count_;
    return next;
  }

  afst::Builder& builder_;
  FlatTrie trie_;
  std::vector<FlatNetwork> parts_;
  const int no_input_;
  const int no_output_;
  std::size_t entries_ = 0;
  std::vector<Step> steps_;
  std::size_t step_count_ = 0;
  std::vector<Step> path_;  // the last entry's steps by depth
};

// Every entry reads its whole input before its output, so a (input, output) pair per arc
// makes the network an acceptor whose paths are the entries: determinising and minimising
// that acceptor shares the prefixes and tails the transducer's own determinisation would, at
// the cost of an acceptor's. The network stays in the Builder's keys, without tables.
void optimize_encoded(afst::Builder::Network& network) {
  // Epsilons go before encoding: the encoder gives the empty pair a label of its own, after
  // which they would stay in the network as steps on a symbol.
  fst::RmEpsilon(&network);
  fst::EncodeMapper<fst::StdArc> encoder(fst::kEncodeLabels, fst::ENCODE);
  fst::Encode(&network, &encoder);
  afst::Builder::Network deterministic;
  fst::Determinize(network, &deterministic);
  fst::Minimize(&deterministic);
  fst::Decode(&deterministic, encoder);
  fst::ArcSort(&deterministic, fst::ILabelCompare<fst::StdArc>());
  network = std::move(deterministic);
  network.SetInputSymbols(nullptr);
  network.SetOutputSymbols(nullptr);
}

// Unites every member network of the builder's root into its first member and optimises it;
// false when the builder holds no member.
bool unite_members(afst::Builder& builder) {
  auto& members = builder.stack.front()->children;
  if (members.empty()) return false;
  builder.current = members.back().get();
  if (members.size() > 1) builder.applyUnion(0);
  builder.current = members.front().get();
  optimize_encoded(*builder.current->network);
  return true;
}

// Unites the bucket networks read into the builder's root. Buckets of plain entries are
// acyclic and unite into a minimal network directly; a bucket with a closure goes the general
// way. False when the builder holds no bucket.
bool unite_buckets(afst::Builder& builder) {
  auto& members = builder.stack.front()->children;
  if (members.empty()) return false;
  std::vector<const PairNetwork*> networks;
  networks.reserve(members.size());
  for (const auto& member : members) networks.push_back(member->network.get());
  auto united = unite_acyclic(networks);
  if (!united) return unite_members(builder);
  members.resize(1);
  builder.current = members.front().get();
  builder.current->network = std::move(united);
  return true;
}

// The entries of a stream in text order, with the end-marker number of each (0: none), and
// the output labels of its captures: what the buckets are built from.
struct StreamEntries {
  const EntryCache* cache = nullptr;
  std::vector<std::uint32_t> order;
  std::vector<std::uint64_t> numbers;  // by entry index
  std::vector<std::vector<std::string>> labels;
};

// One bucket's network, kept until the stream's union with the tables of the builder that made
// it: in flat form when its entries were all plain, else as the network of the general builder.
struct BucketNetwork {
  bool empty = true;
  FlatNetwork flat;                    // when `network` is null
  afst::Builder::NetworkPtr network;  // a bucket of grouped entries
  std::shared_ptr<fst::SymbolTable> lower;
  std::shared_ptr<fst::SymbolTable> upper;
};

// One bucket (entry indices) into its network; empty when it holds nothing.
BucketNetwork build_bucket(const StreamEntries& stream, const std::vector<std::uint32_t>& bucket) {
  BucketNetwork result;
  if (bucket.empty()) return result;
  afst::Builder builder;
  EntryTrie trie(builder);
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  std::string input;
  std::size_t grouped = 0;
  for (const std::uint32_t index : bucket) {
    const EntryCache::Entry& entry = (*stream.cache)[index];
    input.assign(raw_lexicon_inner(EntryCache::text(entry)));
    if (stream.numbers[index] != 0) input += end_marker(stream.numbers[index]);
    entry_outputs(EntryCache::stem(entry), stream.labels[entry.capture], outputs);
    if (afst::formatted_string_labels(input, inputs)) {
      trie.add(inputs, outputs);
      continue;
    }
    add_entry_to_builder(builder, input, outputs);
    if (++grouped % union_interval == 0) unite_members(builder);
  }
  result.lower = builder.lower;
  result.upper = builder.upper;
  // A bucket of plain entries is minimal as it comes out of the trie.
  if (grouped == 0) {
    if (trie.empty()) return result;
    if (trie.take_flat(result.flat)) {
      result.empty = false;
      return result;
    }
  } else {
    trie.push_into_builder();
  }
  if (!unite_members(builder)) return result;
  result.network = builder.current->network;
  result.empty = false;
  return result;
}

// Freed memory stays resident unless given back: the parse's many small pieces, and what the
// bucket threads built in arenas of their own before the stream's union allocates as much
// again elsewhere.
void give_back_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}


std::string pattern_of(std::string_view text) {
  std::string pattern(text);
  string::replace_all(pattern, "[:#", "[");
  string::replace_all(pattern, "#:]", "]");
  return pattern;
}

// The end-marker ranks of `stream`'s entries in one pass over its order, the patterns among
// them in order and the highest rank given.
void number_in_one_pass(StreamEntries& stream, const std::string& table,
                        std::vector<std::uint32_t>& patterns, std::uint64_t& highest_rank) {
  const EntryCache& cache = *stream.cache;
  const auto inner = [&cache](std::uint32_t index) {
    return raw_lexicon_inner(EntryCache::text(cache[index]));
  };
  std::unordered_set<std::string_view> raw_texts;
  for (const std::uint32_t index : stream.order) {
    if (is_raw_lexicon_entry(EntryCache::text(cache[index]))) raw_texts.insert(inner(index));
  }
  std::unordered_map<std::string_view, std::uint32_t> raw_ranks;
  std::string_view run_text;
  std::uint32_t run_rank = 0;
  bool in_run = false;
  for (const std::uint32_t index : stream.order) {
    const EntryCache::Entry& entry = cache[index];
    wlog::write(wlog::compiler_channel, wlog::debug, [&](std::ostream& out) {
      out << "-- DBG_INFO:{\"literal\":" << EntryCache::text(entry) << ",\"uri\":\""
          << cache.capture(entry).uri() << "\",\"input_type\":\"" << table << "\"}\n";
    });
    const std::string_view text = inner(index);
    if (has_wildcards(text)) {
      patterns.push_back(index);
      continue;
    }
    std::uint32_t rank = 0;
    if (!raw_texts.empty() && raw_texts.count(text) != 0) {
      rank = raw_ranks[text]++;
    } else {
      rank = in_run && run_text == text ? run_rank + 1 : 0;
      run_text = text;
      run_rank = rank;
      in_run = true;
    }
    highest_rank = std::max<std::uint64_t>(highest_rank, rank);
    stream.numbers[index] = rank;
  }
}

// Makes the input sides of the stream's entries distinct. An entry repeating an earlier text
// gets the end marker numbered by its rank among them; patterns get numbers above every such
// rank, one each, so no pattern path can meet the path of an entry it matches or of another
// pattern. Counting needs one pass, however many patterns the stream holds. Raw entries
// compare and build by their inner text, so a raw and a plain spelling of one text are
// repeats too.
StreamEntries make_entries_deterministic(const EntryCache& cache, const std::string& table,
                                         const LexiconBuildOptions& options) {
  StreamEntries stream;
  stream.cache = &cache;
  LexiconPhaseLog phases("entries sorted");
  stream.order = cache.by_text(options.threads);
  phases.next("entries numbered");
  stream.numbers.assign(cache.size(), 0);
  stream.labels = capture_labels(cache);
  const auto inner = [&cache](std::uint32_t index) {
    return raw_lexicon_inner(EntryCache::text(cache[index]));
  };

  // In text order the repeats of a plain text follow each other, so a run counter ranks them.
  // Only the inner texts of raw entries can meet their plain spellings out of order: texts
  // among those are ranked through a map.
  const std::size_t count = stream.order.size();
  const std::size_t ranges = std::min<std::size_t>(
      static_cast<std::size_t>(std::max(options.threads, 1)) * 4, count / min_numbering_range);
  const auto range_first = [&](std::size_t range) { return count * range / ranges; };
  std::vector<unsigned char> raw_in_range(std::max<std::size_t>(ranges, 1), 0);
  for_each_index(ranges, options.threads, [&](std::size_t range) {
    for (std::size_t at = range_first(range); at < range_first(range + 1); ++at) {
      if (is_raw_lexicon_entry(EntryCache::text(cache[stream.order[at]]))) {
        raw_in_range[range] = 1;
        break;
      }
    }
  });
  const bool logged = wlog::admits(wlog::compiler_channel, wlog::debug);
  std::vector<std::uint32_t> patterns;
  std::uint64_t highest_rank = 0;
  if (ranges < 2 || logged ||
      std::find(raw_in_range.begin(), raw_in_range.end(), 1) != raw_in_range.end()) {
    number_in_one_pass(stream, table, patterns, highest_rank);
  } else {
    // Ranges of the order ranked apart, each as if no run came before it; a range whose first
    // plain text continues the run the ranges before it ended with then moves up the ranks of
    // its first run.
    struct Ranked {
      std::vector<std::uint32_t> patterns;
      std::size_t first_plain = 0;  // where its first plain entry stands; `count` when none
      std::size_t last_plain = 0;
      std::size_t first_run = 0;  // plain entries of its first run
    };
    std::vector<Ranked> ranked(ranges);
    for_each_index(ranges, options.threads, [&](std::size_t range) {
      Ranked& own = ranked[range];
      own.first_plain = count;
      std::string_view run_text;
      std::uint32_t run_rank = 0;
      bool in_first_run = true;
      for (std::size_t at = range_first(range); at < range_first(range + 1); ++at) {
        const std::uint32_t index = stream.order[at];
        const std::string_view text = inner(index);
        if (has_wildcards(text)) {
          own.patterns.push_back(index);
          continue;
        }
        const bool first = own.first_plain == count;
        run_rank = !first && run_text == text ? run_rank + 1 : 0;
        run_text = text;
        if (first) own.first_plain = at;
        in_first_run = in_first_run && (first || run_rank != 0);
        if (in_first_run) ++own.first_run;
        own.last_plain = at;
        stream.numbers[index] = run_rank;
      }
    });
    std::string_view run_text;
    std::uint64_t run_rank = 0;
    bool in_run = false;
    for (Ranked& own : ranked) {
      patterns.insert(patterns.end(), own.patterns.begin(), own.patterns.end());
      std::vector<std::uint32_t>().swap(own.patterns);
      if (own.first_plain == count) continue;
      if (in_run && inner(stream.order[own.first_plain]) == run_text) {
        const std::uint64_t moved = run_rank + 1;
        for (std::size_t at = own.first_plain, left = own.first_run; left != 0; ++at) {
          const std::uint32_t index = stream.order[at];
          if (has_wildcards(inner(index))) continue;
          stream.numbers[index] += moved;
          --left;
        }
      }
      run_text = inner(stream.order[own.last_plain]);
      run_rank = stream.numbers[stream.order[own.last_plain]];
      in_run = true;
    }
    for (const std::uint64_t number : stream.numbers) highest_rank = std::max(highest_rank, number);
  }

  // Overlaps of a pattern with entries of the same uri are worth a warning in the log; the
  // numbering above does not depend on them, so the scan stops at its budget.
  phases.next("pattern overlaps");
  std::uint64_t budget = options.overlap_budget;
  for (const std::uint32_t pattern : patterns) {
    if (budget < cache.size()) break;
    budget -= cache.size();
    const std::string_view text = inner(pattern);
    const std::string& uri = cache.capture(cache[pattern]).uri();
    try {
      const Regex regex = vex_regex(pattern_of(text));
      for (const std::uint32_t index : stream.order) {
        const std::string_view other = inner(index);
        if (index == pattern || other == text) continue;
        const std::string& other_uri = cache.capture(cache[index]).uri();
        if (other_uri != uri || !regex.regex_match(std::string(other))) continue;
        wlog::write(0, wlog::warning, [&](std::ostream& out) {
          out << "Overlapping matches found in lexicons ! `" << other << '=' << other_uri
              << "` And `" << text << '=' << uri << '`';
        });
      }
    } catch (const std::exception& error) {
      compiler_warning(std::string("Lexicon pattern is no valid regular expression, ") +
                           error.what() + " in '" + std::string(text) + "'",
                       cache[pattern].line, 0, bad_pattern_id);
    }
  }

  std::uint64_t wildcards = 0;
  for (const std::uint32_t index : patterns) {
    stream.numbers[index] = highest_rank + ++wildcards;
  }
  return stream;
}

std::vector<BucketNetwork> build_stream_buckets(const StreamEntries& stream,
                                                const std::string& table, int threads) {
  const std::vector<std::uint32_t>& list = stream.order;
  const int count = static_cast<int>(std::min<std::size_t>(list.size(), 0x7fffffff));

  int buckets = get_nrof_buckets(threads, count);
  const int workers = buckets;
  if (buckets < 2) buckets = get_nrof_buckets_st(count);
  const auto slices = generate_buckets(list, static_cast<unsigned>(buckets));
  wlog::write(0, wlog::debug, [&](std::ostream& out) {
    out << "-- lunch buckets{ nrof_buckets: " << buckets << ", name: " << table
        << ", entries: " << count << ", nr_of_threads: " << std::max(workers, 1)
        << ", bucket_size: " << (slices.empty() ? 0 : slices.front().size()) << "}";
  });
  const LexiconPhaseLog phases("buckets built");
  std::vector<BucketNetwork> networks(slices.size());
  // Every worker has ended before a failure leaves: they read the slices and the cache.
  for_each_index(slices.size(), workers, [&](std::size_t bucket) {
    networks[bucket] = build_bucket(stream, slices[bucket]);
  });
  return networks;
}

// The buckets' networks united in the builder's root, their labels joining the builder's tables
// in bucket order: that order fixes the numbering of the stream network's labels, so the same
// sources give the same bytes on every build. Buckets of plain entries are acyclic and unite
// into a minimal network directly; a bucket with a closure takes the general way. False when
// no bucket holds anything.
bool unite_bucket_networks(std::vector<BucketNetwork>& buckets, afst::Builder& builder,
                           int threads) {
  std::vector<BucketNetwork*> held;
  bool all_flat = true;
  for (auto& bucket : buckets) {
    if (bucket.empty) continue;
    held.push_back(&bucket);
    all_flat = all_flat && !bucket.network;
  }
  if (held.empty()) return false;
  if (!all_flat) {
    // Each network with its bucket's tables, which the builder merges into its own.
    for (BucketNetwork* bucket : held) {
      auto network = bucket->network ? bucket->network : to_pair_network(bucket->flat);
      bucket->flat = FlatNetwork();
      network->SetInputSymbols(bucket->lower.get());
      network->SetOutputSymbols(bucket->upper.get());
      builder.push_network(std::move(network));
    }
    return unite_buckets(builder);
  }
  // Each bucket's keys in the builder's tables, output side first as the builder merges them.
  const auto to_keys = [](const std::vector<std::pair<int, int>>& pairs) {
    std::vector<int> keys;
    for (const auto& [from, to] : pairs) {
      const auto at = static_cast<std::size_t>(from);
      if (at >= keys.size()) keys.resize(at + 1, -1);
      keys[at] = to;
    }
    return keys;
  };
  std::vector<std::vector<int>> inputs(held.size());
  std::vector<std::vector<int>> outputs(held.size());
  for (std::size_t at = 0; at < held.size(); ++at) {
    outputs[at] = to_keys(afst::merge_tables(builder.upper.get(), held[at]->upper.get()));
    inputs[at] = to_keys(afst::merge_tables(builder.lower.get(), held[at]->lower.get()));
  }
  for_each_index(held.size(), threads,
                 [&](std::size_t at) { relabel_flat(held[at]->flat, inputs[at], outputs[at]); });
  std::vector<const FlatNetwork*> networks;
  for (const BucketNetwork* bucket : held) networks.push_back(&bucket->flat);
  auto united = unite_flat(networks);
  if (united) {
    builder.push_network(std::move(united));
    return true;
  }
  // An arc with the empty label pair: the general way takes them, in the builder's keys.
  for (BucketNetwork* bucket : held) {
    builder.push_network(to_pair_network(bucket->flat));
    bucket->flat = FlatNetwork();
  }
  return unite_buckets(builder);
}

void store_stream(const std::string& table, const EntryCache& cache,
                  std::vector<BucketNetwork>& buckets, std::uint64_t count, int threads,
                  LexiconRows& rows) {
  auto builder = std::make_shared<afst::Builder>();
  LexiconPhaseLog phases("buckets united");
  const bool united = unite_bucket_networks(buckets, *builder, threads);
  std::vector<BucketNetwork>().swap(buckets);
  if (!united) return;
  phases.next("stream network written");
  wlog::write(0, wlog::info, [&](std::ostream& out) {
    out << "Total " << table << " " << count << " entries ...";
  });
  // Optimised and written outside the lock; only the row itself waits for the connection.
  afst::init_fst_flags();
  std::ostringstream data(std::ios_base::out | std::ios_base::binary);
  const fst::FstWriteOptions write_options("<unspecifed>", true, true, true, FLAGS_fst_align);
  if (!builder->write(data, write_options)) {
    throw std::runtime_error("Could not write the network [" + table + "]");
  }
  phases.next("stream network stored");
  std::ostringstream attributes;
  attributes << cache.options;
  rows.store(table, attributes.str(), data.str());
}

}  // namespace

void LexiconRows::store(const std::string& key, const std::string& attributes,
                        const std::string& data) {
  const std::lock_guard<std::mutex> hold(mutex_);
  serialization::store_binary_data(db_.get(), key, attributes, data.data(), data.size());
}

void LexiconRows::remove(const std::string& key) {
  const std::lock_guard<std::mutex> hold(mutex_);
  if (!serialization::delete_binary_data_exact(db_.get(), key)) {
    // A stream left with its earlier network would still match entries that are gone.
    throw std::runtime_error("Could not delete the lexicon row [" + key +
                             "]: " + sqlite3_errmsg(db_.get()));
  }
}

int get_nrof_buckets(int threads, int entries) {
  if (threads <= 0) return threads;
  int band = 16;
  if (entries <= 499) {
    band = 1;
  } else if (entries <= 2499) {
    band = 4;
  } else if (entries <= 9999) {
    band = 8;
  }
  return std::min(threads, band);
}

int get_nrof_buckets_st(int entries) {
  return entries < single_thread_bucket_size ? 1 : entries / single_thread_bucket_size;
}

std::string end_marker(std::uint64_t number) {
  std::ostringstream marker;
  marker << "[#end" << std::hex << number << ']';
  return marker.str();
}

std::string lexicon_entry_problem(const std::string& text) {
  if (text.empty()) return "empty entry";
  if (!string::unicode::is_utf8(text)) return "invalid utf8";
  // The pattern reader takes the text as a C string: a NUL would cut it short there.
  if (text.find('\0') != std::string::npos) return "a NUL character";
  long depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '\\':
        if (++i == text.size()) return "a backslash ends the entry";
        break;
      case '[': {
        const auto end = text.find(']', i + 1);
        if (end == std::string::npos) return "missing ]";
        i = end;
        break;
      }
      case '{': {
        const auto end = text.find('}', i + 1);
        if (end == std::string::npos) return "missing }";
        i = end;
        break;
      }
      case '(':
        ++depth;
        break;
      case ')':
        if (--depth < 0) return "missing (";
        break;
      default:
        break;
    }
  }
  if (depth != 0) return "missing )";
  return std::string();
}

std::uint64_t build_lexicon_stream(EntryCache& cache, const std::string& stream, LexiconRows& rows,
                                   const LexiconBuildOptions& options) {
  const std::string table = make_lexicon_table_name(stream);
  if (cache.empty()) return 0;
  wlog::write(0, wlog::debug, [&](std::ostream& out) { out << "-- build_lexicon:" << table; });
  std::uint64_t count = 0;
  std::vector<BucketNetwork> buckets;
  {
    const StreamEntries entries = make_entries_deterministic(cache, table, options);
    count = entries.order.size();
    buckets = build_stream_buckets(entries, table, options.threads);
  }
  LexiconPhaseLog phases("entries released");
  cache.release();
  give_back_free_memory();
  phases.next(nullptr);
  if (count != 0) store_stream(table, cache, buckets, count, options.threads, rows);
  return count;
}

nlohmann::json build_lexicon_networks(EntryCaches& caches, const std::set<std::string>& streams,
                                      LexiconRows& rows, const LexiconBuildOptions& options,
                                      Blackboard* blackboard) {
  // What the parse and the caching freed goes back before the buckets are built.
  give_back_free_memory();
  // Rows of every stream to rebuild go first: a stream whose statements have all gone must not
  // keep matching with its earlier network, whichever path builds the others.
  std::vector<std::pair<std::string, EntryCache*>> work;
  for (const auto& stream : streams) {
    const std::string table = make_lexicon_table_name(stream);
    rows.remove(table);
    const auto found = caches.find(table);
    if (found != caches.end() && !found->second.empty()) {
      work.emplace_back(stream, &found->second);
    }
  }

  const auto build_one = [&rows, &options, blackboard](const std::string& stream,
                                                       EntryCache* cache) -> std::uint64_t {
    if (blackboard != nullptr) get_ctx().set_blackboard(blackboard);
    try {
      return build_lexicon_stream(*cache, stream, rows, options);
    } catch (...) {
      std::cerr << "!!!! Internal Exception in build_lexicon: " << stream << '\n';
      throw;
    }
  };

  std::map<std::string, std::uint64_t> counts;
  if (static_cast<unsigned>(options.threads) <= 2) {
    for (const auto& [stream, cache] : work) counts[stream] = build_one(stream, cache);
  } else {
    std::vector<std::pair<std::string, std::future<std::uint64_t>>> tasks;
    tasks.reserve(work.size());
    for (const auto& item : work) {
      tasks.emplace_back(item.first,
                         std::async(std::launch::async, build_one, item.first, item.second));
    }
    std::exception_ptr failure;
    for (auto& [stream, task] : tasks) {
      try {
        counts[stream] = task.get();
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    if (failure) std::rethrow_exception(failure);
  }

  nlohmann::json info;
  std::uint64_t total = 0;
  for (const auto& [stream, count] : counts) {
    if (count == 0) continue;
    info[stream] = count;
    total += count;
  }
  if (total == 0) return nlohmann::json();
  info["entries"] = total;
  return info;
}

}  // namespace tir::compiler
