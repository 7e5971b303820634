// Drives the channel's receive loop over a real socket pair with arbitrary
// bytes from the peer. The handler goes on after every message and now and
// then replies from inside dispatch, as services do.
//
// The loop must end only through its own failure codes (the handler never
// asks it to stop), and must never crash, leak or read out of bounds.
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

#include "ipc/channel.h"
#include "ipc/msg_handler.h"
#include "ipc/pipe_transport.h"
#include "ipc/result_codes.h"
#include "os/local_pipe.h"

namespace {

// Inputs are written to the socket before the loop runs, so they must fit in
// its buffer; larger ones add nothing the decoder's own fuzzing lacks.
constexpr std::size_t kMaxInput = 64 * 1024;

class FuzzHandler : public MessageHandler {
public:
    int OnMsg(int msg_id, Channel* channel, ipc::Value** args, int count) override {
        switch (msg_id % 4) {
            case 0:  // echo the values back, moving their content out
                channel->Send(msg_id + 1, args, count);
                break;
            case 1:
                channel->SendControlReply(count);
                break;
            case 2:
                channel->Send(msg_id + 1, nullptr, 0);
                break;
            default:
                break;
        }
        return 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    auto [server, client] = os::PipeHandle::ConnectedPair();
    if (!server.IsValid() || !client.IsValid()) __builtin_trap();
    if (size > 0 && !client.WriteAll(data, static_cast<std::uint32_t>(size))) __builtin_trap();
    ::shutdown(client.Descriptor(), SHUT_WR);

    PipeTransport transport;
    transport.Attach(std::move(server));
    Channel channel(&transport);
    FuzzHandler top;
    const int result = channel.Run(&top);
    if (result != ipc::kReceiveFailed && result != ipc::kInvalidMessage && result != ipc::kTooManyValues) {
        __builtin_trap();
    }
    return 0;
}
