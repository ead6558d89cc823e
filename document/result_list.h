// tir::afst::ResultList: a lookup's result texts as the lookups and their caches share them:
// never changed once made, held by every document that met the word. Reads as the vector of
// texts it is. Besides the texts a list keeps one thing made of them, opaque here: the readings a
// token makes of the texts (tokens/lookup_result.h), so that every later token of the word, on
// any thread and in any document, takes them without parsing the texts or searching for them.
// The first thread to make them keeps them; the list lets them go when it goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tir::afst {

class ResultList : public std::vector<std::string> {
 public:
  // How a list lets go of what it keeps.
  using Release = void (*)(const void* kept) noexcept;

  ResultList() = default;
  explicit ResultList(std::vector<std::string> texts) : std::vector<std::string>(std::move(texts)) {}
  ResultList(std::initializer_list<std::string> texts) : std::vector<std::string>(texts) {}
  // A copy holds the texts alone.
  ResultList(const ResultList& other) : std::vector<std::string>(other) {}
  ResultList& operator=(const ResultList&) = delete;
  ~ResultList() {
    if (const void* kept = this->kept()) release_slot().load(std::memory_order_relaxed)(kept);
  }

  // What was kept with the list, or null.
  const void* kept() const noexcept {
    const void* kept = kept_.load(std::memory_order_acquire);
    return kept != pending() ? kept : nullptr;
  }
  // Keeps `made` (which `release` lets go) when nothing is kept yet, and answers true; false
  // when another was kept first: the caller still holds `made`.
  // Every list keeps one kind of thing, so `release` is the same for all of them.
  bool keep(const void* made, Release release) const noexcept {
    const void* none = nullptr;
    if (!kept_.compare_exchange_strong(none, pending(), std::memory_order_acq_rel)) return false;
    release_slot().store(release, std::memory_order_relaxed);
    kept_.store(made, std::memory_order_release);
    return true;
  }

 private:
  // What `kept_` holds while the winner writes the release function: an odd address, which no
  // kept object has.
  static const void* pending() noexcept {
    return reinterpret_cast<const void*>(std::uintptr_t{1});
  }

  // Written before any list keeps something, and read only by a list that kept something: one
  // word for the process rather than one per list.
  static std::atomic<Release>& release_slot() noexcept {
    static std::atomic<Release> release{nullptr};
    return release;
  }

  mutable std::atomic<const void*> kept_{nullptr};
};

// A list never changed once made; never null where a lookup hands one out.
using SharedResultList = std::shared_ptr<const ResultList>;

}  // namespace tir::afst
