#include "platform/memory.h"

// Any header of the C library says whether it is glibc.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void keep_large_blocks_mapped() {
#if defined(__GLIBC__)
    // Setting the bound turns glibc's raising of it off.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}
