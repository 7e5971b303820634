#pragma once
// A signature made time-stamped: its value sent to a time-stamp authority,
// the answer checked, the token added to the signature (PAdES B-T for a
// PDF). The broker never goes on the network; this program does, here.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace signtool {

// Room that a time-stamp takes in a signature, at most: a token with the
// authority's certificate chain, and the attribute around it. A PDF's
// placeholder gets this much besides the signature's own size.
inline constexpr std::size_t kTimestampRoom = 16 * 1024;

// Why a signature got no time-stamp. `no_answer` is true when the authority
// gave no answer at all (it cannot be reached, or answered an HTTP error):
// every later request would fail the same way. Otherwise its answer was of
// no use for this signature.
struct TimestampFailure {
    std::string text;
    bool no_answer = false;
};

// `cms` (the broker's DER signature) with a time-stamp from the authority at
// `url`. The failure names the URL and the cause, for people.
base::Result<std::vector<std::uint8_t>, TimestampFailure> Timestamped(std::span<const std::uint8_t> cms,
                                                                      const std::string& url);

}  // namespace signtool
