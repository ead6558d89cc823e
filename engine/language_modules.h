// The engine's language-module loading helpers: the short key of a configuration path and the
// languages that fall back to the "generic" configuration. The loader itself is
// tir::Engine::get_language_module_nolock (engine/engine.h).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tir {

class DomainFacade;

// The configuration path relative to the first folder that is a text prefix of it, without
// the separator after the folder and without ".language"; the path unchanged when no folder
// qualifies. A folder qualifies only when the path ends with ".language" and is longer than the
// folder's text plus 10 bytes. No separator check: an empty folder matches every such path and
// drops its first byte.
std::string relative_to_paths(const std::string& path,
                              const std::vector<std::filesystem::path>& folders);

// True when some pair's name is exactly `name`.
bool is_already_loaded(const std::string& name,
                       std::vector<std::pair<std::string, std::shared_ptr<DomainFacade>>>& loaded);

// The 45 language names that may use the "generic" configuration when none of their own is
// found ("slovac" spelled so; "english" is not among them).
bool has_generic_fallback(const std::string& language);

}  // namespace tir
