#pragma once
// Forward declarations of the channel and the one channel type of the broker.
// Handlers only pass channels on, so most of them need no more than this.

class PipeTransport;

namespace ipc {
class Encoder;
class Decoder;
class Value;
template <class Transport, class MsgEncoder, class MsgDecoder>
class Channel;
}  // namespace ipc

// The broker's channel: the pipe transport joined to the wire codec.
using Channel = ipc::Channel<PipeTransport, ipc::Encoder, ipc::Decoder>;
