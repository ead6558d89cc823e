// Fixed-size slots for objects a document holds by the hundred thousand (tokens): slots are
// cut from large aligned chunks, so an object costs its own size and no allocator header, and a
// chunk goes back to the allocator as soon as its last slot is freed, so a document's objects
// are given back a chunk at a time. An object finds its chunk from its own address, so one
// delete serves every pool. A pool is used by one thread at a time, as its document is; the
// process-wide pool that serves objects made outside any document takes a lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace tir {

class SlotPool {
 public:
  // Every chunk is this large and aligned to its size.
  static constexpr std::size_t chunk_bytes = std::size_t{1} << 18;
  static constexpr std::size_t max_slot_size = 1024;

  // `slot_size` bytes a slot, rounded up to a multiple of 8 (slots are aligned to 8, not to
  // 16: a token of 136 bytes takes 136); more than max_slot_size throws std::invalid_argument.
  explicit SlotPool(std::size_t slot_size);
  // Chunks still holding live objects stay until their last object is freed.
  ~SlotPool();
  SlotPool(const SlotPool&) = delete;
  SlotPool& operator=(const SlotPool&) = delete;

  std::size_t slot_size() const noexcept { return slot_size_; }
  // Room for one object; throws std::bad_alloc like operator new.
  void* allocate();
  // `slot` came from allocate() of any pool of any thread whose chunks are still live.
  static void deallocate(void* slot) noexcept;

  // Chunks this pool holds, full or not (for tests and benchmarks).
  std::size_t chunk_count() const noexcept { return chunk_count_; }

  // While a Scope is open, objects of its pool's slot size made on this thread take their
  // slots from that pool (the innermost such scope's); otherwise from the process-wide pool of
  // their size. Scopes nest and close in reverse order.
  class Scope {
   public:
    explicit Scope(SlotPool& pool) noexcept;
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    friend class SlotPool;
    SlotPool* pool_;
    Scope* outer_;
  };
  // The pool of this thread's innermost open scope with slots of `slot_size` bytes, or null.
  static SlotPool* current(std::size_t slot_size) noexcept;

  struct Chunk;

 private:
  // For the process-wide pools: they lock on every call.
  SlotPool(std::size_t slot_size, bool shared);
  friend SlotPool& shared_slot_pool(std::size_t slot_size);

  void* take_slot();
  void give_back(Chunk* chunk, void* slot) noexcept;
  Chunk* new_chunk();
  void open(Chunk* chunk) noexcept;
  void close(Chunk* chunk) noexcept;
  void forget(Chunk* chunk) noexcept;

  std::size_t slot_size_;
  std::size_t slots_per_chunk_;
  Chunk* open_ = nullptr;  // chunks with a free slot, the one to take from first
  Chunk* all_ = nullptr;   // every chunk of this pool
  std::size_t chunk_count_ = 0;
  bool shared_ = false;
  std::mutex mutex_;  // taken only by the process-wide pools
};

// The process-wide pool of `slot_size` bytes a slot, made on first use and never destroyed.
SlotPool& shared_slot_pool(std::size_t slot_size);

// Class-level allocation through the slot pools, for a class whose objects are many and all of
// one size and aligned to at most 8 bytes: `static void* operator new(std::size_t size) { return
// pooled_new(size); }` and the matching delete.
void* pooled_new(std::size_t size);
void pooled_delete(void* object, std::size_t size) noexcept;

}  // namespace tir
