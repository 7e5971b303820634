#pragma once
// A file's permission bits as people read them in messages.

#include <sys/types.h>

#include <string>

namespace os {

// The permission bits of `mode` (set-id and sticky bits included) as four
// octal digits, e.g. "0644".
std::string FileModeText(mode_t mode);

}  // namespace os
