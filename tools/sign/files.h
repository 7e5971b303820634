#pragma once
// The files of a signing: the document read whole, and the signature written
// so that the signature file is either absent or complete, never half-written.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace signtool {

// Each failure's text is a message for the person running the program.

// Reads the whole regular file at `path`; fails when it cannot be read or
// holds more than `limit` bytes.
base::Result<std::vector<std::uint8_t>> ReadDocument(const std::string& path, std::size_t limit);

// Fails when the signature cannot go to `output`: its folder is missing or
// not writable, it names the document itself or a folder, or it exists and
// `replace` is false.
base::Result<void> CheckSignaturePath(const std::string& document, const std::string& output, bool replace);

// Writes `bytes` to a new file beside `output`, flushes it to disk and only
// then moves it to `output`: replacing a file there only when `replace`, else
// failing if one has appeared meanwhile. On failure nothing is left behind.
// The file gets the usual mode (0666 less the umask).
base::Result<void> WriteSignatureFile(const std::string& output, std::span<const std::uint8_t> bytes,
                                      bool replace);

}  // namespace signtool
