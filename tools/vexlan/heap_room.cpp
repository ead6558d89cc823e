#include "heap_room.h"

#if defined(__GLIBC__) && defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#endif

namespace vexlan::cli {

#if defined(__GLIBC__) && defined(__linux__) && defined(MADV_HUGEPAGE)

void make_heap_room(std::size_t bytes) {
  constexpr std::size_t kHugePage = std::size_t{1} << 21;
  // Below a few huge pages the faults saved do not pay for the system calls.
  if (bytes < 4 * kHugePage) return;
  // Blocks up to the C library's largest threshold come from the heap, and so from its huge
  // pages, instead of from mappings of their own faulted in page by page; and what the analysis
  // frees stays in the heap for what it allocates next rather than going back to the system.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::min<std::size_t>(bytes + kHugePage, 1u << 30)));
  // The next growth of the heap takes the whole room at once: a block just larger than the free
  // top of the heap forces it.
  mallopt(M_TOP_PAD, static_cast<int>(std::min<std::size_t>(bytes, 1u << 30)));
  const std::size_t top = mallinfo2().keepcost;
  void* const probe = top < (16u << 20) ? std::malloc(top + 4096) : nullptr;
  mallopt(M_TOP_PAD, 128 * 1024);
  if (probe == nullptr) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(probe) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(kHugePage - 1);
  // Advice only: a system without huge pages leaves the heap as it was.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  std::free(probe);
}

#else

void make_heap_room(std::size_t) {}

#endif

#if defined(__GLIBC__) && defined(__linux__)

void grow_heaps_in_large_steps() { mallopt(M_TOP_PAD, 4 << 20); }

#else

void grow_heaps_in_large_steps() {}

#endif

}  // namespace vexlan::cli
