#pragma once
// An RFC 3161 time-stamp for a signature: the request over its value, and
// the check of the authority's answer. The request asks for a SHA-256
// imprint, carries a fresh random nonce and asks for the authority's
// certificate in the token; an answer is taken only when its status grants
// a token whose imprint and nonce are those of the request. The token's own
// signature is the reader's to judge, as for any time-stamp.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace signtool {

struct TimestampQuery {
    std::vector<std::uint8_t> der;      // the TimeStampReq to send
    std::vector<std::uint8_t> imprint;  // the SHA-256 of the stamped bytes
    std::vector<std::uint8_t> nonce;    // big-endian, as the request carries it
};

// The request for a time-stamp over `stamped` (the signature value).
base::Result<TimestampQuery> MakeTimestampQuery(std::span<const std::uint8_t> stamped);

// The TimeStampToken of `reply` (a DER TimeStampResp), exactly as the
// authority encoded it. The failure says why the answer is not taken: not
// a time-stamp answer, a status other than granted (with the authority's
// status text and failure bits), no token, or a token for another imprint
// or nonce.
base::Result<std::vector<std::uint8_t>> TokenFromReply(const TimestampQuery& query,
                                                       std::span<const std::uint8_t> reply);

// True when `url` is an http:// or https:// URL (the schemes a time-stamp
// authority is reached by; no other is ever opened).
bool IsTimestampUrl(const std::string& url);

// `url` as messages show it: a user name and password in it (an
// authority's account) become "***", and control characters "?".
std::string UrlForPeople(const std::string& url);

}  // namespace signtool
