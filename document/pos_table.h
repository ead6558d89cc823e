// The one part-of-speech table of the process: every tag a reading may carry, with its id.
// An id is one class bit (bits 16 to 29) or'ed with the tag's number in its class; 0 is unknown.
// The tables are built on first use and never change, so any thread may read them.
#pragma once

#include <string>
#include <unordered_map>

namespace tir::language {

class pos_table {
 public:
  // The class of an id: the id with its low 16 bits cleared.
  static constexpr unsigned int class_mask = 0xFFFF0000u;

  // 0 for an unknown tag; tags are case-sensitive.
  static unsigned int id(const std::string& tag);
  // The empty text when no tag has this id.
  static std::string str(const unsigned int& id);
  // Throws std::logic_error for a null pointer.
  static bool has(const char* tag);
  static const std::unordered_map<std::string, unsigned int>& data();
  // The class bit of one of the 14 class names ("Adj" ... "V", "Others"); 0 for anything else.
  static unsigned int get_root_pos_id(const std::string& name);
};

}  // namespace tir::language
