/*
 * Makes a uniquely named directory under /tmp and removes the whole tree again with the object.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace qs_test {

TempDir::TempDir() {
    // Short paths: pipe sockets inside must fit a socket address.
    std::string pattern = "/tmp/qs-XXXXXX";
    // mkdtemp writes the final name over the X's in place, so it needs a writable, null-terminated
    // copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    path_ = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Join(std::string_view name) const { return path_ + "/" + std::string(name); }

}  // namespace qs_test
