#include "ipc/message_allocator.h"

#include <sys/mman.h>

#include <cstdlib>

namespace ipc {

void* AllocateMessageMemory(std::size_t bytes) {
    if (bytes < kHugePageBytes) return ::operator new(bytes);
    // Whole huge pages, so the advice covers every byte of the block.
    const std::size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    if (rounded < bytes) throw std::bad_alloc();
    void* block = std::aligned_alloc(kHugePageBytes, rounded);
    if (block == nullptr) throw std::bad_alloc();
    ::madvise(block, rounded, MADV_HUGEPAGE);  // refused where there are no huge pages: small pages then
    return block;
}

void FreeMessageMemory(void* block, std::size_t bytes) noexcept {
    if (bytes < kHugePageBytes) {
        ::operator delete(block);
    } else {
        std::free(block);
    }
}

}  // namespace ipc
