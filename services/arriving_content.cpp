#include "services/arriving_content.h"

void ArrivingContent::BlobBegin(std::int32_t, std::uint32_t size) {
    BlobDone();
    if (size < kMinHashedWhileArriving || !hash_.Begin()) return;
    hashing_ = true;
    size_ = size;
}

void ArrivingContent::BlobBytes(const std::uint8_t* data, std::size_t size) {
    if (!hashing_) return;
    hash_.Add(data, size);
    arrived_ += size;
}

void ArrivingContent::BlobDone() {
    if (hashing_) hash_.Abandon();
    hashing_ = false;
    size_ = 0;
    arrived_ = 0;
}

const platform::ContentHash* ArrivingContent::HashOf(std::uint32_t size) {
    if (!hashing_ || size != size_ || arrived_ != size) return nullptr;
    const platform::ContentHash& hash = hash_.Finish();
    return hash.Valid() && hash.Size() == size ? &hash : nullptr;
}
