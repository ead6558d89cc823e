// What the language stages keep per document: the lookups of the bound language module, the
// lookup cache and the tagger. Made when the document is opened; the lookups are replaced each
// time a module is installed. Read per token, so the accessor is a plain load.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/blackboard.h"
#include "document/stage_states.h"

namespace tir {

class LookupCache;

namespace core {
class ILookup;
class MorphData;
namespace hmm {
class EngineInterface;
}
}  // namespace core

struct LanguageState {
  static constexpr StageFloor floor = StageFloor::language;

  // Null until a language module is installed.
  std::shared_ptr<core::MorphData> morph_data;
  std::map<std::string, std::vector<std::shared_ptr<core::ILookup>>> named_lookups;
  std::shared_ptr<LookupCache> lookup_cache;
  // Made on the first tagging of the document.
  std::shared_ptr<core::hmm::EngineInterface> hmm_engine;
};

inline LanguageState& language_state(Blackboard& document) {
  return *document.stages.find<LanguageState>();
}
inline const LanguageState& language_state(const Blackboard& document) {
  return *document.stages.find<LanguageState>();
}

}  // namespace tir
