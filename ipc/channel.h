#pragma once
// The channel joins a byte transport to the wire codec. Send encodes one
// message into one block and writes it in one piece; Run reads, decodes and
// dispatches messages one at a time until the peer goes away, the bytes stop
// making sense, or a handler asks to stop.

#include <cstdint>
#include <span>

#include "ipc/blob_observer.h"
#include "ipc/channel_fwd.h"
#include "ipc/decoded_msg.h"
#include "ipc/decoder.h"
#include "ipc/encode_value.h"
#include "ipc/encoder.h"
#include "ipc/message_ids.h"
#include "ipc/message_io.h"
#include "ipc/msg_handler.h"
#include "ipc/result_codes.h"
#include "ipc/value.h"
#include "ipc/wire_format.h"

namespace ipc {

template <class Transport, class MsgEncoder, class MsgDecoder>
class Channel {
public:
    // `transport` must be connected and must outlive the channel.
    explicit Channel(Transport* transport) : transport_(transport) {}
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Encodes `values` (in array order) as message `msg_id` and writes it in
    // one piece. `values` may be null when `count` is 0. String, WString and
    // Blob values have their content moved out and are fit only for
    // destruction afterwards. Returns kOk, kEncodeUnfinished, kEncodeNoBytes,
    // kBadValueType (nothing written) or kWriteFailed.
    int Send(int32_t msg_id, Value* const* values, int32_t count);

    // Serves messages until the loop ends and returns why: kReceiveFailed,
    // kInvalidMessage, kTooManyValues, or the first non-zero result of a
    // handler or of a control reply. Never returns kOk.
    int Run(MsgHandlerBase<Channel>* top);

    // Sends message kControlRequest with one Int32E value.
    int SendControlReply(int32_t value);

    // Writes one value into `encoder` by its type; false for a value whose
    // type code is not a value type.
    static bool EncodeValue(MsgEncoder& encoder, Value& value) { return ipc::EncodeValue(encoder, value); }

    // The id of the message most recently taken from the decoder, even one
    // that failed to decode (-1 if its header was never read).
    int32_t last_msg_id() const { return last_msg_id_; }

private:
    // The control request: id 1 with one value whose scalar is 0. String,
    // WString and Blob values hold the scalar -1, so they never qualify.
    static bool IsControlRequest(int32_t msg_id, Value* const* args, int count) {
        return msg_id == kControlRequest && count == 1 && args[0]->GetScalar() == 0;
    }

    // Shows the blob of a message under way to the handler that will serve
    // the message, when that handler watches blobs, and tells it when the
    // message is done with (also when the loop ends).
    class BlobForwarder final : public BlobObserver {
    public:
        explicit BlobForwarder(MsgHandlerBase<Channel>* top) : top_(top) {}
        BlobForwarder(const BlobForwarder&) = delete;
        BlobForwarder& operator=(const BlobForwarder&) = delete;
        ~BlobForwarder() { BlobDone(); }

        void BlobBegin(int32_t msg_id, uint32_t size) override {
            target_ = top_->ResolveHandler(msg_id)->GetBlobObserver();
            if (target_ != nullptr) target_->BlobBegin(msg_id, size);
        }
        void BlobBytes(const uint8_t* data, size_t size) override {
            if (target_ != nullptr) target_->BlobBytes(data, size);
        }
        void BlobBytesMoving() override {
            if (target_ != nullptr) target_->BlobBytesMoving();
        }
        void BlobDone() override {
            if (target_ != nullptr) target_->BlobDone();
            target_ = nullptr;
        }

    private:
        MsgHandlerBase<Channel>* top_;
        BlobObserver* target_ = nullptr;
    };

    Transport* transport_;
    int32_t last_msg_id_ = -1;
};

template <class Transport, class MsgEncoder, class MsgDecoder>
int Channel<Transport, MsgEncoder, MsgDecoder>::Send(int32_t msg_id, Value* const* values, int32_t count) {
    // A missing array cannot describe a message of one or more values.
    if (count > 0 && values == nullptr) return kEncodeUnfinished;
    MsgEncoder encoder;
    std::span<const uint8_t> block;
    const int32_t encoded = EncodeMessage(
        encoder, msg_id, count, [values](MsgEncoder& to, int32_t i) { return EncodeValue(to, *values[i]); }, block);
    if (encoded != kOk) return encoded;
    return transport_->Send(block.data(), static_cast<uint32_t>(block.size()));
}

template <class Transport, class MsgEncoder, class MsgDecoder>
int Channel<Transport, MsgEncoder, MsgDecoder>::SendControlReply(int32_t value) {
    Value wt(Int32E{value});
    Value* arg[1] = {&wt};
    return Send(kControlRequest, arg, 1);
}

template <class Transport, class MsgEncoder, class MsgDecoder>
int Channel<Transport, MsgEncoder, MsgDecoder>::Run(MsgHandlerBase<Channel>* top) {
    DecodedMsg handler;
    MsgDecoder decoder(&handler);
    BlobForwarder blobs(top);
    decoder.SetBlobObserver(&blobs);
    Value* args[kMaxArgs] = {};
    for (;;) {
        // A message that is already buffered is decoded without a read.
        const ReadResult read = ReadMessage(decoder, [this](const uint8_t*& data, uint32_t& size) {
            data = transport_->Receive(size);
            return data != nullptr;
        });
        if (read == ReadResult::kEndOfStream) return kReceiveFailed;

        last_msg_id_ = handler.GetMsgId();
        if (read == ReadResult::kInvalid) return kInvalidMessage;
        const int count = handler.GetCount();
        if (count > kMaxArgs) return kTooManyValues;
        for (int i = 0; i < count; ++i) args[i] = handler.GetAt(i);

        int result = kOk;
        if (IsControlRequest(last_msg_id_, args, count)) {
            const int32_t answer = top->GetControlReply();
            if (answer != 0) result = SendControlReply(answer);
        } else {
            result = top->ResolveHandler(last_msg_id_)->OnMsg(last_msg_id_, this, args, count);
        }

        blobs.BlobDone();
        handler.Clear();
        decoder.Reset();
        if (result != kOk) return result;
    }
}

}  // namespace ipc
