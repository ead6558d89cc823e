// The HMM part-of-speech tagger: loading a language's tables from its `.hmm` container, and
// tagging documents sentence by sentence (Viterbi over windows of at most 50 tokens, then each
// token keeps only the readings of its chosen part of speech). Tables are read-only once loaded
// and shared between threads; tagging runs on the caller's thread, one document at a time.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "document/annotation.h"
#include "language/hmm_resource.h"

namespace tir {
class Blackboard;
}

namespace tir::core::hmm {

// The tables of a FILES container with the rows "start-hmm", "emission-hmm" and
// "transmission-hmm". A file SQLite cannot open fails with its FileFormatException; a missing
// or empty row fails with tir::Exception "Cannot find <start|emission|transmission> resource
// in hmm file."; a malformed line with tir::Exception naming it. The file is never created or
// written.
Resource load(const std::string& path);

// True when the document's language has an emission table: only then is tagging worthwhile.
bool can_execute(const Blackboard& document);
// Tags every top-level sentence of the document; always true.
bool execute(Blackboard& document);
// Tags one sentence. A document without language tables tags with empty tables.
void sentence(const Blackboard& document, Sentence& sentence);

// The per-document tagger engine, kept on the blackboard.
class EngineInterface {
 public:
  virtual void execute(const Blackboard& document, AnnotationCollection& annotations) = 0;
  virtual ~EngineInterface();
};

// The document's engine, made on first use and owned by the document.
EngineInterface* get_store(Blackboard& document);

namespace agent {
std::shared_ptr<EngineInterface> create(Blackboard* document);
}

namespace detail {

// Windows close after this many tokens, or after kPunctWindow tokens at a punctuation token.
constexpr unsigned kMaxWindow = 50;
constexpr unsigned kPunctWindow = 30;

inline std::uint64_t make_transition_id(std::uint64_t a, std::uint64_t b) { return (a << 32) | b; }

// Table loaders over the text of one row: "key\tprobability" lines, the first line of a key
// wins. Probabilities are read as the C library reads numbers in the "C" locale, whatever the
// process locale. Blank lines are skipped; a line without a tab (or a transition key without a
// space) throws tir::Exception naming the line.
void load_probalitity_table(std::unordered_map<std::uint32_t, float>& table, std::string_view data);
void load_emission_table(std::unordered_map<std::string, float>& table, std::string_view data);
void load_transition_table(TransitionTableResource& table, std::string_view data);
// The rows of the tag trigram model: "tag class" keys (the number after the tab is not read),
// and "a b c" / "b c" keys of class names. A class key of another shape throws tir::Exception
// naming it.
void load_tag_class_table(std::vector<std::pair<std::string, std::string>>& table,
                          std::string_view data);
void load_trigram_table(std::unordered_map<std::string, float>& table, std::string_view data);
// The tag of the class-table entry that names the class before a window's first token (the
// model's sentence boundary), as in "^ punc".
constexpr char kBoundaryTag[] = "^";
// A trigram model of more classes than this is refused: its dense table grows as the cube.
constexpr std::size_t kMaxTrigramClasses = 128;
// How much the trigram model's weight counts against the bigram transitions: its classes are
// coarser than the tags, so it only leans on the bigram choice.
constexpr double kTrigramWeight = 0.75;
// Whether the table has the class rows of suffix emissions ("~^^" or "^~^^" keys).
bool has_suffix_rows(const std::unordered_map<std::string, float>& table);

// Every part-of-speech id of the table has a place below kTagPlaces: its class bit's number
// times 64 plus its number in the class. Other ids (0 among them) have kNoPlace.
constexpr std::size_t kTagPlaces = 14 * 64;
constexpr std::size_t kNoPlace = kTagPlaces;
// Inline: the decoder asks it for every tag of every column.
inline std::size_t tag_place(std::uint32_t id) {
  const std::uint32_t tag_class = id >> 16;
  const std::uint32_t number = id & 0xFFFFu;
  if (tag_class == 0 || (tag_class & (tag_class - 1)) != 0 || number >= 64) return kNoPlace;
  const auto bit = static_cast<std::size_t>(__builtin_ctz(tag_class));
  const std::size_t place = bit * 64 + number;
  return place < kTagPlaces ? place : kNoPlace;
}
// The score of a probability: its natural logarithm, kZeroScore for zero. Inline, as both the
// tables and the decoder's fallbacks to the text tables read it.
constexpr double kZeroScore = -std::numeric_limits<double>::infinity();
inline double log_probability(float p) {
  return p > 0.0f ? std::log(static_cast<double>(p)) : kZeroScore;
}
// How often each state of a Markov chain is met in the long run, from its transition
// probabilities by (from * n + to): the weights that number the tables' tags and classes, most
// frequent first. Only the order is used, never a score, so a fixed number of rounds will do.
// Entries that are not finite and non-negative count as zero; the shares are finite and
// non-negative, and all equal when the chain leads nowhere.
std::vector<double> long_run_shares(const std::vector<double>& probabilities, std::size_t n);
// Sets the resource's suffix flag and makes its score tables from its text tables. Emission rows
// group the keys by word (the key before its last "^^"); keys whose tag the part-of-speech table
// does not know are left to the text table. The trigram model's classes go to the tags that have
// a slot; a trigram whose bigram has no probability is left out.
void index(Resource& resource);
// What the load does instead of load_emission_table and the emission part of index(): the rows
// of "emission-hmm" go straight into the score tables, and the text table keeps only the lines
// the score tables cannot hold (no "^^", or a tag the part-of-speech table does not know), the
// only ones the decoder still looks up by text. Answers as the two steps do, without the map of
// every line (most of a package's load). Then index_tags() makes the rest of the score tables.
void load_emission_rows(Resource& resource, std::string_view data);
void index_tags(Resource& resource);

// Whether the sentence is written as a title ("Great Food At The New Place"): it has at least
// kTitleWords words of kTitleWordLength ASCII letters or more besides its first token, and each
// of them begins with a capital. Its capitals then mark the style, not names.
constexpr std::size_t kTitleWords = 2;
constexpr std::size_t kTitleWordLength = 4;
// In a title, a tag that a capitalised word's lower-case form has no row for (a name's tag, as
// a rule) keeps this share of the word's own emission.
constexpr double kTitleNameShare = 0.1;
bool is_title(const AnnotationCollection& sentence);

// One lattice cell. Scores are natural logarithms of the path probabilities, in double: a
// product of float probabilities would reach zero within a few tokens and leave the choices to
// the tie rules. A probability of zero scores minus infinity.
struct PosData {
  std::uint32_t back_pointer = 0;  // the chosen tag id of the previous token
  double probability = 0.0;        // log probability
  double emission = 0.0;           // the largest emission of the token's readings with the id
};

// One lattice column: the token and its cells, sorted by part-of-speech id.
struct viterbi_element {
  using Cells = boost::container::small_vector<std::pair<std::uint32_t, PosData>, 8>;

  // Provided, so that a column added to the window by emplace_back() is not first zeroed whole
  // (the room of its eight cells), which value-initialising an implicit constructor does.
  viterbi_element() noexcept {}

  // Null when the column has no cell for the id.
  PosData* find(std::uint32_t id);
  const PosData* find(std::uint32_t id) const;
  // The cell for the id, added with `initial` when missing.
  PosData& insert(std::uint32_t id, const PosData& initial, bool& added);

  Token* token = nullptr;
  Cells cells;
};

// The rows a thread's decoders found for the words they met, kept from one document to the next;
// see engine::execute.
struct LiteralMemory;

// The decoder of one window. Keeps its buffers from window to window, so a document is tagged
// without allocating per token (as long as a token has at most 8 readings).
//
// A column depends on the readings only through their tags: a transition and a cell through the
// part-of-speech id, an emission through the tag text. Columns are therefore worked out per
// distinct tag of the two tokens, and cost the product of their distinct tags plus the readings
// (sorted once), not the product of their readings; the cells, back-pointers and ties are those
// of weighing every pair of readings in order.
class CalculatePermutation {
 public:
  explicit CalculatePermutation(const Resource& resource);

  // Adds the column of the first token of a window.
  void add_first(Token& token);
  // Adds the column of `token`, which follows `previous` (the window's last token).
  void add_next(Token& previous, Token& token);
  // Decodes the window, prunes its tokens and empties it. Nothing for an empty window. With a
  // tag trigram model the window is decoded over pairs of tags (see add_pair_column), and its
  // columns are not in `window`.
  void apply_viterbi_algo();

  // Trades the rows found for literals, and the columns kept for readings, with `memory`. What a
  // word weighs depends on the tables alone, so the next decoder over the same tables may go on
  // with them.
  void swap_literals(LiteralMemory& memory) noexcept;
  // Trades the window's and the pair decoder's room with `memory`, whatever the tables: a
  // document's decoder then starts with the room the thread's last one grew, and allocates
  // nothing while it runs. The window must be empty.
  void swap_buffers(LiteralMemory& memory) noexcept;

  const Resource* resource;
  std::vector<viterbi_element> window;
  // Set per sentence: with the language's lowered initials, every capitalised word of a title
  // is weighed by its lower-case form too, as a sentence's first word is.
  bool title = false;

 private:
  // Natural log of the emission of the token's literal with the part of speech; the suffix
  // rows of a literal without a row of its own (the longest suffix with a row for the tag, when
  // the table has such rows: they stand for unknown words, not for a known word's rare tags),
  // the "dummy^^" entry of the part of speech, then the floor, stand in for a missing one.
  double emission(std::string_view literal, std::string_view pos, std::uint32_t id);
  // The same from the rows of the selected literal, for an id other than 0.
  double row_emission(std::string_view literal, std::uint32_t id);
  // The emission of a token's reading: its literal's, or for a capitalised first word of a
  // sentence with lowered initials the larger of that and its lower-case form's own row. The
  // token must be the one select_token() was last called with.
  double token_emission(const Token& token, std::string_view pos, std::uint32_t id);
  // Finds the rows of the token's literal (and of its lower-case form when that counts) once,
  // for all the token's readings.
  void select_token(const Token& token);
  // Fills `readings_` with the token's readings grouped by id, in reading order within an id,
  // each with its emission: one emission per run of equal tag texts. Selects the token.
  void weigh_readings(const Token& token);
  // The same through the table's keys, for a tag the part-of-speech table does not know.
  double emission_by_key(std::string_view literal, std::string_view pos);
  // The row of a word, suffix key or "dummy"; null when the table has none.
  const EmissionRow* row_of(std::string_view key) const;
  // Appends the rows of the literal's suffix keys (see suffix_guesser_keys) to suffix_rows_.
  void add_suffix_rows(std::string_view literal);
  std::size_t slot(std::uint32_t id) const;
  // The id's slot in the dense tables, or kNoDenseSlot when they do not hold it (no dense
  // tables, or an id of another shape): worked out once per tag of a column, not per pair.
  static constexpr std::size_t kNoDenseSlot = static_cast<std::size_t>(-1);
  std::size_t dense_slot(std::uint32_t id) const;
  double start(std::uint32_t id) const;
  double transition(std::uint32_t from, std::uint32_t to) const;
  // The same for ids whose dense slots are known.
  double transition(std::uint32_t from, std::size_t from_slot, std::uint32_t to,
                    std::size_t to_slot) const;
  // The second-order decoder: a path's score adds to the first-order one the trigram weight of
  // every three tags in a row, so the best path is found over pairs of tags (the cells of two
  // neighbouring columns). Its columns go to the pair buffers, not to the window, and each
  // column's pairs are weighed as the column is added (or once a later column needs them, see
  // PairBuffers), while its cells and those of the two columns before are still in the caches;
  // the window's end only traces the path back.
  //
  // The column of the window's first token: a cell per id of its readings, with the emission of
  // its first reading of that id.
  void add_first_pair_column(Token& token);
  // The column of a later token: a cell per id, with the largest emission of the id's readings.
  // A window's first column made while its token had no readings gets a cell per id of the
  // readings the token has since been given, of emission 0.
  void add_pair_column(const Token& previous, Token& token);
  // Appends a cell to the pair buffers' last column.
  void add_pair_cell(std::uint32_t id, double emission);
  // Decodes the pair buffers' window, prunes its tokens and empties it.
  void apply_pairs();
  // A window of one token takes its best cell.
  void choose_single_cell();
  // The pairs of the first two columns, from the start scores and the class before the window.
  void weigh_first_pairs();
  // The pairs of column t >= 2, each the best of the pairs of the two columns before.
  void weigh_pairs(std::size_t t);
  // Weighs the pairs of column t >= 1.
  void weigh_column(std::size_t t);
  // Works out the cells of the put-off column t (the next one to be weighed) and weighs it.
  void weigh_put_off(std::size_t t);
  // The chosen cells, traced back from the best pair of the last two columns.
  void trace_back_pairs();

  // A tag of the previous token: its id, the position of its last reading with that id, and
  // its cell's score, and its dense slot.
  struct PreviousTag {
    std::uint32_t id;
    std::size_t last;
    double score;
    std::size_t slot;
  };
  // Fills previous_ with the previous token's tags, each with its cell in `before` (made when
  // missing), for the first-order scores of the next column.
  void previous_tags(const Token& previous, viterbi_element& before);
  // A reading of the token: its id, its position, its tag text and that tag's emission.
  struct TokenReading {
    std::uint32_t id;
    std::size_t index;
    const std::string* pos;
    double emission;
  };

  std::string key_;
  // The suffix keys of the last literal that had no emission row of its own.
  std::string suffix_literal_;
  std::vector<std::string> suffix_keys_;
  // The suffix keys of the literal whose suffix rows are being found.
  std::vector<std::string> row_keys_;
  // The rows of a literal: its own, and its suffix rows once needed. A document keeps thousands
  // of these, so they are packed: the suffix rows, which only unknown words have, lie in
  // `suffix_rows_`, and room for two emissions is kept in place, as most words ask for one or
  // two tags.
  struct LiteralRows {
    const EmissionRow* word = nullptr;
    // The row of the literal with its first letter lowered, once a first word needed it.
    const EmissionRow* lowered = nullptr;
    std::uint32_t suffix_at = 0;  // suffix_rows_[suffix_at, suffix_at + suffix_count)
    std::uint32_t suffix_count = 0;
    bool suffixes_valid = false;
    bool lowered_valid = false;
    // The emissions worked out so far: a word's tokens ask for the same few tags again, which
    // a missing tag would otherwise search the suffix and "dummy" rows for each time.
    boost::container::small_vector<EmissionEntry, 2> known;
  };
  static_assert(sizeof(LiteralRows) <= 96, "a literal's rows stay packed");
  // The rows of the literals of the document so far, by the literal's number in
  // `literal_index_` (running text repeats its words, and the small index stays in the
  // processor's caches where the table does not), up to kMaxCachedLiterals.
  static constexpr std::size_t kMaxCachedLiterals = 1 << 14;
  WordIndex literal_index_;
  // In small blocks, not one array: an array's growth holds the old and the new copy at once,
  // and that moment is the peak of a whole document's analysis.
  std::deque<LiteralRows> literal_rows_;
  std::vector<const EmissionRow*> suffix_rows_;
  friend struct LiteralMemory;
  // The entry of the token select_token() was last called with.
  LiteralRows* rows_ = nullptr;
  const EmissionRow* dummy_row_ = nullptr;
  // Whether the selected token is weighed by its lower-case form too, and that form's row.
  bool use_lowered_ = false;
  const EmissionRow* lowered_row_ = nullptr;
  boost::container::small_vector<PreviousTag, 8> previous_;
  boost::container::small_vector<TokenReading, 8> readings_;

  // A cell of the pair decoder: its id, its dense slot (kNoPairSlot for none), its class
  // (class_count for none) and its emission.
  static constexpr std::uint16_t kNoPairSlot = 0xFFFF;
  struct PairCell {
    std::uint32_t id;
    std::uint16_t slot;
    std::uint16_t cls;
    double emission;
  };
  // The cells of a later column (see add_pair_column) depend on the token's readings, on its
  // literal and on how its lower-case form counts (lowered_mode()), and on nothing else: the last
  // ones met are kept by the readings' list, which the tokens of one word mostly share. An entry
  // holds its list, as the disambiguation's do, so that the address it is found by cannot come
  // to name another list. A column of more cells, or a longer literal, is worked out every time.
  static constexpr std::size_t kColumnCells = 6;
  static constexpr std::size_t kColumnLiteral = 20;
  struct alignas(64) ColumnMemory {
    TokenReadings list;
    std::uint8_t cells = 0;
    std::uint8_t mode = 0;
    // Whether each id's first reading weighs as its largest: the cells then serve a window's
    // first column as well.
    bool first_is_largest = false;
    std::uint8_t literal_size = 0;
    char literal[kColumnLiteral] = {};
    // The first two in the line of the entry's head: a hit on a column of one or two cells
    // reads one cache line.
    PairCell cell[kColumnCells] = {};
  };
  static_assert(sizeof(ColumnMemory) == 128, "an entry fills two cache lines");
  // Two ways to a set: a few hundred words make most of a text, and a clash costs one column's
  // work. A long text's (word, list) pairs outnumber a thousand entries, though: with half as
  // many, most of the columns worked out again were pushed out, not new.
  static constexpr std::size_t kColumnSlots = 2048;
  std::vector<ColumnMemory> column_memory_;
  // How the token's lower-case form counts: 0 not at all, 1 as a sentence's first word, 2 as a
  // word of a title.
  std::uint8_t lowered_mode(const Token& token) const;
  // The entry for the token's readings and literal, or null.
  const ColumnMemory* remembered_column(const Token& token, std::uint8_t mode) const;
  // Keeps the cells the token's column came to, when they can be kept.
  void remember_column(const Token& token, std::uint8_t mode, std::size_t first_cell,
                       bool first_is_largest);
  // Appends the cells of a remembered column.
  void add_remembered_cells(const ColumnMemory& memory);
  // Appends the token's cells from its readings' emissions, each id with its first reading's
  // (`first`, for a window's first column) or its largest, and keeps them when `remember` and
  // they are the largest.
  void add_weighed_cells(const Token& token, std::uint8_t mode, bool first, bool remember);
  // A column of the pair decoder: its token, its cells' place in the cells and their count, and
  // its first pair's place in the pair tables. A put-off column (see PairBuffers::weighed) has
  // one cell that is not in the cells yet.
  struct PairColumn {
    Token* token;
    std::size_t cells_at;
    std::size_t cell_count;
    std::size_t pairs_at;
  };
  // The buffers of the pair decoder: the columns; the cells; the pair scores and back-pointers
  // (a cell of the column before the pair), and the chosen cell of each column. Columns and
  // cells are appended and cleared per window; the pair tables and the choices only ever grow,
  // and every entry a window reads it has written.
  //
  // A choice rests on the scores only where one is compared with another: a column weighed
  // over a column two back of several cells, and the last two columns' pairs. A token of one
  // part of speech makes a column of one cell, so the columns of such tokens that come more
  // than two after the window's last column of several cells are chosen whatever their
  // scores, and are put off: the columns from `weighed` on have no cells or pairs yet. They
  // are weighed, in order and as they would have been, only once a column of several cells
  // follows them; when none does, the window's choices are those of any weighing of them.
  struct PairBuffers {
    std::vector<PairColumn> columns;
    std::vector<PairCell> cells;
    std::vector<double> pair_score;
    std::vector<std::uint32_t> pair_back;
    std::vector<std::size_t> chosen;
    // The columns before this one are weighed.
    std::size_t weighed = 0;
    // A column of one cell before this one is weighed as it comes (it is at most two after a
    // column of several cells).
    std::size_t weigh_until = 0;
    // The cells of column t.
    std::size_t count(std::size_t t) const { return columns[t].cell_count; }
  };
  PairBuffers pair_buffers_;
};

// The lattice pass over the annotations from `first` up to `last` (exclusive; null: to the end
// of the list). Markup tokens and other annotations take no part. Every window the pass closes
// is decoded; the last one stays open in the decoder.
void build_lattice(Annotation* first, Annotation* last, CalculatePermutation& decoder);

// Debug listing of a lattice, logged line by line at debug level; cell scores are log
// probabilities. A cell of id 0 throws tir::Exception.
void print(const std::vector<viterbi_element>& lattice);

// The only engine: tags every top-level sentence of the collection.
class engine : public EngineInterface {
 public:
  void execute(const Blackboard& document, AnnotationCollection& annotations) override;
};

}  // namespace detail

}  // namespace tir::core::hmm
