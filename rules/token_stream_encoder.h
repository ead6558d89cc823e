// Gives a document's tokens and concepts the ids under which one domain's compiled rules name
// them, and fills each sentence's label set (token ids | 0x10000000, concept ids | 0x20000000)
// for the candidate test. Token ids come from walking the domain's token-encoder network once
// per token: every path the token satisfies ends in an id. Concept ids come from the domain's
// concept table. Ids belong to one domain: clear them before encoding for another.
//
// A document belongs to one thread; the domain's tables and network are only read, except for
// the prepared symbol texts that the first encoding leaves on the domain's EncoderFacade
// (published atomically, so documents on several threads may encode at once) and the ids cache
// they hold. The network must not change once a document was encoded with it: its walks' ids
// are kept for every later document.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fst/vector-fst.h>

#include "core-afst/walk.h"
#include "document/annotation.h"
#include "document/compact_ids.h"
#include "rules/token_stream_keys.h"

namespace tir {

class Blackboard;
class DomainFacade;
class EncoderFacade;

// Encodes every sentence, token and concept of the document for the domain; returns true. A
// domain without an encoder network gives tokens no ids; one with an empty concept table gives
// concepts none. Errors propagate and leave the ids written so far: std::out_of_range for an arc
// label outside the network's symbol tables, utfcpp's utf8::exception subclasses for malformed
// UTF-8 in a token's literal, stems or part-of-speech texts (or in a symbol the walk reads), and
// tir::Exception for an id symbol that is not a number of at most 24 bits.
bool encode_stream(Blackboard& document, const std::shared_ptr<DomainFacade>& domain);

// Removes what any earlier encoding left: token ids, concept ids (0) and sentence label sets.
// Changed flags stay as they are.
void clear_encoded_stream(Blackboard& document);

// clear_encoded_stream, then encode_stream, in one walk over the document.
bool clear_and_encode_stream(Blackboard& document, const std::shared_ptr<DomainFacade>& domain);

// encode_stream leaves the tokens' ids in room that the document holds until this gives it back:
// only once no token's ids are read any more (each cleared or gone).
void release_id_room(Blackboard& document);

// Calls f for each reading of the token, then for the compound parts of each reading in turn
// (parts of parts are not visited).
template <typename F>
void foreach_morph_data_recursive(const Token& token, F f) {
  for (const MorphData& reading : token.readings) f(reading);
  for (const MorphData& reading : token.readings) {
    for (const MorphData& part : reading.components()) f(part);
  }
}

namespace idstrm {

// One input symbol of a token-encoder network, read once (see token_stream_labels.cpp for the
// forms the domain builder writes).
struct EncoderSymbol {
  enum class Kind : std::uint8_t {
    emit,             // U+EF00 id: the token gets the id
    literal,          // U+EF01: the token's literal follows
    stem,             // U+EF02: a reading's stem follows
    pos_text,         // U+EF03: a reading's part-of-speech text follows
    property,         // U+EF04 name: the token or one of its readings has the property
    compound,         // U+EF05: a reading's stem or one of its parts' stems follows
    head,             // U+EF06: a reading's last part's stem (or its own) follows
    end_of_section,   // U+EF07
    pos_class,        // U+EF08 c: a reading's part-of-speech class is c
    length,           // U+EF09 min [max]: the literal's byte length
    any_character,    // "??"
    character_class,  // ":...": a character of the class
    character,        // any other text: its first character
    bad_id,           // U+EF00 without a number of at most 24 bits
    malformed,        // empty, or not UTF-8 where the walk must read it
  };
  Kind kind = Kind::malformed;
  std::uint32_t value = 0;  // id, code point, class bits (already in the upper half) or minimum
  std::uint32_t maximum = 0;
  bool has_maximum = false;
  // A character class's answers for the ASCII code points, bit c of the two words, when they
  // could be read off once: most characters a walk tests are ASCII, and the class test looks
  // the text up again for each.
  bool ascii_known = false;
  std::uint64_t ascii[2] = {0, 0};
  std::string text;  // property name, class text, or the symbol itself when it cannot be used
};

// Ids by key (all that a walk reads of a token, see TokenEncoder), for hashes the caller gives:
// open addressing over one array of slots, with each key's text and ids side by side in one
// byte array, touches two cache lines per look-up where a node-based map touched four. Bounded
// by the entries and bytes given at construction: past them nothing more is stored. Not
// thread-safe.
class IdTable {
 public:
  IdTable(std::size_t max_entries, std::size_t max_bytes)
      : max_entries_(max_entries), max_bytes_(max_bytes) {}

  // Copies the ids stored under `key` into `ids`; false when none are stored. `hash` must be the
  // one the key was added with, and never 0.
  bool find(std::uint64_t hash, std::string_view key, CompactIds& ids) const;
  // The same, but `ids` views a copy in `room`.
  bool find(std::uint64_t hash, std::string_view key, IdRoom& room, CompactIds& ids) const;
  // The same for a key the caller does not write out: `same(stored)` tells whether a stored key
  // is the one sought, and is asked only of keys stored under `hash`.
  template <typename Same>
  bool find_if(std::uint64_t hash, const Same& same, IdRoom& room, CompactIds& ids) const {
    std::size_t count = 0;
    const unsigned* const at = stored(hash, same, count);
    if (at == nullptr) return false;
    ids = room.view(at, at + count);
    return true;
  }
  template <typename Same>
  bool find_if(std::uint64_t hash, const Same& same, CompactIds& ids) const {
    std::size_t count = 0;
    const unsigned* const at = stored(hash, same, count);
    if (at == nullptr) return false;
    ids.assign(at, at + count);
    return true;
  }
  // Stores `ids` under `key` unless the key is there already or the table is full.
  void add(std::uint64_t hash, std::string_view key, const CompactIds& ids);
  // Forgets every key but keeps the room.
  void clear();
  // Whether an entry of `key_size` bytes and `id_count` ids would not fit (also one of more than
  // kMaxKeySize bytes or kMaxIdCount ids, which a slot cannot describe).
  bool full(std::size_t key_size, std::size_t id_count) const;
  // Whether the table would take such an entry once emptied.
  bool fits_when_empty(std::size_t key_size, std::size_t id_count) const;
  static constexpr std::size_t kMaxKeySize = 0xFFFF;
  static constexpr std::size_t kMaxIdCount = 0xFFFF;
  std::size_t size() const { return entries_; }

 private:
  // One stored key: its hash (0 marks a free slot), where its bytes and ids stand in `bytes_`.
  // Sixteen bytes: a table holds a slot per key of a text's vocabulary and more.
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t at = 0;  // first key byte; the ids follow, aligned
    std::uint16_t key_size = 0;
    std::uint16_t id_count = 0;
  };
  // The slot of the key, or the free slot where it would go; the slots must not be empty.
  const Slot& probe(std::uint64_t hash, std::string_view key) const;
  // The stored ids of the key, null when the key is not stored.
  const unsigned* stored(std::uint64_t hash, std::string_view key, std::size_t& count) const;
  template <typename Same>
  const unsigned* stored(std::uint64_t hash, const Same& same, std::size_t& count) const {
    if (entries_ == 0) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.hash == 0) return nullptr;
      if (slot.hash == hash && same(std::string_view(bytes_.data() + slot.at, slot.key_size))) {
        count = slot.id_count;
        return reinterpret_cast<const unsigned*>(bytes_.data() +
                                                 ids_offset(slot.at, slot.key_size));
      }
    }
  }
  // Ids stand after the key's bytes at the next multiple of their size, so that they are read
  // in whole words.
  static std::size_t ids_offset(std::size_t at, std::size_t key_size) {
    const std::size_t end = at + key_size;
    return (end + sizeof(unsigned) - 1) / sizeof(unsigned) * sizeof(unsigned);
  }

  std::size_t max_entries_;
  std::size_t max_bytes_;
  std::vector<Slot> slots_;  // a power of two in size, at most three quarters full
  std::vector<char> bytes_;
  std::size_t entries_ = 0;
};

// The ids that walks of one network gave, by all that a walk reads of a token (see
// TokenEncoder). Documents and their paragraphs repeat the same words, and a walk costs far more
// than a look-up, so every document encoded with the network shares the ids found by the ones
// before it. Thread-safe: documents on several threads look up and add at once, each under the
// lock of one shard. Bounded: past kMaxEntries keys or kMaxKeyBytes of key text nothing more is
// kept, and later tokens are walked every time.
class TokenIdCache {
 public:
  static constexpr std::size_t kShards = 16;
  static constexpr std::size_t kMaxEntries = std::size_t{1} << 18;
  static constexpr std::size_t kMaxKeyBytes = std::size_t{32} << 20;

  // Copies the ids stored under `key` into `ids`; false when none are stored.
  bool find(std::string_view key, CompactIds& ids) const { return find(hash(key), key, ids); }
  bool find(std::uint64_t hash, std::string_view key, CompactIds& ids) const;
  // The same, but `ids` views a copy in `room`.
  bool find(std::uint64_t hash, std::string_view key, IdRoom& room, CompactIds& ids) const;
  // As IdTable::find_if, under the shard's lock.
  template <typename Same, typename... Room>
  bool find_if(std::uint64_t hash, const Same& same, Room&... room_and_ids) const {
    const Shard& part = shard(hash);
    const std::lock_guard<std::mutex> lock(part.mutex);
    return part.table.find_if(hash, same, room_and_ids...);
  }
  // Stores `ids` under `key` unless the key is there already or the shard is full. Inline, as
  // the encoder stores each token it walked.
  void add(std::string_view key, const CompactIds& ids) { add(hash(key), key, ids); }
  void add(std::uint64_t hash, std::string_view key, const CompactIds& ids) {
    Shard& part = shard(hash);
    const std::lock_guard<std::mutex> lock(part.mutex);
    part.table.add(hash, key, ids);
  }
  // Keys stored.
  std::size_t size() const;

  // A hash of `key` for the calls that take a key's text; never 0. Encoders hash a token's fields
  // without writing its key, under a hash of their own.
  static std::uint64_t hash(std::string_view key);

 private:
  struct Shard {
    mutable std::mutex mutex;
    IdTable table{kMaxEntries / kShards, kMaxKeyBytes / kShards};
  };
  // The slots take the low bits of the same hash: the shard takes high ones.
  Shard& shard(std::uint64_t hash) const { return shards_[(hash >> 56) % kShards]; }

  mutable std::array<Shard, kShards> shards_;
};

// The symbol texts of one encoder network as the walk reads them, indexed by label: input
// symbols decoded, output symbols as text. Labels run from 0 to each table's symbol count minus
// one; a key the table does not hold reads as "" (a malformed symbol), a network without a table
// has none. Immutable once made, but for the ids cache that the network's walks fill.
class TokenEncoder;

// A network state all of whose arcs test a character, each of a kind whose answer for every
// ASCII character is known: the ASCII characters one of them takes, bit c of the two words,
// and how many arcs it has.
struct CharacterTests {
  std::uint64_t ascii[2] = {0, 0};
  std::uint32_t arcs = 0;
};

// The ASCII characters that an arc of one input label takes (bit c of the two words), when the
// label is a character test whose answer is known for every ASCII character: a character, any
// character, or a class whose answers could be read off once.
struct AsciiAnswers {
  std::uint64_t ascii[2] = {0, 0};
  bool known = false;
};

class EncoderLabels {
 public:
  using Network = fst::VectorFst<fst::StdArc>;

  explicit EncoderLabels(std::shared_ptr<Network> network);
  ~EncoderLabels();

  const std::shared_ptr<Network>& network() const { return network_; }
  const std::vector<EncoderSymbol>& input() const { return input_; }
  const std::vector<EncoderSymbol>& output() const { return output_; }
  TokenIdCache& known_tokens() const { return known_tokens_; }

  // Whether no symbol reads a reading (stems, parts, parts of speech and their classes): the
  // walks then read a token's literal, and of its properties and readings' extras only how
  // often each property of property_names() is held. Rule sets of literal patterns and
  // properties are of this kind, and their ids go by the shorter key of keys::literal_fields.
  bool literal_keyed() const { return literal_keyed_; }
  // The distinct names of the property symbols, at most kMaxKeyedProperties of them when
  // literal_keyed().
  const std::vector<std::string>& property_names() const { return property_names_; }
  // A byte per name in the literal key's word.
  static constexpr std::size_t kMaxKeyedProperties = 8;
  // The state's character tests, null unless every arc of the state is such a test (and its
  // labels are in the symbol tables).
  const CharacterTests* character_tests(fst::StdArc::StateId state) const {
    if (state < 0 || static_cast<std::size_t>(state) >= tested_.size()) return nullptr;
    const std::uint32_t at = tested_[static_cast<std::size_t>(state)];
    return at == 0 ? nullptr : &character_tests_[at - 1];
  }

  // By input label; a label outside the table is not known.
  const std::vector<AsciiAnswers>& ascii_answers() const { return ascii_answers_; }

  // An encoder over these labels for one document: one that an earlier document gave back when
  // there is one, since a document of a few sentences costs less to encode than a new encoder's
  // walk stack. It goes back when the last copy of the pointer goes. Thread-safe.
  static std::shared_ptr<TokenEncoder> lend_encoder(std::shared_ptr<const EncoderLabels> labels);

  // Encoders kept for later documents at most: more than the threads that encode at once only
  // when documents hold on to them.
  static constexpr std::size_t kIdleEncoders = 32;

 private:
  void find_character_tests();

  std::shared_ptr<Network> network_;
  std::vector<EncoderSymbol> input_;
  std::vector<EncoderSymbol> output_;
  bool literal_keyed_ = false;
  std::vector<std::string> property_names_;
  // For each state, 0 or one more than the place of its tests in character_tests_: states of
  // the same tests share an entry.
  std::vector<std::uint32_t> tested_;
  std::vector<CharacterTests> character_tests_;
  std::vector<AsciiAnswers> ascii_answers_;
  mutable TokenIdCache known_tokens_;
  mutable std::mutex idle_mutex_;
  // Each without its labels pointer, so that they keep the labels from going.
  mutable std::vector<std::unique_ptr<TokenEncoder>> idle_;
};

// The facade's prepared labels, made on first use and kept on the facade; made again when its
// network was replaced since. Null when the facade has no network.
std::shared_ptr<const EncoderLabels> prepared_labels(const EncoderFacade& facade);

// Steps (one arc tried or one walk position left) that the walk of one token may take, nested
// walks included. Real encoders need a few hundred per token; a network whose paths multiply
// or loop without reading text reaches the limit, and the token then keeps the ids found so far
// and a debug line (channel 256) names it.
constexpr long kTokenStepBudget = 1000000;
// Walk positions held at once, and sections read within sections (each a nested walk), limited
// the same way; only looping paths come near them.
constexpr std::size_t kTokenMaxDepth = 100000;
constexpr int kTokenMaxNesting = 256;

using Position = const char*;
using Input = afst::InputState<Position>;
using Stack = afst::StateStack<fst::StdArc, Position, const std::string*>;

// Walks the encoder network over one token at a time. A walk position keeps the cursor of the
// input it was reached on; every input keeps its range for the whole walk that reads it (a
// section's text is read by a walk of its own), so the cursor alone restores it.
class TokenEncoder final
    : public afst::IntrusiveMatcher<TokenEncoder, Stack, Position, std::vector<EncoderSymbol>> {
 public:
  explicit TokenEncoder(std::shared_ptr<const EncoderLabels> labels,
                        long step_budget = kTokenStepBudget);

  // Replaces the token's ids with those of every path it satisfies and adds their labels to
  // `sentence` (none when null).
  void encode(Token& token, Sentence* sentence);
  // The same, appending the labels (id | 0x10000000) to `labels`: once each, but for ids
  // appended since the last new_labels() (and a few past the marked ones, which may repeat).
  void encode(Token& token, std::vector<unsigned>& labels);
  // Starts a new set of labels for encode(token, labels): ids appended before may go in again.
  void new_labels();
  // Ids below this are marked once appended; room for the marks is taken once per encoder.
  static constexpr std::size_t kMarkedIds = std::size_t{1} << 16;

  // The walk loop: runs from the top position until the stack is below its depth on entry.
  void sub_matcher(Input& input) override;
  // Tries the top position's next arc against the input.
  void check(const StateId& state, const fst::StdArc& arc, Input& input);

  // Whether the last token's walk stopped at a limit.
  bool stopped() const { return stopped_; }

  // The encoder's own ids by key, in front of the network's shared cache: an encoder serves one
  // network for good and one thread at a time, so its look-ups take no lock. Every key here is
  // a copy of one in the shared cache, so the bound stays far below the shared cache's: the
  // first words of a text are mostly its common ones, and a larger copy only held the rarer
  // keys twice. A key that does not fit empties the table first: an encoder outlives its
  // document, and a table that stayed full of the first documents' words sent every word of a
  // later text of other words to the shared cache's lock, token after token.
  static constexpr std::size_t kOwnEntries = std::size_t{1} << 12;
  static constexpr std::size_t kOwnKeyBytes = std::size_t{1} << 18;
  const IdTable& own_tokens() const { return own_tokens_; }
  // Where the ids of later tokens stand (each token's own heap block when null): the room must
  // outlive every read of those tokens' ids.
  void set_room(IdRoom* room) { room_ = room; }

 private:
  friend class EncoderLabels;

  // What the tables know a token by: its literal key (keys::literal_fields) when the labels are
  // literal_keyed() and its holders fit a byte each, else its full key; and the short form of
  // that key when there is one.
  struct TokenKey {
    keys::ShortKey short_form;
    std::uint64_t holders = 0;
    bool is_short = false;
    bool by_literal = false;
  };
  void key_of(const Token& token, TokenKey& key);
  // The byte per property name of the literal key; false when a count does not fit its byte.
  bool holders_of(const Token& token, std::uint64_t& holders);
  // The bytes of the names the token's own properties hold (1 each), kept in held_ by the set's
  // pool record.
  std::uint64_t held_by(const PropertySet& properties);
  // Adds the reading's extras that name a property not in `own` to `holders`; false when a
  // count does not fit its byte.
  bool add_extras(const MorphData& reading, std::uint64_t own, std::uint64_t& holders) const;
  // The key written out into key_buffer_.
  std::string_view written_key(const Token& token, const TokenKey& key);
  // Replaces the token's ids with those of every path it satisfies. `key` was made once by the
  // caller; with `own_tried` the caller found its short form in the encoder's own table
  // already, in vain.
  void encode_ids(Token& token, const TokenKey& key, bool own_tried);
  // Stores the ids under the key in the encoder's own table, emptying it first when it is full.
  void keep_own(std::uint64_t hash, std::string_view key, const CompactIds& ids);
  // Gives the token the ids stored under a key that `same` accepts, from the encoder's own
  // table or else the shared cache (then kept in the own table under the key); false when
  // neither holds one.
  template <typename Same>
  bool find_ids(std::uint64_t hash, const Same& same, const TokenKey& key, Token& token,
                TokenIdCache& known, bool own_tried);
  // Pushes the state, whose arcs will read the input from `cursor` (up to `end`); false when it
  // is not pushed: the walk stopped, or the state's arcs would take nothing there.
  bool push(StateId state, Position position, const std::string* text, Position cursor,
            Position end);
  // Walks on from `state` over the whole of `text`; the caller's input is left as it was.
  void nested_walk(StateId state, std::string_view text, const std::string* extra);
  void reading_walk(StateId state, const MorphData* reading, std::string_view text);
  void pos_walk(StateId state, const std::string& text);
  void stop();
  // Whether trying the arc would leave everything as it is but the arc's place: a character
  // test of a known ASCII answer, at the end of the input or at an ASCII character it does not
  // take. Most arcs of a state that reads a literal are letters the literal's next one is not,
  // and each tried cost a call.
  bool turned_away(const fst::StdArc& arc, const Input& input) const {
    const auto in = static_cast<std::uint32_t>(arc.ilabel);
    // Labels outside the tables are refused by the trial itself.
    if (in >= ascii_count_ || static_cast<std::uint32_t>(arc.olabel) >= output_count_) {
      return false;
    }
    const AsciiAnswers& answers = ascii_answers_[in];
    if (!answers.known) return false;
    if (input.consumed()) return true;
    const auto c = static_cast<unsigned char>(*input.current);
    return c < 0x80 && ((answers.ascii[c >> 6] >> (c & 63)) & 1u) == 0;
  }

  std::shared_ptr<const EncoderLabels> labels_;
  // The labels' ASCII answers and table sizes, read once: the walk asks them arc after arc.
  const AsciiAnswers* ascii_answers_ = nullptr;
  std::uint32_t ascii_count_ = 0;
  std::uint32_t output_count_ = 0;
  IdRoom* room_ = nullptr;
  IdTable own_tokens_{kOwnEntries, kOwnKeyBytes};
  std::vector<bool> no_final_states_;
  long step_budget_;
  long steps_left_ = 0;
  int nesting_ = 0;
  bool stopped_ = false;
  Token* token_ = nullptr;
  const MorphData* reading_ = nullptr;
  bool hyphen_ = false;
  // The ids of the current token's walk, in the order found; kept between tokens for its room.
  std::vector<unsigned> found_;
  // Room for the key of a token that is stored, kept between tokens at its full length.
  std::string key_buffer_;
  // For each id below kMarkedIds (and the network's largest), the mark of the last set of
  // labels it went into.
  std::vector<std::uint32_t> marks_;
  std::uint32_t mark_ = 1;
  // The current token's literal: the walk tells texts apart by the address of their string.
  std::string literal_;
  // held_by's answers by pool record: a text's tokens share a few property sets, and a set's
  // record stands for its names for the life of the process.
  struct Held {
    std::uintptr_t record = 0;
    std::uint64_t bytes = 0;
  };
  static constexpr std::size_t kHeldSlots = 64;
  std::array<Held, kHeldSlots> held_{};
  // The labels' literal_keyed(), and whether they name properties, read once.
  bool literal_keyed_ = false;
  bool names_properties_ = false;
};

// Concept ids from the domain's concept table (uri to id, read through its hashed index once
// the loader made it); the domain must outlive the encoder.
class ConceptEncoder {
 public:
  explicit ConceptEncoder(const DomainFacade& domain) : domain_(&domain) {}
  // A concept whose uri the table holds gets its id, and `sentence` (when not null) its label.
  void encode(Concept& concept, Sentence* sentence) const;
  // The same without a sentence: the id the concept got, null for none.
  const unsigned* encode(Concept& concept) const;

 private:
  const DomainFacade* domain_;
};

}  // namespace idstrm

// Hands each token and concept of a collection to its encoder, sentence by sentence. The
// annotations are the document's own, so they are changed in place.
class DispatchVisitor {
 public:
  // Takes the labels' room that the thread's last visitor left, and leaves its own. Either
  // encoder may be missing (null); `concepts` must outlive the visitor. With `clear`, what an
  // earlier encoding left goes as well, as clear_encoded_stream does.
  DispatchVisitor(std::shared_ptr<idstrm::TokenEncoder> tokens,
                  const idstrm::ConceptEncoder* concepts, bool clear = false);
  ~DispatchVisitor();
  DispatchVisitor(const DispatchVisitor&) = delete;
  DispatchVisitor& operator=(const DispatchVisitor&) = delete;
  void visit(AnnotationCollection& collection);

 private:
  // Puts the labels gathered from `first` on into the sentence and forgets them.
  void add_labels(Sentence& sentence, std::size_t first);

  std::shared_ptr<idstrm::TokenEncoder> tokens_;
  const idstrm::ConceptEncoder* concepts_;
  bool clear_;
  Sentence* sentence_ = nullptr;
  // The labels of the sentences being visited, outer ones first.
  std::vector<unsigned> labels_;
};

class ClearEncodedStreamVisitor {
 public:
  void visit(AnnotationCollection& collection);
};

}  // namespace tir
