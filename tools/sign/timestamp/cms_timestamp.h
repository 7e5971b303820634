#pragma once
// A signature-time-stamp in the CMS the broker made: the value it stamps
// (the signature value of the one SignerInfo) and the CMS with the token as
// that SignerInfo's unsigned attribute id-aa-signatureTimeStampToken
// (1.2.840.113549.1.9.16.2.14). Unsigned attributes are outside what the
// signature covers, so adding one leaves the signature valid; every other
// byte of the CMS stays as the broker made it.

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"

namespace signtool {

// The signature value of the one SignerInfo in `cms` (a DER ContentInfo
// holding a SignedData).
base::Result<std::vector<std::uint8_t>> SignatureValueOf(std::span<const std::uint8_t> cms);

// `cms` with `token` (a DER TimeStampToken) added to its SignerInfo.
base::Result<std::vector<std::uint8_t>> WithTimestampToken(std::span<const std::uint8_t> cms,
                                                           std::span<const std::uint8_t> token);

}  // namespace signtool
