#pragma once
// The soak program's command line.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace soak {

struct SoakOptions {
    // Requests to send on the one connection.
    std::uint32_t count = 10'000;
    // Stop sending after this long, whatever the count (the checks still run).
    std::optional<std::chrono::seconds> time_limit;
    // Seed of the request mix, so a failing run can be repeated.
    std::uint32_t seed = 1;
    // How much the broker's resident memory and its peak may grow from the
    // checkpoint (after warm-up) to the end.
    long rss_growth_kib = 4 * 1024;
    bool help = false;
};

// Reads the arguments (without the program name at argv[0]). False, with a
// sentence in `error`, for an unknown option or a malformed value.
bool ParseSoakOptions(int argc, const char* const* argv, SoakOptions& options, std::string& error);

extern const char* const kSoakUsage;

}  // namespace soak
