// The broker's entry point.
#include <unistd.h>

#include "broker/sample_pi_server.h"
#include "platform/command_line.h"
#include "platform/owned_files.h"
#include "platform/trace.h"

int main(int argc, char** argv) {
    const int result = BrokerMain(platform::CommandLineFromArgv(argc, argv));
    // The server thread may still be running: end the process at once, with
    // no destructors racing it, after removing our pipe files and flushing
    // the trace.
    platform::RemoveAllOwnedFiles();
    platform::FlushTrace();
    ::_exit(result);
}
