/*
 * Reads and extends a CMS SignedData that has exactly one signer. Both public functions go through
 * ParseOneSigner, which refuses input that OpenSSL would not write back byte for byte, so encoding
 * it again later disturbs nothing the signer signed. One function hands out the signature value to
 * be stamped; the other adds the token to the signer and encodes the whole structure anew. Each
 * call parses its input afresh.
 */
#include "tools/sign/timestamp/cms_timestamp.h"

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include <memory>

#include "certstore/openssl_types.h"

namespace signtool {
namespace {

using CmsPtr = std::unique_ptr<CMS_ContentInfo, certstore::OpenSslDeleter<CMS_ContentInfo_free>>;

// Empties the thread's OpenSSL error queue when the scope ends, on early returns too, so a failed
// parse leaves no stale error behind.
struct ClearErrorsOnExit {
    ~ClearErrorsOnExit() { ERR_clear_error(); }
};

// The first call only measures; the second writes and moves `out` past the end, hence a separate
// pointer. An empty result means failure, since a real encoding has at least a tag and a length.
std::vector<std::uint8_t> Encoded(CMS_ContentInfo* cms) {
    const int length = i2d_CMS_ContentInfo(cms, nullptr);
    if (length <= 0) return {};
    std::vector<std::uint8_t> der(static_cast<std::size_t>(length));
    unsigned char* out = der.data();
    if (i2d_CMS_ContentInfo(cms, &out) != length) return {};
    return der;
}

// The parsed CMS and its one signer. OpenSSL writes it back from what it
// parsed, so it is taken only when it writes back the very bytes it read:
// the signed attributes must keep their encoding for the signature to hold.
struct OneSigner {
    CmsPtr cms;
    // Borrowed from `cms`, which frees it. Moving the struct keeps it valid, as the CMS object
    // itself stays where it is.
    CMS_SignerInfo* signer = nullptr;
};

base::Result<OneSigner> ParseOneSigner(std::span<const std::uint8_t> der) {
    const unsigned char* in = der.data();
    OneSigner parsed;
    parsed.cms.reset(d2i_CMS_ContentInfo(nullptr, &in, static_cast<long>(der.size())));
    // d2i leaves `in` where it stopped reading, so bytes after the structure are noticed and
    // refused.
    if (!parsed.cms || in != der.data() + der.size() ||
        OBJ_obj2nid(CMS_get0_type(parsed.cms.get())) != NID_pkcs7_signed) {
        return base::Fail("the broker's signature is not a CMS SignedData");
    }
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(parsed.cms.get());
    if (signers == nullptr || sk_CMS_SignerInfo_num(signers) != 1) {
        return base::Fail("the broker's signature does not have exactly one signer");
    }
    const std::vector<std::uint8_t> again = Encoded(parsed.cms.get());
    if (!std::equal(again.begin(), again.end(), der.begin(), der.end())) {
        return base::Fail("the broker's signature is not in the DER form that a time-stamp can be added to");
    }
    parsed.signer = sk_CMS_SignerInfo_value(signers, 0);
    return parsed;
}

}  // namespace

base::Result<std::vector<std::uint8_t>> SignatureValueOf(std::span<const std::uint8_t> cms) {
    ClearErrorsOnExit clear;
    base::Result<OneSigner> parsed = ParseOneSigner(cms);
    if (!parsed) return tl::unexpected(parsed.error());
    const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(parsed->signer);
    const unsigned char* data = ASN1_STRING_get0_data(value);
    // Copied out, because the parsed CMS is freed on return.
    return std::vector<std::uint8_t>(data, data + ASN1_STRING_length(value));
}

base::Result<std::vector<std::uint8_t>> WithTimestampToken(std::span<const std::uint8_t> cms,
                                                           std::span<const std::uint8_t> token) {
    ClearErrorsOnExit clear;
    base::Result<OneSigner> parsed = ParseOneSigner(cms);
    if (!parsed) return tl::unexpected(parsed.error());
    // A SEQUENCE value is taken as the whole encoding of the token.
    if (CMS_unsigned_add1_attr_by_NID(parsed->signer, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE,
                                      token.data(), static_cast<int>(token.size())) != 1) {
        return base::Fail("cannot add the time-stamp to the signature");
    }
    std::vector<std::uint8_t> stamped = Encoded(parsed->cms.get());
    if (stamped.empty()) return base::Fail("cannot encode the signature with its time-stamp");
    return stamped;
}

}  // namespace signtool
