// Large blocks for buffers that are filled once and kept for the run (recorded sounds): each
// starts on a 2 MiB boundary and, where the host offers it, is backed by huge pages, which
// spares most of the page faults of filling it.
#pragma once

#include <cstddef>

// A block of at least bytes; null without memory. Its contents are undefined.
void *big_block_alloc(size_t bytes);
// Frees a block of big_block_alloc (null does nothing).
void big_block_free(void *block);
