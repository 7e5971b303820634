/*
 * Gets a password from an environment variable, a file or the terminal and hands it over as a
 * move-only Secret that overwrites its text on destruction. File and terminal input both pass
 * through ReadLine, whose string is moved into the Secret. An empty password still counts as a
 * password; an optional without a value means none was obtained.
 */
#include "tools/store/password.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include "base/unique_fd.h"

namespace storetool {
namespace {

// Reads up to the first line end; the buffer is wiped afterwards.
std::optional<std::string> ReadLine(int fd) {
    std::string line;
    // Reserved up front so that push_back never reallocates and leaves a partial password behind
    // in freed memory.
    line.reserve(1024);
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            OPENSSL_cleanse(line.data(), line.size());
            return std::nullopt;
        }
        // End of input also ends the line, so an empty file gives an empty string, not nullopt.
        if (n == 0 || c == '\n') break;
        if (line.size() + 1 >= line.capacity()) break;  // long enough for any password
        line.push_back(c);
    }
    // Drops the CR of a CRLF ending: "abc\r\n" gives "abc".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

Secret::Secret(std::string text) : text_(std::move(text)) {}
Secret::~Secret() { Wipe(); }
// Moving a short string copies its characters, so the source is wiped too.
Secret::Secret(Secret&& other) noexcept : text_(std::move(other.text_)) { other.Wipe(); }
Secret& Secret::operator=(Secret&& other) noexcept {
    if (this != &other) {
        Wipe();
        text_ = std::move(other.text_);
        other.Wipe();
    }
    return *this;
}
void Secret::Wipe() {
    // The whole buffer: a short text lives inside the string object itself.
    OPENSSL_cleanse(text_.data(), text_.capacity());
    text_.clear();
}

base::Result<std::optional<Secret>> ReadGivenPassword(const PasswordSource& source) {
    // The variable wins when both sources are named.
    if (!source.env_variable.empty()) {
        const char* value = std::getenv(source.env_variable.c_str());
        if (value == nullptr) {
            return base::Fail("the environment variable " + source.env_variable +
                              " named by --password-env is not set");
        }
        return Secret(value);
    }
    if (!source.file.empty()) {
        base::UniqueFd fd(::open(source.file.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd.Valid()) {
            // Saved first, since building the message may change errno.
            const int error = errno;
            return base::Fail("cannot read the password file " + source.file + ": " + std::strerror(error), error);
        }
        std::optional<std::string> line = ReadLine(fd.Get());
        fd.Close();
        if (!line) return base::Fail("cannot read the password file " + source.file);
        return Secret(std::move(*line));
    }
    return std::optional<Secret>();
}

std::optional<Secret> PromptPassword(const std::string& prompt) {
    const base::UniqueFd tty(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (!tty.Valid()) return std::nullopt;
    const int fd = tty.Get();
    termios saved{};
    const bool is_tty = ::tcgetattr(fd, &saved) == 0;
    if (is_tty) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    [[maybe_unused]] ssize_t ignored = ::write(fd, prompt.data(), prompt.size());
    std::optional<std::string> line = ReadLine(fd);
    // Restored before the result is checked, so a failed read also gets the saved settings back.
    if (is_tty) ::tcsetattr(fd, TCSAFLUSH, &saved);
    // With echo off, the user's Enter does not move the cursor down.
    ignored = ::write(fd, "\n", 1);
    if (!line) return std::nullopt;
    return Secret(std::move(*line));
}

}  // namespace storetool
