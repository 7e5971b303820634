/*
 * Reads a secret from the first line of a file and works out which local path a pin-source names.
 * ReadPinFile opens the file once and makes its checks on that descriptor, so they apply to the
 * very file that ReadFirstLine then reads. The plain buffer used for reading is wiped on every way
 * out.
 */
#include "certstore/pin_file.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include "base/unique_fd.h"
#include "os/file_mode.h"

namespace certstore {
namespace {

// Reads at most kCapacity + 2 bytes (a full line and its end) through a
// buffer that is wiped afterwards. Nullopt when the file cannot be read or
// its first line does not fit.
std::optional<SecretText> ReadFirstLine(int fd) {
    char buffer[SecretText::kCapacity + 2];
    std::size_t filled = 0;
    // A read may return fewer bytes than asked for, so it goes on until the buffer is full or the
    // file ends.
    while (filled < sizeof buffer) {
        const ssize_t got = ::read(fd, buffer + filled, sizeof buffer - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            OPENSSL_cleanse(buffer, sizeof buffer);
            return std::nullopt;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    std::string_view text(buffer, filled);
    const std::size_t end = text.find('\n');
    if (end != std::string_view::npos) text = text.substr(0, end);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    std::optional<SecretText> pin(std::in_place);
    // A full buffer without a line end means the line is too long. A shorter file may lack the
    // final newline.
    if ((end == std::string_view::npos && filled == sizeof buffer) || !pin->Append(text)) pin.reset();
    // Wiped only now, because text points into this buffer until Append has taken it.
    OPENSSL_cleanse(buffer, sizeof buffer);
    return pin;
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

base::Result<SecretText> ReadPinFile(const std::string& path) {
    // O_NONBLOCK keeps the open from hanging on a FIFO, which the S_ISREG check then turns down.
    // O_NOFOLLOW makes a symbolic link fail with ELOOP.
    base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!fd.Valid()) {
        // Saved at once, since building the message could change errno.
        const int error = errno;
        if (error == ELOOP) return base::Fail("the file " + path + " is a symbolic link; name the file itself", error);
        return base::Fail("the file " + path + " cannot be read (" + std::strerror(error) + ")", error);
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return base::Fail("the file " + path + " is not a regular file");
    if (info.st_uid != ::geteuid())
        return base::Fail("the file " + path + " belongs to another user; it must be your own");
    // Any bit for group or others is enough to refuse: 0640 leaves 0040 after the mask, while 0600
    // leaves 0.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        return base::Fail("the file " + path + " has permissions " + os::FileModeText(info.st_mode) +
                          ", which let others read it; run chmod 600 on it");
    }
    std::optional<SecretText> pin = ReadFirstLine(fd.Get());
    if (!pin) {
        return base::Fail("the first line of " + path + " cannot be read or is longer than " +
                          std::to_string(SecretText::kCapacity) + " characters");
    }
    if (pin->Empty()) return base::Fail("the first line of " + path + " is empty");
    return std::move(*pin);
}

}  // namespace certstore
