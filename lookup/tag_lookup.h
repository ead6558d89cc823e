// tir::afst::TagLookup: readings of social-media tags ("#HelloWorld", "@john_doe"). A tag gets one
// reading: a tag marker followed by the readings of the words inside it as compound parts. Every
// call keeps its working state to itself: one object may serve several threads.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fst/vector-fst.h>

#include "core-afst/afst.h"
#include "lookup/lookup_interface.h"
#include "lookup/word_lookup.h"

namespace tir::afst {

// The deepest section level of the section path.
constexpr int kTagMaxComponents = 6;

class TagLookup : public LookupInterface {
 public:
  // The word lookup only holds the lexicon network and the converter; its up() is never called.
  TagLookup(std::shared_ptr<AFst> network, std::shared_ptr<ILookupConverter> converter);
  TagLookup(std::shared_ptr<fst::VectorFst<fst::StdArc>> network,
            std::shared_ptr<ILookupConverter> converter);

  int type() const override { return kind_tag; }
  // Nothing for a word that does not begin with '#' or '@'. A tag whose first piece begins with
  // 'a' to 'z' is cut into lexicon sections (one or two readings); any other tag is cut at its
  // camel-case, underscore and digit boundaries and gives exactly one reading.
  std::vector<std::string> up(const std::string& word) override;

  WordLookup word_lookup;

 private:
  std::vector<std::string> section_path(const std::string& word, const std::string& marker) const;
  std::vector<std::string> piece_path(
      const std::string& word, const std::string& marker,
      const std::vector<std::pair<const char*, const char*>>& pieces) const;
};

// "#+hash-tag" for a word beginning with '#', "#+add-tag" for '@', "" otherwise.
const std::string& get_tag_property(const std::string& word);
// '#' or '@'.
bool is_tag_begin_char(unsigned long code_point);
// Every code point of the UTF-8 range is upper case (ICU); true for an empty range.
bool all_caps(std::pair<const char*, const char*> range);
// The pieces of a tag after its first character, as byte ranges into `word`: cut after a lower-
// case letter followed by anything else, before the capital that starts a word after a run of
// capitals, between letters and digits, and around underscores; '#' inside drops what precedes.
std::vector<std::pair<const char*, const char*>> is_camelcase(const std::string& word);

}  // namespace tir::afst
