#pragma once
// ArrivingContent watches the content of a SignCert request while the request
// arrives and, for a large one, has it hashed on a worker thread meanwhile:
// signing it afterwards then costs little more than receiving it.

#include <cstdint>

#include "certstore/content_hash.h"
#include "ipc/blob_observer.h"
#include "services/background_hash.h"

class ArrivingContent final : public ipc::BlobObserver {
public:
    // Smaller contents are hashed when they are signed: for them handing the
    // bytes to another thread costs more than it saves.
    static constexpr std::uint32_t kMinHashedWhileArriving = 256 * 1024;

    ArrivingContent() = default;
    ArrivingContent(const ArrivingContent&) = delete;
    ArrivingContent& operator=(const ArrivingContent&) = delete;
    ~ArrivingContent() = default;

    void BlobBegin(std::int32_t msg_id, std::uint32_t size) override;
    void BlobBytes(const std::uint8_t* data, std::size_t size) override;
    void BlobBytesMoving() override;
    void BlobDone() override;

    // The hash of the content of the request being served, when all `size`
    // of its bytes were hashed as they arrived; null otherwise (the caller
    // then hashes the content itself). Valid until the request is done with.
    const certstore::ContentHash* HashOf(std::uint32_t size);

private:
    BackgroundHash hash_;
    bool hashing_ = false;  // the content under way goes to hash_
};
