/*
 * Maps part-of-speech tags to numeric ids, ids back to tags, and class names to class bits. One
 * literal list feeds a hash map, and two further tables are derived from that map: an
 * open-addressing index for the tag-to-id path and a reverse map for the id-to-tag path. The class
 * names have a small list of their own. Each table is a function-local static, so the first call
 * that needs it builds it, pulling in the tag map first where it depends on it. After that the
 * tables are only read, which is why no lookup takes a lock.
 */
#include "document/pos_table.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>

namespace tir::language {

namespace {

// One row of the literal lists below, used for tags as well as class names. The pointers refer to
// string literals, and building a map copies the text into its std::string keys.
struct PosEntry {
  const char* tag;
  unsigned int id;
};

// The source for the index and the reverse map. The language guarantees that a function-local
// static is initialised once even when several threads arrive together, and the others wait until
// it is complete.
const std::unordered_map<std::string, unsigned int>& tag_table() {
  static const std::unordered_map<std::string, unsigned int> table = [] {
    // Numbers follow each class's list from 1, except Det, which runs from 12 to 24.
    static const PosEntry entries[] = {
        {"Adj", 0x10001},
        {"Adj-Attr", 0x10002},
        {"Adj-Comp", 0x10003},
        {"Adj-Def-Pl", 0x10004},
        {"Adj-Def-Sg", 0x10005},
        {"Adj-Indef-Pl", 0x10006},
        {"Adj-Indef-Sg", 0x10007},
        {"Adj-Gen", 0x10008},
        {"Adj-Ord", 0x10009},
        {"Adj-Pred", 0x1000A},
        {"Adj-Pl", 0x1000B},
        {"Adj-Sg", 0x1000C},
        {"Adj-Std", 0x1000D},
        {"Adj-Sup", 0x1000E},
        {"Adv", 0x20001},
        {"Adv-Comp", 0x20002},
        {"Adv-Deg", 0x20003},
        {"Adv-Int", 0x20004},
        {"Adv-Int-Rel", 0x20005},
        {"Adv-Neg", 0x20006},
        {"Adv-Part", 0x20007},
        {"Adv-Pron", 0x20008},
        {"Adv-Rel", 0x20009},
        {"Adv-Std", 0x2000A},
        {"Adv-Sup", 0x2000B},
        {"Aux", 0x40001},
        {"Aux-Fin-be", 0x40002},
        {"Aux-Fin-have", 0x40003},
        {"Aux-Fin", 0x40004},
        {"Aux-Inf", 0x40005},
        {"Aux-Inf-be", 0x40006},
        {"Aux-Inf-have", 0x40007},
        {"Aux-Inf-SForm", 0x40008},
        {"Aux-Impv", 0x40009},
        {"Aux-PaPart", 0x4000A},
        {"Aux-PrPart", 0x4000B},
        {"Aux-Pres-SForm", 0x4000C},
        {"Aux-Std", 0x4000D},
        {"Conj", 0x80001},
        {"Conj-Adv", 0x80002},
        {"Conj-Coord", 0x80003},
        {"Conj-Comp", 0x80004},
        {"Conj-Inf", 0x80005},
        {"Conj-Sub", 0x80006},
        {"Conj-als", 0x80007},
        {"Conj-che", 0x80008},
        {"Conj-Pre", 0x80009},
        {"Conj-Que", 0x8000A},
        {"Conj-wie", 0x8000B},
        {"Det", 0x10000C},
        {"Det-Def", 0x10000D},
        {"Det-Dem", 0x10000E},
        {"Det-Dem-Pl", 0x10000F},
        {"Det-Indef", 0x100010},
        {"Det-Int", 0x100011},
        {"Det-Int-Rel", 0x100012},
        {"Det-Pl", 0x100013},
        {"Det-Pre", 0x100014},
        {"Det-Poss", 0x100015},
        {"Det-Rel", 0x100016},
        {"Det-Sg", 0x100017},
        {"Det-Std", 0x100018},
        {"Nn", 0x200001},
        {"Nn-Def-Pl", 0x200002},
        {"Nn-Def-Sg", 0x200003},
        {"Nn-Gen", 0x200004},
        {"Nn-Indef-Pl", 0x200005},
        {"Nn-Indef-Sg", 0x200006},
        {"Nn-Indef-SP", 0x200007},
        {"Nn-Inf", 0x200008},
        {"Nn-Pl", 0x200009},
        {"Nn-Sg", 0x20000A},
        {"Nn-Std", 0x20000B},
        {"Nn-Sym", 0x20000C},
        {"Num", 0x400001},
        {"Num-Std", 0x400002},
        {"Num-Writ", 0x400003},
        {"Part", 0x800001},
        {"Part-Inf", 0x800002},
        {"Part-Neg", 0x800003},
        {"Part-Prefix", 0x800004},
        {"Part-Poss", 0x800005},
        {"Part-Verb", 0x800006},
        {"Part-Std", 0x800007},
        {"Prep", 0x1000001},
        {"Prep-Det", 0x1000002},
        {"Prep-Det-a", 0x1000003},
        {"Prep-Det-da", 0x1000004},
        {"Prep-Det-de", 0x1000005},
        {"Prep-Det-di", 0x1000006},
        {"Prep-Det-Def", 0x1000007},
        {"Prep-Det-Dem", 0x1000008},
        {"Prep-Det-Pl", 0x1000009},
        {"Prep-Det-Sg", 0x100000A},
        {"Prep-Pre", 0x100000B},
        {"Prep-Std", 0x100000C},
        {"Prep-a", 0x100000D},
        {"Prep-at", 0x100000E},
        {"Prep-de", 0x100000F},
        {"Prep-di", 0x1000010},
        {"Prep-da", 0x1000011},
        {"Prep-en", 0x1000012},
        {"Prep-from", 0x1000013},
        {"Prep-of", 0x1000014},
        {"Prep-than", 0x1000015},
        {"Prep-to", 0x1000016},
        {"Prep-van", 0x1000017},
        {"Pron", 0x2000001},
        {"Pron-chi", 0x2000002},
        {"Pron-en", 0x2000003},
        {"Pron-Clitic", 0x2000004},
        {"Pron-Dem", 0x2000005},
        {"Pron-Indef", 0x2000006},
        {"Pron-Int", 0x2000007},
        {"Pron-Int-Rel", 0x2000008},
        {"Pron-Loc", 0x2000009},
        {"Pron-Pers", 0x200000A},
        {"Pron-Pl", 0x200000B},
        {"Pron-Poss", 0x200000C},
        {"Pron-Prep", 0x200000D},
        {"Pron-Prep-Dem", 0x200000E},
        {"Pron-Prep-Pers", 0x200000F},
        {"Pron-Recip", 0x2000010},
        {"Pron-Recip-Gen", 0x2000011},
        {"Pron-Refl", 0x2000012},
        {"Pron-Rel", 0x2000013},
        {"Pron-se", 0x2000014},
        {"Pron-Std", 0x2000015},
        {"Prop", 0x4000001},
        {"Prop-Abbr", 0x4000002},
        {"Prop-Adj", 0x4000003},
        {"Prop-Gen", 0x4000004},
        {"Prop-Std", 0x4000005},
        {"Prop-Sg", 0x4000006},
        {"Punct", 0x8000001},
        {"Punct-Comma", 0x8000002},
        {"Punct-Close", 0x8000003},
        {"Punct-Line", 0x8000004},
        {"Punct-Open", 0x8000005},
        {"Punct-Quote", 0x8000006},
        {"Punct-Sent", 0x8000007},
        {"Punct-Header", 0x8000008},
        {"V", 0x10000001},
        {"V-Cond", 0x10000002},
        {"V-Impr", 0x10000003},
        {"V-Impv", 0x10000004},
        {"V-Impv-SForm", 0x10000005},
        {"V-Inf", 0x10000006},
        {"V-Inf-Pron", 0x10000007},
        {"V-Inf-SForm", 0x10000008},
        {"V-Inf-be", 0x10000009},
        {"V-Izu", 0x1000000A},
        {"V-Fin", 0x1000000B},
        {"V-Fin-have", 0x1000000C},
        {"V-Fut", 0x1000000D},
        {"V-PaPart", 0x1000000E},
        {"V-PaPart-Pl", 0x1000000F},
        {"V-PaPart-Sg", 0x10000010},
        {"V-PaPart-SForm", 0x10000011},
        {"V-PaPart-be", 0x10000012},
        {"V-PaPart-have", 0x10000013},
        {"V-PaPast", 0x10000014},
        {"V-Past", 0x10000015},
        {"V-Past-Pl", 0x10000016},
        {"V-Past-Pl-be", 0x10000017},
        {"V-Past-Sg", 0x10000018},
        {"V-Past-Sg-be", 0x10000019},
        {"V-Past-SForm", 0x1000001A},
        {"V-Past-have", 0x1000001B},
        {"V-PastPart", 0x1000001C},
        {"V-PrPart", 0x1000001D},
        {"V-PrPart-be", 0x1000001E},
        {"V-PrPart-have", 0x1000001F},
        {"V-Pres", 0x10000020},
        {"V-Pres-3", 0x10000021},
        {"V-Pres-3-Sg", 0x10000022},
        {"V-Pres-3-Sg-have", 0x10000023},
        {"V-Pres-Pl", 0x10000024},
        {"V-Pres-Pl-be", 0x10000025},
        {"V-Pres-Sg", 0x10000026},
        {"V-Pres-Sg-be", 0x10000027},
        {"V-Pres-SForm", 0x10000028},
        {"V-Pres-have", 0x10000029},
        {"Cmpd-Part", 0x20000001},
        {"Emoji", 0x20000002},
        {"Guess", 0x20000003},
        {"Interj", 0x20000004},
        {"Url", 0x20000005},
        {"Unicode", 0x20000006},
        {"Markup", 0x20000007},
    };
    std::unordered_map<std::string, unsigned int> built;
    // Sizes the buckets for the whole list up front, so filling the map does not rehash.
    built.reserve(sizeof(entries) / sizeof(entries[0]));
    // emplace keeps the first entry for a key, so a tag listed twice would silently keep its
    // earlier id.
    for (const PosEntry& entry : entries) built.emplace(entry.tag, entry.id);
    return built;
  }();
  return table;
}

// The tag table again, as an open-addressing table over the tags' bytes: id() runs for every
// reading a lookup makes, where the node table's prime modulo and pointer chasing cost more than
// the rest of building the reading. At most half full, so a probe ends within a few slots.
class TagIndex {
 public:
  // Copies the tag map into the slots by linear probing. It runs once, inside the static of
  // tag_index(); if it throws, that static stays unbuilt and the next call tries again.
  TagIndex() {
    // With 1024 slots this admits up to 512 tags. The bound also keeps empty slots in the table,
    // and find() relies on one to stop when a tag is unknown.
    if (tag_table().size() * 2 > kSlots)
      throw std::logic_error("pos_table: the tag index is too small");
    for (const auto& [tag, id] : tag_table()) {
      // The mask wraps the hash into the table, and the step below wraps from slot 1023 back to 0.
      // For example, the hash of "V" masks to 617, so its probe starts there and moves on only if
      // that slot is taken.
      std::size_t i = hash(tag) & kMask;
      while (slots_[i].tag != nullptr) i = (i + 1) & kMask;
      // Stores a pointer to the map's own key rather than a copy. This holds because the loop
      // binds by reference to nodes that stay put, and the map is finished before the index is
      // built.
      slots_[i] = Slot{tag.data(), tag.size(), id};
    }
  }

  // Follows the same probe sequence as the constructor, so a tag is met before the first empty
  // slot after its start. Nothing is ever removed, so an empty slot proves that the tag is absent.
  unsigned int find(const std::string& tag) const {
    for (std::size_t i = hash(tag) & kMask;; i = (i + 1) & kMask) {
      const Slot& slot = slots_[i];
      if (slot.tag == nullptr) return 0u;
      // The sizes are compared first, which keeps memcmp within both texts and stops "Adj" from
      // matching the start of "Adj-Sg".
      if (slot.size == tag.size() && std::memcmp(slot.tag, tag.data(), tag.size()) == 0) {
        return slot.id;
      }
    }
  }

 private:
  // Must stay a power of two: kMask is used as a bit mask in place of a modulo, and would skip
  // slots otherwise.
  static constexpr std::size_t kSlots = 1024;
  static constexpr std::size_t kMask = kSlots - 1;
  struct Slot {
    const char* tag = nullptr;  // into the key of tag_table(), which never changes
    std::size_t size = 0;
    unsigned int id = 0;
  };
  // FNV-1a: tags are short, so a byte loop beats a block hash.
  static std::size_t hash(const std::string& text) {
    std::uint32_t h = 2166136261u;
    // The cast keeps bytes above 0x7F from being sign-extended into the upper bits. The
    // multiplication wraps modulo 2^32, which is well defined for this unsigned type.
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
  }
  Slot slots_[kSlots];
};

const TagIndex& tag_index() {
  static const TagIndex index;
  return index;
}

// The reverse of the tag map, from id to tag. It depends on ids being unique: if two tags shared
// one, emplace would keep whichever the unordered iteration reached first.
const std::unordered_map<unsigned int, std::string>& id_table() {
  static const std::unordered_map<unsigned int, std::string> table = [] {
    std::unordered_map<unsigned int, std::string> built;
    for (const auto& [tag, id] : tag_table()) built.emplace(id, tag);
    return built;
  }();
  return table;
}

// Holds bare class bits, with the low 16 bits zero, so its values differ from the ids of tags
// spelled the same: "Adj" is 0x10000 here but 0x10001 as a tag. "Others" exists only here, and its
// bit is shared by tags such as "Emoji" and "Url".
const std::map<std::string, unsigned int>& class_table() {
  static const std::map<std::string, unsigned int> table = [] {
    static const PosEntry entries[] = {
        {"Adj", 0x10000},    {"Adv", 0x20000},       {"Aux", 0x40000},    {"Conj", 0x80000},
        {"Det", 0x100000},   {"Nn", 0x200000},       {"Num", 0x400000},   {"Part", 0x800000},
        {"Prep", 0x1000000}, {"Pron", 0x2000000},    {"Prop", 0x4000000}, {"Punct", 0x8000000},
        {"V", 0x10000000},   {"Others", 0x20000000},
    };
    std::map<std::string, unsigned int> built;
    for (const PosEntry& entry : entries) built.emplace(entry.tag, entry.id);
    return built;
  }();
  return table;
}

}  // namespace

// No listed tag has id 0, so a result of 0 can only mean that the tag is unknown.
unsigned int pos_table::id(const std::string& tag) { return tag_index().find(tag); }

// Returns a copy of the tag, so the caller may change it. A bare class bit such as 0x20000 gives
// the empty text, because tag numbers start above 0.
std::string pos_table::str(const unsigned int& id) {
  // Ids are unique, so a reverse index gives the same answer as walking the tag table.
  const auto& table = id_table();
  auto found = table.find(id);
  return found == table.end() ? std::string() : found->second;
}

bool pos_table::has(const char* tag) {
  // The lookup below builds a std::string from the pointer, which is undefined for null, so the
  // check has to come first.
  if (tag == nullptr) throw std::logic_error("pos_table::has: null tag");
  return tag_table().count(tag) != 0;
}

// Hands out the shared map itself, not a copy; the index points into its keys, so it has to stay
// unmodified.
const std::unordered_map<std::string, unsigned int>& pos_table::data() { return tag_table(); }

// Takes a class name, not a full tag: "Adv" gives 0x20000, while "Adv-Int" gives 0. To get the
// class of a tag, mask its id with class_mask instead, as in 0x20004 to 0x20000.
unsigned int pos_table::get_root_pos_id(const std::string& name) {
  const auto& table = class_table();
  auto found = table.find(name);
  return found == table.end() ? 0u : found->second;
}

}  // namespace tir::language
