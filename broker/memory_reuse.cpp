#include "broker/memory_reuse.h"

#include <malloc.h>

#include "ipc/message_allocator.h"

namespace broker {

void KeepFreedMemoryForReuse() {
    // One arena: the serving thread then allocates from the main heap, where
    // the trim threshold below decides when memory goes back.
    mallopt(M_ARENA_MAX, 1);
    // The largest block that glibc still takes from the heap (its maximum);
    // larger blocks are mapped and unmapped each time.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    // Free memory at the top of the heap up to this much stays mapped.
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    // Message buffers of huge pages are larger than the heap takes: the
    // largest one freed is kept for the next request.
    ipc::KeepFreedMessageBlock(true);
}

}  // namespace broker
