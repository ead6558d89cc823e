// Large arrays of the lexicon build, made in one go. The first write to each page of fresh memory
// traps into the kernel, and on a virtual machine each trap can cost tens of microseconds: the
// 128 MB list of a million-entry statement took over a second in page faults alone. Asking the
// kernel to map the whole room at once, before the objects are made in it, costs one call.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tir::compiler {

// Maps the pages wholly inside [data, data + bytes) for writing, leaving their contents as they
// are. Only a hint: where the system cannot (an older kernel, another system), nothing happens
// and the pages are mapped on first use as always.
inline void map_for_writing(const void* data, std::size_t bytes) {
#if defined(__linux__)
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;
#endif
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  // Below a few pages the faults cost less than the call.
  if (data == nullptr || page == 0 || (page & (page - 1)) != 0 || bytes < 64 * page) return;
  const auto first = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  const auto last = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
  if (last <= first) return;
  // A failure (EINVAL before Linux 5.14) leaves the pages to be mapped on first use.
  (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace tir::compiler
