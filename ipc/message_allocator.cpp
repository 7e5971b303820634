#include "ipc/message_allocator.h"

#include <sys/mman.h>

#include <cstdlib>
#include <mutex>
#include <utility>

namespace ipc {
namespace {

// Whole huge pages, so the advice covers every byte of the block.
std::size_t HugePagesFor(std::size_t bytes) {
    const std::size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    if (rounded < bytes) throw std::bad_alloc();
    return rounded;
}

// The one freed block kept for reuse, while keeping is on.
class KeptBlock {
public:
    void Keep(bool keep) {
        std::lock_guard lock(mutex_);
        keep_ = keep;
        if (!keep_) std::free(std::exchange(block_, nullptr));
    }

    // A kept block of at least `bytes` that wastes at most half of itself.
    // A kept block too small for it is freed: a larger one will be kept
    // in its place, and the two need not be held at once.
    void* Take(std::size_t bytes) {
        void* dropped = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (block_ == nullptr || bytes_ / 2 > bytes) return nullptr;
            if (bytes_ >= bytes) return std::exchange(block_, nullptr);
            dropped = std::exchange(block_, nullptr);
        }
        std::free(dropped);
        return nullptr;
    }

    // True when the block is kept, the smaller one freed.
    bool Put(void* block, std::size_t bytes) {
        void* dropped = block;
        {
            std::lock_guard lock(mutex_);
            if (!keep_) return false;
            if (block_ == nullptr || bytes_ <= bytes) {
                dropped = std::exchange(block_, block);
                bytes_ = bytes;
            }
        }
        std::free(dropped);
        return true;
    }

private:
    std::mutex mutex_;
    bool keep_ = false;
    void* block_ = nullptr;
    std::size_t bytes_ = 0;
};

KeptBlock& TheKeptBlock() {
    static KeptBlock* kept = new KeptBlock();  // used until the very end of the process
    return *kept;
}

}  // namespace

void KeepFreedMessageBlock(bool keep) { TheKeptBlock().Keep(keep); }

void* AllocateMessageMemory(std::size_t bytes) {
    if (bytes < kHugePageBytes) return ::operator new(bytes);
    const std::size_t rounded = HugePagesFor(bytes);
    if (void* kept = TheKeptBlock().Take(rounded)) return kept;
    void* block = std::aligned_alloc(kHugePageBytes, rounded);
    if (block == nullptr) throw std::bad_alloc();
    ::madvise(block, rounded, MADV_HUGEPAGE);  // refused where there are no huge pages: small pages then
    return block;
}

void FreeMessageMemory(void* block, std::size_t bytes) noexcept {
    if (bytes < kHugePageBytes) {
        ::operator delete(block);
    } else if (!TheKeptBlock().Put(block, HugePagesFor(bytes))) {
        std::free(block);
    }
}

}  // namespace ipc
