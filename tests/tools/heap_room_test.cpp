// The analyse command's heap room: taken in one growth of the heap and left free for the
// analysis, or not taken at all for a small document.
#include "heap_room.h"

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Sanitizers bring an allocator of their own, which the C library's heap statistics do not see.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEXLAN_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define VEXLAN_OWN_ALLOCATOR 1
#endif
#endif

namespace vexlan::cli {
namespace {

#if defined(__GLIBC__)

TEST(HeapRoom, ALargeDocumentsRoomIsTakenAtOnceAndLeftFree) {
#if defined(VEXLAN_OWN_ALLOCATOR)
  GTEST_SKIP() << "the heap belongs to the sanitizer's allocator";
#endif
  struct Case {
    std::size_t bytes;
    bool taken;
  };
  const Case cases[] = {{std::size_t{1} << 20, false}, {std::size_t{64} << 20, true}};
  for (const Case& c : cases) {
    const struct mallinfo2 before = mallinfo2();
    make_heap_room(c.bytes);
    const struct mallinfo2 after = mallinfo2();
    const std::size_t grown = after.arena - before.arena;
    if (c.taken) {
      EXPECT_GE(grown, c.bytes) << c.bytes;
      // Still free at the top of the heap: the analysis allocates from it.
      EXPECT_GE(after.keepcost, c.bytes) << c.bytes;
    } else {
      EXPECT_EQ(grown, 0u) << c.bytes;
    }
  }
}

#endif

}  // namespace
}  // namespace vexlan::cli
