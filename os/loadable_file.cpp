/*
 * Keeps one open descriptor per file in a process-wide list and answers with its path. Holding it
 * open also keeps the inode number from being reused, so a match of device and inode means the
 * same file.
 */
#include "os/loadable_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "os/trusted_file.h"

namespace os {
namespace {

struct KeptFile {
    dev_t device;
    ino_t inode;
    base::UniqueFd fd;
};

struct KeptFiles {
    std::mutex mutex;
    std::vector<KeptFile> files;
};

KeptFiles& TheKeptFiles() {
    static KeptFiles& kept = *new KeptFiles();  // open until the process ends, as the libraries stay loaded
    return kept;
}

}  // namespace

base::Result<std::string> KeepForLoading(base::UniqueFd checked) {
    struct stat info {};
    if (::fstat(checked.Get(), &info) != 0) {
        const int error = errno;
        return base::Fail(std::string("cannot examine the file to load: ") + std::strerror(error), error);
    }
    KeptFiles& kept = TheKeptFiles();
    // Search and insertion share one lock, so two threads cannot both add the same file.
    std::lock_guard lock(kept.mutex);
    for (const KeptFile& file : kept.files) {
        // `checked` is not needed then and closes with this call.
        if (file.device == info.st_dev && file.inode == info.st_ino) return DescriptorPath(file.fd.Get());
    }
    const std::string path = DescriptorPath(checked.Get());
    kept.files.push_back(KeptFile{info.st_dev, info.st_ino, std::move(checked)});
    return path;
}

}  // namespace os
