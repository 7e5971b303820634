#include "base/nonblocking_lines.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace base {

NonBlockingLines::NonBlockingLines(int fd) : fd_(fd) {}

void NonBlockingLines::FollowDescriptor() {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        kind_ = Kind::kNone;
        return;
    }
    // Still the file that was prepared for (standard error may have been
    // pointed elsewhere since, as a test's capture does).
    if (kind_ != Kind::kNone && info.st_dev == device_ && info.st_ino == inode_) return;
    device_ = info.st_dev;
    inode_ = info.st_ino;
    reopened_.Close();
    if (S_ISREG(info.st_mode)) {
        kind_ = Kind::kFile;
    } else if (S_ISSOCK(info.st_mode)) {
        kind_ = Kind::kSocket;
    } else {
        kind_ = Kind::kOther;
        // Setting O_NONBLOCK on the descriptor itself would change it for
        // every process that shares it (the parent's terminal, say); a
        // second open of the same pipe or terminal is ours alone.
        reopened_ = UniqueFd(::open(("/proc/self/fd/" + std::to_string(fd_)).c_str(),
                                        O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_APPEND));
    }
}

bool NonBlockingLines::Send(const char* data, std::size_t size, std::size_t& sent) {
    sent = 0;
    ssize_t result = -1;
    FollowDescriptor();
    switch (kind_) {
        case Kind::kNone:
            break;
        case Kind::kFile:
            result = ::write(fd_, data, size);
            break;
        case Kind::kSocket:
            result = ::send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
            break;
        case Kind::kOther:
            if (reopened_.Valid()) {
                result = ::write(reopened_.Get(), data, size);
            } else {
                // No description of our own: write only what the reader has
                // room for now. (Another writer on the same pipe may fill it
                // first; that is the one case left in which a write waits.)
                pollfd ready{fd_, POLLOUT, 0};
                if (::poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT) != 0) result = ::write(fd_, data, size);
            }
            break;
    }
    if (result < 0) return false;
    sent = static_cast<std::size_t>(result);
    return true;
}

bool NonBlockingLines::WriteLocked(std::string_view line) {
    std::string text;
    text.reserve(line.size() + 2);
    if (line_cut_) text.push_back('\n');
    text.append(line).push_back('\n');
    std::size_t sent = 0;
    if (!Send(text.data(), text.size(), sent) || sent == 0) {
        ++dropped_;
        return false;
    }
    // A pipe takes up to 4 KiB whole or not at all; a longer line may be cut.
    line_cut_ = sent < text.size();
    if (line_cut_) ++dropped_;
    return !line_cut_;
}

bool NonBlockingLines::Write(std::string_view line) {
    std::lock_guard lock(mutex_);
    return WriteLocked(line);
}

bool NonBlockingLines::WriteIfFree(std::string_view line) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) {
        ++dropped_;
        return false;
    }
    return WriteLocked(line);
}

NonBlockingLines& StandardErrorLines() {
    static NonBlockingLines lines(STDERR_FILENO);
    return lines;
}

}  // namespace base
