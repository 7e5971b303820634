#include "certstore/signature_forms.h"

#include <memory>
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

template <typename T, typename EncodeFn>
bool Encode(T* object, EncodeFn encode, std::vector<std::uint8_t>& der) {
    const int length = encode(object, nullptr);
    if (length <= 0) return false;
    der.resize(static_cast<std::size_t>(length));
    unsigned char* out = der.data();
    return encode(object, &out) == length;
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

bool Sha1DigestInfo(std::span<const std::uint8_t> digest, std::vector<std::uint8_t>& der) {
    der.clear();
    X509SigPtr info(X509_SIG_new());
    if (!info) return false;
    X509_ALGOR* algorithm = nullptr;
    ASN1_OCTET_STRING* value = nullptr;
    X509_SIG_getm(info.get(), &algorithm, &value);
    const bool ok = X509_ALGOR_set0(algorithm, OBJ_nid2obj(NID_sha1), V_ASN1_NULL, nullptr) == 1 &&
                    ASN1_OCTET_STRING_set(value, digest.data(), static_cast<int>(digest.size())) == 1 &&
                    Encode(info.get(), i2d_X509_SIG, der);
    ERR_clear_error();
    return ok;
}

bool EcdsaRawToDer(std::span<const std::uint8_t> raw, std::vector<std::uint8_t>& der) {
    der.clear();
    if (raw.empty() || raw.size() % 2 != 0) return false;
    const int half = static_cast<int>(raw.size() / 2);
    BignumPtr r(BN_bin2bn(raw.data(), half, nullptr));
    BignumPtr s(BN_bin2bn(raw.data() + half, half, nullptr));
    EcdsaSigPtr signature(ECDSA_SIG_new());
    if (!r || !s || !signature || ECDSA_SIG_set0(signature.get(), r.get(), s.get()) != 1) {
        ERR_clear_error();
        return false;
    }
    r.release();  // owned by the signature now
    s.release();
    const bool ok = Encode(signature.get(), i2d_ECDSA_SIG, der);
    ERR_clear_error();
    return ok;
}

bool RawSigningInput(SigningKeyKind kind, std::span<const std::uint8_t> digest, std::vector<std::uint8_t>& input) {
    if (kind == SigningKeyKind::kRsa) return Sha1DigestInfo(digest, input);
    input.assign(digest.begin(), digest.end());
    return true;
}

bool SignerInfoValue(SigningKeyKind kind, std::vector<std::uint8_t> raw, std::vector<std::uint8_t>& signature) {
    if (kind != SigningKeyKind::kRsa) return EcdsaRawToDer(raw, signature);
    signature = std::move(raw);
    return true;
}

}  // namespace certstore
