#pragma once
// Byte counts as a person reads them.

#include <cstdint>
#include <string>

namespace signtool {

// "812 bytes", "1.0 KiB", "1.2 MiB", "3.4 GiB".
std::string HumanSize(std::uint64_t bytes);

// The exact count, with the rounded one beside it from 1 KiB on: "812 bytes",
// "33554433 bytes (32.0 MiB)". For limits, where rounding would make two
// different sizes read the same.
std::string ExactSize(std::uint64_t bytes);

}  // namespace signtool
