// tir::afst::LookupInterface: what every morphological lookup offers (a word in, result texts
// out), the kind codes of the lookup classes, and the input converters. Lookups never keep
// per-call state in the object: one lookup may serve several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/result_list.h"

namespace tir::afst {

class AFst;

// The network a lookup is built on, handed back; tir::Exception with `missing` as its message
// when there is none, so that no lookup object exists without its network.
std::shared_ptr<AFst> checked(std::shared_ptr<AFst> network, const char* missing);

// Kind codes answered by type(); they are the lookup kinds of the language configuration.
enum lookup_kind : int {
  kind_word = 1,
  kind_compound_v2 = 3,
  kind_compound_v3 = 4,
  kind_compound_numbers = 5,
  kind_cleaner = 6,
  kind_guesser = 7,
  kind_endings = 8,
  kind_tag = 9,
  kind_icu = 10,
};

class LookupInterface {
 public:
  virtual int type() const = 0;
  // Every reading of the word as a result text (stem+POS+..., or the '#' compound form);
  // empty when there is none.
  virtual std::vector<std::string> up(const std::string& word) = 0;
  // up(word) as a list that is never changed once made, for callers that keep it: a lookup with
  // a word cache hands out the list it holds instead of a copy.
  virtual SharedResultList shared_up(const std::string& word);
  // shared_up(word) for a caller that already has word_hash(word) (lookup/word_cache.h).
  virtual SharedResultList shared_up_hashed(const std::string& word, std::uint64_t hash);
  // Debug print of up(word) to standard output: "up [word]", then "  -- text" per result.
  // Returns the number of results.
  virtual int print_results(const std::string& word);
  virtual ~LookupInterface() = default;
};

// Converts a word before a lookup walks it. Converters hold no state and may be shared.
class ILookupConverter {
 public:
  virtual std::string operator()(const std::string& word) const = 0;
  virtual ~ILookupConverter() = default;
};

// ICU lower-case mapping, code point by code point; malformed UTF-8 raises utfcpp's errors.
class LookupConverterLowercase : public ILookupConverter {
 public:
  std::string operator()(const std::string& word) const override;
};

// A new lower-case converter on every call (the transform "tolower" of a lookup chain).
std::shared_ptr<ILookupConverter> get_lowercase_converter();

// Writes "<prefix><text>" per text, each line flushed, to standard output; returns the count.
// The print of the lookups whose listing has no "up [" header line.
int print_result_lines(const std::vector<std::string>& texts, const char* prefix);

// `stem` written to open a result text, with the escape that keeps it a stem: without it a
// leading '#' would turn the text into a compound, and a leading '\' would be taken for the
// escape and dropped. A lookup that makes a stem of the word it was given writes it this way.
std::string escaped_result_stem(std::string_view stem);

// Text of a symbol id that a table does not name.
const std::string& empty_label_text();
// The link characters that the compound section search may step over.
const std::string& link_characters();

}  // namespace tir::afst
