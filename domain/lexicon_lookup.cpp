#include "domain/lexicon_lookup.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <tuple>
#include <utility>

#include "actions/rule_functions.h"
#include "document/blackboard.h"
#include "domain/domain_facade.h"
#include "foundation/log_lines.h"
#include "foundation/logging.h"
#include "foundation/unicode.h"
#include "language/lexicon_facade.h"
#include "rules/add_concept.h"
#include "rules/profiler.h"
#include "rules/rule_state.h"

namespace tir {

namespace {

using log::inline_logger::print_variable;

const std::string* text_of(const std::map<std::string, boost::any>& values, const char* key) {
  const auto found = values.find(key);
  return found == values.end() ? nullptr : boost::any_cast<std::string>(&found->second);
}

void print_entry(std::ostream& out, const std::map<std::string, boost::any>& values,
                 const char* key) {
  const auto found = values.find(key);
  if (found != values.end()) print_variable(out, found->second);
}

// Times one domain's lexicons; the section also closes when the lookup throws.
class ProfilerSection {
 public:
  ProfilerSection(profiler::Profiler* profiler, const std::string& key)
      : profiler_(profiler), key_(key) {
    if (profiler_ != nullptr) profiler_->start(key_);
  }
  ~ProfilerSection() {
    if (profiler_ != nullptr) profiler_->stop(key_);
  }
  ProfilerSection(const ProfilerSection&) = delete;
  ProfilerSection& operator=(const ProfilerSection&) = delete;

 private:
  profiler::Profiler* profiler_;
  const std::string& key_;
};

// The first token at or after `from` in the list whose end reaches `end`.
Annotation* covering_token(Annotation* from, std::int64_t end) {
  for (Annotation* at = from; at != nullptr; at = at->next) {
    if (at->type == Token::type_id && at->end >= end) return at;
  }
  return nullptr;
}

template <typename Logger>
void trace_lookup(const text_stream_type type, const std::vector<char>& buffer,
                  std::uint64_t position) {
  if constexpr (Logger::enabled) {
    Logger trace;
    trace.set("action", std::string("lookup"));
    trace.set("input", get_stream_name(type));
    trace.set("word",
              std::string(buffer.begin() + static_cast<std::ptrdiff_t>(position), buffer.end()));
  }
}

template <typename Logger>
void trace_result(int length, const std::string& uri, std::uint64_t total) {
  if constexpr (Logger::enabled) {
    Logger trace;
    trace.set("action", std::string("result"));
    trace.set("end_match_offset", length);
    trace.set("uri", uri);
    trace.set("total", static_cast<unsigned long>(total));
  }
}

using Pieces = decltype(annotation_stream_info{}.begin_map);

// Where each stream's search for the next token's pieces starts, as a place in its map: a
// rule function that rebuilds a stream meanwhile leaves a place to check, not a dangling
// iterator.
using PieceCursors = std::array<std::size_t, std::tuple_size<stream_collection_type>::value>;

// The pieces of `map` that begin at `key`. Tokens come in document order and the map is in key
// order, so the search goes on from where the previous token's ended (`cursor`, moved past the
// pieces found): a step or two per token, and one pass over the map per document, instead of
// two binary searches each. A key that some piece before the cursor does not precede is
// searched for in the whole map, which leaves the cursor where it was.
std::pair<Pieces::const_iterator, Pieces::const_iterator> pieces_at(const Pieces& map,
                                                                    std::size_t& cursor,
                                                                    std::int32_t key) {
  if (cursor > map.size()) cursor = 0;
  auto at = map.begin() + static_cast<std::ptrdiff_t>(cursor);
  if (at != map.begin() && !(std::prev(at)->first < key)) return map.equal_range(key);
  while (at != map.end() && at->first < key) ++at;
  const auto first = at;
  while (at != map.end() && at->first == key) ++at;
  cursor = static_cast<std::size_t>(at - map.begin());
  return {first, at};
}

// What the pass makes of a token's property set, remembered per set on the thread. Tokens carry
// few distinct sets, and the pool's word for a set names it for the life of the process, so
// the answer for a word holds in every later document: most tokens take one comparison of
// words, and the copy only when their marks change. Empty and owned sets (no word) are changed
// directly; the change of an empty one costs nothing.
class PropertyMarks {
 public:
  template <typename Change>
  void apply(PropertySet& properties, Change change) {
    const std::uintptr_t word = properties.pooled_record();
    if (word == 0) {
      change(properties);
      return;
    }
    Mark& mark = marks_[(word >> 4 ^ word >> 12) % marks_.size()];
    if (mark.from != word) {
      PropertySet to = properties;
      change(to);
      mark.changes = to != properties;
      mark.to = std::move(to);
      mark.from = word;
    }
    if (mark.changes) properties = mark.to;
  }

 private:
  struct Mark {
    std::uintptr_t from = 0;
    bool changes = false;
    PropertySet to;
  };
  std::array<Mark, 64> marks_;
};

// The marks of found tokens and of the others, one pair per thread.
struct TokenMarks {
  PropertyMarks found;
  PropertyMarks not_found;
};

TokenMarks& token_marks() {
  thread_local TokenMarks marks;
  return marks;
}

// A lexicon of the pass and the stream it reads.
struct PassLexicon {
  text_stream_type type;
  const core::LexiconFacade* lexicon;
};

// The token begins from which a lexicon of the pass may match (see read_starts).
struct PassStarts {
  std::vector<std::int32_t> keys;
  std::size_t next = 0;
  bool every_token = false;
};

// What the pass keeps from one token to the next.
struct PassScratch {
  PieceCursors cursors{};
  std::vector<std::pair<int, std::string>> results;
  TokenMarks& marks = token_marks();
  // The domain's lexicons in stream order, read once per pass instead of from the domain's map
  // at every token.
  std::vector<PassLexicon> lexicons;
  PassStarts starts;
};

// Outputs of the lexicons' word tables read as concepts, remembered on the thread by the place
// of the output in its table: passes meet the same few outputs at thousands of tokens. A place
// may name another output later (a lexicon unloaded, another loaded there), so an entry serves
// only the output text it was read from; reading depends on nothing else. Outputs with
// attribute text are read at each match, as a malformed one is reported each time.
class ParsedOutputs {
 public:
  const ParsedConcept& get(const std::string& output) {
    const auto word = reinterpret_cast<std::uintptr_t>(&output);
    Entry& entry = entries_[(word >> 4 ^ word >> 12) % entries_.size()];
    if (!entry.read || entry.output != output) {
      entry.parsed = parse_concept(output, std::string());
      entry.output = output;
      entry.read = true;
    }
    return entry.parsed;
  }

 private:
  struct Entry {
    bool read = false;
    std::string output;
    ParsedConcept parsed;
  };
  std::array<Entry, 64> entries_;
};

ParsedOutputs& parsed_outputs() {
  thread_local ParsedOutputs outputs;
  return outputs;
}

// A token that no lexicon matched: a property set that holds "nf" gains "nf-lex".
void mark_not_found(PassScratch& scratch, Token& token) {
  scratch.marks.not_found.apply(token.properties, [](PropertySet& set) {
    if (set.count("nf") != 0) set.insert("nf-lex");
  });
}

// The keys (token begins) of the pieces from which a lexicon of the pass may match, as the pass
// would find by the first bytes of each piece, in order; or every key, when a stream is empty.
// Streams stand as they are through the pass: a rule function builds one only when it is empty.
// A token whose begin is not among them meets no match, and the pass leaves it as one without
// matches: most tokens begin no lexicon word, and cost a comparison instead of their pass.
void read_starts(const stream_collection_type& streams, PassScratch& scratch) {
  PassStarts& starts = scratch.starts;
  starts.keys.clear();
  starts.next = 0;
  starts.every_token = false;
  for (const PassLexicon& pass : scratch.lexicons) {
    const annotation_stream_info& record = streams[pass.type];
    const char* const text = record.buffer.data();
    const char* const text_end = text + record.buffer.size();
    if (record.begin_map.size() == 0) {
      starts.every_token = true;
      return;
    }
    for (const auto& piece : record.begin_map) {
      if (pass.lexicon->may_match(text + piece.second, text_end) &&
          (starts.keys.empty() || starts.keys.back() != piece.first)) {
        starts.keys.push_back(piece.first);
      }
    }
  }
  // Each map is in key order: the keys of several need sorting once.
  if (scratch.lexicons.size() > 1) {
    std::sort(starts.keys.begin(), starts.keys.end());
    starts.keys.erase(std::unique(starts.keys.begin(), starts.keys.end()), starts.keys.end());
  }
}

// Whether a lexicon may match from a piece of `token` (see read_starts). Tokens come in order of
// their begins, so the search goes on from the previous token's place; a begin before that
// place is searched for in all the keys.
bool may_begin_match(PassStarts& starts, const Token& token) {
  if (starts.every_token) return true;
  const std::vector<std::int32_t>& keys = starts.keys;
  const std::int32_t key = token.begin;
  std::size_t at = starts.next;
  if (at != 0 && !(keys[at - 1] < key)) {
    at = static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
  }
  while (at < keys.size() && keys[at] < key) ++at;
  starts.next = at;
  return at < keys.size() && keys[at] == key;
}

// Matches the domain's lexicons from each piece of `token` in their streams and inserts the
// matches that end on the end of a token of the same sentence.
template <typename Logger>
[[gnu::noinline]] void token_pass(Blackboard& blackboard, stream_collection_type& streams,
                                  PassScratch& scratch, Token* token, const std::string& source) {
  PieceCursors& cursors = scratch.cursors;
  std::vector<std::pair<int, std::string>>& results = scratch.results;
  bool found = false;
  for (const PassLexicon& pass : scratch.lexicons) {
    const text_stream_type type = pass.type;
    const core::LexiconFacade* const lexicon = pass.lexicon;
    const annotation_stream_info& record = streams[type];
    const char* const text = record.buffer.data();
    const char* const text_end = text + record.buffer.size();
    const auto pieces = pieces_at(record.begin_map, cursors[type], token->begin);
    for (auto piece = pieces.first; piece != pieces.second; ++piece) {
      const std::uint64_t position = piece->second;
      trace_lookup<Logger>(type, record.buffer, position);
      if (!lexicon->may_match(text + position, text_end)) continue;
      // The lexicon's own results stay as they are: the loop below may reach a rule function,
      // but nothing changes a loaded lexicon.
      const core::LexiconFacade::Results* answer =
          lexicon->matches(text + position, text_end, results);
      if (answer == nullptr || answer->empty()) continue;
      found = true;

      Annotation* start = token;
      for (const auto& [length, output] : *answer) {
        const std::uint64_t total = position + static_cast<std::uint64_t>(length);
        trace_result<Logger>(length, output, total);
        const auto closing = record.end_map.find(total);
        if (closing == record.end_map.end()) continue;
        Annotation* last = covering_token(start, closing->second);
        if (last == nullptr || last->next == nullptr || last->end != closing->second) continue;

        if (blackboard.collector) {
          IAddConcept& collector = *blackboard.collector;
          const auto at = output.find('@');
          if (answer != &results && at == std::string::npos) {
            collector.add_parsed(start, last->next, parsed_outputs().get(output), source);
          } else {
            const std::string name = output.substr(0, at);
            const std::string attributes =
                at == std::string::npos ? std::string() : output.substr(at);
            collector(static_cast<const Annotation*>(start),
                      static_cast<const Annotation*>(last->next), name, attributes, nullptr,
                      source);
          }
        }
        // Rule functions may change the list: continue from what stands before the start now.
        Annotation* before = start->prev;
        apply_delayed_functions(blackboard);
        if (before == nullptr) break;
        start = before->next;
      }
    }
  }
  // Most tokens hold no property at all: an empty set has nothing to look up or take out.
  if (token->properties.empty()) return;
  if (found) {
    scratch.marks.found.apply(token->properties, [](PropertySet& set) { set.erase("nf-lex"); });
  } else {
    mark_not_found(scratch, *token);
  }
}

// The pass over the tokens of one sentence, in order. A token that no lexicon may match from
// ends as its pass would end it, unless each piece is traced.
template <typename Logger>
void sentence_pass(Blackboard& blackboard, stream_collection_type& streams, PassScratch& scratch,
                   Sentence& sentence, const std::string& source) {
  for (Annotation* at = sentence.annotations.head; at != nullptr; at = at->next) {
    if (at->type != Token::type_id) continue;
    auto* const token = static_cast<Token*>(at);
    if constexpr (!Logger::enabled) {
      if (!may_begin_match(scratch.starts, *token)) {
        if (!token->properties.empty()) mark_not_found(scratch, *token);
        continue;
      }
    }
    token_pass<Logger>(blackboard, streams, scratch, token, source);
  }
}

bool has_lexicons(const Blackboard& blackboard) {
  for (const auto& [name, domain] : blackboard.domains) {
    if (domain && !domain->lexicons.empty()) return true;
  }
  return false;
}

}  // namespace

LexiconLogger::~LexiconLogger() {
  try {
    wlog::write_lines(wlog::general_channel, wlog::debug,
                      [this](std::ostream& out) { write_record(out); });
  } catch (...) {
    // A trace that cannot be written is no reason to end the program.
  }
}

void LexiconLogger::write_record(std::ostream& out) const {
  if (values.count("msg") != 0) {
    print_entry(out, values, "msg");
    if (values.count("endl") != 0) out << '\n';
  } else if (const std::string* action = text_of(values, "action")) {
    if (*action == "lookup") {
      out << '[';
      print_entry(out, values, "input");
      out << "]:";
      print_entry(out, values, "word");
      out << '\n';
    } else if (*action == "result") {
      out << "[result]:\n - length    :";
      print_entry(out, values, "end_match_offset");
      out << "\n - uri       :";
      print_entry(out, values, "uri");
      out << "\n - total     :";
      print_entry(out, values, "total");
      out << '\n';
    } else {
      for (const auto& [key, value] : values) {
        out << ' ' << key << ':';
        print_variable(out, value);
        out << '\n';
      }
    }
  }
}

template <typename Logger>
bool all_lexicon_lookup_logger(Blackboard& blackboard) {
  if constexpr (Logger::enabled) {
    Logger trace;
    trace.set("msg", std::string("[Stream Lookup]"));
    trace.set("endl", true);
  }
  if (!has_lexicons(blackboard)) return false;

  stream_collection_type& streams = *get_stream_collection(blackboard);
  for (annotation_stream_info& record : streams) {
    record.buffer.clear();
    record.begin_map.clear();
    record.end_map.clear();
    record.text_released = false;
  }
  // Every stream of the run is built from the document as it is before any concept is added.
  for (const auto& [name, domain] : blackboard.domains) {
    if (!domain) continue;
    blackboard.set_current_domain(domain);
    create_lookup_stream(blackboard, domain);
  }

  for (const auto& [name, domain] : blackboard.domains) {
    if (!domain) continue;
    blackboard.set_current_domain(domain);
    const std::string source = "lexicon:" + domain->get_sqlite_filename();
    ProfilerSection section(rule_state(blackboard).profiler.get(), source);
    if (!blackboard.can_run_lexicon(name) || !blackboard.annotations) continue;
    PassScratch scratch;
    for (const auto& [type, lexicon] : domain->lexicons) {
      if (lexicon && type < streams.size()) scratch.lexicons.push_back({type, lexicon.get()});
    }
    if constexpr (!Logger::enabled) read_starts(streams, scratch);
    for (Annotation& item : *blackboard.annotations) {
      if (item.type != Sentence::type_id) continue;
      sentence_pass<Logger>(blackboard, streams, scratch, static_cast<Sentence&>(item), source);
    }
  }
  return true;
}

template bool all_lexicon_lookup_logger<LexiconLogger>(Blackboard&);
template bool all_lexicon_lookup_logger<log::inline_logger::CodeNotThere>(Blackboard&);

bool all_domains_lexicon_lookup(Blackboard& blackboard) {
  if (blackboard.debug_options["stream_lookup"]) {
    return all_lexicon_lookup_logger<LexiconLogger>(blackboard);
  }
  return all_lexicon_lookup_logger<log::inline_logger::CodeNotThere>(blackboard);
}

void create_lookup_stream(Blackboard& blackboard, const std::shared_ptr<DomainFacade>& domain) {
  const bool verbose =
      blackboard.debug_options["streams"] || blackboard.debug_options["stream_lookup"];
  if (verbose) {
    wlog::write(wlog::general_channel, wlog::debug,
                [](std::ostream& out) { out << "Display Lexicon Streams"; });
  }
  if (domain && blackboard.annotations) {
    stream_collection_type& streams = *get_stream_collection(blackboard);
    for (const auto& [type, lexicon] : domain->lexicons) {
      if (!lexicon) continue;
      const text_stream_type input = lexicon->input_stream;
      if (input >= streams.size()) continue;
      annotation_stream_info& record = streams[input];
      if (!record.begin_map.empty()) continue;
      build_annotation_buffer(*blackboard.annotations, input, record);
      record.type = input;
      if (verbose) {
        wlog::write_lines(wlog::general_channel, wlog::debug, [&](std::ostream& out) {
          out << "input= " << get_stream_name(input) << "\n[";
          out.write(record.buffer.data(), static_cast<std::streamsize>(record.buffer.size()));
          out << "]";
        });
      }
    }
  }
}

std::vector<std::string> lexicon_lookup(Blackboard& blackboard, Token* token) {
  const std::string literal(token->text());
  for (const auto& [name, domain] : blackboard.domains) {
    if (!domain) continue;
    for (const auto& [type, lexicon] : domain->lexicons) {
      if (!lexicon) continue;
      std::vector<std::string> results = lexicon->up(literal);
      if (!results.empty()) return results;
      results = lexicon->up(string::normalize_word(literal));
      if (!results.empty()) return results;
      for (const MorphData& reading : token->readings) {
        results = lexicon->up(reading.stem.str());
        if (!results.empty()) return results;
      }
    }
  }
  return {};
}

}  // namespace tir
