/*
 * Parses the command line from a table that gives each numeric option its range. An option is
 * looked up by name, the argument after it is read as its value, and the value is stored in the
 * matching field. The ranges also keep the narrowing casts lossless, so a wider range needs a
 * wider field. On failure, options read earlier have already been stored, and a repeated option
 * keeps its last value.
 */
#include "tests/soak/soak_options.h"

#include <charconv>
#include <string_view>

namespace soak {

const char* const kSoakUsage =
    "usage: quillstroke-soak [--count N] [--time-limit SECONDS] [--seed N] [--rss-growth-kib N]\n"
    "\n"
    "Starts the real broker with the sample component and a temporary store, sends N\n"
    "requests (default 10000) of mixed kinds and sizes on one connection, checks every\n"
    "reply and signature, and checks that the broker's memory stays flat after warm-up\n"
    "and that it leaves no descriptor behind. Exit 0 when every check passed, 1 when\n"
    "one failed, 2 for a usage error.\n"
    "\n"
    "  --count N            requests to send (at least 1)\n"
    "  --time-limit SECONDS stop sending after this long; the checks still run\n"
    "  --seed N             seed of the request mix (default 1)\n"
    "  --rss-growth-kib N   allowed growth of the broker's VmRSS and VmHWM after\n"
    "                       warm-up (default 4096)\n";

namespace {

// Reads a whole number of at least `minimum`, the whole text.
bool ParseNumber(std::string_view text, long long minimum, long long maximum, long long& value) {
    long long parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // The end test rejects trailing text: for "12x" the parser stops at the x. Empty text, a
    // leading space or plus sign, and numbers too large for long long come back as errors.
    if (error != std::errc() || end != text.data() + text.size() || parsed < minimum || parsed > maximum) return false;
    value = parsed;
    return true;
}

}  // namespace

bool ParseSoakOptions(int argc, const char* const* argv, SoakOptions& options, std::string& error) {
    struct NumberOption {
        std::string_view name;
        long long minimum;
        long long maximum;
    };
    static constexpr NumberOption kOptions[] = {
        {"--count", 1, 0xFFFFFFFF},
        {"--time-limit", 1, 1'000'000'000},
        {"--seed", 0, 0xFFFFFFFF},
        {"--rss-growth-kib", 0, 1'000'000'000},
    };
    for (int i = 0; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            // Does not end the loop, so later arguments are still checked.
            options.help = true;
            continue;
        }
        const NumberOption* known = nullptr;
        for (const NumberOption& candidate : kOptions) {
            if (candidate.name == option) known = &candidate;
        }
        if (known == nullptr) {
            error = "unknown option '" + std::string(option) + "'";
            return false;
        }
        long long value = 0;
        // The test for a last argument comes first, so that argv is not read past its end.
        if (i + 1 == argc || !ParseNumber(argv[i + 1], known->minimum, known->maximum, value)) {
            error = std::string(option) + " needs a whole number from " + std::to_string(known->minimum) + " to " +
                    std::to_string(known->maximum) + (i + 1 == argc ? "" : ", not '" + std::string(argv[i + 1]) + "'");
            return false;
        }
        // Steps over the value; otherwise the 5 of "--count 5" would be looked up as an option.
        ++i;
        if (option == "--count") {
            options.count = static_cast<std::uint32_t>(value);
        } else if (option == "--time-limit") {
            options.time_limit = std::chrono::seconds(value);
        } else if (option == "--seed") {
            options.seed = static_cast<std::uint32_t>(value);
        } else {
            // Only --rss-growth-kib is left here, so a new table entry needs its own branch above.
            options.rss_growth_kib = static_cast<long>(value);
        }
    }
    return true;
}

}  // namespace soak
