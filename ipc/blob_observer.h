#pragma once
// ipc::BlobObserver sees the blob that a message carries as its first
// argument while the message is still arriving, so that work on a large blob
// (hashing it, say) can run alongside the receive instead of after it.

#include <cstddef>
#include <cstdint>

namespace ipc {

class BlobObserver {
public:
    // A message `msg_id` is under way whose first argument is a Blob of
    // `size` bytes that fits inside the message.
    virtual void BlobBegin(std::int32_t msg_id, std::uint32_t size) = 0;
    // The next `size` bytes of that blob, in order, as they arrive. They are
    // the bytes that the decoded Blob will hold if the message decodes. They
    // stay where they are, unchanged, until BlobBytesMoving or BlobDone, so
    // an observer may go on reading them after the call.
    virtual void BlobBytes(const std::uint8_t* data, std::size_t size) = 0;
    // The bytes shown so far are about to be moved or overwritten: an
    // observer still reading them must finish first.
    virtual void BlobBytesMoving() {}
    // The message that carried the blob has been handled, or will never be
    // (it turned out invalid, or the receive loop ended).
    virtual void BlobDone() = 0;

protected:
    BlobObserver() = default;
    ~BlobObserver() = default;
};

}  // namespace ipc
