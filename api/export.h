// The mark that puts a definition of the C interface into the shared library's dynamic symbol
// table. The library builds with hidden visibility, so each exported definition carries it; the
// version script then keeps everything else out. Hosts never see it: the public header stays
// plain C.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define VEXLAN_EXPORT __attribute__((visibility("default")))
#else
#define VEXLAN_EXPORT
#endif
