// Room in the process heap for one large analysis, taken before it starts: the tool analyses a
// single document and exits, so it may shape the heap for that one job.
#pragma once

#include <cstddef>

namespace vexlan::cli {

// Grows the heap by about `bytes` at once and asks the system to back that room with huge pages,
// then leaves it free for the allocations that follow. A document's annotations are millions of
// small blocks written once each; on 4 KiB pages every new page of them costs a fault, which on
// a virtual machine is dear. Memory the analysis never touches is never made resident. Does
// nothing where the C library or the system offers no such control, or for small documents.
void make_heap_room(std::size_t bytes);

// Lets the heaps of worker threads grow in steps of some megabytes instead of the C library's
// 128 KiB: each step changes the process's memory map under a lock every thread's page faults
// wait for, so workers growing their heaps side by side stall one another. Memory a step
// reserves is made resident only when used.
void grow_heaps_in_large_steps();

}  // namespace vexlan::cli
