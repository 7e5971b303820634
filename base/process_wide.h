#pragma once
// A process-wide object that can be replaced whole while other threads use
// it: the trace sink, the notifier, the certificate-store opener. A user
// takes a copy of the current object under the lock and works with the copy,
// so a replacement never pulls the object from under it. T is a
// std::shared_ptr or a std::function, whose copies share what they hold.

#include <mutex>
#include <utility>

namespace base {

template <class T>
class ProcessWide {
public:
    // The current object. When there is none, the one that make() returns
    // becomes current first.
    template <class Make>
    T GetOr(Make make) {
        std::lock_guard lock(mutex_);
        if (!value_) value_ = make();
        return value_;
    }

    // The current object, empty when there is none.
    T Get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    // Makes `value` current (empty: none) and returns the one it replaces.
    T Exchange(T value) {
        std::lock_guard lock(mutex_);
        return std::exchange(value_, std::move(value));
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

}  // namespace base
