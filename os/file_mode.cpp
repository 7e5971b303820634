/*
 * Masks off the file-type bits and prints the rest in octal.
 */
#include "os/file_mode.h"

#include <cstdio>

namespace os {

std::string FileModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace os
