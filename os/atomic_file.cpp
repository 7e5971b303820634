/*
 * Writes the bytes under a temporary name in the target's own folder, then gives the file its
 * final name, which rename and link can do only within one file system. Mode, contents and the
 * flush to disk all come before that move, so the final name does not lead to partial data. A
 * failing step saves errno, removes the temporary file if there is one and reports through Fail.
 */
#include "os/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/unique_fd.h"

namespace os {
namespace {

std::string BaseNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A write may take only part of the bytes: if 4 of 10 go out, the span shrinks to the last 6 and
// the loop goes on.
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

// Moves `from` to `to`; without `replace`, fails with EEXIST when `to` exists.
bool MoveIntoPlace(const std::string& from, const std::string& to, bool replace) {
    if (replace) return ::rename(from.c_str(), to.c_str()) == 0;
    // Checking and moving are one operation here, so a file that appears at the last moment is not
    // overwritten; EEXIST then leaves through the next test.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without RENAME_NOREPLACE: a hard link also refuses to
    // replace; the temporary name then goes.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

tl::unexpected<AtomicWriteFailure> Fail(AtomicWriteFailure::Step step, int error, std::string temp_path,
                                        const std::string& what) {
    std::string text = what + ": " + std::strerror(error);
    return base::FailWith(AtomicWriteFailure{step, error, std::move(temp_path), std::move(text)});
}

}  // namespace

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

base::Result<void, AtomicWriteFailure> WriteFileAtomically(const std::string& path,
                                                           std::span<const std::uint8_t> bytes, mode_t mode,
                                                           bool replace) {
    using Step = AtomicWriteFailure::Step;
    const std::string folder = FolderOf(path);
    // The temporary name is hidden, so a walk of the folder passes it by.
    std::string temp = folder + "/." + BaseNameOf(path) + ".XXXXXX";
    // mkostemp fills in the X's inside temp itself, so the later steps use the real name.
    base::UniqueFd file(::mkostemp(temp.data(), O_CLOEXEC));  // created 0600
    if (!file.Valid()) {
        const int error = errno;
        return Fail(Step::kCreate, error, {}, "cannot create a file in " + folder);
    }
    if (::fchmod(file.Get(), mode) != 0 || !WriteAll(file.Get(), bytes) || ::fsync(file.Get()) != 0 ||
        !file.Close()) {
        // Read before unlink, which may overwrite errno.
        const int error = errno;
        ::unlink(temp.c_str());
        return Fail(Step::kWrite, error, temp, "cannot write " + temp);
    }
    if (!MoveIntoPlace(temp, path, replace)) {
        const int error = errno;
        ::unlink(temp.c_str());
        return Fail(Step::kPlace, error, temp, "cannot write " + path);
    }
    // Make the new name itself durable.
    const base::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The file is already in place by now, so a failed flush of the folder still ends in success.
    if (dir.Valid()) ::fsync(dir.Get());
    return {};
}

}  // namespace os
