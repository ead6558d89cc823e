// Character-class test on network arc labels: named classes ":alpha:" (ICU predicates) and listed
// classes ":#a-z_\u00e9#:" (code points and ranges, numeric escapes allowed).
#pragma once

#include <string>
#include <vector>

namespace tir::string {

// True when cp belongs to the class the text names or lists; false for every malformed text. A
// list holds the items before its first fault: bytes that are not UTF-8 (a lone backslash at the
// end among them) end it quietly, while a cut-short numeric escape throws tir::Exception for every
// code point that no earlier item holds. Bad escapes in a list are reported on standard error when
// the list is first read on a thread.
bool check_character_class(int cp, const std::string& text);

// A listed class read once, for callers that test one label many times.
class CharacterClass {
 public:
  // Reads the item list of a listed-class text (":#...#:"); the text must have that form. Bytes
  // that are not UTF-8 end the list; a cut-short numeric escape throws tir::Exception.
  static CharacterClass parse_list(const std::string& text);
  bool contains(unsigned cp) const;

 private:
  struct Range {
    unsigned first;
    unsigned last;
  };
  std::vector<Range> ranges_;
};

}  // namespace tir::string
