// How the process's allocator treats large blocks.
#pragma once

// Makes every block of 128 KiB or more its own mapping, given back to the
// system when freed, for the rest of the process.  glibc's allocator
// otherwise raises that bound to the size of each large block freed, up to
// 32 MiB, and keeps later blocks below it in each thread's arena after
// they are freed: an analysis whose passes allocate and free their buffers
// on many threads in turn would keep every pass's in its resident memory.
// Nothing elsewhere.
void keep_large_blocks_mapped();
