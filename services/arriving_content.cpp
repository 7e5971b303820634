#include "services/arriving_content.h"

void ArrivingContent::BlobBegin(std::int32_t, std::uint32_t size) {
    // Hashed with the digest of the signature form; when the setting names
    // no form, nothing will be signed and the digest does not matter.
    const certstore::DigestAlgorithm algorithm =
        certstore::DigestOf(certstore::SignatureFormSetting().value_or(certstore::SignatureForm::kPkcs7Sha1));
    // Begin drops whatever an earlier request left.
    hashing_ = size >= kMinHashedWhileArriving && hash_.Begin(algorithm);
}

void ArrivingContent::BlobBytes(const std::uint8_t* data, std::size_t size) {
    if (hashing_) hash_.Add(data, size);
}

void ArrivingContent::BlobBytesMoving() {
    if (hashing_) hash_.Settle();
}

void ArrivingContent::BlobDone() {
    if (hashing_) hash_.Abandon();
    hashing_ = false;
}

const certstore::ContentHash* ArrivingContent::HashOf(std::uint32_t size) {
    if (!hashing_) return nullptr;
    // The hash counts its bytes: a content that did not arrive whole, or
    // another content, has another size.
    const certstore::ContentHash& hash = hash_.Finish();
    return hash.Valid() && hash.Size() == size ? &hash : nullptr;
}
