#include "core/large_blocks.h"

#include <cstdlib> // defines __GLIBC__ where that is the C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velqor {

void map_large_blocks() {
#if defined(__GLIBC__)
    // Setting the threshold also turns glibc's moving of it off.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
#endif
}

} // namespace velqor
