#pragma once
// Starting a thread that runs on its own copy of its parameters.
//
// The arguments are moved (or copied) into the new thread's own storage
// before it runs, so nothing the thread reads can be freed under it by the
// thread that started it. The thread is detached: nobody joins it, and it
// ends with the process at the latest.

#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace broker {

// Runs fn(args...) on a new detached thread. False if the thread could not be
// created; the arguments are then destroyed on the calling thread.
template <class Fn, class... Args>
bool StartDetachedThread(Fn&& fn, Args&&... args) noexcept {
    try {
        std::thread(std::forward<Fn>(fn), std::forward<Args>(args)...).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace broker
