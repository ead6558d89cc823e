#include "rules/token_stream_encoder.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "document/blackboard.h"
#include "domain/domain_facade.h"
#include "foundation/character_class.h"
#include "foundation/exception.h"
#include "foundation/logging.h"
#include "foundation/utf8.h"
#include "language/lexicon_facade.h"
#include "rules/rule_labels.h"
#include "rules/token_stream_keys.h"

namespace tir {

namespace idstrm {

namespace {

const std::string& eps_text() {
  static const std::string text = "eps";
  return text;
}

[[noreturn]] void throw_missing_symbol(const char* table, fst::StdArc::Label label,
                                       std::size_t count) {
  throw std::out_of_range("token encoder arc label " + std::to_string(label) + " has no " + table +
                          " symbol (the table has " + std::to_string(count) + ")");
}

const EncoderSymbol& symbol_at(const std::vector<EncoderSymbol>& symbols, const char* table,
                               fst::StdArc::Label label) {
  if (label < 0 || static_cast<std::size_t>(label) >= symbols.size()) {
    throw_missing_symbol(table, label, symbols.size());
  }
  return symbols[static_cast<std::size_t>(label)];
}

// A symbol that cannot be used: decoding it again raises utfcpp's own error; an id that is no
// number is the network's fault.
[[noreturn]] void refuse_symbol(const EncoderSymbol& symbol) {
  if (symbol.kind == EncoderSymbol::Kind::malformed) {
    const char* at = symbol.text.data();
    const char* const end = at + symbol.text.size();
    while (true) string::unicode::next(at, end);
  }
  throw tir::Exception("token encoder id symbol is not a number of at most 24 bits [" +
                       symbol.text + "]");
}

}  // namespace

TokenEncoder::TokenEncoder(std::shared_ptr<const EncoderLabels> labels, long step_budget)
    : IntrusiveMatcher(this, labels->network().get(), &labels->input(), &labels->output(),
                       &no_final_states_),
      labels_(std::move(labels)),
      step_budget_(step_budget) {
  // Ids past the network's largest, or past kMarkedIds, go in unmarked: the sort drops them
  // when they repeat.
  std::uint32_t largest = 0;
  bool any = false;
  for (const EncoderSymbol& symbol : labels_->input()) {
    if (symbol.kind != EncoderSymbol::Kind::emit) continue;
    largest = std::max(largest, symbol.value);
    any = true;
  }
  if (any) marks_.assign(std::min<std::size_t>(std::size_t{largest} + 1, kMarkedIds), 0u);
  ascii_answers_ = labels_->ascii_answers().data();
  ascii_count_ = static_cast<std::uint32_t>(labels_->ascii_answers().size());
  output_count_ = static_cast<std::uint32_t>(labels_->output().size());
  literal_keyed_ = labels_->literal_keyed();
  names_properties_ = !labels_->property_names().empty();
}

namespace {

// Each distinct id of the sorted list as a token label of the sentence (none when null).
void add_labels(const CompactIds& ids, Sentence* sentence) {
  if (sentence == nullptr) return;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i == 0 || ids[i] != ids[i - 1]) sentence->insert_label(matcher::kind_token | ids[i]);
  }
}

// The ids of a common token that the encoder's own table holds, read in line: most tokens of a
// document end here, and the call, the shared cache and the walk are left for the others.
[[gnu::always_inline]] inline bool own_ids(const IdTable& table, IdRoom* room,
                                           const keys::ShortKey& key, Token& token) {
  if (room == nullptr) return false;
  const auto same = [&key](std::string_view stored) { return key.equals(stored); };
  return table.find_if(key.hash(), same, *room, token.ids);
}

}  // namespace

std::uint64_t TokenEncoder::held_by(const PropertySet& properties) {
  const std::vector<std::string>& names = labels_->property_names();
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (properties.count(names[i]) != 0) bytes |= std::uint64_t{1} << (8 * i);
  }
  if (const std::uintptr_t record = properties.pooled_record(); record != 0) {
    held_[(record >> 4) % kHeldSlots] = {record, bytes};
  }
  return bytes;
}

bool TokenEncoder::add_extras(const MorphData& reading, std::uint64_t own,
                              std::uint64_t& holders) const {
  const std::vector<std::string>& names = labels_->property_names();
  for (const PooledName& extra : reading.extras()) {
    const std::string& text = extra.str();
    for (std::size_t i = 0; i < names.size(); ++i) {
      const unsigned shift = 8 * static_cast<unsigned>(i);
      if (((own >> shift) & 0xFF) != 0 || text != names[i]) continue;
      if (((holders >> shift) & 0xFF) == 0xFF) return false;
      holders += std::uint64_t{1} << shift;
    }
  }
  return true;
}

// Every token's key is made before its look-up: the common token (pooled properties met
// before, readings without extras) takes no call.
[[gnu::always_inline]] inline bool TokenEncoder::holders_of(const Token& token,
                                                            std::uint64_t& holders) {
  holders = 0;
  if (!names_properties_) return true;
  // A property of the token itself is one holder, whatever its readings hold; else each
  // reading whose extras name it is one.
  std::uint64_t own = 0;
  if (!token.properties.empty()) {
    const std::uintptr_t record = token.properties.pooled_record();
    const Held& slot = held_[(record >> 4) % kHeldSlots];
    own = record != 0 && slot.record == record ? slot.bytes : held_by(token.properties);
  }
  holders = own;
  for (const MorphData& reading : token.readings) {
    if (!reading.plain() && !add_extras(reading, own, holders)) return false;
  }
  return true;
}

[[gnu::always_inline]] inline void TokenEncoder::key_of(const Token& token, TokenKey& key) {
  key.by_literal = literal_keyed_ && holders_of(token, key.holders);
  if (!key.by_literal) {
    key.is_short = keys::short_key(token, key.short_form);
    return;
  }
  const std::string_view literal = token.text();
  key.is_short = literal.size() <= 16;
  if (key.is_short) keys::literal_short_key(literal, key.holders, key.short_form);
}

std::string_view TokenEncoder::written_key(const Token& token, const TokenKey& key) {
  if (key.is_short) return key.short_form.view();
  return key.by_literal ? keys::literal_key(token.text(), key.holders, key_buffer_)
                        : keys::token_key(token, key_buffer_);
}

void TokenEncoder::encode(Token& token, Sentence* sentence) {
  TokenKey key;
  key_of(token, key);
  encode_ids(token, key, false);
  add_labels(token.ids, sentence);
}

void TokenEncoder::encode(Token& token, std::vector<unsigned>& labels) {
  // The key serves the look-up here and, when that fails, the one behind it.
  TokenKey key;
  key_of(token, key);
  // An encoder with a step limit of its own walks every token, so that its limit shows.
  const bool own_first = step_budget_ == kTokenStepBudget && key.is_short && room_ != nullptr;
  if (!own_first || !own_ids(own_tokens_, room_, key.short_form, token)) {
    encode_ids(token, key, own_first);
  }
  // The same ids recur token after token within a sentence: each goes in once, so that the
  // sentence's labels are sorted once as few.
  const std::size_t marked = marks_.size();
  for (const unsigned id : token.ids) {
    if (id < marked) {
      if (marks_[id] == mark_) continue;
      marks_[id] = mark_;
    }
    labels.push_back(matcher::kind_token | id);
  }
}

void TokenEncoder::new_labels() {
  if (++mark_ != 0) return;
  std::fill(marks_.begin(), marks_.end(), 0u);
  mark_ = 1;
}

template <typename Same>
bool TokenEncoder::find_ids(std::uint64_t hash, const Same& same, const TokenKey& key, Token& token,
                            TokenIdCache& known, bool own_tried) {
  if (!own_tried && (room_ != nullptr ? own_tokens_.find_if(hash, same, *room_, token.ids)
                                      : own_tokens_.find_if(hash, same, token.ids))) {
    return true;
  }
  if (room_ != nullptr ? known.find_if(hash, same, *room_, token.ids)
                       : known.find_if(hash, same, token.ids)) {
    keep_own(hash, written_key(token, key), token.ids);
    return true;
  }
  return false;
}

void TokenEncoder::keep_own(std::uint64_t hash, std::string_view key, const CompactIds& ids) {
  if (own_tokens_.full(key.size(), ids.size())) {
    // A key that an empty table would not take either leaves the table as it is.
    if (!own_tokens_.fits_when_empty(key.size(), ids.size())) return;
    own_tokens_.clear();
  }
  own_tokens_.add(hash, key, ids);
}

void TokenEncoder::encode_ids(Token& token, const TokenKey& key, bool own_tried) {
  // An encoder with a step limit of its own walks every token, so that its limit shows.
  TokenIdCache* const known = step_budget_ == kTokenStepBudget ? &labels_->known_tokens() : nullptr;
  std::uint64_t hash = 0;
  if (known != nullptr) {
    if (key.is_short) {
      const keys::ShortKey& short_form = key.short_form;
      hash = short_form.hash();
      const auto same = [&short_form](std::string_view stored) {
        return short_form.equals(stored);
      };
      if (find_ids(hash, same, key, token, *known, own_tried)) return;
    } else if (key.by_literal) {
      keys::FieldHasher hasher;
      const std::string_view literal = token.text();
      keys::literal_fields(hasher, literal, key.holders);
      hash = hasher.hash();
      const std::size_t key_size = hasher.key_size();
      const auto same = [literal, &key, key_size](std::string_view stored) {
        if (stored.size() != key_size) return false;
        keys::FieldComparer comparer(stored.data());
        return keys::literal_fields(comparer, literal, key.holders);
      };
      if (find_ids(hash, same, key, token, *known, false)) return;
    } else {
      // Most tokens are found: their key is written out only when it is stored.
      keys::FieldHasher hasher;
      keys::token_fields(hasher, token);
      hash = hasher.hash();
      const std::size_t key_size = hasher.key_size();
      const auto same = [&token, key_size](std::string_view stored) {
        if (stored.size() != key_size) return false;
        keys::FieldComparer comparer(stored.data());
        return keys::token_fields(comparer, token);
      };
      if (find_ids(hash, same, key, token, *known, false)) return;
    }
  }
  token_ = &token;
  reading_ = nullptr;
  hyphen_ = false;
  stopped_ = false;
  steps_left_ = step_budget_;
  nesting_ = 0;
  token.ids.clear();
  stack_.clear();

  const StateId start = network_->Start();
  if (start == fst::kNoStateId) return;
  literal_.assign(token.text());
  const Position begin = literal_.data();
  const Position end = begin + literal_.size();
  // The literal is read only inside its section; at the root the input is used up.
  Input live(begin, end, end);
  found_.clear();
  push(start, live.current, &eps_text(), live.current, live.end);
  sub_matcher(live);
  stack_.clear();

  // Sorting once gives what inserting each id at the upper bound of its equals gives, without
  // moving the ids found earlier on every insertion.
  std::sort(found_.begin(), found_.end());
  if (room_ != nullptr) {
    token.ids = room_->view(found_.data(), found_.data() + found_.size());
  } else {
    token.ids.assign(found_.begin(), found_.end());
  }
  if (!stopped_ && known != nullptr) {
    const std::string_view written = written_key(token, key);
    known->add(hash, written, token.ids);
    keep_own(hash, written, token.ids);
  }

  if (stopped_) {
    wlog::write(wlog::general_channel, wlog::debug, [&](std::ostream& out) {
      out << "token encoder: walk over the token at " << token.begin << '-' << token.end
          << " stopped at its limit of " << step_budget_ << " steps, " << kTokenMaxDepth
          << " positions or " << kTokenMaxNesting << " nested sections; it keeps "
          << token.ids.size() << " ids";
    });
  }
  token_ = nullptr;
}

void TokenEncoder::sub_matcher(Input& input) {
  const std::size_t depth = stack_.size();
  while (!stack_.empty() && stack_.size() >= depth) {
    if (--steps_left_ < 0) {
      stop();
      return;
    }
    auto& top = stack_.top();
    if (top.state == -1 || top.done()) {
      input.current = top.position;
      stack_.pop();
      continue;
    }
    // The arcs turned away at once go by here, a step each, without the round of the loop.
    while (turned_away(top.value(), input)) {
      top.next();
      if (top.done()) break;
      if (--steps_left_ < 0) {
        stop();
        return;
      }
    }
    if (!top.done()) check(top.state, top.value(), input);
  }
}

void TokenEncoder::stop() {
  stopped_ = true;
  // Every walk below ends once the stack is empty.
  stack_.clear();
}

bool TokenEncoder::push(StateId state, Position position, const std::string* text, Position cursor,
                        Position end) {
  if (stopped_) return false;
  if (stack_.size() >= kTokenMaxDepth) {
    stop();
    return false;
  }
  // A state of character tests that none passes is left at once, at the steps its arcs and its
  // leaving would have cost: most literals leave the network's character states after a letter
  // or two, and each arc tried cost a call.
  if (const CharacterTests* tests = labels_->character_tests(state); tests != nullptr) {
    bool none = cursor == end;
    if (!none) {
      const auto c = static_cast<unsigned char>(*cursor);
      none = c < 0x80 && ((tests->ascii[c >> 6] >> (c & 63)) & 1u) == 0;
    }
    if (none) {
      steps_left_ -= static_cast<long>(tests->arcs) + 1;
      if (steps_left_ < 0) stop();
      return false;
    }
  }
  stack_.push(state, position, text);
  return true;
}

void TokenEncoder::nested_walk(StateId state, std::string_view text, const std::string* extra) {
  if (nesting_ >= kTokenMaxNesting) {
    stop();
    return;
  }
  const Position begin = text.data();
  Input local(begin, begin + text.size());
  if (!push(state, local.current, extra, local.current, local.end)) return;
  ++nesting_;
  sub_matcher(local);
  --nesting_;
}

// Within a section read from one reading, later tests of the path look at that reading; the
// reading that was current before comes back afterwards, so that a path sharing the start of
// this one still tests the reading its own stem matched.
void TokenEncoder::reading_walk(StateId state, const MorphData* reading, std::string_view text) {
  const MorphData* before = reading_;
  reading_ = reading;
  nested_walk(state, text, &eps_text());
  reading_ = before;
}

// A part-of-speech text also accepts tags that go on with '-' ("Aux-Fin" accepts
// "Aux-Fin-be"): while it is read, the ends of sections accept a '-' with text after it.
void TokenEncoder::pos_walk(StateId state, const std::string& text) {
  const bool before = hyphen_;
  hyphen_ = true;
  nested_walk(state, text, &eps_text());
  hyphen_ = before;
}

void TokenEncoder::check(const StateId& /*state*/, const fst::StdArc& arc, Input& input) {
  using Kind = EncoderSymbol::Kind;
  // Each arc is tried once; the arc itself lives in the network, not on the stack.
  stack_.top().next();
  const EncoderSymbol& symbol = symbol_at(labels_->input(), "input", arc.ilabel);
  const EncoderSymbol& output = symbol_at(labels_->output(), "output", arc.olabel);
  const StateId next = arc.nextstate;
  const bool consumed = input.consumed();

  switch (symbol.kind) {
    case Kind::emit:
    case Kind::bad_id:
      if (consumed || *input.current == '-') {
        if (symbol.kind == Kind::bad_id) refuse_symbol(symbol);
        found_.push_back(symbol.value);
      }
      return;
    case Kind::literal:
      if (consumed) nested_walk(next, literal_, &literal_);
      return;
    case Kind::stem:
      if (!consumed) return;
      for (const MorphData& reading : token_->readings) {
        reading_walk(next, &reading, reading.stem);
        if (stopped_) return;
      }
      return;
    case Kind::pos_text:
      if (!consumed) return;
      if (reading_ != nullptr) {
        pos_walk(next, reading_->pos);
        return;
      }
      for (const MorphData& reading : token_->readings) {
        pos_walk(next, reading.pos);
        if (stopped_) return;
      }
      return;
    case Kind::property:
      if (!consumed) return;
      // A property has no text, so the rest of the path goes on over the input that is used
      // up already: one continuation per holder of the property.
      if (token_->properties.count(symbol.text) != 0) {
        push(next, input.current, &eps_text(), input.current, input.end);
        return;
      }
      for (const MorphData& reading : token_->readings) {
        for (const std::string& extra : reading.extras()) {
          if (extra == symbol.text &&
              !push(next, input.current, &eps_text(), input.current, input.end))
            return;
        }
      }
      return;
    case Kind::compound:
      if (!consumed) return;
      for (const MorphData& reading : token_->readings) {
        reading_walk(next, &reading, reading.stem);
        for (const MorphData& part : reading.components()) {
          if (stopped_) return;
          reading_walk(next, &part, part.stem);
        }
        if (stopped_) return;
      }
      return;
    case Kind::head:
      if (!consumed) return;
      for (const MorphData& reading : token_->readings) {
        const CompactText& stem =
            reading.components().empty() ? reading.stem : reading.components().back().stem;
        reading_walk(next, &reading, stem);
        if (stopped_) return;
      }
      return;
    case Kind::end_of_section:
      if (consumed || (hyphen_ && *input.current == '-')) {
        if (push(next, input.current, &eps_text(), input.end, input.end)) input.current = input.end;
      }
      return;
    case Kind::pos_class:
      if (!consumed) return;
      if (reading_ != nullptr) {
        if ((reading_->pos_id() & 0xFFFF0000u) == symbol.value) {
          push(next, input.current, &eps_text(), input.current, input.end);
        }
        return;
      }
      for (const MorphData& reading : token_->readings) {
        if ((reading.pos_id() & 0xFFFF0000u) == symbol.value &&
            !push(next, input.current, &eps_text(), input.current, input.end))
          return;
      }
      return;
    case Kind::length: {
      const std::size_t length = literal_.size();
      const bool fits = symbol.has_maximum ? symbol.value <= length && length <= symbol.maximum
                                           : length == symbol.value;
      if (fits) push(next, input.current, &eps_text(), input.current, input.end);
      return;
    }
    case Kind::any_character:
    case Kind::character_class:
    case Kind::character: {
      if (consumed) return;
      Position after = input.current;
      const unsigned code_point = string::unicode::next(after, input.end);
      bool accepted = true;
      const std::string* text = &literal_;
      if (symbol.kind == Kind::character_class) {
        accepted = symbol.ascii_known && code_point < 128
                       ? ((symbol.ascii[code_point >> 6] >> (code_point & 63)) & 1u) != 0
                       : string::check_character_class(static_cast<int>(code_point), symbol.text);
        text = &output.text;
      } else if (symbol.kind == Kind::character) {
        accepted = code_point == symbol.value;
        text = &output.text;
      }
      if (accepted && push(next, input.current, text, after, input.end)) input.current = after;
      return;
    }
    case Kind::malformed:
      refuse_symbol(symbol);
  }
}

void ConceptEncoder::encode(Concept& concept, Sentence* sentence) const {
  const unsigned* const id = encode(concept);
  if (id != nullptr && sentence != nullptr) sentence->insert_label(matcher::kind_concept | *id);
}

const unsigned* ConceptEncoder::encode(Concept& concept) const {
  const unsigned* const id = domain_->concept_id(concept.uri);
  if (id != nullptr) concept.push(*id);
  return id;
}

}  // namespace idstrm

namespace {

// The labels' room of the thread's last visitor: a document of a few sentences would otherwise
// grow it afresh. Room grown past kSpareLabels by a long sentence goes with its visitor.
constexpr std::size_t kSpareLabels = std::size_t{1} << 16;
thread_local std::vector<unsigned> spare_labels;

}  // namespace

DispatchVisitor::DispatchVisitor(std::shared_ptr<idstrm::TokenEncoder> tokens,
                                 const idstrm::ConceptEncoder* concepts, bool clear)
    : tokens_(std::move(tokens)), concepts_(concepts), clear_(clear) {
  labels_.swap(spare_labels);
  labels_.clear();
}

DispatchVisitor::~DispatchVisitor() {
  if (labels_.capacity() <= kSpareLabels && labels_.capacity() > spare_labels.capacity()) {
    labels_.swap(spare_labels);
  }
}

void DispatchVisitor::visit(AnnotationCollection& collection) {
  for (Annotation& annotation : collection) {
    switch (annotation.type) {
      case Sentence::type_id: {
        auto& sentence = static_cast<Sentence&>(annotation);
        Sentence* const outer = sentence_;
        // The labels gathered so far belong to the outer sentence: the inner one's go after
        // them and leave with it.
        const std::size_t outer_labels = labels_.size();
        sentence_ = &sentence;
        if (clear_) sentence.labels.clear();
        // Marks of the outer sentence's ids do not hold within this one, nor this one's after
        // it: its labels leave with it.
        if (tokens_) tokens_->new_labels();
        visit(sentence.annotations);
        add_labels(sentence, outer_labels);
        if (tokens_) tokens_->new_labels();
        sentence_ = outer;
        break;
      }
      case Token::type_id:
        // An encoder replaces every token's ids.
        if (!tokens_) {
          if (clear_) static_cast<Token&>(annotation).ids.clear();
          break;
        }
        // Outside a sentence a token keeps its ids but gives no label.
        if (sentence_ != nullptr) {
          tokens_->encode(static_cast<Token&>(annotation), labels_);
        } else {
          tokens_->encode(static_cast<Token&>(annotation), nullptr);
        }
        break;
      case Concept::type_id: {
        auto& concept = static_cast<Concept&>(annotation);
        const unsigned* const id = concepts_ != nullptr ? concepts_->encode(concept) : nullptr;
        if (id == nullptr) {
          if (clear_) concept.id = 0;
        } else if (sentence_ != nullptr) {
          labels_.push_back(matcher::kind_concept | *id);
        }
        break;
      }
      default:
        break;
    }
  }
}

// A sentence's labels are gathered while its tokens are encoded and put in once, in order:
// inserting them one by one into the sorted set moved the labels after each one, token after
// token.
void DispatchVisitor::add_labels(Sentence& sentence, std::size_t first) {
  const auto begin = labels_.begin() + static_cast<std::ptrdiff_t>(first);
  if (begin == labels_.end()) return;
  std::sort(begin, labels_.end());
  const auto end = std::unique(begin, labels_.end());
  sentence.labels.insert_sorted(&*begin, &*begin + (end - begin));
  // As inserting each label one by one would.
  sentence.changed = true;
  labels_.resize(first);
}

void ClearEncodedStreamVisitor::visit(AnnotationCollection& collection) {
  for (Annotation& annotation : collection) {
    switch (annotation.type) {
      case Sentence::type_id: {
        auto& sentence = static_cast<Sentence&>(annotation);
        sentence.labels.clear();
        visit(sentence.annotations);
        break;
      }
      case Token::type_id:
        static_cast<Token&>(annotation).ids.clear();
        break;
      case Concept::type_id:
        static_cast<Concept&>(annotation).id = 0;
        break;
      default:
        break;
    }
  }
}

namespace {

const char* const kIdRoomKey = "encoded ids";

// The document's tokens view their ids here: a heap block per token cost an allocation on
// encoding and a free on release, token after token.
IdRoom& id_room(Blackboard& document) {
  std::shared_ptr<void>& slot = document.extensions[kIdRoomKey];
  if (!slot) slot = std::make_shared<IdRoom>();
  return *static_cast<IdRoom*>(slot.get());
}

}  // namespace

namespace {

bool encode_document(Blackboard& document, const std::shared_ptr<DomainFacade>& domain,
                     bool clear) {
  if (!document.annotations) return true;
  if (!domain) {
    if (clear) clear_encoded_stream(document);
    return true;
  }
  std::shared_ptr<idstrm::TokenEncoder> tokens;
  if (domain->token_encoder) {
    if (auto labels = idstrm::prepared_labels(*domain->token_encoder)) {
      tokens = idstrm::EncoderLabels::lend_encoder(std::move(labels));
      tokens->set_room(&id_room(document));
    }
  }
  const idstrm::ConceptEncoder concepts(*domain);
  DispatchVisitor visitor(std::move(tokens),
                          domain->concept_group_ids.empty() ? nullptr : &concepts, clear);
  visitor.visit(*document.annotations);
  return true;
}

}  // namespace

bool encode_stream(Blackboard& document, const std::shared_ptr<DomainFacade>& domain) {
  return encode_document(document, domain, false);
}

bool clear_and_encode_stream(Blackboard& document, const std::shared_ptr<DomainFacade>& domain) {
  return encode_document(document, domain, true);
}

void release_id_room(Blackboard& document) { document.extensions.erase(kIdRoomKey); }

void clear_encoded_stream(Blackboard& document) {
  if (!document.annotations) return;
  ClearEncodedStreamVisitor visitor;
  visitor.visit(*document.annotations);
}

}  // namespace tir