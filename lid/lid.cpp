/*
 * Hands identification calls to the language store and unwraps the answer, refusing to go on when
 * the handle has no store.
 */
#include "lid/lid.h"

#include <sstream>
#include <utility>

#include "foundation/exception.h"

namespace tir {

namespace {

[[noreturn]] void not_initialized() { throw FatalException("Lid engine not initialized."); }

}  // namespace

Lid::Lid(EngineInterface* engine, const std::shared_ptr<IOptions>& options)
    : options_(options), store_(lid::createStore(engine, options)) {
  if (!store_) not_initialized();
}

Lid::Lid(std::shared_ptr<lid::LIDStoreInterface> store, std::shared_ptr<IOptions> options)
    : options_(std::move(options)), store_(std::move(store)) {}

Lid::~Lid() = default;

// Both calls go through here, because the constructor that takes a ready store accepts a null one;
// the failure then comes at the first call instead.
lid::LIDStoreInterface& Lid::store() const {
  if (!store_) not_initialized();
  return *store_;
}

std::string Lid::lid(const char* text, std::size_t length) const {
  return store().identify_language(text, length).language;
}

std::string Lid::language_sections(const char* text, std::size_t length) const {
  return store().identify_language_sections(text, length);
}

}  // namespace tir
