// Scores the readings of ambiguous tokens with a language's postagger network and prunes those
// below the best. One Engine per document run, used on one thread; the network is only read,
// so it may be shared between documents. reset() binds a sentence before its tokens are scored.
//
// The network reads a reading's part of speech character by character. Input labels: a label
// whose first code point is the next character consumes it; "eps"/"EPS" move without reading;
// "+Xd..."/"-Xd..." jump d tokens forward/back and read there the parts of speech (X = 'p'),
// the stems ('s') or test a property named by the label from its fifth byte on ('m'). Outputs
// "#<number>" along an accepted path add up to the reading's new weight; the first accepted path
// wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fst/vector-fst.h>

#include "core-afst/walk.h"
#include "document/annotation.h"
#include "lookup/network_walk.h"

namespace tir::afst {
class AFst;
}
namespace tir::core {
class MorphData;
}

namespace tir::disambiguation {

// Bounds of one reading's search, so that a network with a cycle of non-consuming arcs cannot
// hang the analysis: passes (an arc tried or an item left), and stack entries (an arc that
// would push past the limit is not followed). A search that reaches the pass limit ends with
// the results found so far.
constexpr long kMaxSearchPasses = 1000000;
constexpr std::size_t kMaxStackDepth = 1000;

// How much the trace of searches an engine keeps (see Engine) may hold: `first_nodes` nodes at
// first, and twice as many each time it is full once the thread's engines have scored
// `tokens_per_node` tokens for every node it may hold, up to `most_nodes` (at most
// Engine::kTraceNodeCeiling). A short document thus keeps a small tree, and a long one, whose
// later searches would otherwise run in full once the tree is full, a large one. The trace only
// saves searches: outcomes are the same whatever it may hold. The first room is what a stream
// of short documents of one kind needs before its tokens would earn it: the full English
// package's searches over the paragraphs of a licence come to some 40,000 nodes, and with a
// room of 2^14 the searches the tree could not keep ran again in full in every paragraph (a
// quarter of the analysis). Nodes only come with searches, so a short document still keeps a
// small tree. A tree that is full and may not grow yet is emptied and begun again.
struct TraceGrowth {
  std::size_t first_nodes = std::size_t{1} << 16;
  std::size_t most_nodes = std::size_t{1} << 19;
  std::size_t tokens_per_node = 4;
};

// Three positions in one UTF-8 text: its begin, its end and the current position.
using InputState = afst::InputState<const char*>;

inline InputState input_over(std::string_view text) {
  return InputState(text.data(), text.data() + text.size());
}

class Engine {
 public:
  using Arc = fst::StdArc;
  using StateId = Arc::StateId;
  // Outputs refer to texts of the network's output-symbol table.
  using StackItem = afst::StateItem<Arc, const char*, const std::string*>;

  // Takes the chain's postagger network; without one no reading is ever scored. `max_passes`
  // bounds each reading's search (tests use small bounds to reach it).
  explicit Engine(const core::MorphData& chain, long max_passes = kMaxSearchPasses,
                  TraceGrowth growth = TraceGrowth());
  // The most nodes a trace may ever hold, whatever its growth asks.
  static constexpr std::size_t kTraceNodeCeiling = std::size_t{1} << 19;
  // Nodes the trace holds now (for tests and benchmarks).
  std::size_t trace_node_count() const { return trace_nodes_.size(); }
  // Leaves what its searches learnt of the network to the next engine of this thread.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Binds the sentence whose tokens are scored next; empties the stack and the results. Until
  // the next reset() the sentence's tokens may lose readings only through remove_irrelevant():
  // what the engine read of a neighbour stays valid while its count of readings holds.
  void reset(AnnotationCollection* sentence);
  // Gives every reading of the token that the network accepts the score of its first accepted
  // path as weight; the other readings keep theirs. Throws std::out_of_range for a label id the
  // network's symbol tables do not hold or an 'm' label shorter than four bytes, and utfcpp's
  // errors for malformed UTF-8.
  //
  // A search depends on a reading only through its part of speech, and a jump on the other
  // token's readings only through their parts of speech (or stems): readings that repeat one
  // already searched take its outcome, with its warnings and its share of the pass bound, instead
  // of being searched again. A token thus costs its distinct tags, not its readings, times the
  // distinct tags of the tokens it looks at. Likewise a search that finds, jump after jump, what
  // an earlier one of the same part of speech found takes that one's outcome.
  void operator()(RawPtrIterator token);
  // Removes the readings whose weight is below the token's largest.
  void remove_irrelevant(RawPtrIterator token);

  // The score of the path on the stack followed by `output`.
  double collect_result(const std::string& output) const;
  bool is_final(StateId state) const;
  // Tries the current arc of the top item; always moves that item on to its next arc.
  void check(StateId state, const Arc& arc, InputState& input);
  // A jump to the token `offset` places away (see tir::move_to_token).
  void match(int offset, const Arc& arc, const std::string& label);
  // Searches until the stack is back to `depth` items, over `input` from its start; returns the
  // stack size.
  std::size_t continue_matching(std::size_t depth, InputState& input);
  // Removes the top item; the input goes back to where the new top item's state was reached.
  void pop(StateId state, InputState& input);

 private:
  // What a search (or a jump's search over one reading) did: the passes it took and the range of
  // `warnings_` it wrote.
  struct Run {
    long start = 0;
    long passes = 0;
    std::size_t first_warning = 0;
    std::size_t end_warning = 0;
    std::size_t height = 0;  // how far above its depth the stack went
    // In the runs of a jump: the first reading of the token reached with this one's text.
    std::uint32_t first = 0;
    // Whether the search did what a JumpRun keeps of one: nothing but take passes.
    bool dead = false;
  };
  // Which reading each reading of a token repeats, by part of speech ('p') or stem ('s'): the
  // position of the first one with the same text.
  struct Repeats {
    const Token* token = nullptr;
    char key = 0;
    std::vector<std::uint32_t> first;
  };

  // An input label as check() reads it; `slow` when its first code point is malformed.
  struct LabelInfo {
    bool slow = true;
    bool consumes = false;  // not empty: its first code point `first` consumes that character
    bool eps = false;
    bool jumps = false;
    int offset = 0;  // of a jump
    unsigned first = 0;
    char kind = 0;  // the second byte, which tells what a jump reads (0 for a shorter label)
  };

  void describe_labels();
  // Gives each reading of the bound token its outcome, reading by reading: what was learnt of its
  // part of speech, its twin's, or a search.
  void score_readings(StateId start);
  void check_as_read(StateId state, const Arc& arc, InputState& input);
  void consume(const Arc& arc, InputState& input, const char* after, unsigned next);
  void follow_epsilon(const Arc& arc, const InputState& input, bool at_end);
  void jump(int offset, const Arc& arc, const InputState& input, bool at_end,
            const std::string& label);
  // The score of an output text, parsed once when it is one of the network's outputs.
  double score(const std::string& output) const;
  // Takes search steps until the stack is back to `depth` items or the passes reach the bound.
  void search(std::size_t depth, InputState& input);
  void push(StateId state, const char* position, const std::string* output);
  void record(const std::string& output);
  // The pass count at the search's first result (see record()).
  long first_result_passes_ = 0;
  void warn();
  const std::vector<std::uint32_t>& repeats(const Token& token, char key);
  // Runs the search of a jump's arc over `text` (empty for an 'm' jump) and tells what it did.
  Run run_jump(StateId target, const std::string& output, std::string_view text, std::size_t depth);
  // Accounts for searching again what `run` searched: the same passes, cut at the bound, and
  // the warnings written within them.
  void repeat(const Run& run);

  long max_passes_;
  AnnotationCollection* sentence_ = nullptr;
  [[maybe_unused]] const core::MorphData* chain_;  // the chain the network came from
  std::shared_ptr<afst::AFst> network_;
  const std::vector<std::string>* input_texts_ = nullptr;
  const std::vector<std::string>* output_texts_ = nullptr;
  const std::vector<bool>* final_states_ = nullptr;
  std::vector<LabelInfo> labels_;      // by input label id
  std::vector<double> output_scores_;  // by output label id
  // Whether a search of the network can warn: only an epsilon arc into a final state does, where
  // the text is read to its end. A search that cannot warn ends at its first result, which is all
  // its outcome takes; one that can goes on, as every warning it meets is written.
  bool may_warn_ = true;
  // By arc of the flat network: the code point a plain label consumes (one that neither moves
  // without reading nor jumps), or kSpecialArc for every other arc, which check() reads.
  static constexpr std::uint32_t kSpecialArc = 0xFFFFFFFFu;
  std::vector<std::uint32_t> arc_codes_;
  // By arc of the flat network, what the search tests of it before it consumes or jumps, worked
  // out once in one byte (a large network holds tens of thousands of arcs): whether its output
  // label is one of the network's texts (else consume() reads it, and throws), whether its target
  // is final, and whether check() would read its label as a jump, which the search then takes
  // itself, as jumps are most of the arcs it hands to check().
  static constexpr std::uint8_t kKnownOutput = 1;
  static constexpr std::uint8_t kFinalTarget = 2;
  static constexpr std::uint8_t kJumpArc = 4;
  std::vector<std::uint8_t> arc_flags_;
  std::vector<StackItem> stack_;
  const fst::VectorFst<Arc>* fst_ = nullptr;
  // The network's arcs in one array: a search opens a state at every step.
  const afst::FlatArcs<Arc>* flat_ = nullptr;
  Token* token_ = nullptr;
  Token* jumped_ = nullptr;
  std::vector<double> results_;
  long passes_ = 0;
  // The pass count at each warning of the current reading's search.
  std::vector<long> warnings_;
  // Per reading of the scored token: the outcome of its search.
  struct Outcome {
    bool scored = false;
    double weight = 0;
    std::size_t warnings = 0;
  };
  std::vector<Outcome> outcomes_;
  // What a jump reads of the token it reaches, in the form the trace keeps.
  struct Query {
    int offset = 0;
    const std::string* label = nullptr;  // an input text of the network
    char kind = 0;                       // the label's second byte: what the jump reads
  };
  // The searches that jumped, as a tree: from a part of speech, each node asks what one jump
  // reads, and the answer leads to the next node, up to the outcome. A search is fixed by its
  // part of speech and by what its jumps read, so a later search that reads the same takes the
  // stored outcome. The tree is bounded: a full tree begins again, and past the bound of answer
  // bytes searches run.
  //
  // What a jump reads of a neighbour's parts of speech or stems is kept without the texts that
  // lead nowhere from the state the jump lands in (a search over them only takes passes, as a
  // JumpRun tells): most of a neighbour's texts are such, and two neighbours that differ only in
  // them lead the search the same way. The path so far fixes the jump's arc, and so that state
  // and the stack's height, which the node keeps. Those texts' passes are all that then differs:
  // a leaf keeps the passes of its search without them, and a walk that meets such texts takes
  // the leaf only when its own passes in all stay below the bound, which no search that came
  // that way then reached.
  //
  // A node takes 16 bytes, so that the nodes a walk passes, laid down one after another by the
  // search that first went that way, share cache lines: most of the tree is read for every
  // document. An inner node keeps its query as the label's id and its first edge, so that a walk
  // that goes the way the tree first went follows it without looking in the edge table; a leaf
  // keeps its outcome in the same bytes.
  struct TraceNode {
    // Inner: the answer number (high half) and the node (low half) of the first edge, or
    // kNoHotEdge; leaf: the weight's bits (a token's leaf: where its outcomes begin).
    std::uint64_t hot = 0;
    // A search's inner node: its jump's arc in the flat network and the stack's height there
    // (see jump_place()); a token's inner node: the label's id among the input texts; a search's
    // leaf: its passes but those over texts that lead nowhere (a token's leaf: outcomes).
    std::uint32_t number = 0;
    // Inner: the query's offset and what it reads (the label's second byte), so that a walk
    // asks its question without looking up the label. A query whose offset does not fit is not
    // kept. A search's leaf: its warnings, the low byte in `offset` and the high one in `kind`.
    std::int8_t offset = 0;
    char kind = 0;
    bool leaf = false;
    // Leaf: whether the outcome is scored; inner: whether the node branches, that is whether the
    // edge table holds edges of it besides the hot one (a node without a hot edge has none).
    bool flag = false;
  };
  static constexpr std::uint64_t kNoHotEdge = ~std::uint64_t{0};
  // Whether a node can hold the query (see TraceNode::offset).
  static bool fits_node(const Query& query);
  static TraceNode inner_node(const Query& query, std::uint32_t number);
  static TraceNode leaf_node(const Outcome& outcome, std::uint32_t passes);
  static Outcome outcome_of(const TraceNode& node);
  // A search's inner node keeps its jump's arc in the low kPlaceArcBits bits of its number and
  // the stack's height above them.
  static constexpr unsigned kPlaceArcBits = 22;
  static constexpr std::uint32_t kNoPlace = 0xFFFFFFFFu;
  // The number of a search's inner node for a jump over `arc` with `depth` items on the stack, or
  // kNoPlace when the arc is none of the flat network's or either does not fit.
  std::uint32_t jump_place(const Arc& arc, std::size_t depth) const;
  std::vector<TraceNode> trace_nodes_;
  // The nodes the trace may hold now, and the tokens scored since it was begun (see TraceGrowth).
  TraceGrowth growth_;
  std::size_t node_room_ = 0;
  std::uint64_t tokens_scored_ = 0;
  // Whether `nodes` more nodes fit the trace, once it grew as far as the tokens scored allow.
  bool trace_has_room(std::size_t nodes);
  // Empties the trees (the answers stay, numbered as they were) and forgets every reference
  // into them: the parts of speech's first nodes and the token tree's roots.
  void restart_trace();
  // The answers (and the root's parts of speech) the trace holds, each text once, by number: an
  // edge is then keyed by two numbers, and a token's readings walk the tree without hashing or
  // comparing an answer's bytes again. An open-addressed table whose texts lie one after another
  // in `answer_texts_`.
  static constexpr std::uint32_t kNoAnswer = 0xFFFFFFFFu;
  struct AnswerSlot {
    std::size_t hash = 0;
    std::uint32_t text_at = 0;
    std::uint32_t text_size = 0;
    std::uint32_t number = kNoAnswer;  // kNoAnswer: free
  };
  std::vector<AnswerSlot> answer_slots_;
  std::uint32_t answer_count_ = 0;
  std::string answer_texts_;
  // The number of `text` (whose hash is `hash`), or kNoAnswer when the trace holds no such text.
  std::uint32_t find_answer(std::string_view text, std::size_t hash) const;
  std::uint32_t add_answer(std::string_view text, std::size_t hash);
  // The numbers of the trace's answers that list the readings' parts of speech ('p') or stems
  // ('s'), by the kind and the readings' pool words: a pooled name or stem's word names its text
  // for the life of the process, and equal texts have equal words, so the words stand for the
  // answer's bytes without writing, hashing or comparing them. Only answers the trace holds are
  // kept, each under its one list of words: the table stays within the answers' bound.
  // Open-addressed, at most half full; the words lie one after another in `words`.
  // The kind of the token tree's roots (see token_root()).
  static constexpr char kTokenKind = 'r';
  struct WordAnswerSlot {
    std::uint64_t hash = 0;
    std::uint32_t words_at = 0;
    std::uint32_t count = 0;
    std::uint32_t number = kNoAnswer;  // kNoAnswer: free
    char kind = 0;
  };
  struct WordAnswers {
    std::vector<WordAnswerSlot> slots;
    std::size_t count = 0;
    std::vector<std::uint64_t> words;
  };
  // The lists' answers, and apart from them the token tree's roots (kind kTokenKind): a new
  // beginning of the tree empties the roots alone, without going through the answers.
  WordAnswers word_answers_;
  WordAnswers token_roots_;
  WordAnswers& word_table(char kind) { return kind == kTokenKind ? token_roots_ : word_answers_; }
  const WordAnswers& word_table(char kind) const {
    return kind == kTokenKind ? token_roots_ : word_answers_;
  }
  std::vector<std::uint64_t> words_;  // scratch: the words of the target's readings
  // The answer numbers last found for a readings list, by the list itself: equal lists of a
  // thread are mostly one shared list, and a slot holds its list, so that the address it is
  // found by cannot come to name another. Direct-mapped; a clash costs a lookup by words.
  struct ListAnswer {
    TokenReadings readings;
    char kind = 0;
    std::uint32_t number = kNoAnswer;
    bool holds(const TokenReadings& list, char of_kind) const {
      return readings.data() == list.data() && kind == of_kind;
    }
    void keep(const TokenReadings& list, char of_kind, std::uint32_t answer) {
      readings = list;
      kind = of_kind;
      number = answer;
    }
  };
  // Two ways to a set: a list that lost its slot to another of the same set stays in the
  // other way, so that the lists of a short text's words mostly all stay.
  static constexpr std::size_t kListAnswerSlots = std::size_t{1} << 12;
  std::vector<ListAnswer> list_answers_;
  // The answer numbers last found for an 'm' query (how many times it reaches the property its
  // label names), by the readings list, the token's property set and the label: those alone
  // decide the count. Only a set the pool of sets holds (or the empty one) is kept, by its word,
  // which names that set for the life of the process. The count itself is kept too, for the
  // jumps that search on from the property: counting it anew compares the label with every
  // extra of every reading. Direct-mapped.
  struct PropertyAnswer {
    TokenReadings readings;
    std::uintptr_t properties = 0;
    const std::string* label = nullptr;
    std::uint32_t number = kNoAnswer;
    std::uint32_t times = 0;
  };
  static constexpr std::size_t kPropertyAnswerSlots = std::size_t{1} << 11;
  std::vector<PropertyAnswer> property_answers_;
  // The answer numbers of 'm' queries by the times they reach their property (the answer's
  // only part), below kMaxTimesAnswers, as found: a query the slots above do not hold costs a
  // count instead of writing and looking up its answer.
  static constexpr std::uint32_t kMaxTimesAnswers = 64;
  std::vector<std::uint32_t> times_answers_;
  // The slot of the query's answer on `target`, or null when its property set has no word.
  PropertyAnswer* property_answer(const Token& target, const std::string& label);
  static std::size_t property_slot(const Token& target, std::uintptr_t properties,
                                   const std::string& label) {
    auto key =
        static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(target.readings.data()));
    key ^= static_cast<std::uint64_t>(properties) * 0xFF51AFD7ED558CCDull;
    key = (key ^ static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&label))) *
          0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(key >> 40) & (kPropertyAnswerSlots - 1);
  }
  // The slot that holds the query's answer on `target`, or null.
  const PropertyAnswer* held_property_answer(const Token& target, const std::string& label) const {
    const std::uintptr_t properties = target.properties.pooled_record();
    if ((properties == 0 && !target.properties.empty()) || property_answers_.empty()) {
      return nullptr;
    }
    const PropertyAnswer& slot = property_answers_[property_slot(target, properties, label)];
    return slot.label == &label && slot.readings.data() == target.readings.data() &&
                   slot.properties == properties
               ? &slot
               : nullptr;
  }
  // The number the property answers hold for the query on `target`, or kNoAnswer.
  std::uint32_t find_property_answer(const Token& target, const std::string& label) const {
    const PropertyAnswer* const slot = held_property_answer(target, label);
    return slot == nullptr ? kNoAnswer : slot->number;
  }
  // The list a token's readings last became for its outcomes, by the list they were (held, as
  // in ListAnswer). Direct-mapped.
  struct Reweighed {
    TokenReadings from;
    std::vector<Outcome> outcomes;  // without warnings, which the list does not depend on
    TokenReadings to;
  };
  static constexpr std::size_t kReweighedSlots = std::size_t{1} << 8;
  std::vector<Reweighed> reweighed_;
  Reweighed& reweighed_slot(const TokenReadings& readings);
  ListAnswer& list_answer(const TokenReadings& readings, char kind);
  // The first slot of the list's set.
  static std::size_t list_set(const TokenReadings& readings, char kind) {
    auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(readings.data()));
    key = (key ^ static_cast<unsigned char>(kind)) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(key >> 40) & (kListAnswerSlots - 2);
  }
  // The number list_answer() holds for the list, or kNoAnswer; a miss leaves the set as it was,
  // so that a lookup that then keeps the list replaces the one met longer ago.
  std::uint32_t find_list_answer(const TokenReadings& readings, char kind) {
    if (!list_answers_.empty()) {
      const ListAnswer& first = list_answers_[list_set(readings, kind)];
      if (first.holds(readings, kind)) return first.number;
    }
    return second_list_answer(readings, kind);
  }
  // find_list_answer() past the set's first way.
  std::uint32_t second_list_answer(const TokenReadings& readings, char kind);
  // Fills `words_` with words that stand for the readings' parts of speech ('p', 0 for an empty
  // one) or stems ('s'); false for another kind or when a text has no such word.
  bool reading_words(const Token& target, char kind);
  std::uint32_t find_word_answer(char kind, std::uint64_t hash) const;
  // `words_` of `kind` answer `number`, which find_word_answer() does not know yet.
  void add_word_answer(char kind, std::uint64_t hash, std::uint32_t number);
  // Edges by (node, answer number): open-addressed, at most three quarters full, each edge in
  // one word (see edge_word()) so that eight share a cache line and the table of a long text's
  // trace stays small; 0 is a free slot. The token paths have a table of their own: theirs is
  // the one read for every token, and it stays smaller without the searches' edges.
  static constexpr std::uint32_t kNoTraceNode = 0xFFFFFFFFu;
  struct EdgeTable {
    std::vector<std::uint64_t> slots;
    std::size_t count = 0;
    std::uint32_t find(std::uint32_t from, std::uint32_t answer) const;
    void add(std::uint32_t from, std::uint32_t answer, std::uint32_t node);
  };
  EdgeTable trace_edges_;
  EdgeTable token_edges_;
  // A node's first edge is its hot edge and lives only there; the table holds the root's edges
  // and the edges of nodes that branch. Most nodes of a long text's trace lie on one search's
  // path and never branch: with their edges in the table too, the table took more memory than
  // the nodes.
  void add_edge(EdgeTable& edges, std::uint32_t from, std::uint32_t answer, std::uint32_t node);
  // The node the edge (from, answer) reaches, from the hot edge or the table, or kNoTraceNode.
  std::uint32_t find_edge(const EdgeTable& edges, std::uint32_t from, std::uint32_t answer) const;
  // What the searches learnt of each part of speech, by its string (a pooled name's, so mostly
  // one per text) and, since an address may come to hold another text, that text: the outcome
  // of its searches when they jumped to no other token, else the first node of its traced
  // searches. Every reading of an ambiguous token starts with this one lookup, and the small
  // table stays in the processor's caches where the answer and edge tables cost a miss or more.
  // A part of speech without a node is kept with the edge count it was looked for at, and looked
  // for again once edges were added.
  struct PosEntry {
    std::string pos;
    bool known = false;
    Outcome outcome;  // when known
    std::uint32_t node = kNoTraceNode;
    std::size_t edges_then = kNeverLooked;
    // The number of `pos` among the trace's answers, once the trace held it: answers keep their
    // numbers for the life of the tables, so each search of this part of speech need not hash it.
    std::uint32_t answer = kNoAnswer;
    bool pooled = false;  // `pos` is a pooled name's, so its address holds no other text
  };
  static constexpr std::size_t kNeverLooked = ~std::size_t{0};
  std::unordered_map<const std::string*, PosEntry> pos_entries_;
  // The entries of pooled parts of speech this engine met, by address: most readings find theirs
  // here without hashing into the map (whose entries stay where they are while it grows).
  static constexpr std::size_t kPosFrontSlots = 64;
  std::vector<std::pair<const std::string*, PosEntry*>> pos_front_;
  // The entry of `pos`, emptied when its address held another text.
  PosEntry& pos_entry(const PooledName& pos);
  std::uint32_t root_of(PosEntry& entry);
  // The jumps of the search in progress: each query and the offset of its answer in
  // `trace_answers_`; `tracing_` is cleared when the search cannot be kept.
  bool tracing_ = false;
  std::vector<std::pair<Query, std::size_t>> trace_;
  // By jump of the search in progress: its answer's number when the answers by list knew it
  // (its bytes are then not written), else kNoAnswer.
  std::vector<std::uint32_t> trace_numbers_;
  // By jump of the search in progress: its place (see jump_place()), and for a 'p' or 's' jump
  // that reached readings the range of `trace_live_` that holds its answer without the texts
  // that led nowhere (begin == end for any other jump, whose answer is kept whole).
  struct TracePlace {
    std::uint32_t place = kNoPlace;
    std::size_t live_begin = 0;
    std::size_t live_end = 0;
    // What the texts left out took (see LiveAnswer), when the bound cut none of the jump's
    // searches short.
    bool whole_run = false;
    std::uint32_t dead_height = 0;
    long dead_passes = 0;
  };
  std::vector<TracePlace> trace_places_;
  std::string trace_live_;
  // The passes that the search in progress took over texts that led nowhere.
  long dead_passes_ = 0;
  // The first `trace_used_` bytes hold the answers; the room after them is written in place, so
  // that an answer is mostly written once, without sizing it first.
  std::string trace_answers_;
  std::size_t trace_used_ = 0;
  // What the query reads where the token is scored, added to the trace's answers; the token
  // reached, or null when the jump reaches none it may read. `number` is the answer's, when the
  // answers by list or by property knew it (its bytes are then not written); for an 'm' query
  // the property answers knew, `times` is its count.
  Token* trace_answer(const Query& query, std::uint32_t& number, std::uint32_t& times);
  // The token `offset` places from the scored one that a jump may read, or null.
  Token* reached(int offset) const;
  // reached(), found once per scored token for the offsets near it: its walks ask about the
  // same few neighbours again and again.
  static constexpr int kNearOffsets = 8;
  Token* near_tokens_[2 * kNearOffsets + 1] = {};
  std::uint32_t near_known_ = 0;  // bit `offset + kNearOffsets`: near_tokens_ holds that offset
  Token* near(int offset) {
    const auto at = static_cast<unsigned>(offset + kNearOffsets);
    if (at <= 2 * kNearOffsets && (near_known_ >> at & 1u) != 0) return near_tokens_[at];
    return near_reached(offset);
  }
  // near() for an offset it does not hold yet.
  Token* near_reached(int offset);
  // The number of the answer of a jump that reaches no token it may read (it does not depend on
  // the query), once a lookup found it.
  std::uint32_t no_token_answer_ = kNoAnswer;
  // The outcome kept for a search of the entry's part of speech that reads what the tree asks
  // here, if any.
  bool traced_outcome(PosEntry& entry, Outcome& outcome);
  // The leaf that the answers read here lead to from node `at`, or kNoTraceNode: walk() over the
  // searches' paths, whose answers asked_answer() reads and keeps for the token's other readings
  // and for keep_token_path(), token_walk() over the token paths.
  std::uint32_t walk(std::uint32_t at);
  std::uint32_t token_walk(std::uint32_t at);
  // The trace's number of the answer to the node's query on `target`, the token it reaches, or
  // kNoAnswer, read for token_walk() when the list and property answers (which it looks in
  // itself) do not hold it.
  std::uint32_t token_answer(const TraceNode& node, const Token* target);
  // Whole tokens, as a tree of their own among the same nodes, with edges of its own: a token's
  // outcomes depend on its readings' parts of speech, in order, and on the answers its readings'
  // walks read, and those walks ask their questions in an order that only earlier answers decide.
  // A token whose readings were all taken from what was learnt before keeps the questions its
  // readings asked (`asked_`, in the order first asked) as a path from the root of its parts of
  // speech to a leaf with every reading's outcome; a later token with those parts of speech and
  // those answers takes the outcomes at the leaf, asking each question once instead of once per
  // reading.
  // Roots are found by the token's readings list (the list answers, kind kTokenKind) and by the
  // words of its parts of speech (the word answers, same kind); a leaf holds where its outcomes
  // begin in `token_outcomes_` and how many there are.
  std::vector<Outcome> token_outcomes_;
  std::uint32_t token_root();
  // The token tree's leaf for what the bound token reads, or kNoTraceNode when it holds no path
  // (or one for another count of readings).
  std::uint32_t tree_leaf();
  // What a token's readings became (their list `to`, or none when every weight stayed) and what
  // remove_irrelevant() then made of them, by the list they were and the token tree's leaf its
  // walk reached: the leaf fixes every reading's outcome, so an equal token takes the lists
  // without reading its outcomes or weights again. The lists are held, as in ListAnswer.
  // Direct-mapped; a leaf's number holds only until the tree begins again, which empties it.
  struct TokenResult {
    TokenReadings from;
    TokenReadings to;
    TokenReadings pruned;  // empty until remove_irrelevant() met the token
    std::uint32_t leaf = kNoTraceNode;
    std::uint32_t warnings = 0;  // written for every token that takes it
  };
  static constexpr std::size_t kTokenResultSlots = std::size_t{1} << 11;
  std::vector<TokenResult> token_results_;
  TokenResult& token_result(const TokenReadings& from, std::uint32_t leaf);
  // The result the token last scored took or kept, for the remove_irrelevant() after it.
  TokenResult* scored_result_ = nullptr;
  // Gives the bound token's readings their outcomes_ (the scored ones' weights).
  void reweigh();
  // Removes the readings whose weight is below the list's largest.
  static void prune(TokenReadings& readings);
  // Keeps the path of the token just scored, whose outcomes all came from what was learnt before.
  void keep_token_path();
  // An answer read for the token being scored: its bytes in `seen_bytes_`, its hash and its
  // number in the trace as last looked up (when `answers_then` answers were held).
  struct Answer {
    std::size_t begin = 0;
    std::size_t size = 0;
    std::size_t hash = 0;
    std::uint32_t number = kNoAnswer;
    std::uint32_t answers_then = 0;
  };
  // The answers traced_outcome() read for the token being scored, by query: its readings ask the
  // same neighbours the same questions. Emptied per token.
  struct Asked {
    Query query;
    Answer answer;
  };
  std::vector<Asked> asked_;
  // The answers read on the bound sentence's tokens, by the token reached and what is read of it:
  // each token near a neighbour asks it the same questions, and the tokens before it do so
  // before it is pruned. Direct-mapped, so that a lookup costs one probe and a clash only a new
  // reading; an entry counts for the sentence of its stamp while its target keeps the count of
  // readings it had (they only shrink until the next reset()). The bytes are only appended to
  // until the next reset(), so an Asked may point at them after its entry was taken over.
  struct Seen {
    const Token* target = nullptr;
    const std::string* label = nullptr;  // of an 'm' query, which names a property
    std::uint32_t stamp = 0;
    std::uint32_t readings = 0;
    char kind = 0;
    Answer answer;
  };
  // The table goes on to the thread's next engine with the last stamp, so that a short document
  // does not clear it: entries of earlier stamps never count.
  static constexpr std::size_t kSeenSlots = 256;
  std::vector<Seen> seen_;
  std::string seen_bytes_;  // the first `seen_used_` hold answers
  std::size_t seen_used_ = 0;
  std::uint32_t stamp_ = 0;
  // The answer to the query on `target`, the token it reaches (null for none).
  Answer read_answer(const Query& query, const Token* target);
  // The answer's number in the trace, looked up again when answers were added since.
  std::uint32_t number_of(Answer& answer) const;
  // The trace's number of the query's answer for the token being scored, or kNoAnswer.
  std::uint32_t asked_answer(const Query& query);
  void keep_trace(PosEntry& entry, const Outcome& outcome);
  // Whether keep_trace() could still keep a search of `pos` that jumps once (the trace grows
  // first where the tokens scored allow).
  bool can_trace(const std::string& pos);
  std::size_t jumps_ = 0;  // match() calls so far
  // The most items the stack held since it was last set (a jump's search sets it to its depth).
  std::size_t stack_peak_ = 0;
  // What a jump's search did from a state over a text when it read no other token, recorded
  // nothing and met no warning: then all it does is take passes, the same from that state over
  // that text whatever the sentence, so it is not run again. Such searches are most of a full
  // search's jumps: a neighbour's part of speech that leads nowhere, read from the state the
  // jump reached. `height` is how far above its depth the stack went, so that a search kept
  // from a shallow stack is not taken where the stack bound would have cut it. Direct-mapped,
  // by the state and the text's bytes; a text longer than the slot holds is searched. The bytes
  // are kept as three words that, with the size, tell the text exactly (see JumpKey), so that a
  // lookup reads and compares them without a copy or a comparison of a size known only then.
  static constexpr std::size_t kJumpTextBytes = 24;
  static constexpr std::size_t kJumpSlots = std::size_t{1} << 12;
  struct JumpKey {
    std::uint64_t words[3] = {};
    bool operator==(const JumpKey& other) const {
      return words[0] == other.words[0] && words[1] == other.words[1] && words[2] == other.words[2];
    }
  };
  struct JumpRun {
    StateId state = fst::kNoStateId;
    std::uint8_t size = 0;
    std::uint16_t height = 0;
    std::uint32_t passes = 0;
    JumpKey key;
  };
  std::vector<JumpRun> jump_runs_;
  // The key of a text of at most kJumpTextBytes bytes.
  static JumpKey jump_key(std::string_view text);
  // The slot of a jump's search from `state` over the text of `key` and `size`.
  JumpRun& jump_slot(StateId state, const JumpKey& key, std::size_t size);
  // What the searches of a 'p' or 's' jump over every text of the token it reaches did, when
  // together they were what a JumpRun keeps of one: by the state the jump reached and the
  // trace's number of the answer that lists those texts in order, which stands for them for the
  // life of the answers. A jump to a word met before then costs one probe, without finding the
  // token's repeated texts or a probe per text: the texts a search reads of a neighbour are
  // mostly a common word's, and most of a full search's jumps lead nowhere. Two ways to a set,
  // the one met last first (as with ListAnswer); a list the trace holds no number for is
  // searched text by text.
  struct ListRun {
    StateId state = fst::kNoStateId;
    std::uint32_t number = kNoAnswer;
    std::uint32_t passes = 0;
    std::uint32_t height = 0;
  };
  static constexpr std::size_t kListRunSlots = std::size_t{1} << 13;
  std::vector<ListRun> list_runs_;
  // The slot that holds the key, else the one to keep it in.
  ListRun& list_run_slot(StateId state, std::uint32_t number);
  // What a walk reads of a 'p' or 's' answer from the state its jump lands in: the number of the
  // answer without the texts known to lead nowhere from there, and those texts' passes and most
  // height. By the state and the whole answer's number, two ways to a set. A kept search leaves
  // what its jumps found; others are worked out from the ListRuns, the JumpRuns and the state's
  // arcs. Only numbers the trace holds are kept; what is known of texts only ever tells true, so
  // an entry stays right.
  struct LiveAnswer {
    StateId state = fst::kNoStateId;
    std::uint32_t whole = kNoAnswer;
    std::uint32_t number = kNoAnswer;
    std::uint32_t passes = 0;
    std::uint32_t height = 0;
  };
  static constexpr std::size_t kLiveAnswerSlots = std::size_t{1} << 14;
  std::vector<LiveAnswer> live_answers_;
  // The number of the answer `whole` (the texts of `target`'s readings) without the texts that
  // lead nowhere from `state`, or kNoAnswer; `passes` and `height` tell what those texts take.
  std::uint32_t live_answer(StateId state, std::uint32_t whole, const Token& target, char kind,
                            long& passes, std::size_t& height);
  LiveAnswer& live_answer_slot(StateId state, std::uint32_t whole);
  std::string live_scratch_;
  std::vector<std::pair<bool, std::uint32_t>> live_runs_;  // scratch: by reading, dead and passes
  // What live_answer() reads of a state's arcs, worked out once: whether all of them consume a
  // character (from such a state a text that none reads takes one pass per arc and one to leave),
  // how many there are, and which ASCII characters they read. Direct-mapped.
  struct StateFirsts {
    StateId state = fst::kNoStateId;
    bool plain = false;
    std::uint32_t arcs = 0;
    std::uint64_t ascii[2] = {};
  };
  static constexpr std::size_t kStateFirstsSlots = std::size_t{1} << 10;
  std::vector<StateFirsts> state_firsts_;
  const StateFirsts& state_firsts(StateId state);
  // The first reading of the scored token with the part of speech of reading `index`.
  std::size_t first_with_pos(std::size_t index) const;
  // The runs of the jumps in progress, one slot per reading of each jumped-to token.
  std::vector<Run> runs_;  // the first `runs_used_` are in use
  std::size_t runs_used_ = 0;
  // Repeats of the tokens met while scoring the current token; the first `repeats_used_` are
  // valid, the others keep their buffers.
  std::deque<Repeats> repeats_;  // a deque: references stay valid while it grows
  std::size_t repeats_used_ = 0;
  // The token and key of each of repeats_, side by side, so that finding one reads one array.
  std::vector<std::pair<const Token*, char>> repeats_keys_;
  std::vector<std::uintptr_t> pos_words_;  // scratch for repeats(): the parts of speech's words
  // repeats() by the trace's number of the answer that lists the texts in order, which stands
  // for them for the life of the answers: the tokens a search reads are mostly common words met
  // again and again, whose repeats are then not worked out again. Direct-mapped.
  struct AnswerRepeats {
    std::uint32_t number = kNoAnswer;
    std::vector<std::uint32_t> first;
  };
  static constexpr std::size_t kAnswerRepeatsSlots = std::size_t{1} << 10;
  std::vector<AnswerRepeats> answer_repeats_;
  // repeats() for a token whose readings' texts answer `number`. The list may change at the
  // next lookup.
  const std::vector<std::uint32_t>& answer_repeats(const Token& token, char key,
                                                   std::uint32_t number);
  std::vector<std::uint32_t> order_;  // scratch for repeats(): the distinct texts met
  std::vector<std::string_view> texts_;

  // An outcome depends on the network, the pass bound and what the search read, never on the
  // document: what the searches learnt (pos_entries_ and the trace) goes on from one engine to the
  // next of the same network and bound on a thread, so that a stream of short documents does not
  // search again what the documents before it searched.
  struct Memory {
    std::weak_ptr<afst::AFst> network;
    long max_passes = 0;
    std::vector<LabelInfo> labels;
    std::vector<double> output_scores;
    bool may_warn = true;
    std::vector<std::uint32_t> arc_codes;
    std::vector<std::uint8_t> arc_flags;
    std::unordered_map<const std::string*, PosEntry> pos_entries;
    std::vector<TraceNode> trace_nodes;
    std::size_t node_room = 0;
    std::uint64_t tokens_scored = 0;
    EdgeTable trace_edges;
    EdgeTable token_edges;
    std::vector<AnswerSlot> answer_slots;
    std::uint32_t answer_count = 0;
    std::string answer_texts;
    WordAnswers word_answers;
    WordAnswers token_roots;
    std::vector<ListAnswer> list_answers;
    std::vector<PropertyAnswer> property_answers;
    std::vector<Reweighed> reweighed;
    std::vector<Outcome> token_outcomes;
    std::vector<TokenResult> token_results;
    std::vector<JumpRun> jump_runs;
    std::vector<ListRun> list_runs;
    std::vector<LiveAnswer> live_answers;
    std::vector<StateFirsts> state_firsts;
    std::vector<AnswerRepeats> answer_repeats;
    std::vector<Seen> seen;
    std::uint32_t stamp = 0;
  };
  static Memory& thread_memory();
  void swap_memory(Memory& memory) noexcept;
};

}  // namespace tir::disambiguation
