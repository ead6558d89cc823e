// tir::afst::GuesserLookup: readings for a lower-case word that no lexicon knows. A guesser
// network is walked over the word with at most one repair per position (deletion,
// transposition, insertion, end extension); the candidates are ranked by repairs and score and
// the best one the lexicon knows gives the readings, each followed by "+guess+nf".
// Every call runs in its own GuesserLookupSession: one lookup may serve several threads. The
// walk is bounded (levels and arc visits below), so no network makes a call run forever.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core-afst/afst.h"
#include "lookup/lookup_interface.h"
#include "lookup/word_lookup.h"

namespace tir::afst {

// Longest word (in bytes) that is guessed at all.
constexpr std::size_t kGuesserMaxWordBytes = 49;
// Levels on the walk's stack at most; an arc that would push past them is not followed.
constexpr std::size_t kGuesserMaxLevels = 256;
// Arcs looked at in one session at most; the walk then stops and keeps what it found.
constexpr long kGuesserMaxArcVisits = 100000;
// Distinct candidates one session keeps at most; later ones are dropped.
constexpr std::size_t kGuesserMaxCandidates = 1000;

// Repair kinds: values of the per-position path record, bits of the tried record.
enum guesser_fix : int {
  fix_insertion = 1,
  fix_transposition = 2,
  fix_end_extension = 4,
  fix_deletion = 8,
};

// One candidate of a session.
struct ResultEntry {
  std::string tag;  // always "+guess"
  std::string text;
  double score = 0.0;
  int fixes = 0;
};

// The bytes from a replaced position to the end, and the end, as they were before the first
// replacement there.
struct ReplaceInfo {
  std::string text;
  std::size_t end = 0;
};

// The working text of a session: the word with runs of three or more equal code points cut to
// two, in an inline buffer that repairs rewrite in place and restore. Positions in it are byte
// indexes.
class GuesserFactory {
 public:
  static constexpr std::size_t capacity = kGuesserMaxWordBytes + 1;

  // Input longer than kGuesserMaxWordBytes is cut at the last whole code point that fits.
  GuesserFactory(const char* begin, const char* end);

  // Replaces the bytes [from, to) by `with` (never longer than what it replaces), recording the
  // old text from `from` on the first time.
  void replace(std::size_t from, std::size_t to, std::string_view with);
  // Undoes the replacements recorded at `at`; nothing when there is none.
  void restore(std::size_t at);
  // The code point at `at`, which moves past it.
  unsigned read(std::size_t& at) const;

  const char* begin() const { return buffer; }
  std::string text() const { return std::string(buffer, end); }

  std::size_t end = 0;  // the working text is buffer[0, end)
  char buffer[capacity] = {};
  int length = 0;  // bytes as constructed; replacements leave it alone
  std::map<std::size_t, ReplaceInfo> replacements;
};

// One level of the walk.
struct StackItem {
  int state = 0;
  std::size_t input = 0;  // where this level continues in the working text
  int matches = 0;        // arcs here that matched (or stood for) the character at input
  bool fix_candidate = false;
  std::string_view output;     // output text of the arc that led here; a view into the network's
                               // label texts
  std::size_t text_begin = 0;  // length of the session's path text below this level
};

// One guesser run over one word. Made for one call and dropped after it.
class GuesserLookupSession {
 public:
  explicit GuesserLookupSession(const AFst& guesser);

  // Walks the guesser network over `word` and fills `results` (in order of discovery).
  void lookup(const std::string& word);

  // The working text after the run (every repair undone).
  std::string working_text() const;
  // A limit ended the walk early.
  bool truncated() const { return truncated_; }
  // Arcs looked at so far.
  long visits() const { return visits_; }

  std::set<std::string> seen;
  std::vector<ResultEntry> results;
  std::vector<int> tried_fixes;
  std::vector<int> path_fixes;

 private:
  enum class Step { walk, insertion, end_extension };

  void push_level(int state, std::size_t input, std::string_view output, Step step);
  // Calls visit(arc, its output text) on the arcs of the level's state while visit returns true
  // and the session's arc visits last.
  template <typename Visit>
  void for_each_arc(std::size_t level, Visit visit);
  void lookup(std::size_t level);
  void ignore_lookup(std::size_t level);
  void ignore_lookup_one_more_arc(std::size_t level);
  void level_end(std::size_t level);
  void reset_previous_level_paths(std::size_t level);
  void check_and_apply_fixes(std::size_t level);
  void collect(std::string_view output);
  bool fix_allowed(std::size_t position, int kind) const;
  void clear_after(std::vector<int>& fixes, std::size_t position) const;
  bool spend();
  bool is_final(int state) const;
  std::string_view input_text(int label) const;
  std::string_view output_text(int label) const;

  const AFst& guesser_;
  std::optional<GuesserFactory> factory_;
  std::vector<StackItem> levels_;
  long visits_ = 0;
  bool truncated_ = false;
  // The outputs of the levels from the bottom up ("eps" left out), kept as levels come and go.
  std::string path_text_;
  std::string scratch_;
};

class GuesserLookup : public LookupInterface {
 public:
  // `converter` (may be null) applies only to the lexicon lookups of candidates. Neither
  // network may be null (tir::Exception).
  GuesserLookup(std::shared_ptr<AFst> guesser, std::shared_ptr<AFst> lexicon,
                std::shared_ptr<ILookupConverter> converter);

  int type() const override { return kind_guesser; }
  std::vector<std::string> up(const std::string& word) override;
  // "  -g- " and each result, one line each; returns the number of results.
  int print_results(const std::string& word) override;

  // The lexicon lookup of candidates; its walks keep their state in the call.
  const WordLookup& lexicon() const { return lexicon_; }

 private:
  WordLookup lexicon_;
  std::shared_ptr<AFst> guesser_;
};

// Every code point is lower case (ICU u_islower); true for the empty text.
bool all_lowecase(const std::string& text);

// Sorts the entries (fewest repairs first, then highest score) and returns the readings of the
// first usable one, each followed by its tag and "+nf": an entry whose text begins with `word`
// ends the search even without readings; another one only when the lexicon knows it.
std::vector<std::string> filter(const GuesserLookup* guesser, const std::string& word,
                                std::vector<ResultEntry>& entries);

}  // namespace tir::afst
