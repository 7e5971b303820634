/*
 * Receives messages from a connected peer in turn and traces their lengths.
 */
#include "broker/serve_connection.h"

#include <string>

#include "ipc/pipe_transport.h"
#include "platform/trace.h"

void ServeUntilPeerCloses(PipeTransport& transport) {
    platform::Trace("server thread: client connected");
    std::uint32_t length = 0;
    // Only a null result ends the loop; a length of zero does not.
    while (transport.Receive(length) != nullptr) {
        platform::Trace("server thread: received " + std::to_string(length) + " bytes");
    }
    platform::Trace("server thread: client closed the connection");
}
