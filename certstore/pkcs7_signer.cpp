#include "certstore/pkcs7_signer.h"

#include <algorithm>
#include <string>

#include <openssl/err.h>
#include <openssl/ess.h>
#include <openssl/pkcs7.h>

#include "base/trace.h"
#include "certstore/openssl_types.h"
#include "certstore/signature_forms.h"

namespace certstore {
namespace {

using Der = std::vector<std::uint8_t>;

// Feeds the content through the digest chain; BIO_write takes an int length.
bool WriteAll(BIO* chain, const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kChunk = std::size_t{1} << 30;
    while (size > 0) {
        const int n = static_cast<int>(std::min(size, kChunk));
        if (BIO_write(chain, data, n) != n) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Puts the hash state of a content that was hashed elsewhere into the chain's
// digest filter, as if the content had been written through it.
bool TakeHash(BIO* chain, const ContentHash& content) {
    const EVP_MD_CTX* hashed = content.State();
    BIO* filter = BIO_find_type(chain, BIO_TYPE_MD);
    EVP_MD_CTX* ctx = nullptr;
    if (hashed == nullptr || filter == nullptr || BIO_get_md_ctx(filter, &ctx) != 1 || ctx == nullptr) return false;
    // Both must be the same digest: the signer was set up for the form's,
    // the content hashed with its own.
    if (EVP_MD_get_type(EVP_MD_CTX_get0_md(ctx)) != EVP_MD_get_type(EVP_MD_CTX_get0_md(hashed))) return false;
    return EVP_MD_CTX_copy_ex(ctx, hashed) == 1;
}

// PKCS7_NOSMIMECAP keeps the signed attributes to content type (added with
// the signer), message digest and the form's own (added when the data is
// final).
constexpr int kFlags = PKCS7_DETACHED | PKCS7_BINARY | PKCS7_PARTIAL | PKCS7_NOSMIMECAP;

// A SignedData being made, and the digest chain that its content goes
// through (released after it).
struct Prepared {
    BioPtr chain;
    Pkcs7Ptr p7;
};

// A SignedData with one signer for `cert` whose content `feed` has put
// through the digest chain. `key` is the private key, or for a key that
// signs elsewhere the certificate's public key, which sets the same
// algorithms (with the form's digest). Nullopt on failure.
template <typename Feed>
std::optional<Prepared> Prepare(X509* cert, EVP_PKEY* key, Feed feed, SignatureForm form) {
    Prepared prepared;
    prepared.p7.reset(PKCS7_sign(nullptr, nullptr, nullptr, nullptr, kFlags));
    if (!prepared.p7) return std::nullopt;
    if (PKCS7_sign_add_signer(prepared.p7.get(), cert, key, DigestMd(DigestOf(form)), kFlags) == nullptr)
        return std::nullopt;

    // The content goes to a null sink behind the digest filter: hashed once,
    // never buffered.
    BioPtr sink(BIO_new(BIO_s_null()));
    if (!sink) return std::nullopt;
    prepared.chain.reset(PKCS7_dataInit(prepared.p7.get(), sink.get()));
    if (!prepared.chain) return std::nullopt;
    sink.release();  // now part of the chain
    if (!feed(prepared.chain.get())) return std::nullopt;
    return prepared;
}

base::Result<Der> Encode(PKCS7* p7) {
    const int length = i2d_PKCS7(p7, nullptr);
    if (length <= 0) return base::Fail("the SignedData cannot be encoded");
    Der der(static_cast<std::size_t>(length));
    unsigned char* out = der.data();
    if (i2d_PKCS7(p7, &out) != length) return base::Fail("the SignedData cannot be encoded");
    return der;
}

// The ESS signing-certificate-v2 attribute over `cert` (RFC 5035): the
// SHA-256 of the certificate with its issuer and serial number, as CAdES
// binds the signer's certificate to the signature.
bool AddSigningCertificateV2(PKCS7_SIGNER_INFO* info, X509* cert) {
    const std::unique_ptr<ESS_SIGNING_CERT_V2, OpenSslDeleter<ESS_SIGNING_CERT_V2_free>> value(
        OSSL_ESS_signing_cert_v2_new_init(EVP_sha256(), cert, nullptr, 1));
    if (!value) return false;
    unsigned char* encoded = nullptr;
    const int length = i2d_ESS_SIGNING_CERT_V2(value.get(), &encoded);
    const OpenSslMemory<unsigned char> der(encoded);
    if (length <= 0) return false;
    ASN1_STRING* sequence = ASN1_STRING_new();
    if (sequence == nullptr || ASN1_STRING_set(sequence, der.get(), length) != 1) {
        ASN1_STRING_free(sequence);
        return false;
    }
    // The attribute takes the string over when it is added.
    if (PKCS7_add_signed_attribute(info, NID_id_smime_aa_signingCertificateV2, V_ASN1_SEQUENCE, sequence) != 1) {
        ASN1_STRING_free(sequence);
        return false;
    }
    return true;
}

// What PKCS7_dataFinal does for a signer, with the signature made by
// `signer`: the content's digest and the form's other signed attributes
// (the signing time for PKCS #7, the signing certificate for CAdES) are
// added, and their DER encoding is what is signed.
base::Result<void> FinishWith(PKCS7* p7, BIO* chain, X509* cert, const DigestSigner& signer, SignatureForm form) {
    PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0);
    BIO* filter = BIO_find_type(chain, BIO_TYPE_MD);
    EVP_MD_CTX* hashed = nullptr;
    if (info == nullptr || filter == nullptr || BIO_get_md_ctx(filter, &hashed) != 1 || hashed == nullptr)
        return base::Fail("the SignedData cannot be made");
    const EvpMdCtxPtr copy(EVP_MD_CTX_new());
    unsigned char content_digest[EVP_MAX_MD_SIZE];
    unsigned int content_digest_length = 0;
    if (!copy || EVP_MD_CTX_copy_ex(copy.get(), hashed) != 1 ||
        EVP_DigestFinal_ex(copy.get(), content_digest, &content_digest_length) != 1)
        return base::Fail("the content's digest cannot be finished");
    const bool cades = form == SignatureForm::kCadesSha256;
    if (!(cades ? AddSigningCertificateV2(info, cert) : PKCS7_add0_attrib_signing_time(info, nullptr) == 1) ||
        PKCS7_add1_attrib_digest(info, content_digest, static_cast<int>(content_digest_length)) != 1)
        return base::Fail("the signed attributes cannot be made");

    unsigned char* encoded = nullptr;
    const int attributes_length = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(PKCS7_get_signed_attributes(info)),
                                                &encoded, ASN1_ITEM_rptr(PKCS7_ATTR_SIGN));
    const OpenSslMemory<unsigned char> attributes(encoded);
    if (attributes_length <= 0) return base::Fail("the signed attributes cannot be encoded");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_length = 0;
    const DigestAlgorithm algorithm = DigestOf(form);
    if (EVP_Digest(attributes.get(), static_cast<std::size_t>(attributes_length), digest, &digest_length,
                   DigestMd(algorithm), nullptr) != 1)
        return base::Fail("the signed attributes cannot be hashed");

    base::Result<Der> signature = signer(std::span<const std::uint8_t>(digest, digest_length), algorithm);
    if (!signature) return base::FailWith(std::move(signature.error()));
    if (signature->empty()) return base::Fail("the key gave an empty signature");
    if (ASN1_STRING_set(info->enc_digest, signature->data(), static_cast<int>(signature->size())) != 1)
        return base::Fail("the signature cannot be put in the SignedData");
    return {};
}

template <typename Feed>
base::Result<Der> Sign(X509* cert, const DigestSigner& signer, Feed feed, SignatureForm form) {
    EVP_PKEY* public_key = cert != nullptr ? X509_get0_pubkey(cert) : nullptr;
    if (public_key == nullptr || !signer) return base::Fail("the certificate's public key cannot be read");
    const std::optional<Prepared> prepared = Prepare(cert, public_key, feed, form);
    if (!prepared) return base::Fail("the SignedData cannot be made");
    if (base::Result<void> finished = FinishWith(prepared->p7.get(), prepared->chain.get(), cert, signer, form);
        !finished)
        return base::FailWith(std::move(finished.error()));
    return Encode(prepared->p7.get());
}

// An OpenSSL key as a DigestSigner: PKCS #1 v1.5 over the DigestInfo for
// RSA, the DER ECDSA signature for EC, as the SignerInfo carries them.
DigestSigner KeySigner(EVP_PKEY* key) {
    return [key](std::span<const std::uint8_t> digest, DigestAlgorithm algorithm) -> base::Result<Der> {
        const std::unique_ptr<EVP_PKEY_CTX, OpenSslDeleter<EVP_PKEY_CTX_free>> ctx(EVP_PKEY_CTX_new(key, nullptr));
        std::size_t length = 0;
        if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 ||
            (EVP_PKEY_is_a(key, "RSA") && EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) ||
            EVP_PKEY_CTX_set_signature_md(ctx.get(), DigestMd(algorithm)) != 1 ||
            EVP_PKEY_sign(ctx.get(), nullptr, &length, digest.data(), digest.size()) != 1)
            return base::Fail("the key cannot sign");
        Der signature(length);
        if (EVP_PKEY_sign(ctx.get(), signature.data(), &length, digest.data(), digest.size()) != 1)
            return base::Fail("the key cannot sign");
        signature.resize(length);
        return signature;
    };
}

// `feed` puts the content through the digest chain it is given. The PKCS #7
// forms are finished by OpenSSL, which adds the signing time; a CAdES
// signature has none, so its signed attributes are made here and the key
// signs them.
template <typename Feed>
base::Result<Der> Sign(X509* cert, EVP_PKEY* key, Feed feed, SignatureForm form) {
    if (cert == nullptr || key == nullptr) return base::Fail("no certificate or no key to sign with");
    if (form == SignatureForm::kCadesSha256) return Sign(cert, KeySigner(key), feed, form);
    const std::optional<Prepared> prepared = Prepare(cert, key, feed, form);
    if (!prepared || PKCS7_dataFinal(prepared->p7.get(), prepared->chain.get()) != 1)
        return base::Fail("the SignedData cannot be made");
    return Encode(prepared->p7.get());
}

// Signs with an OpenSSL key or a DigestSigner. A failure that OpenSSL
// queued an error for goes to a trace line (which step of the library
// refused; it never holds key material). Either way the OpenSSL error queue
// is left clean.
template <typename Key, typename Feed>
base::Result<Der> SignClean(X509* cert, const Key& key, Feed feed, SignatureForm form) {
    base::Result<Der> der = Sign(cert, key, feed, form);
    if (const unsigned long code = ERR_peek_error(); !der && code != 0) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        base::Trace(std::string("pkcs7 signer: OpenSSL failed: ") + text);
        der = base::Fail(der.error().text + " (" + text + ")");
    }
    ERR_clear_error();
    return der;
}

// Signs the bytes at `data` (null allowed when size is 0) with an OpenSSL
// key or a DigestSigner.
template <typename Key>
base::Result<Der> SignBytes(X509* cert, const Key& key, const std::uint8_t* data, std::size_t size,
                            SignatureForm form) {
    if (data == nullptr && size != 0) return base::Fail("no content at a null pointer can be signed");
    return SignClean(cert, key, [data, size](BIO* chain) { return WriteAll(chain, data, size); }, form);
}

template <typename Key>
base::Result<Der> SignHashed(X509* cert, const Key& key, const ContentHash& content, SignatureForm form) {
    if (content.Algorithm() != DigestOf(form)) return base::Fail("the content was hashed with another digest");
    return SignClean(cert, key, [&content](BIO* chain) { return TakeHash(chain, content); }, form);
}

}  // namespace

base::Result<Der> SignDetachedPkcs7(X509* cert, EVP_PKEY* key, const std::uint8_t* data, std::size_t size,
                                    SignatureForm form) {
    return SignBytes(cert, key, data, size, form);
}

base::Result<Der> SignDetachedPkcs7(X509* cert, EVP_PKEY* key, const ContentHash& content, SignatureForm form) {
    return SignHashed(cert, key, content, form);
}

base::Result<Der> SignDetachedPkcs7(X509* cert, const DigestSigner& signer, const std::uint8_t* data,
                                    std::size_t size, SignatureForm form) {
    return SignBytes(cert, signer, data, size, form);
}

base::Result<Der> SignDetachedPkcs7(X509* cert, const DigestSigner& signer, const ContentHash& content,
                                    SignatureForm form) {
    return SignHashed(cert, signer, content, form);
}

std::optional<std::size_t> DetachedPkcs7SizeBound(X509* cert, SignatureForm form) {
    EVP_PKEY* public_key = cert != nullptr ? X509_get0_pubkey(cert) : nullptr;
    const int longest = public_key != nullptr ? EVP_PKEY_get_size(public_key) : 0;
    if (longest <= 0) {
        ERR_clear_error();
        return std::nullopt;
    }
    // The whole structure with a stand-in signature of that length; the
    // content's digest is as long for any content.
    const DigestSigner stand_in = [longest](std::span<const std::uint8_t>, DigestAlgorithm) -> base::Result<Der> {
        return Der(static_cast<std::size_t>(longest), 0);
    };
    const base::Result<Der> der = SignDetachedPkcs7(cert, stand_in, nullptr, 0, form);
    if (!der) return std::nullopt;
    return der->size();
}

}  // namespace certstore
