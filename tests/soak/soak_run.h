#pragma once
// One soak run: the real broker serving many mixed requests on one
// connection, every reply checked, and its memory and descriptors watched.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/soak/request_mix.h"
#include "tests/soak/soak_options.h"

namespace soak {

// The broker's memory (KiB) and open descriptors at one moment.
struct BrokerFigures {
    long rss_kib = 0;
    long hwm_kib = 0;
    int descriptors = 0;
};

struct SoakReport {
    std::uint32_t sent = 0;
    std::uint32_t per_kind[5] = {};
    std::uint64_t signed_bytes = 0;
    std::uint32_t replies_checked = 0;
    std::uint32_t signatures_verified = 0;
    std::uint32_t signatures_inspected = 0;
    std::chrono::duration<double> elapsed{};
    bool stopped_by_time = false;

    std::optional<BrokerFigures> serving_began;  // after the first reply
    std::optional<BrokerFigures> checkpoint;     // after warm-up
    std::uint32_t checkpoint_request = 0;
    std::optional<BrokerFigures> end;            // after the last reply
    std::optional<int> exit_code;                // after the parent ended

    // Every fault found, in the order found.
    std::vector<std::string> failures;
    bool Passed() const { return failures.empty(); }
};

// Runs the soak; progress lines go to standard output. Throws
// std::runtime_error when the broker cannot be started at all.
SoakReport RunSoak(const SoakOptions& options);

// The report as text: figures, then each failure.
std::string DescribeReport(const SoakOptions& options, const SoakReport& report);

}  // namespace soak
