/*
 * Builds a time-stamp request and checks the reply that comes back for it. MakeTimestampQuery
 * hashes the bytes, draws a nonce and keeps both in the TimestampQuery beside the encoded request;
 * TokenFromReply needs that same object to compare the reply with. OpenSSL's parsed form serves
 * for the checks, while the returned token is cut from the raw reply, so its encoding is
 * untouched. Two URL helpers stand apart from this: one tests the scheme, the other prepares a URL
 * for messages.
 */
#include "tools/sign/timestamp/timestamp_request.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rand.h>
#include <openssl/ts.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "base/text.h"
#include "certstore/openssl_types.h"
#include "tools/sign/timestamp/der_elements.h"

namespace signtool {
namespace {

using certstore::OpenSslDeleter;
using TsReqPtr = std::unique_ptr<TS_REQ, OpenSslDeleter<TS_REQ_free>>;
using TsRespPtr = std::unique_ptr<TS_RESP, OpenSslDeleter<TS_RESP_free>>;
using TsImprintPtr = std::unique_ptr<TS_MSG_IMPRINT, OpenSslDeleter<TS_MSG_IMPRINT_free>>;
using AlgorPtr = std::unique_ptr<X509_ALGOR, OpenSslDeleter<X509_ALGOR_free>>;
using Asn1IntegerPtr = std::unique_ptr<ASN1_INTEGER, OpenSslDeleter<ASN1_INTEGER_free>>;

// MakeTimestampQuery forces the top bit to 1, which leaves 63 random bits.
constexpr std::size_t kNonceBytes = 8;

// OpenSSL's error queue stays clean whatever path is taken.
struct ClearErrorsOnExit {
    ~ClearErrorsOnExit() { ERR_clear_error(); }
};

// Copies the contents, so the result does not depend on the OpenSSL object's lifetime.
std::vector<std::uint8_t> Bytes(const ASN1_STRING* string) {
    const unsigned char* data = ASN1_STRING_get0_data(string);
    return std::vector<std::uint8_t>(data, data + ASN1_STRING_length(string));
}

// The nonce as its unsigned big-endian magnitude, without leading zeros.
std::vector<std::uint8_t> Magnitude(const ASN1_INTEGER* integer) {
    // Going through a BIGNUM keeps only the significant bytes, so the 00 that DER puts before a
    // number with its top bit set does not spoil the comparison with the nonce sent. A failed
    // conversion gives an empty result, which cannot equal a nonce of eight bytes.
    certstore::BignumPtr number(ASN1_INTEGER_to_BN(integer, nullptr));
    if (!number) return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(BN_num_bytes(number.get())));
    BN_bn2bin(number.get(), bytes.data());
    return bytes;
}

// Serves refusals only: TokenFromReply takes 0 and 1 as grants before it gets here. A number
// without a name is shown as it is, so 9 reads "status 9".
std::string StatusName(long status) {
    switch (status) {
        case 2:
            return "rejection";
        case 3:
            return "waiting";
        case 4:
            return "revocationWarning";
        case 5:
            return "revocationNotification";
        default:
            return "status " + std::to_string(status);
    }
}

// The authority's own words on a status: its text and its failure bits.
std::string StatusDetails(const TS_STATUS_INFO* info) {
    std::string details;
    const STACK_OF(ASN1_UTF8STRING)* texts = TS_STATUS_INFO_get0_text(info);
    // The text is optional in a reply; without it the stack is null and the loop does not run.
    for (int i = 0; texts != nullptr && i < sk_ASN1_UTF8STRING_num(texts); ++i) {
        const ASN1_UTF8STRING* text = sk_ASN1_UTF8STRING_value(texts, i);
        details += (details.empty() ? "" : "; ") +
                   std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                               static_cast<std::size_t>(ASN1_STRING_length(text)));
    }
    static constexpr std::pair<int, const char*> kFailures[] = {
        {0, "badAlg"},           {2, "badRequest"},         {5, "badDataFormat"},
        {14, "timeNotAvailable"}, {15, "unacceptedPolicy"},  {16, "unacceptedExtension"},
        {17, "addInfoNotAvailable"}, {25, "systemFailure"}};
    const ASN1_BIT_STRING* failure = TS_STATUS_INFO_get0_failure_info(info);
    for (const auto& [bit, name] : kFailures) {
        // Several bits may be set at once. The text "no" with bits 0 and 2 gives "no; badAlg;
        // badRequest".
        if (failure != nullptr && ASN1_BIT_STRING_get_bit(failure, bit) == 1) {
            details += (details.empty() ? "" : "; ") + std::string(name);
        }
    }
    return details;
}

// The token of a TimeStampResp as it was encoded: the element after the
// status in its outer SEQUENCE.
std::optional<std::vector<std::uint8_t>> RawToken(std::span<const std::uint8_t> reply) {
    const std::optional<DerElement> response = FirstElement(reply);
    if (!response || response->tag != 0x30) return std::nullopt;
    const std::optional<std::vector<DerElement>> parts = ElementsOf(response->contents);
    // The two parts are the status and the token; a reply with a status alone has one part and
    // yields nothing. `whole` is taken so that the token keeps its own tag and length.
    if (!parts || parts->size() != 2) return std::nullopt;
    const std::span<const std::uint8_t> token = (*parts)[1].whole;
    return std::vector<std::uint8_t>(token.begin(), token.end());
}

}  // namespace

base::Result<TimestampQuery> MakeTimestampQuery(std::span<const std::uint8_t> stamped) {
    ClearErrorsOnExit clear;
    TimestampQuery query;
    query.imprint.resize(SHA256_DIGEST_LENGTH);
    unsigned int imprint_size = 0;
    if (EVP_Digest(stamped.data(), stamped.size(), query.imprint.data(), &imprint_size, EVP_sha256(), nullptr) != 1) {
        return base::Fail("cannot hash the signature value for the time-stamp request");
    }
    // The nonce's top bit is set, so that it always has all its bytes.
    std::uint8_t random[kNonceBytes];
    if (RAND_bytes(random, sizeof random) != 1) return base::Fail("cannot make a nonce for the time-stamp request");
    // A first byte of 1F becomes 9F. If it could be 00, Magnitude would drop it and the comparison
    // in TokenFromReply would fail for a correct answer.
    random[0] |= 0x80;
    query.nonce.assign(random, random + sizeof random);

    TsReqPtr request(TS_REQ_new());
    TsImprintPtr imprint(TS_MSG_IMPRINT_new());
    AlgorPtr algorithm(X509_ALGOR_new());
    certstore::BignumPtr nonce_number(BN_bin2bn(random, sizeof random, nullptr));
    Asn1IntegerPtr nonce(nonce_number ? BN_to_ASN1_INTEGER(nonce_number.get(), nullptr) : nullptr);
    // The null tests stand first, so that || stops before a setter gets a null object. The TS
    // setters copy what they are given, so each smart pointer still frees its own object.
    if (!request || !imprint || !algorithm || !nonce ||
        X509_ALGOR_set0(algorithm.get(), OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr) != 1 ||
        TS_MSG_IMPRINT_set_algo(imprint.get(), algorithm.get()) != 1 ||
        TS_MSG_IMPRINT_set_msg(imprint.get(), query.imprint.data(), static_cast<int>(query.imprint.size())) != 1 ||
        TS_REQ_set_version(request.get(), 1) != 1 || TS_REQ_set_msg_imprint(request.get(), imprint.get()) != 1 ||
        TS_REQ_set_nonce(request.get(), nonce.get()) != 1 || TS_REQ_set_cert_req(request.get(), 1) != 1) {
        return base::Fail("cannot build the time-stamp request");
    }
    // Called once for the size and once to write; the second call advances `out`, not the vector's
    // own pointer.
    const int length = i2d_TS_REQ(request.get(), nullptr);
    if (length <= 0) return base::Fail("cannot encode the time-stamp request");
    query.der.resize(static_cast<std::size_t>(length));
    unsigned char* out = query.der.data();
    if (i2d_TS_REQ(request.get(), &out) != length) return base::Fail("cannot encode the time-stamp request");
    return query;
}

base::Result<std::vector<std::uint8_t>> TokenFromReply(const TimestampQuery& query,
                                                       std::span<const std::uint8_t> reply) {
    ClearErrorsOnExit clear;
    const unsigned char* in = reply.data();
    TsRespPtr response(d2i_TS_RESP(nullptr, &in, static_cast<long>(reply.size())));
    // The reply must be used up to its last byte: d2i leaves `in` where the response ended, so
    // anything after it is refused.
    if (!response || in != reply.data() + reply.size()) {
        return base::Fail("its answer is not a time-stamp response (" + std::to_string(reply.size()) + " bytes)");
    }
    const TS_STATUS_INFO* info = TS_RESP_get_status_info(response.get());
    const long status = ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(info));
    // The status is judged before the token is looked for, so a refusal is reported with the
    // authority's reason and not as a missing token.
    if (status != 0 && status != 1) {  // granted, grantedWithMods
        const std::string details = StatusDetails(info);
        return base::Fail("it refused the request: " + StatusName(status) +
                          (details.empty() ? std::string() : " (" + details + ")"));
    }
    // Owned by `response`, like the imprint and nonce read from it below; none of them may be used
    // after it is freed.
    TS_TST_INFO* token_info = TS_RESP_get_tst_info(response.get());
    std::optional<std::vector<std::uint8_t>> token = RawToken(reply);
    if (TS_RESP_get_token(response.get()) == nullptr || token_info == nullptr || !token) {
        return base::Fail("its answer grants a time-stamp but holds no token");
    }
    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(token_info);
    const X509_ALGOR* algorithm = TS_MSG_IMPRINT_get_algo(imprint);
    const bool sha256 = OBJ_obj2nid(algorithm->algorithm) == NID_sha256;
    // The token must name SHA-256 and hold the same digest; equal bytes under another algorithm
    // would say nothing about this value.
    if (!sha256 || Bytes(TS_MSG_IMPRINT_get_msg(imprint)) != query.imprint) {
        return base::Fail("its time-stamp is for other bytes: the token's imprint is not the SHA-256 of this "
                          "signature's value");
    }
    const ASN1_INTEGER* nonce = TS_TST_INFO_get_nonce(token_info);
    // A nonce is optional in a token, hence the null test. It ties the answer to this one request:
    // an older token for the same value would match in its imprint but not here.
    if (nonce == nullptr || Magnitude(nonce) != query.nonce) {
        return base::Fail("its time-stamp answers another request: the token's nonce is not the one sent");
    }
    return *std::move(token);
}

bool IsTimestampUrl(const std::string& url) {
    // Without "://" the search gives npos and the whole text is taken as the scheme, which is why
    // the return statement looks for the separator again: "http" alone is refused.
    std::string scheme = url.substr(0, url.find("://"));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    // The size test asks for at least one character after the separator. For "http" the bound is 4
    // + 3 = 7, so 7 characters are refused and 8 pass.
    return url.find("://") != std::string::npos && (scheme == "http" || scheme == "https") &&
           url.size() > scheme.size() + 3;
}

std::string UrlForPeople(const std::string& url) {
    const std::size_t authority = url.find("://");
    if (authority == std::string::npos) return base::Printable(url);
    const std::size_t start = authority + 3;
    // The authority part ends at the first of these characters, or with the text. An '@' beyond
    // that belongs to the path or query and is left alone.
    const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
    // The last '@' in the authority part counts, so one inside the password does not end the
    // hidden stretch early. With "u:p@h" starting at index 7, `end` is 12 and the '@' is at 10, so
    // indexes 7 to 9 become "***".
    const std::size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start) return base::Printable(url);
    return base::Printable(url.substr(0, start) + "***" + url.substr(at));
}

}  // namespace signtool
