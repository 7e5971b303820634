// The server thread: takes the pipe, waits for the plug-in, and serves it
// through the channel's receive loop until the loop ends.
#include <exception>
#include <string>

#include "base/trace.h"
#include "broker/sample_pi_server.h"
#include "certstore/nss/nss_store.h"
#include "certstore/pkcs11/release_logins.h"
#include "ipc/channel.h"
#include "ipc/msg_handler.h"
#include "ipc/pipe_transport.h"
#include "services/service_manager.h"

std::uint32_t ServerThreadProc(std::unique_ptr<ServerThreadParams> params) {
    return static_cast<std::uint32_t>(params->server->ThreadMain(*params));
}

namespace {

// Runs the receive loop. An exception that escapes a handler ends the loop
// like any other failure instead of ending the whole process: the broker
// then idles until its parent ends, as after any other end of the loop.
int ServeConnection(Channel& channel, MsgHandlerBase<Channel>& top_dispatch) {
    try {
        return channel.Run(&top_dispatch);
    } catch (const std::exception& error) {
        base::Trace(std::string("server thread: receive loop ended by an exception: ") + error.what());
    } catch (...) {
        base::Trace("server thread: receive loop ended by an exception");
    }
    return ipc::kUnhandledMessage;
}

}  // namespace

int SamplePIServer::ThreadMain(ServerThreadParams& params) {
    PipeTransport transport;
    if (!transport.OpenServer(std::move(params.pipe), true)) return 1;
    Channel channel(&transport);
    if (!transport.IsOpen()) return 2;
    // Without a registry every message goes to the top handler.
    CreateServiceManager(&transport);
    BadMessageRecv top_dispatch;
    const int result = ServeConnection(channel, top_dispatch);
    base::Trace("server thread: receive loop ended: " + std::to_string(result));
    // The connection is over: the logins kept for it end with it.
    certstore::ReleaseTokenLogins();
    certstore::ReleaseKeptNssDatabase();
    return 0;
}
