#pragma once
// The one network exchange of quillstroke-sign: a time-stamp request posted
// to an authority over HTTP or HTTPS (RFC 3161, section 3.4), with libcurl.
// Only those two schemes are opened, redirects are not followed, the wait is
// bounded, and an answer larger than any time-stamp is cut off. The usual
// proxy settings of the environment (https_proxy, no_proxy, ...) apply.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace signtool {

// Posts `query` (a DER TimeStampReq) to `url` as application/timestamp-query
// and returns the body of a 200 answer. The failure names the cause: the
// authority cannot be reached (with libcurl's reason), it answered with
// another HTTP status, or its answer is too large.
base::Result<std::vector<std::uint8_t>> PostTimestampQuery(const std::string& url,
                                                           std::span<const std::uint8_t> query);

}  // namespace signtool
