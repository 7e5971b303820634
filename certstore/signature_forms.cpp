/*
 * Converts between what a key outside OpenSSL signs or returns and what a SignerInfo carries. A
 * caller takes the kind from KeyKindOf, passes the digest through RawSigningInput, has the result
 * signed elsewhere, and hands the raw signature to SignerInfoValue. For RSA the input is wrapped
 * and the output kept; for EC the input is kept and the output re-encoded.
 */
#include "certstore/signature_forms.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include "certstore/openssl_types.h"

namespace certstore {
namespace {

using X509SigPtr = std::unique_ptr<X509_SIG, OpenSslDeleter<X509_SIG_free>>;
using EcdsaSigPtr = std::unique_ptr<ECDSA_SIG, OpenSslDeleter<ECDSA_SIG_free>>;

// Calls the i2d function twice: given null it only reports the length, then it writes and moves
// `out` past the end, hence a pointer apart from der.data(). A negative length becomes an empty
// vector and fails below.
template <typename T, typename EncodeFn>
base::Result<std::vector<std::uint8_t>> Encode(T* object, EncodeFn encode, const char* what) {
    const int length = encode(object, nullptr);
    std::vector<std::uint8_t> der(static_cast<std::size_t>(std::max(length, 0)));
    unsigned char* out = der.data();
    if (length <= 0 || encode(object, &out) != length) return base::Fail(std::string(what) + " cannot be encoded");
    return der;
}

}  // namespace

SigningKeyKind KeyKindOf(X509* cert) {
    EVP_PKEY* key = cert != nullptr ? X509_get0_pubkey(cert) : nullptr;
    ERR_clear_error();
    if (key == nullptr) return SigningKeyKind::kUnsupported;
    if (EVP_PKEY_is_a(key, "RSA")) return SigningKeyKind::kRsa;
    if (EVP_PKEY_is_a(key, "EC")) return SigningKeyKind::kEc;
    return SigningKeyKind::kUnsupported;
}

const EVP_MD* DigestMd(DigestAlgorithm algorithm) {
    return algorithm == DigestAlgorithm::kSha256 ? EVP_sha256() : EVP_sha1();
}

base::Result<std::vector<std::uint8_t>> DigestInfo(DigestAlgorithm algorithm, std::span<const std::uint8_t> digest) {
    X509SigPtr info(X509_SIG_new());
    if (!info) return base::Fail("no memory for a DigestInfo");
    X509_ALGOR* algorithm_id = nullptr;
    ASN1_OCTET_STRING* value = nullptr;
    X509_SIG_getm(info.get(), &algorithm_id, &value);
    base::Result<std::vector<std::uint8_t>> der = base::Fail("the DigestInfo cannot be made");
    const int nid = algorithm == DigestAlgorithm::kSha256 ? NID_sha256 : NID_sha1;
    // The parameters are an explicit NULL, which is part of the bytes signed: a 32-byte SHA-256
    // digest gives 51 bytes in all.
    if (X509_ALGOR_set0(algorithm_id, OBJ_nid2obj(nid), V_ASN1_NULL, nullptr) == 1 &&
        ASN1_OCTET_STRING_set(value, digest.data(), static_cast<int>(digest.size())) == 1)
        der = Encode(info.get(), i2d_X509_SIG, "the DigestInfo");
    ERR_clear_error();
    return der;
}

base::Result<std::vector<std::uint8_t>> EcdsaRawToDer(std::span<const std::uint8_t> raw) {
    if (raw.empty() || raw.size() % 2 != 0) return base::Fail("an ECDSA signature of an odd length");
    // Of 64 raw bytes, r is the first 32 and s the rest. The DER length varies, as its integers
    // drop leading zero bytes and gain one when the top bit is set.
    const int half = static_cast<int>(raw.size() / 2);
    BignumPtr r(BN_bin2bn(raw.data(), half, nullptr));
    BignumPtr s(BN_bin2bn(raw.data() + half, half, nullptr));
    EcdsaSigPtr signature(ECDSA_SIG_new());
    // ECDSA_SIG_set0 takes r and s only when it succeeds, so until then the smart pointers must
    // still free them.
    if (!r || !s || !signature || ECDSA_SIG_set0(signature.get(), r.get(), s.get()) != 1) {
        ERR_clear_error();
        return base::Fail("the ECDSA signature cannot be read");
    }
    r.release();  // owned by the signature now
    s.release();
    base::Result<std::vector<std::uint8_t>> der = Encode(signature.get(), i2d_ECDSA_SIG, "the ECDSA signature");
    ERR_clear_error();
    return der;
}

base::Result<std::vector<std::uint8_t>> RawSigningInput(SigningKeyKind kind, DigestAlgorithm algorithm,
                                                        std::span<const std::uint8_t> digest) {
    if (kind == SigningKeyKind::kRsa) return DigestInfo(algorithm, digest);
    return std::vector<std::uint8_t>(digest.begin(), digest.end());
}

base::Result<std::vector<std::uint8_t>> SignerInfoValue(SigningKeyKind kind, std::vector<std::uint8_t> raw) {
    // kUnsupported would also be read as r and s here, so a caller has to rule it out first.
    if (kind != SigningKeyKind::kRsa) return EcdsaRawToDer(raw);
    return raw;
}

}  // namespace certstore
