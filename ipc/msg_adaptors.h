#pragma once
// The adaptors between the generic handler call of the receive loop and a
// service: MsgIn checks a request's argument list and unpacks its one blob
// argument before the service sees it; MsgOut sends a service's reply.

#include "ipc/result_codes.h"
#include "ipc/value.h"

namespace ipc {

// The bytes of a Blob argument, or (0, null) for a NullBlob. The view points
// into `value` and is valid while it lives unchanged. Throws the int 24 (the
// Blob type code) for any other type.
ByteBuffer UnpackBlob(const Value& value);

// Sends messages on behalf of a service, through the channel it is given.
template <class ChannelT>
class MsgOut {
public:
    // Sends message `msg_id` with no values.
    int SendMsg(int msg_id, ChannelT* channel) { return channel->Send(msg_id, nullptr, 0); }

    // Sends message `msg_id` with the one value `value`, whose string content
    // is moved out on the way.
    int SendMsg(int msg_id, ChannelT* channel, Value& value) {
        Value* args[1] = {&value};
        return channel->Send(msg_id, args, 1);
    }

protected:
    MsgOut() = default;
    ~MsgOut() = default;
};

// Adapts the loop's call to the typed handler of the service `Svc`, which
// derives from this class and takes message `Id` with one blob argument:
//   int Svc::OnMsg(ChannelT* channel, const ByteBuffer& blob);
// A request with another number of arguments goes to the service's
// OnMsgArgCountError, one whose argument is not a blob to its
// OnMsgArgTypeError; either way the result is 1 if that returned true, else 0.
template <int Id, class Svc, class ChannelT>
class MsgIn {
public:
    int OnMsg(int msg_id, ChannelT* channel, Value** args, int count) {
        if (msg_id != Id) return kWrongMessageId;
        Svc* service = static_cast<Svc*>(this);
        if (count != 1) return service->OnMsgArgCountError(count) ? 1 : 0;
        ByteBuffer blob{0, nullptr};
        // Only the unpacking is guarded: what the service itself throws is
        // not an argument of the wrong type.
        try {
            blob = UnpackBlob(*args[0]);
        } catch (int code) {
            return service->OnMsgArgTypeError(code) ? 1 : 0;
        }
        return service->OnMsg(channel, blob);
    }

protected:
    MsgIn() = default;
    ~MsgIn() = default;
};

}  // namespace ipc
