#pragma once
// The allocator of message buffers: the encoder's words, the decoder's
// received bytes and the content of blob values.
//
// Blocks of 2 MiB and more are aligned to 2 MiB and advised for transparent
// huge pages: a large message's first use of fresh memory then faults once
// per 2 MiB instead of once per 4 KiB page, which on some machines costs
// more than the copy itself. Where the kernel offers no huge pages the
// advice is refused and the block is used as it is. Nothing of the host's
// allocator settings is touched: the client library lives in other
// people's processes.
//
// resize() leaves new elements of trivial types uninitialised, for buffers
// that are overwritten right after they grow (the encoder copies payloads
// into freshly added words; zeroing them first would cost a second pass
// over every large payload).

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace ipc {

// From this size on, a block is huge-page advised.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// `bytes` of memory (throws std::bad_alloc), and its release with the same
// size.
void* AllocateMessageMemory(std::size_t bytes);
void FreeMessageMemory(void* block, std::size_t bytes) noexcept;

// With `keep` set, the largest huge-page block freed since is kept for the
// next one of about its size instead of going back to the system, so that a
// process that handles large messages one after the other fills warm memory
// each time. Off by default: the client library leaves its host's memory
// alone; the broker turns it on.
void KeepFreedMessageBlock(bool keep);

template <typename T>
class MessageAllocator {
public:
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = MessageAllocator<U>;
    };

    MessageAllocator() noexcept = default;
    template <typename U>
    MessageAllocator(const MessageAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(AllocateMessageMemory(count * sizeof(T)));
    }
    void deallocate(T* block, std::size_t count) noexcept { FreeMessageMemory(block, count * sizeof(T)); }

    // Default-initialises in place: for trivial types this writes nothing.
    template <typename U>
    void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Args>
    void construct(U* place, Args&&... args) {
        std::construct_at(place, std::forward<Args>(args)...);
    }

    template <typename U>
    bool operator==(const MessageAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace ipc
