#pragma once
// A time-stamp authority of a test's own (timestamp_authority.py): RFC 3161
// over HTTP on 127.0.0.1, answered by `openssl ts -reply` with a throw-away
// CA of its own, in a way the test chooses.

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/child_process.h"

namespace qs_test {

enum class AuthorityAnswer {
    kGrant,         // a time-stamp for the request
    kRefuse,        // a rejection (badAlg)
    kHttp500,       // HTTP 500, no time-stamp
    kOtherImprint,  // a time-stamp for other bytes
    kOtherNonce,    // a time-stamp for the same bytes, with another nonce
};

class TestTimestampAuthority {
public:
    // Starts the authority with its files in `folder` (made if missing) and
    // waits until it listens. Throws std::runtime_error when it cannot.
    TestTimestampAuthority(const std::filesystem::path& folder, AuthorityAnswer answer);

    // "http://127.0.0.1:PORT/".
    const std::string& Url() const { return url_; }
    // The CA certificate that the authority's certificate chains to.
    std::string CaPath() const { return (folder_ / "ca.pem").string(); }

private:
    std::filesystem::path folder_;
    ChildProcess process_;
    std::string url_;
};

// Why a test authority cannot run here (python3 or openssl missing); nothing
// when it can.
std::optional<std::string> TimestampAuthorityMissing();

// A URL where nothing listens: a time-stamp authority that is down.
std::string UnreachableAuthorityUrl();

}  // namespace qs_test
