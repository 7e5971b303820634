// Feeds arbitrary bytes to a decoder, driven the way the receive loop drives
// it, and checks that:
//  - the messages and the final outcome do not depend on how the bytes were
//    split into reads (all at once versus pieces whose sizes come from the
//    input itself);
//  - every decoded message, encoded again, decodes to that same message and
//    nothing else;
//  - a blob observer is shown exactly the bytes of a decoded message's first
//    Blob argument, and never a byte beyond the message it belongs to;
//  - blobs that share the decoder's buffer (every blob, in a third run) hold
//    the same bytes as copied ones, still after every later message.
// Any mismatch aborts.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "ipc/decoder.h"
#include "ipc/encode_value.h"
#include "ipc/encoder.h"
#include "ipc/message_io.h"

namespace {

enum class Outcome { Starved, Invalid };

struct Message {
    std::int32_t msg_id;
    std::vector<ipc::Value> values;
};

struct Run {
    std::vector<Message> messages;
    Outcome outcome;
};

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "decoder_fuzz: %s\n", what);
    std::abort();
}

bool SameValue(const ipc::Value& a, const ipc::Value& b) {
    return a.GetType() == b.GetType() && a.GetScalar() == b.GetScalar() && a.Str() == b.Str() &&
           a.WStr() == b.WStr();
}

bool SameMessage(const Message& a, const Message& b) {
    if (a.msg_id != b.msg_id || a.values.size() != b.values.size()) return false;
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        if (!SameValue(a.values[i], b.values[i])) return false;
    }
    return true;
}

// Size of the next read: the whole rest, or a piece of 1 to 67 bytes chosen
// by the input.
using Chunker = std::size_t (*)(const std::uint8_t* data, std::size_t size, std::size_t offset, std::size_t read);

std::size_t WholeRest(const std::uint8_t*, std::size_t size, std::size_t offset, std::size_t) {
    return size - offset;
}

std::size_t InputPieces(const std::uint8_t* data, std::size_t size, std::size_t offset, std::size_t read) {
    const std::size_t piece = 1 + (data[(offset + read * 7) % size] ^ (read * 37)) % 67;
    return piece < size - offset ? piece : size - offset;
}

// Collects what the decoder shows of the current message's first Blob.
class BlobRecorder final : public ipc::BlobObserver {
public:
    void BlobBegin(std::int32_t, std::uint32_t size) override {
        if (begun_) Fail("a second BlobBegin for one message");
        begun_ = true;
        size_ = size;
    }
    void BlobBytes(const std::uint8_t* data, std::size_t size) override {
        if (!begun_) Fail("blob bytes before BlobBegin");
        bytes_.insert(bytes_.end(), data, data + size);
        if (bytes_.size() > size_) Fail("shown more bytes than the blob holds");
    }
    void BlobDone() override { Fail("the decoder called BlobDone"); }

    // Checks what was shown against the decoded message, and starts over.
    void CheckAndClear(ipc::DecodedMsg& msg) {
        const ipc::Value* first = msg.GetAt(0);
        if (first != nullptr && first->GetType() == ipc::ValueType::Blob) {
            if (!begun_ || first->Str().size() != size_ ||
                first->Str().compare(0, std::string::npos, reinterpret_cast<const char*>(bytes_.data()),
                                     bytes_.size()) != 0) {
                Fail("the observer was not shown exactly the first blob");
            }
        } else if (begun_) {
            Fail("the observer was shown a blob that the message does not start with");
        }
        begun_ = false;
        size_ = 0;
        bytes_.clear();
    }

private:
    bool begun_ = false;
    std::uint32_t size_ = 0;
    std::vector<std::uint8_t> bytes_;
};

Run DecodeStream(const std::uint8_t* data, std::size_t size, Chunker chunker,
                 std::uint32_t shared_blob_bytes = ipc::Decoder::kDefaultSharedBlobBytes) {
    Run run;
    ipc::DecodedMsg msg;
    ipc::Decoder decoder(&msg, shared_blob_bytes);
    BlobRecorder blobs;
    decoder.SetBlobObserver(&blobs);
    std::size_t offset = 0;
    std::size_t reads = 0;
    for (;;) {
        const ipc::ReadResult read = ipc::ReadMessage(decoder, [&](const std::uint8_t*& next, std::uint32_t& length) {
            if (offset >= size) return false;
            const std::size_t n = chunker(data, size, offset, reads++);
            next = data + offset;
            length = static_cast<std::uint32_t>(n);
            offset += n;
            return true;
        });
        if (read != ipc::ReadResult::kMessage) {
            run.outcome = read == ipc::ReadResult::kEndOfStream ? Outcome::Starved : Outcome::Invalid;
            return run;
        }
        if (msg.GetCount() < 1 || msg.GetCount() > ipc::kMaxArgs) Fail("decoded a message with a bad count");
        // Copied before anything reads the values: a copy of a blob that
        // shares the buffer then still reads the buffer at the end.
        Message copy{msg.GetMsgId(), {}};
        for (std::int32_t i = 0; i < msg.GetCount(); ++i) copy.values.push_back(*msg.GetAt(i));
        blobs.CheckAndClear(msg);
        run.messages.push_back(std::move(copy));
        msg.Clear();
        decoder.Reset();
    }
}

// `shared` read where its bytes lie (a blob that shares the buffer is not
// copied by this) against `copied`.
bool SameBytes(const Message& shared, const Message& copied) {
    if (shared.msg_id != copied.msg_id || shared.values.size() != copied.values.size()) return false;
    for (std::size_t i = 0; i < shared.values.size(); ++i) {
        const ipc::Value& a = shared.values[i];
        const ipc::Value& b = copied.values[i];
        if (a.GetType() != b.GetType() || a.GetScalar() != b.GetScalar() || a.WStr() != b.WStr()) return false;
        if (a.GetType() != ipc::ValueType::Blob) {
            if (a.Str() != b.Str()) return false;
            continue;
        }
        const ipc::ByteBuffer bytes = a.GetByteBuffer();
        if (bytes.size != b.Str().size() ||
            (bytes.size != 0 && b.Str().compare(0, std::string::npos, reinterpret_cast<const char*>(bytes.data),
                                                bytes.size) != 0)) {
            return false;
        }
    }
    return true;
}

void CheckReencodes(const Message& message) {
    ipc::Encoder encoder;
    std::vector<ipc::Value> values = message.values;
    std::span<const std::uint8_t> block;
    const std::int32_t encoded = ipc::EncodeMessage(
        encoder, message.msg_id, static_cast<std::int32_t>(values.size()),
        [&values](ipc::Encoder& to, std::int32_t i) { return ipc::EncodeValue(to, values[i]); }, block);
    if (encoded == ipc::kBadValueType) Fail("a decoded value does not encode");
    if (encoded != ipc::kOk) Fail("re-encoding does not finish");

    const Run again = DecodeStream(block.data(), block.size(), WholeRest);
    if (again.outcome != Outcome::Starved) Fail("a re-encoded message is invalid or leaves bytes over");
    if (again.messages.size() != 1) Fail("a re-encoded message decodes to a different number of messages");
    if (!SameMessage(again.messages[0], message)) Fail("a re-encoded message decodes differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Run whole = DecodeStream(data, size, WholeRest);
    const Run pieces = DecodeStream(data, size, InputPieces);
    if (whole.outcome != pieces.outcome || whole.messages.size() != pieces.messages.size()) {
        Fail("the outcome depends on how the input was split");
    }
    // Every blob of one byte or more shares the buffer here.
    const Run shared = DecodeStream(data, size, InputPieces, 1);
    if (shared.outcome != whole.outcome || shared.messages.size() != whole.messages.size()) {
        Fail("the outcome depends on whether blobs share the buffer");
    }
    for (std::size_t i = 0; i < whole.messages.size(); ++i) {
        if (!SameMessage(whole.messages[i], pieces.messages[i])) Fail("a message depends on how the input was split");
        if (!SameBytes(shared.messages[i], whole.messages[i])) Fail("a blob that shares the buffer was changed");
        CheckReencodes(whole.messages[i]);
    }
    return 0;
}
