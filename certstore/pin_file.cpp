#include "certstore/pin_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include "os/file_mode.h"
#include "os/unique_fd.h"

namespace certstore {
namespace {

// Reads at most kCapacity + 2 bytes (a full line and its end) through a
// buffer that is wiped afterwards.
bool ReadFirstLine(int fd, SecretText& pin) {
    char buffer[SecretText::kCapacity + 2];
    std::size_t filled = 0;
    while (filled < sizeof buffer) {
        const ssize_t got = ::read(fd, buffer + filled, sizeof buffer - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            OPENSSL_cleanse(buffer, sizeof buffer);
            return false;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    std::string_view text(buffer, filled);
    const std::size_t end = text.find('\n');
    if (end != std::string_view::npos) text = text.substr(0, end);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    const bool fits = (end != std::string_view::npos || filled < sizeof buffer) && pin.Append(text);
    OPENSSL_cleanse(buffer, sizeof buffer);
    return fits;
}

}  // namespace

std::string PinSourcePath(std::string_view pin_source) {
    std::string_view path = pin_source;
    if (path.starts_with("file:")) {
        path.remove_prefix(5);
        if (path.starts_with("//")) {
            path.remove_prefix(2);
            const std::size_t slash = path.find('/');
            if (slash == std::string_view::npos) return {};
            const std::string_view host = path.substr(0, slash);
            if (!host.empty() && host != "localhost") return {};
            path.remove_prefix(slash);
        }
    }
    if (path.empty() || path.front() != '/') return {};
    return std::string(path);
}

bool ReadPinFile(const std::string& path, SecretText& pin, std::string& problem) {
    pin.Clear();
    os::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!fd.Valid()) {
        problem = errno == ELOOP ? "the file " + path + " is a symbolic link; name the file itself"
                                 : "the file " + path + " cannot be read (" + std::strerror(errno) + ")";
        return false;
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        problem = "the file " + path + " is not a regular file";
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        problem = "the file " + path + " belongs to another user; it must be your own";
        return false;
    }
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        problem = "the file " + path + " has permissions " + os::FileModeText(info.st_mode) +
                  ", which let others read it; run chmod 600 on it";
        return false;
    }
    if (!ReadFirstLine(fd.Get(), pin)) {
        pin.Clear();
        problem = "the first line of " + path + " cannot be read or is longer than " +
                  std::to_string(SecretText::kCapacity) + " characters";
        return false;
    }
    if (pin.Empty()) {
        problem = "the first line of " + path + " is empty";
        return false;
    }
    return true;
}

}  // namespace certstore
