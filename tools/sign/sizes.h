#pragma once
// Byte counts as a person reads them.

#include <cstdint>
#include <string>

namespace signtool {

// "812 bytes", "1.0 KiB", "1.2 MiB", "3.4 GiB".
std::string HumanSize(std::uint64_t bytes);

}  // namespace signtool
