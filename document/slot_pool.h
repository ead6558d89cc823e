// Fixed-size slots for objects a document holds by the hundred thousand (tokens): slots are
// cut from large aligned chunks, so an object costs its own size and no allocator header, and a
// chunk goes back to the allocator as soon as its last slot is freed, so a document's objects
// are given back a chunk at a time. An object finds its chunk from its own address, so one
// delete serves every pool. A pool is used by one thread at a time, as its document is.
// Objects made outside any document's scope (concepts, end annotations) take slots from a pool of
// their thread's own, without a lock: an object freed on another thread goes back to its pool
// through a list of its own that the pool's thread takes up on its next allocation. Freed chunks
// wait for reuse in a small cache of their thread's before a process-wide one, so that documents
// analysed one after another on a thread reuse warm chunks instead of mapping new ones.
#pragma once

#include <atomic>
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
  // slots from that pool (the innermost such scope's); otherwise from this thread's pool of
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
  // A document's pool is used by one thread at a time; a thread's pool is allocated from only
  // by its thread and takes frees from any; a process-wide pool locks on every call.
  enum class Kind : unsigned char { document, thread, shared };
  SlotPool(std::size_t slot_size, Kind kind);
  friend SlotPool& shared_slot_pool(std::size_t slot_size);
  friend SlotPool& thread_slot_pool(std::size_t slot_size);
  friend struct ThreadPools;

  static Chunk* chunk_of(void* slot) noexcept {
    return reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(slot) &
                                    ~(std::uintptr_t{chunk_bytes} - 1));
  }
  void* take_slot();
  // A slot freed by a thread other than the pool's: kept on remote_ until the pool's thread
  // takes the list up (collect_remote).
  void push_remote(void* slot) noexcept;
  void collect_remote() noexcept;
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
  Kind kind_ = Kind::document;
  std::mutex mutex_;  // taken only by the process-wide pools
  // Slots freed on other threads, linked through their first word (thread pools only).
  std::atomic<void*> remote_{nullptr};
};

// The process-wide pool of `slot_size` bytes a slot, made on first use and never destroyed: it
// serves a thread whose own pools were put away as it ended.
SlotPool& shared_slot_pool(std::size_t slot_size);
// The calling thread's pool of `slot_size` bytes a slot, made on its first use (or taken over
// from a thread that ended) and never destroyed; once the thread's pools were put away as it
// ends, the process-wide pool.
SlotPool& thread_slot_pool(std::size_t slot_size);

// Class-level allocation through the slot pools, for a class whose objects are many and all of
// one size and aligned to at most 8 bytes: `static void* operator new(std::size_t size) { return
// pooled_new(size); }` and the matching delete.
void* pooled_new(std::size_t size);
void pooled_delete(void* object, std::size_t size) noexcept;

}  // namespace tir
