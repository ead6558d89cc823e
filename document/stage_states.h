// What the stages above the document model keep per document, one part per floor. A part's type
// is defined by its floor and read only there and above, through the accessor beside it
// (`language_state`, `action_state`, `rule_state`), so the document holds each part without
// knowing its type. DocumentServices::open makes every part when a document is built; the parts
// die with the document, the highest floor's first. One thread at a time, like the document.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

namespace tir {

// The floors that keep state on a document, lowest first. A part type names its own floor as
// `static constexpr StageFloor floor`, so that a part can only be read as the type that made it.
enum class StageFloor : std::size_t { language, actions, rules, count };

class StageStates {
 public:
  // The floor's part; null only before the document is opened.
  template <class Part>
  Part* find() {
    return static_cast<Part*>(slots_[index<Part>()].get());
  }
  template <class Part>
  const Part* find() const {
    return static_cast<const Part*>(slots_[index<Part>()].get());
  }
  // Replaces the floor's part; the part's type must be complete where this is called, the
  // document's destructor needs it no more.
  template <class Part>
  void install(std::shared_ptr<Part> part) {
    slots_[index<Part>()] = std::move(part);
  }

 private:
  template <class Part>
  static constexpr std::size_t index() {
    static_assert(Part::floor < StageFloor::count, "a part names one of the floors");
    return static_cast<std::size_t>(Part::floor);
  }

  // An array's elements die last to first: the rules' part before the actions', the actions'
  // before the language's.
  std::array<std::shared_ptr<void>, static_cast<std::size_t>(StageFloor::count)> slots_;
};

}  // namespace tir
