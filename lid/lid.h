// The language-identification handles of the C interface: tir::Lid names the language of a text
// or of its sections through its store; tir::LidResult holds one section result's JSON for as
// long as its handle lives. A handle serves one identification at a time (its store serialises
// callers on several threads).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "api/object.h"
#include "lid/lid_store.h"

namespace tir {

class EngineInterface;
class IOptions;

class Lid : public api::Object {
 public:
  // Takes the network from the engine while it is built and keeps no hold on the engine. The
  // store's errors (no network, a bad default language, an option of the wrong type) pass.
  Lid(EngineInterface* engine, const std::shared_ptr<IOptions>& options);
  // Over a store made elsewhere (tests); a null store gives a handle whose calls all fail.
  Lid(std::shared_ptr<lid::LIDStoreInterface> store, std::shared_ptr<IOptions> options);
  ~Lid() override;

  // The language of the whole text: a code, a long name or "invalid utf8".
  virtual std::string lid(const char* text, std::size_t length) const;
  // The sections of the text as a JSON array.
  virtual std::string language_sections(const char* text, std::size_t length) const;

 private:
  lid::LIDStoreInterface& store() const;

  std::shared_ptr<IOptions> options_;
  std::string unused_;
  std::shared_ptr<lid::LIDStoreInterface> store_;
};

class LidResult : public api::Object {
 public:
  LidResult() = default;
  explicit LidResult(std::string json) : text(std::move(json)) {}

  std::string text;
};

}  // namespace tir
