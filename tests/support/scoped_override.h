#pragma once
// Replaces a process-wide object (the trace sink, the notifier, the store
// opener) for the lifetime of a scope, through the setter that production
// code offers for it, and puts the previous one back at the end.

#include <utility>

namespace qs_test {

// Set installs its argument and returns the object it replaced.
template <class T, T (*Set)(T)>
class ScopedOverride {
public:
    explicit ScopedOverride(T value) : previous_(Set(std::move(value))) {}
    ~ScopedOverride() { Set(std::move(previous_)); }
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

private:
    T previous_;
};

}  // namespace qs_test
