/*
 * Judges from the annotation list of a sentence whether it reads as a heading. Both tests find the
 * first token, require it to be capitalised, then walk the list and give up at the first long
 * lower-case word. The stricter one also obeys a setting, accepts certain first tokens outright
 * and weighs capitals against short words.
 */
#include "tokens/header_detection.h"

#include <string>

#include "document/blackboard.h"
#include "document/token_predicates.h"

namespace tir {

namespace {

constexpr unsigned punct_class = 0x8000000;
constexpr unsigned num_class = 0x400000;
constexpr std::uint64_t header_span = 0x1000;
constexpr std::size_t max_lower_length = 5;

bool capitalised(const Token* token) { return init_cap(token) || all_caps(token); }

// A number or a mark, read so: counts as neither case when it is not capitalised. The walks
// below ask this of tokens already known not to be capitalised, whose properties (looked up by
// name) they need not read again.
bool number_or_mark(const Token* token) {
  // Built once, on the first call, so the walks do not construct a string for each token.
  static const std::string punct("Punct");
  return has_pos(token, num_class) || has_pos(token, punct);
}

const Token* first_token(const AnnotationCollection& list) {
  for (Annotation* a = list.front(); a != nullptr; a = a->next) {
    // The list can hold other annotation types, so the type must be checked before the cast.
    if (a->type == Token::type_id) return static_cast<const Token*>(a);
  }
  return nullptr;
}

}  // namespace

bool is_header(Blackboard& blackboard, AnnotationCollection& list) {
  if (!blackboard.blackboard_options.detect_headers || list.empty()) return false;
  const Token* first = first_token(list);
  if (first == nullptr) return false;
  // The class bit is tested first, sparing other tokens the lookup by name.
  if ((has_pos(first, punct_class) && has_pos(first, std::string("Punct-Line"))) ||
      (first->flags & header_span) != 0) {
    return true;
  }
  if (!capitalised(first)) return false;
  int capitals = 0;
  int short_lower = 0;
  for (Annotation* a = list.front(); a != nullptr; a = a->next) {
    if (a->type != Token::type_id) continue;
    const auto* token = static_cast<const Token*>(a);
    if (capitalised(token)) {
      ++capitals;
    } else if (number_or_mark(token)) {
      continue;
    } else if (token->text().size() > max_lower_length) {
      return false;
    } else {
      ++short_lower;
    }
  }
  // "The Lord of the Rings" gives 3 capitals against 2 short words and passes; "The end of it"
  // gives 1 against 3 and fails.
  return short_lower <= 3 && capitals > short_lower;
}

bool is_header_new(AnnotationCollection& list) {
  const Token* first = first_token(list);
  if (first == nullptr || !capitalised(first)) return false;
  int capitals = 0;
  for (Annotation* a = list.front(); a != nullptr; a = a->next) {
    if (a->type != Token::type_id) continue;
    const auto* token = static_cast<const Token*>(a);
    if (capitalised(token)) {
      // Short lower-case words go uncounted here, so "The cat sat on a mat" passes, though
      // is_header rejects it with 5 short words.
      ++capitals;
    } else if (!number_or_mark(token) && token->text().size() > max_lower_length) {
      return false;
    }
  }
  return capitals > 0;
}

}  // namespace tir
