#pragma once
// One shape for the failures of our own code. A function that can fail
// returns Result<T>: the value, or a Failure that says what went wrong in
// words a person can read (and the errno behind it, when a system call
// failed). A caller that must tell causes apart gets a failure type of its
// own, Result<T, E>, whose E carries a kind beside its text. The failure is
// returned, never parked in a member or an out-parameter to be fetched later.
//
// tl::expected (Debian's libexpected-dev) is used rather than std::expected:
// it needs only C++17, so it builds with every compiler the project uses
// (clang 14 for the fuzzers has no std::expected) and in headers that stay
// C++20.
//
//   base::Result<UniqueFd> OpenIt(const std::string& path);
//   ...
//   base::Result<UniqueFd> file = OpenIt(path);
//   if (!file) return base::Fail("cannot read " + path + ": " + file.error().text);
//   Use(file->Get());

#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace base {

struct Failure {
    std::string text;      // what went wrong, for people; never a secret
    int error_number = 0;  // the errno of the system call that failed, else 0
};

template <class T, class E = Failure>
using Result = tl::expected<T, E>;

// The failure a function returns: `return base::Fail("...");`.
inline tl::unexpected<Failure> Fail(std::string text, int error_number = 0) {
    return tl::unexpected<Failure>(Failure{std::move(text), error_number});
}

// The same for a failure type of its own: `return base::FailWith(Refusal{...});`.
template <class E>
tl::unexpected<E> FailWith(E failure) {
    return tl::unexpected<E>(std::move(failure));
}

}  // namespace base
