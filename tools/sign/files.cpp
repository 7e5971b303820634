/*
 * Reads the document to be signed, checks early that the signature has somewhere to go, and writes
 * it at the end. The path check changes nothing on disk, and things may change between it and the
 * write, so WriteSignatureFile applies the `replace` rule again when it puts the file in place.
 * Failures come back as text that names the path concerned.
 */
#include "tools/sign/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/unique_fd.h"
#include "os/atomic_file.h"
#include "tools/sign/sizes.h"

namespace signtool {
namespace {

// Reads errno, so it has to be used before another call can overwrite the failure's value.
std::string Reason() { return std::strerror(errno); }

mode_t CurrentUmask() {
    // umask() can only report the mask by setting a new one, so the second call puts the old one
    // back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

base::Result<std::vector<std::uint8_t>> ReadDocument(const std::string& path, std::size_t limit) {
    const base::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) return base::Fail("cannot read " + path + ": " + Reason());
    struct stat info {};
    // Asks about the open descriptor, not the path, so type and size belong to the very file that
    // is read below.
    if (::fstat(file.Get(), &info) != 0) return base::Fail("cannot read " + path + ": " + Reason());
    if (!S_ISREG(info.st_mode)) return base::Fail("cannot sign " + path + ": it is not a regular file");
    // Checked before the buffer is allocated. A file of exactly `limit` bytes passes; one byte
    // more is refused.
    if (static_cast<std::uint64_t>(info.st_size) > limit) {
        return base::Fail("cannot sign " + path + ": it holds " + ExactSize(static_cast<std::uint64_t>(info.st_size)) +
                          ", and the broker signs at most " + ExactSize(limit) + " at a time");
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    // read() may return less than asked: for 10 bytes it can give 4, then 6, with `done` marking
    // where the next part goes. An empty file skips the loop and yields an empty vector, and bytes
    // appended after fstat are not read.
    while (done < bytes.size()) {
        const ssize_t got = ::read(file.Get(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return base::Fail("cannot read " + path + ": " + Reason());
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    // The file may have shrunk while it was read; sign what was there.
    bytes.resize(done);
    return bytes;
}

base::Result<void> CheckSignaturePath(const std::string& document, const std::string& output, bool replace) {
    // The folder must take a new file: the signature is written beside its
    // place first, then moved there.
    const std::string folder = os::FolderOf(output);
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) {
        return base::Fail("cannot write the signature to " + output + ": the folder " + folder +
                          (errno == ENOENT ? " does not exist" : ": " + Reason()) +
                          "; create it, or choose another file with --output");
    }
    if (!S_ISDIR(dir.st_mode)) {
        return base::Fail("cannot write the signature to " + output + ": " + folder + " is not a folder");
    }
    // Creating a file in a folder needs both write and search permission on it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return base::Fail("cannot write the signature to " + output + ": the folder " + folder +
                          " is not writable (" + Reason() + "); choose another file with --output");
    }
    struct stat out {};
    if (::stat(output.c_str(), &out) != 0) return {};  // nothing there yet
    struct stat doc {};
    // Device and inode identify the file itself, so another spelling of the path or a link to the
    // document is caught too. This comes before the `replace` test, so --force cannot overwrite
    // the document.
    if (::stat(document.c_str(), &doc) == 0 && doc.st_dev == out.st_dev && doc.st_ino == out.st_ino) {
        return base::Fail("the signature would replace the file being signed (" + output +
                          "): choose another file with --output");
    }
    if (S_ISDIR(out.st_mode)) return base::Fail("cannot write the signature to " + output + ": it is a folder");
    if (!replace) {
        return base::Fail(output + " already exists: pass --force to replace it, or --output to write elsewhere");
    }
    return {};
}

base::Result<void> WriteSignatureFile(const std::string& output, std::span<const std::uint8_t> bytes,
                                      bool replace) {
    // The mode drops the bits set in the umask: with 022, 0666 becomes 0644.
    const auto written = os::WriteFileAtomically(output, bytes, 0666 & ~CurrentUmask(), replace);
    if (written) return {};
    const os::AtomicWriteFailure& failure = written.error();
    // EEXIST at the placing step means that a file turned up at `output` after the earlier check;
    // any other failure keeps its own text and error number.
    if (failure.step == os::AtomicWriteFailure::Step::kPlace && failure.error == EEXIST) {
        return base::Fail(output + " appeared while signing: pass --force to replace it, or --output to write "
                                   "elsewhere");
    }
    return base::Fail(failure.text, failure.error);
}

}  // namespace signtool
