// Changes to a token's readings that depend on nothing but the readings and a key (the tag a
// tagger chose): tokens of one word changed with one key end with one list, so each thread keeps
// the lists it made last, by the list, the key and the kind of change, and hands them on in
// place of making them again.
#pragma once

#include <cstdint>
#include <type_traits>

#include "document/morph_data.h"

namespace tir {

namespace detail {
template <typename Edit>
struct EditKind {
  static constexpr char tag = 0;
};
}  // namespace detail

// As readings.change(edit), where `edit` gives the same result for the same readings and key:
// its result for a list and key this thread met lately is taken as it is.
template <typename Edit>
void change_by_key(TokenReadings& readings, std::uint64_t key, const Edit& edit) {
  detail::change_by_key(
      readings, &detail::EditKind<Edit>::tag, key,
      [](Readings& list, const void* e) { (*static_cast<const Edit*>(e))(list); }, &edit);
}

}  // namespace tir
