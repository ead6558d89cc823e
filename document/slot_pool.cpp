#include "document/slot_pool.h"

#include <sys/mman.h>

#include <array>
#include <atomic>
#include <new>
#include <stdexcept>
#include <vector>

namespace tir {

// The head of every chunk; its slots follow, from header_bytes on.
struct SlotPool::Chunk {
  SlotPool* owner;  // null once the pool is gone: the chunk then lives until its last slot
  Chunk* open_prev;
  Chunk* open_next;
  Chunk* all_prev;
  Chunk* all_next;
  void* free_slots;  // freed slots, linked through their first word
  std::uint32_t live;
  std::uint32_t bumped;  // slots ever cut from the chunk, in address order
  std::uint32_t capacity;
  bool is_open;

  char* slot_at(std::uint32_t index, std::size_t slot_size) noexcept {
    return reinterpret_cast<char*>(this) + header_bytes + std::size_t{index} * slot_size;
  }
  bool has_room() const noexcept { return free_slots != nullptr || bumped < capacity; }

  static constexpr std::size_t header_bytes = 64;
};

namespace {

static_assert(sizeof(SlotPool::Chunk) <= SlotPool::Chunk::header_bytes,
              "the slots start after the chunk's head");

// Chunks come straight from the system, aligned by trimming a mapping of twice their size: an
// aligned allocation from the heap would leave the rest of that span as holes that other
// allocations scatter over.
void* map_chunk() {
  constexpr std::size_t span = 2 * SlotPool::chunk_bytes;
  void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t chunk = (start + SlotPool::chunk_bytes - 1) & ~(SlotPool::chunk_bytes - 1);
  if (chunk > start) munmap(mapped, chunk - start);
  const std::uintptr_t tail = chunk + SlotPool::chunk_bytes;
  if (start + span > tail) munmap(reinterpret_cast<void*>(tail), start + span - tail);
  return reinterpret_cast<void*>(chunk);
}

void unmap_chunk(void* chunk) noexcept { munmap(chunk, SlotPool::chunk_bytes); }

// Chunks freed on any thread wait here for reuse, up to a bound: mapping a chunk anew costs a
// system call and a page fault per page, and unmapping one makes every processor running a
// thread of the process flush its address translations.
class ChunkCache {
 public:
  void* take() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (count_ > 0) return chunks_[--count_];
    }
    return map_chunk();
  }
  void give(void* chunk) noexcept {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (count_ < chunks_.size()) {
        chunks_[count_++] = chunk;
        return;
      }
    }
    unmap_chunk(chunk);
  }

 private:
  std::mutex mutex_;
  std::array<void*, 32> chunks_{};
  std::size_t count_ = 0;
};

ChunkCache& chunk_cache() {
  // Never destroyed: chunks may be given back while static objects are destroyed.
  static ChunkCache* const cache = new ChunkCache;
  return *cache;
}

constexpr std::size_t kSizeClasses = SlotPool::max_slot_size / 8 + 1;
constexpr std::size_t kThreadChunks = 8;

// What a thread keeps of its own: its pools by slot size and the chunks it freed last. Plain
// data, so that reading it costs no check of whether it was made yet.
struct ThreadState {
  SlotPool* pools[kSizeClasses];
  void* chunks[kThreadChunks];
  std::size_t chunk_count;
  bool armed;  // the thread puts its pools and chunks away as it ends
  bool ended;  // put away: later objects and chunks of the thread go to the process-wide ones
};
thread_local ThreadState thread_state{};

// Pools whose threads ended, for the next thread that wants a pool of their size: a thread's
// pool is never destroyed, since objects of it may be freed on other threads at any time.
struct SparePools {
  std::mutex mutex;
  std::vector<SlotPool*> pools[kSizeClasses];
};

SparePools& spare_pools() {
  static SparePools* const spare = new SparePools;
  return *spare;
}

void* take_chunk() {
  ThreadState& state = thread_state;
  if (state.chunk_count > 0) return state.chunks[--state.chunk_count];
  return chunk_cache().take();
}

void arm_thread_end() noexcept;

void give_chunk(void* chunk) noexcept {
  ThreadState& state = thread_state;
  if (!state.ended && state.chunk_count < kThreadChunks) {
    arm_thread_end();
    state.chunks[state.chunk_count++] = chunk;
    return;
  }
  chunk_cache().give(chunk);
}

std::size_t rounded_slot_size(std::size_t size) {
  if (size == 0 || size > SlotPool::max_slot_size) {
    throw std::invalid_argument("slot size out of range");
  }
  return (size + 7) & ~std::size_t{7};
}

thread_local SlotPool::Scope* innermost_scope = nullptr;

// Under AddressSanitizer objects take heap blocks of their own, so that a use after free or a
// leak of one shows: the sanitizer neither watches nor scans the slots of a chunk.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPoolObjects = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPoolObjects = false;
#else
constexpr bool kPoolObjects = true;
#endif
#else
constexpr bool kPoolObjects = true;
#endif

}  // namespace

// Puts a thread's pools and chunks away as it ends.
struct ThreadPools {
  static SlotPool& adopt(std::size_t size) {
    arm_thread_end();
    SparePools& spare = spare_pools();
    SlotPool* pool = nullptr;
    {
      std::lock_guard<std::mutex> lock(spare.mutex);
      std::vector<SlotPool*>& pools = spare.pools[size / 8];
      if (!pools.empty()) {
        pool = pools.back();
        pools.pop_back();
      }
    }
    if (pool == nullptr) pool = new SlotPool(size, SlotPool::Kind::thread);
    thread_state.pools[size / 8] = pool;
    return *pool;
  }

  static void put_away() noexcept {
    ThreadState& state = thread_state;
    state.ended = true;
    SparePools& spare = spare_pools();
    {
      std::lock_guard<std::mutex> lock(spare.mutex);
      for (std::size_t i = 0; i < kSizeClasses; ++i) {
        if (state.pools[i] == nullptr) continue;
        try {
          spare.pools[i].push_back(state.pools[i]);
        } catch (...) {
          // Without room on the list the pool stays unused; its objects are still freed
          // through its list of remote frees.
        }
        state.pools[i] = nullptr;
      }
    }
    while (state.chunk_count > 0) chunk_cache().give(state.chunks[--state.chunk_count]);
  }

  ~ThreadPools() { put_away(); }
};

namespace {

void arm_thread_end() noexcept {
  ThreadState& state = thread_state;
  if (state.armed) return;
  state.armed = true;
  thread_local ThreadPools keeper;
  static_cast<void>(&keeper);
}

}  // namespace

SlotPool::SlotPool(std::size_t slot_size) : SlotPool(slot_size, Kind::document) {}

SlotPool::SlotPool(std::size_t slot_size, Kind kind)
    : slot_size_(rounded_slot_size(slot_size)),
      slots_per_chunk_((chunk_bytes - Chunk::header_bytes) / slot_size_),
      kind_(kind) {}

SlotPool::~SlotPool() {
  Chunk* chunk = all_;
  while (chunk != nullptr) {
    Chunk* next = chunk->all_next;
    if (chunk->live == 0) {
      give_chunk(chunk);
    } else {
      chunk->owner = nullptr;
    }
    chunk = next;
  }
}

void* SlotPool::allocate() {
  switch (kind_) {
    case Kind::document:
      break;
    case Kind::thread:
      if (remote_.load(std::memory_order_relaxed) != nullptr) collect_remote();
      break;
    case Kind::shared: {
      std::lock_guard<std::mutex> lock(mutex_);
      return take_slot();
    }
  }
  return take_slot();
}

void SlotPool::deallocate(void* slot) noexcept {
  Chunk* const chunk = chunk_of(slot);
  SlotPool* owner = chunk->owner;
  if (owner == nullptr) {
    if (--chunk->live == 0) give_chunk(chunk);
    return;
  }
  switch (owner->kind_) {
    case Kind::document:
      owner->give_back(chunk, slot);
      return;
    case Kind::thread:
      if (thread_state.pools[owner->slot_size_ / 8] == owner) {
        owner->give_back(chunk, slot);
      } else {
        owner->push_remote(slot);
      }
      return;
    case Kind::shared: {
      std::lock_guard<std::mutex> lock(owner->mutex_);
      owner->give_back(chunk, slot);
      return;
    }
  }
}

void SlotPool::push_remote(void* slot) noexcept {
  void* head = remote_.load(std::memory_order_relaxed);
  do {
    *static_cast<void**>(slot) = head;
  } while (!remote_.compare_exchange_weak(head, slot, std::memory_order_release,
                                          std::memory_order_relaxed));
}

void SlotPool::collect_remote() noexcept {
  void* slot = remote_.exchange(nullptr, std::memory_order_acquire);
  while (slot != nullptr) {
    void* next = *static_cast<void**>(slot);
    give_back(chunk_of(slot), slot);
    slot = next;
  }
}

void* SlotPool::take_slot() {
  if (open_ == nullptr) open(new_chunk());
  Chunk* chunk = open_;
  void* slot;
  if (chunk->free_slots != nullptr) {
    slot = chunk->free_slots;
    chunk->free_slots = *static_cast<void**>(slot);
  } else {
    slot = chunk->slot_at(chunk->bumped++, slot_size_);
  }
  ++chunk->live;
  if (!chunk->has_room()) close(chunk);
  return slot;
}

void SlotPool::give_back(Chunk* chunk, void* slot) noexcept {
  *static_cast<void**>(slot) = chunk->free_slots;
  chunk->free_slots = slot;
  --chunk->live;
  if (!chunk->is_open) open(chunk);
  // The last chunk with room stays, so that freeing and making one object in turn does not give
  // back and take a chunk each time.
  if (chunk->live == 0 && (chunk != open_ || chunk->open_next != nullptr)) {
    forget(chunk);
    give_chunk(chunk);
  }
}

SlotPool::Chunk* SlotPool::new_chunk() {
  auto* chunk = static_cast<Chunk*>(take_chunk());
  chunk->owner = this;
  chunk->open_prev = chunk->open_next = nullptr;
  chunk->all_prev = nullptr;
  chunk->all_next = all_;
  if (all_ != nullptr) all_->all_prev = chunk;
  all_ = chunk;
  chunk->free_slots = nullptr;
  chunk->live = 0;
  chunk->bumped = 0;
  chunk->capacity = static_cast<std::uint32_t>(slots_per_chunk_);
  chunk->is_open = false;
  ++chunk_count_;
  return chunk;
}

void SlotPool::open(Chunk* chunk) noexcept {
  chunk->open_prev = nullptr;
  chunk->open_next = open_;
  if (open_ != nullptr) open_->open_prev = chunk;
  open_ = chunk;
  chunk->is_open = true;
}

void SlotPool::close(Chunk* chunk) noexcept {
  if (chunk->open_prev != nullptr) {
    chunk->open_prev->open_next = chunk->open_next;
  } else {
    open_ = chunk->open_next;
  }
  if (chunk->open_next != nullptr) chunk->open_next->open_prev = chunk->open_prev;
  chunk->open_prev = chunk->open_next = nullptr;
  chunk->is_open = false;
}

void SlotPool::forget(Chunk* chunk) noexcept {
  if (chunk->is_open) close(chunk);
  if (chunk->all_prev != nullptr) {
    chunk->all_prev->all_next = chunk->all_next;
  } else {
    all_ = chunk->all_next;
  }
  if (chunk->all_next != nullptr) chunk->all_next->all_prev = chunk->all_prev;
  --chunk_count_;
}

SlotPool::Scope::Scope(SlotPool& pool) noexcept : pool_(&pool), outer_(innermost_scope) {
  innermost_scope = this;
}

SlotPool::Scope::~Scope() { innermost_scope = outer_; }

SlotPool* SlotPool::current(std::size_t slot_size) noexcept {
  for (Scope* scope = innermost_scope; scope != nullptr; scope = scope->outer_) {
    if (scope->pool_->slot_size_ == slot_size) return scope->pool_;
  }
  return nullptr;
}

SlotPool& shared_slot_pool(std::size_t slot_size) {
  const std::size_t size = rounded_slot_size(slot_size);
  // Never destroyed: objects in static storage may be freed after any destruction order.
  // One pool per multiple of 8: sizes 8 apart (a token and a concept) must not share one.
  static std::array<std::atomic<SlotPool*>, SlotPool::max_slot_size / 8 + 1> pools{};
  std::atomic<SlotPool*>& at = pools[size / 8];
  SlotPool* pool = at.load(std::memory_order_acquire);
  if (pool != nullptr) return *pool;
  auto* made = new SlotPool(size, SlotPool::Kind::shared);
  if (at.compare_exchange_strong(pool, made, std::memory_order_acq_rel)) return *made;
  delete made;
  return *pool;
}

SlotPool& thread_slot_pool(std::size_t slot_size) {
  const std::size_t size = rounded_slot_size(slot_size);
  const ThreadState& state = thread_state;
  if (SlotPool* pool = state.pools[size / 8]) return *pool;
  if (state.ended) return shared_slot_pool(size);
  return ThreadPools::adopt(size);
}

void* pooled_new(std::size_t size) {
  if (!kPoolObjects || size > SlotPool::max_slot_size) return ::operator new(size);
  const std::size_t slot_size = (size + 7) & ~std::size_t{7};
  if (SlotPool* pool = SlotPool::current(slot_size)) return pool->allocate();
  return thread_slot_pool(slot_size).allocate();
}

void pooled_delete(void* object, std::size_t size) noexcept {
  if (object == nullptr) return;
  if (!kPoolObjects || size > SlotPool::max_slot_size) {
    ::operator delete(object);
    return;
  }
  SlotPool::deallocate(object);
}

}  // namespace tir
