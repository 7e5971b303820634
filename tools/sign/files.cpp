#include "tools/sign/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "tools/sign/sizes.h"

namespace signtool {
namespace {

std::string Reason() { return std::strerror(errno); }

// A descriptor closed at the end of its scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    // Closes now and reports whether that worked (a late write error shows here).
    bool Close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_;
};

// A temporary file that is removed unless it was moved into place.
class TempFile {
public:
    explicit TempFile(std::string path) : path_(std::move(path)) {}
    ~TempFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& Path() const { return path_; }
    void Keep() { path_.clear(); }

private:
    std::string path_;
};

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Moves `from` to `to`; without `replace`, fails with EEXIST when `to` exists.
bool MoveIntoPlace(const std::string& from, const std::string& to, bool replace) {
    if (replace) return ::rename(from.c_str(), to.c_str()) == 0;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without RENAME_NOREPLACE: a hard link also refuses to
    // replace; the temporary name then goes.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

}  // namespace

std::vector<std::uint8_t> ReadDocument(const std::string& path, std::size_t limit) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) throw FileError("cannot read " + path + ": " + Reason());
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) throw FileError("cannot read " + path + ": " + Reason());
    if (!S_ISREG(info.st_mode)) throw FileError("cannot sign " + path + ": it is not a regular file");
    if (static_cast<std::uint64_t>(info.st_size) > limit) {
        throw FileError("cannot sign " + path + ": it holds " + HumanSize(static_cast<std::uint64_t>(info.st_size)) +
                        ", and the broker signs at most " + HumanSize(limit) + " at a time");
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(file.Get(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw FileError("cannot read " + path + ": " + Reason());
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    // The file may have shrunk while it was read; sign what was there.
    bytes.resize(done);
    return bytes;
}

void CheckSignaturePath(const std::string& document, const std::string& output, bool replace) {
    struct stat out {};
    if (::stat(output.c_str(), &out) != 0) return;  // nothing there yet
    struct stat doc {};
    if (::stat(document.c_str(), &doc) == 0 && doc.st_dev == out.st_dev && doc.st_ino == out.st_ino) {
        throw FileError("the signature would replace the file being signed (" + output +
                        "): choose another file with --output");
    }
    if (S_ISDIR(out.st_mode)) throw FileError("cannot write the signature to " + output + ": it is a folder");
    if (!replace) {
        throw FileError(output + " already exists: pass --force to replace it, or --output to write elsewhere");
    }
}

void WriteSignatureFile(const std::string& output, std::span<const std::uint8_t> bytes, bool replace) {
    std::string pattern = FolderOf(output) + "/." + BaseNameOf(output) + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) throw FileError("cannot create a file in " + FolderOf(output) + ": " + Reason());
    TempFile temp(pattern);
    Descriptor file(fd);
    if (!WriteAll(file.Get(), bytes) || ::fchmod(file.Get(), 0666 & ~CurrentUmask()) != 0 ||
        ::fsync(file.Get()) != 0 || !file.Close()) {
        throw FileError("cannot write " + temp.Path() + ": " + Reason());
    }
    if (!MoveIntoPlace(temp.Path(), output, replace)) {
        if (errno == EEXIST) {
            throw FileError(output + " appeared while signing: pass --force to replace it, or --output to write "
                                     "elsewhere");
        }
        throw FileError("cannot write " + output + ": " + Reason());
    }
    temp.Keep();
    // Make the new name itself durable.
    Descriptor folder(::open(FolderOf(output).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() >= 0) ::fsync(folder.Get());
}

}  // namespace signtool
