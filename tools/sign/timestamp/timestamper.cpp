/*
 * Runs the exchange for one signature in a fixed order: take the signature value, build the
 * request, post it, check the reply against that request, add the token. Each step needs the
 * result of an earlier one, and the first failure ends the run with a message for people. The
 * input is never changed; the stamped signature is a new vector.
 */
#include "tools/sign/timestamp/timestamper.h"

#include <utility>

#include "tools/sign/timestamp/cms_timestamp.h"
#include "tools/sign/timestamp/timestamp_request.h"
#include "tools/sign/timestamp/tsa_http.h"

namespace signtool {
namespace {

// Leaves no_answer false, so a caller can tell trouble with this signature or this answer from an
// authority that gives none.
tl::unexpected<TimestampFailure> NotUsable(std::string text) { return base::FailWith(TimestampFailure{std::move(text), false}); }

}  // namespace

base::Result<std::vector<std::uint8_t>, TimestampFailure> Timestamped(std::span<const std::uint8_t> cms,
                                                                      const std::string& url) {
    const std::string authority = "the time-stamp authority " + UrlForPeople(url);
    const base::Result<std::vector<std::uint8_t>> value = SignatureValueOf(cms);
    if (!value) return NotUsable("cannot time-stamp the signature: " + value.error().text);
    const base::Result<TimestampQuery> query = MakeTimestampQuery(*value);
    if (!query) return NotUsable("cannot time-stamp the signature: " + query.error().text);
    const base::Result<std::vector<std::uint8_t>> answer = PostTimestampQuery(url, query->der);
    // The one failure that sets no_answer to true: the post itself brought nothing back to check.
    if (!answer) return base::FailWith(TimestampFailure{authority + " gave no time-stamp: " + answer.error().text, true});
    const base::Result<std::vector<std::uint8_t>> token = TokenFromReply(*query, *answer);
    if (!token) return NotUsable(authority + " gave no usable time-stamp: " + token.error().text);
    base::Result<std::vector<std::uint8_t>> stamped = WithTimestampToken(cms, *token);
    if (!stamped) return NotUsable("cannot add the time-stamp of " + authority + ": " + stamped.error().text);
    return std::move(*stamped);
}

}  // namespace signtool
