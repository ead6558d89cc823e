#include "analyzer/sentence_fixup.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "analyzer/analyzer.h"
#include "analyzer/sentence_splitter.h"
#include "document/blackboard.h"
#include "document/pos_table.h"
#include "document/token_flags.h"
#include "document/token_predicates.h"
#include "foundation/environment.h"
#include "foundation/unicode.h"
#include "language/reading_attachment.h"

namespace tir {

namespace {

constexpr std::uint64_t kSentenceEndsHere = token_flags::ends_sentence;
constexpr char kSentenceUri[] = "Sentence";

// Whether the text begins with a letter, a digit or '@' (a word or the rest of an address).
bool begins_with_word_character(std::string_view text) {
  if (text.empty()) return false;
  const char* p = text.data();
  const unsigned c = string::unicode::next(p, p + text.size());
  return c == '@' || u_isalnum(static_cast<UChar32>(c)) != 0;
}

// Whether the token is one closing mark (a quote or bracket, whatever its reading).
bool is_closing_mark_token(const Token* token) {
  if (token->text().empty()) return false;
  const char* p = token->text().data();
  const char* end = p + token->text().size();
  return is_closing_mark(string::unicode::next(p, end)) && p == end;
}

Token* as_token(Annotation* annotation) {
  return annotation != nullptr && annotation->type == Token::type_id
             ? static_cast<Token*>(annotation)
             : nullptr;
}

// `id` is the tag's id in the part-of-speech table: ids are unique and readings keep theirs in
// step with their tag, so an id compares for the text; a tag the table lacks (id 0) is compared
// as text.
bool first_pos_is(const Token* token, unsigned id, const char* pos) {
  if (token->readings.empty()) return false;
  const MorphData& first = token->readings.front();
  return id != 0 ? first.pos_id() == id : first.pos == pos;
}

// The part-of-speech ids of a quote and of a sentence's end mark, read once: the walk asks for
// them of every token.
unsigned quote_id() {
  static const unsigned id = language::pos_table::id("Punct-Quote");
  return id;
}

unsigned sentence_mark_id() {
  static const unsigned id = language::pos_table::id("Punct-Sent");
  return id;
}

// What the walk asks of the first token of each pair, from one pass over its readings: whether
// some reading is a quote (is_quote) and whether the first one ends a sentence
// (is_punct_sentence).
struct PairLead {
  bool quote = false;
  bool sentence_mark = false;
};

PairLead pair_lead(const Token* token, unsigned quote, unsigned sentence_mark) {
  PairLead lead;
  if (token->readings.empty()) return lead;
  const MorphData& first = token->readings.front();
  lead.sentence_mark =
      sentence_mark != 0 ? first.pos_id() == sentence_mark : first.pos == "Punct-Sent";
  lead.quote = std::any_of(token->readings.begin(), token->readings.end(),
                           [quote](const MorphData& reading) { return reading.pos_id() == quote; });
  return lead;
}

bool has_own_property(const Token* token, const char* property) {
  return token->properties.count(property) != 0;
}

bool is_ascii_upper(std::string_view text) {
  return !text.empty() && text[0] >= 'A' && text[0] <= 'Z';
}

Token* next_token_of(Annotation* annotation) {
  for (Annotation* a = annotation->next; a != nullptr; a = a->next) {
    if (a->type == Token::type_id) return static_cast<Token*>(a);
  }
  return nullptr;
}

Token* previous_token_of(Annotation* annotation) {
  for (Annotation* a = annotation->prev; a != nullptr; a = a->prev) {
    if (a->type == Token::type_id) return static_cast<Token*>(a);
  }
  return nullptr;
}

// The mark does not end a sentence here: it becomes plain punctuation.
void demote(Token* token) {
  token->readings = {MorphData("Punct", token->text(), 1.0)};
}

Concept* sentence_concept(Sentence* sentence) {
  Annotation* first = sentence->annotations.front();
  if (first == nullptr || first->type != Concept::type_id) return nullptr;
  auto* concept = static_cast<Concept*>(first);
  return concept->uri == kSentenceUri ? concept : nullptr;
}

// Where the index entry of `sentence` is, looked for from `from` on; the entries keep the
// collection's order, so the search only moves forward.
std::size_t index_of(const Blackboard& bb, const Sentence* sentence, std::size_t from) {
  for (std::size_t i = from; i < bb.sentences.size(); ++i) {
    if (bb.sentences[i].second.sentence == sentence) return i;
  }
  for (std::size_t i = 0; i < from && i < bb.sentences.size(); ++i) {
    if (bb.sentences[i].second.sentence == sentence) return i;
  }
  return bb.sentences.size();
}

// Inserts concept into an end annotation's list, ordered by descending begin.
void insert_by_begin(EndAnnotation* end, Concept* concept) {
  auto at = std::find_if(end->concepts.begin(), end->concepts.end(),
                         [&](const Concept* c) { return c->begin <= concept->begin; });
  end->concepts.insert(at, concept);
}

// Where the last search for a new sentence's first word went: every token whose begin lies in
// [from, last] was punctuation, and `found` is the token the search stopped at (null: none before
// the end of the list). Length cuts of one long run of punctuation cut it again and again; each
// search starting inside the walked stretch has the same answer, so the run is walked once.
struct FirstWordSearch {
  bool valid = false;
  std::int32_t from = 0;
  std::int32_t last = 0;
  Token* found = nullptr;
};

// The first token of the list from `start` on that is not punctuation.
Token* first_word_from(Annotation* start, FirstWordSearch* memo) {
  const Token* first = as_token(start);
  if (memo != nullptr && memo->valid && first != nullptr && first->begin >= memo->from &&
      (first == memo->found || first->begin <= memo->last)) {
    return memo->found;
  }
  const Token* walked = nullptr;
  Token* found = nullptr;
  for (Annotation* a = start; a != nullptr; a = a->next) {
    Token* token = as_token(a);
    if (token == nullptr) continue;
    if (!is_punctuation(token)) {
      found = token;
      break;
    }
    walked = token;
  }
  if (memo != nullptr) {
    memo->valid = first != nullptr && walked != nullptr;
    if (memo->valid) *memo = FirstWordSearch{true, first->begin, walked->begin, found};
  }
  return found;
}

void mark_init_token(Token* token) {
  if (token == nullptr) return;
  token->properties.insert("init-token");
  token->properties.erase("nf");
}

// Moves `first` and everything after it from `from` to the end of `to`, in one step.
void move_tail(AnnotationCollection& from, Annotation* first, AnnotationCollection& to) {
  Annotation* before = first->prev;
  Annotation* last = from.tail;
  if (before != nullptr) {
    before->next = nullptr;
  } else {
    from.head = nullptr;
  }
  from.tail = before;
  first->prev = to.tail;
  if (to.tail != nullptr) {
    to.tail->next = first;
  } else {
    to.head = first;
  }
  to.tail = last;
}

Sentence* split_before_token(AnnotationCollection& collection, Sentence* sentence, Token* token,
                             FirstWordSearch* memo);
Sentence* join_next(AnnotationCollection& collection, Sentence* sentence);

enum class Outcome { finished, split };

// One examination of a sentence's pairs of neighbouring annotations.
class Examination {
 public:
  Examination(Blackboard& bb, AnnotationCollection& collection, Sentence* sentence,
              FirstWordSearch& first_word, const SentenceEndRules& rules)
      : bb_(bb),
        collection_(collection),
        current_(sentence),
        first_word_(first_word),
        rules_(rules) {}

  Outcome run();
  Sentence* current() const { return current_; }

 private:
  enum class Step { go_on, end, split };

  Step quotation(Token*& a, Token* b);
  Step adjacent_sentence_punct(Token* a, Token* b);
  Step sentence_punct(Token*& a, Token* b);
  Step abbreviation_at_line_end(Token* a, Token* b);
  // The tokens are glued or one ASCII character other than a line feed apart, so that no line
  // ends between them: abbreviation_at_line_end's first test, made inline for the walk, which
  // meets nearly every pair so.
  bool glued(const Token* a, const Token* b) const {
    if (bb_.text == nullptr || a->end < 0 || b->begin < a->end ||
        static_cast<std::uint64_t>(b->begin) > bb_.text_length) {
      return false;
    }
    const char* const gap = bb_.text + a->end;
    const char* const next = bb_.text + b->begin;
    return next == gap ||
           (next == gap + 1 && *gap != '\n' && static_cast<unsigned char>(*gap) < 0x80);
  }
  Step candidate(Token* b) { return split_made_ ? Step::go_on : split_before(b); }
  Step split_before(Token* b);
  void split(Token* b);

  Blackboard& bb_;
  AnnotationCollection& collection_;
  Sentence* current_;
  FirstWordSearch& first_word_;
  const SentenceEndRules& rules_;
  const unsigned quote_ = quote_id();
  const unsigned sentence_mark_ = sentence_mark_id();
  int quote_count_ = 0;
  bool split_made_ = false;
};

Outcome Examination::run() {
  const int limit = get_vexlan_max_nrof_tokens();
  int pair_count = 0;
  Annotation* first = current_->annotations.front();
  while (first != nullptr && first->next != nullptr) {
    Annotation* second = first->next;
    ++pair_count;
    Token* a = as_token(first);
    Token* b = as_token(second);
    if (a == nullptr || b == nullptr) {
      first = second;
      continue;
    }
    Step step = Step::go_on;
    const PairLead lead = pair_lead(a, quote_, sentence_mark_);
    if (pair_count > limit) {
      step = split_before(b);
    } else if (lead.quote) {
      step = quotation(a, b);
      if (step == Step::go_on && a != first) {
        // The quoted passage is skipped: the walk goes on from the pair after it.
        first = a;
        continue;
      }
    } else if ((a->flags & kSentenceEndsHere) != 0) {
      step = split_before(b);
    } else if (lead.sentence_mark) {
      const bool adjacent = b->begin == a->end || b->begin == a->end + 1;
      step = adjacent ? adjacent_sentence_punct(a, b) : sentence_punct(a, b);
      if (step == Step::go_on && a != first) {
        first = a;
        continue;
      }
    } else if (!glued(a, b)) {
      step = abbreviation_at_line_end(a, b);
    }
    if (step == Step::split) return Outcome::split;
    if (step == Step::end) return Outcome::finished;
    first = first->next;
  }
  return Outcome::finished;
}

Examination::Step Examination::quotation(Token*& a, Token* b) {
  Token* closing = find_closing_quote(a);
  if (closing == nullptr) {
    ++quote_count_;
    return is_punct_sentence(a) ? sentence_punct(a, b) : abbreviation_at_line_end(a, b);
  }
  Token* before = previous_token_of(closing);
  Token* after = next_token_of(closing);
  if (after == nullptr) return Step::end;
  if (before != nullptr && is_punct_sentence(before) && (init_cap(after) || is_quote(after))) {
    return split_before(after);
  }
  if (is_opening_quote(after)) return split_before(after);
  quote_count_ += 2;
  a = after;
  return Step::go_on;
}

Examination::Step Examination::adjacent_sentence_punct(Token* a, Token* b) {
  if (rules_.closing_marks && b->begin == a->end) {
    // An end mark glued to what follows ends nothing ("wait...@mail.com"); a quote glued to it
    // closes the sentence, which then ends after the quote.
    if (!is_quote(b) && !is_closing_mark_token(b)) {
      if (begins_with_word_character(b->text())) return Step::go_on;
    } else {
      Token* last = b;
      Token* t = next_token_of(b);
      while (t != nullptr && t->begin == last->end && (is_quote(t) || is_closing_mark_token(t))) {
        last = t;
        t = next_token_of(t);
      }
      // Only a word, a number or a quote after the marks begins a sentence.
      if (t == nullptr || string::starts_with_lowercase(t->text())) return Step::go_on;
      if (!begins_with_word_character(t->text()) && !is_quote(t)) return Step::go_on;
      return split_before(t);
    }
  }
  if (init_cap(b) && !has_own_property(a, "abbrev") && !has_own_property(a, "hdr-prefix")) {
    return sentence_punct(a, b);
  }
  if (is_quote(b)) {
    Token* t = next_token_of(b);
    while (t != nullptr && is_punct_sentence(t)) t = next_token_of(t);
    return t != nullptr ? split_before(b) : Step::go_on;
  }
  if (is_punct_line(b)) {
    const bool in_text = bb_.text != nullptr && b->begin >= 0 &&
                         static_cast<std::uint64_t>(b->begin) < bb_.text_length;
    if (in_text && b->text().size() <= 4 && !b->text().empty() && b->text()[0] == '#') {
      return split_before(b);
    }
    return Step::go_on;
  }
  if (is_colum(b)) return Step::go_on;
  return sentence_punct(a, b);
}

Examination::Step Examination::sentence_punct(Token*& a, Token* b) {
  if (is_quote(b)) {
    if (quote_count_ % 2 == 1 && !is_ascii_upper(b->text())) {
      Annotation* after = b->next;
      if (as_token(after) == nullptr) return Step::end;
      a = b;
      return Step::go_on;
    }
    return as_token(b->next) != nullptr ? candidate(b) : Step::end;
  }
  if (is_punct_sentence(b)) {
    demote(a);
    return Step::go_on;
  }
  if (is_line_breaker(b)) return candidate(b);
  demote(a);
  return Step::go_on;
}

Examination::Step Examination::abbreviation_at_line_end(Token* a, Token* b) {
  // Every pair of tokens comes here: the line break between them is the cheap test, the
  // property the rare one, so the break is looked for first.
  if (bb_.text == nullptr) return Step::go_on;
  if (a->end < 0 || b->begin < a->end || static_cast<std::uint64_t>(b->begin) > bb_.text_length) {
    return Step::go_on;
  }
  const char* const gap = bb_.text + a->end;
  const char* const next = bb_.text + b->begin;
  // Most neighbours are glued or one ASCII character apart, which is no line feed.
  if (next == gap || (next == gap + 1 && *gap != '\n' && static_cast<unsigned char>(*gap) < 0x80)) {
    return Step::go_on;
  }
  if (!has_crlf_until_next_sentence_condition(gap, next)) return Step::go_on;
  if (!is_abbrev(a)) return Step::go_on;
  if (string::starts_with_lowercase(b->text())) return Step::go_on;
  if (has_pos(b, static_cast<unsigned>(language::pos_table::get_root_pos_id("Prop")))) {
    return Step::go_on;
  }
  split(b);
  split_made_ = true;
  return Step::go_on;
}

Examination::Step Examination::split_before(Token* b) {
  split(b);
  return Step::split;
}

void Examination::split(Token* b) {
  current_ = split_before_token(collection_, current_, b, &first_word_);
  add_lowercase_morphdata(bb_, b);
}

}  // namespace

int get_vexlan_max_nrof_tokens() {
  static const int limit = system::get_environment_int("VEXLAN_MAX_NROF_TOKENS", 150);
  return limit;
}

const std::map<std::string, std::pair<std::string, std::string>, std::less<>>& closing_quote_map() {
  static const std::map<std::string, std::pair<std::string, std::string>, std::less<>> map = {
      {"\"", {"\"", ""}},
      {"\u201E", {"\u201C", "\""}},
      {"'", {"'", ""}},
      {"\u00AB", {"\u00BB", ""}},
      {"\u201C", {"\u201D", "\u201C"}},
      {"\u201D", {"\u201C", "\u201D"}},
      {"\u2019", {"\u2018", ""}},
      {"\u2018", {"\u2019", ""}},
  };
  return map;
}

bool is_quote(const Token* token) {
  // By id, not by text: the splitter asks this of every token several times.
  const unsigned quote = quote_id();
  return std::any_of(token->readings.begin(), token->readings.end(),
                     [quote](const MorphData& reading) { return reading.pos_id() == quote; });
}

bool is_punct_sentence(const Token* token) {
  return first_pos_is(token, sentence_mark_id(), "Punct-Sent");
}
bool is_line_breaker(const Token* token) {
  static const unsigned id = language::pos_table::id("Punct");
  return first_pos_is(token, id, "Punct");
}
bool is_punct_line(const Token* token) {
  static const unsigned id = language::pos_table::id("Punct-Line");
  return first_pos_is(token, id, "Punct-Line");
}
bool is_colum(const Token* token) { return !token->text().empty() && token->text()[0] == ':'; }
bool is_abbrev(const Token* token) { return has_own_property(token, "abbrev"); }

bool is_opening_quote(const Token* token) { return closing_quote_map().count(token->text()) != 0; }

Token* find_closing_quote(Token* token) {
  const auto& map = closing_quote_map();
  const auto found = map.find(token->text());
  if (found == map.end()) return nullptr;
  const std::string& first = found->second.first;
  const std::string& second = found->second.second;
  for (Token* t = next_token_of(token); t != nullptr; t = next_token_of(t)) {
    if (t->text() == first || (!second.empty() && t->text() == second)) return t;
  }
  return nullptr;
}

namespace {

Sentence* split_before_token(AnnotationCollection& collection, Sentence* sentence, Token* token,
                             FirstWordSearch* memo) {
  AnnotationCollection& list = sentence->annotations;
  Token* before = previous_token_of(token);
  const std::int32_t old_end = sentence->end;
  const std::int32_t new_end = before != nullptr ? before->end : token->begin;

  auto* made = new Sentence(token->begin, old_end);
  collection.insert_after(sentence, made);
  auto* concept = new Concept(made->begin, made->end, kSentenceUri);
  made->annotations.push_back(concept);
  move_tail(list, token, made->annotations);
  sentence->end = new_end;
  mark_init_token(first_word_from(token, memo));

  // The end annotation that came over closes the new sentence's concept only.
  Annotation* last = made->annotations.back();
  Annotation* carried = last != nullptr && last->type == EndOfStream::type_id ? last->prev : last;
  if (carried != nullptr && carried->type == EndAnnotation::type_id) {
    auto* end = static_cast<EndAnnotation*>(carried);
    end->concepts.clear();
    end->concepts.push_back(concept);
    concept->end_annotation = end;
    concept->end = end->end;
  } else {
    auto* end = new EndAnnotation(made->end, made->end);
    end->concepts.push_back(concept);
    concept->end_annotation = end;
    made->annotations.insert_before(
        last != nullptr && last->type == EndOfStream::type_id ? last : nullptr, end);
    if (last == nullptr || last->type != EndOfStream::type_id) {
      made->annotations.push_back(new EndOfStream(made->end, made->end));
    }
  }

  auto* end = new EndAnnotation(new_end, new_end);
  if (Concept* own = sentence_concept(sentence)) {
    end->concepts.push_back(own);
    own->end_annotation = end;
    own->end = new_end;
  }
  list.push_back(end);
  list.push_back(new EndOfStream(new_end, new_end));
  return made;
}

}  // namespace

Sentence* split_sentence(AnnotationCollection& collection, RawPtrIterator sentence_it,
                         Annotation* /*annotation*/, Token* token) {
  return split_before_token(collection, static_cast<Sentence*>(sentence_it.get()), token, nullptr);
}

namespace {

// Moves the sentence after `sentence` into it and destroys it; returns the sentence that was
// removed (no longer valid as an object, only as a key), or null when there was none.
Sentence* join_next(AnnotationCollection& collection, Sentence* sentence) {
  Annotation* next = sentence->next;
  while (next != nullptr && next->type != Sentence::type_id) next = next->next;
  if (next == nullptr) return nullptr;
  auto* following = static_cast<Sentence*>(next);
  AnnotationCollection& list = sentence->annotations;

  Annotation* last = list.back();
  if (last != nullptr && last->type == EndOfStream::type_id) {
    destroy(list.unlink(last));
    last = list.back();
  }
  if (last != nullptr && remove_safe_end_annotation_sentence(last)) destroy(list.unlink(last));

  Concept* old_concept = sentence_concept(following);
  if (old_concept != nullptr) following->annotations.unlink(old_concept);
  if (Annotation* first = following->annotations.front()) {
    move_tail(following->annotations, first, list);
  }
  sentence->end = following->end;
  fix_sentence_end_annotation(sentence);
  destroy(collection.unlink(following));
  delete old_concept;
  return following;
}

}  // namespace

std::pair<RawPtrIterator, std::size_t> append_sentences(Blackboard& bb,
                                                        AnnotationCollection& collection,
                                                        std::size_t index,
                                                        RawPtrIterator sentence_it,
                                                        RawPtrIterator /*end*/) {
  auto* sentence = static_cast<Sentence*>(sentence_it.get());
  Annotation* next = sentence->next;
  while (next != nullptr && next->type != Sentence::type_id) next = next->next;
  if (next == nullptr) return {sentence_it, index};
  const std::size_t own = index_of(bb, sentence, index);
  const std::size_t gone = index_of(bb, static_cast<Sentence*>(next), own);
  if (gone < bb.sentences.size()) {
    bb.sentences.erase(bb.sentences.begin() + static_cast<std::ptrdiff_t>(gone));
  }
  join_next(collection, sentence);
  return {sentence_it, own};
}

bool merge_condition(const Blackboard& /*bb*/, RawPtrIterator sentence_it, const Token* token) {
  if (token == nullptr || !is_ascii_upper(token->text()) || !has_property(*token, "giv")) {
    return false;
  }
  Annotation* next = sentence_it->next;
  while (next != nullptr && next->type != Sentence::type_id) next = next->next;
  if (next == nullptr) return false;
  const Token* first = nullptr;
  for (Annotation* a = static_cast<Sentence*>(next)->annotations.front(); a != nullptr;
       a = a->next) {
    if ((first = as_token(a)) != nullptr) break;
  }
  return first != nullptr && first->text().size() >= 4 && is_ascii_upper(first->text()) &&
         has_property(*first, "fam");
}

void set_init_token_attribute(AnnotationCollection& list) {
  mark_init_token(first_word_from(list.front(), nullptr));
}

void fix_sentence_end_annotation(Sentence* sentence) {
  Concept* concept = sentence_concept(sentence);
  if (concept == nullptr) return;
  for (Annotation* a = sentence->annotations.back(); a != nullptr; a = a->prev) {
    if (a->type != EndAnnotation::type_id) continue;
    auto* end = static_cast<EndAnnotation*>(a);
    auto& concepts = end->concepts;
    concepts.erase(std::remove_if(concepts.begin(), concepts.end(),
                                  [](const Concept* c) { return c->uri == kSentenceUri; }),
                   concepts.end());
    insert_by_begin(end, concept);
    concept->end_annotation = end;
    concept->end = end->end;
    return;
  }
}

bool remove_safe_end_annotation_sentence(Annotation* annotation) {
  if (annotation == nullptr || annotation->type != EndAnnotation::type_id) return false;
  auto& concepts = static_cast<EndAnnotation*>(annotation)->concepts;
  const auto found = std::find_if(concepts.begin(), concepts.end(), [](const Concept* c) {
    return c->type == Concept::type_id && c->uri == kSentenceUri;
  });
  if (found != concepts.end()) concepts.erase(found);
  return concepts.empty();
}

void fix_sentences(Blackboard* bb) { fix_sentences(bb, SentenceEndRules()); }

void fix_sentences(Blackboard* bb, const SentenceEndRules& rules) {
  AnnotationCollection& collection = *bb->annotations;
  FirstWordSearch first_word;
  bool changed = false;
  Annotation* annotation = collection.front();
  while (annotation != nullptr) {
    if (annotation->type != Sentence::type_id) {
      annotation = annotation->next;
      continue;
    }
    auto* sentence = static_cast<Sentence*>(annotation);
    Examination examination(*bb, collection, sentence, first_word, rules);
    const Outcome outcome = examination.run();
    changed = changed || examination.current() != sentence;
    if (outcome == Outcome::split) {
      annotation = examination.current();
      continue;
    }
    // After a cut at an abbreviation the walk stands in the newer sentence.
    sentence = examination.current();
    Token* last = previous_token_of(sentence->annotations.back());
    if (sentence->annotations.back() != nullptr &&
        sentence->annotations.back()->type == Token::type_id) {
      last = static_cast<Token*>(sentence->annotations.back());
    }
    if (merge_condition(*bb, sentence, last)) {
      join_next(collection, sentence);
      changed = true;
      annotation = sentence;
      continue;
    }
    annotation = sentence->next;
  }
  // The index follows the collection; rebuilt once rather than shifted at every cut and join,
  // which made a document with many cuts quadratic.
  if (changed) {
    bb->sentences.clear();
    for (Annotation* a = collection.front(); a != nullptr; a = a->next) {
      if (a->type != Sentence::type_id) continue;
      auto* sentence = static_cast<Sentence*>(a);
      bb->sentences.emplace_back(static_cast<unsigned int>(sentence->begin),
                                 SentenceInfo(sentence));
    }
  }
}

}  // namespace tir
