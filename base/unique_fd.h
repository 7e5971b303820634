#pragma once
// The owner of one open file descriptor: closed when the owner goes.

#include <unistd.h>

#include <utility>

namespace base {

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Close();
            fd_ = other.Release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Close(); }

    int Get() const noexcept { return fd_; }
    bool Valid() const noexcept { return fd_ >= 0; }
    // Closes now; false when close() reports an error (a late write error
    // shows here), with errno set. Closing nothing succeeds.
    bool Close() noexcept { return fd_ < 0 || ::close(std::exchange(fd_, -1)) == 0; }
    // Gives the descriptor up without closing it.
    int Release() noexcept { return std::exchange(fd_, -1); }

private:
    int fd_;
};

}  // namespace base
