#pragma once
// An allocator whose resize() leaves new elements of trivial types
// uninitialised, for buffers that are overwritten right after they grow (the
// encoder copies payloads into freshly added words; zeroing them first would
// cost a second pass over every large payload).

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace ipc {

template <typename T>
class DefaultInitAllocator : public std::allocator<T> {
public:
    template <typename U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };

    DefaultInitAllocator() noexcept = default;
    template <typename U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

    // Default-initialises in place: for trivial types this writes nothing.
    template <typename U>
    void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Args>
    void construct(U* place, Args&&... args) {
        std::construct_at(place, std::forward<Args>(args)...);
    }
};

}  // namespace ipc
