// The server thread: takes the pipe, waits for the plug-in, and serves it.
#include "broker/sample_pi_server.h"
#include "broker/serve_connection.h"
#include "ipc/pipe_transport.h"

std::uint32_t ServerThreadProc(std::unique_ptr<ServerThreadParams> params) {
    return static_cast<std::uint32_t>(params->server->ThreadMain(*params));
}

int SamplePIServer::ThreadMain(ServerThreadParams& params) {
    PipeTransport transport;
    if (!transport.OpenServer(std::move(params.pipe), true)) return 1;
    if (!transport.IsOpen()) return 2;
    ServeUntilPeerCloses(transport);
    return 0;
}
