#pragma once
// The broker's server object: given what the command line names, opens the
// parent process, creates the pipe, starts the server thread, and waits for
// the parent to end.

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "broker/broker_command_line.h"
#include "os/local_pipe.h"
#include "os/process_wait.h"

class SamplePIServer;

// What the main thread hands to the server thread. The thread owns its
// block: it is moved into the thread before the thread runs, so the main
// thread can never free it under the thread.
struct ServerThreadParams {
    SamplePIServer* server;
    os::PipeHandle pipe;
};

class SamplePIServer {
public:
    SamplePIServer();
    ~SamplePIServer();
    SamplePIServer(const SamplePIServer&) = delete;
    SamplePIServer& operator=(const SamplePIServer&) = delete;

    // True only if the server thread was started and the parent process then
    // ended.
    bool Run(const BrokerCommandLine& arguments);

    // The server thread's body: 0 after serving the connection, 1 if no
    // client could be connected, 2 if there was no pipe to serve.
    int ThreadMain(ServerThreadParams& params);

private:
    bool thread_ = false;         // the server thread was started
    os::PipeHandle pipe_;   // the server end, until it is handed to the thread
    os::ProcessHandle parent_;
};

// The thread's start routine: runs ThreadMain on the block's server.
std::uint32_t ServerThreadProc(std::unique_ptr<ServerThreadParams> params);

// The broker's main function, given its parsed command line: 0 when the
// parent ended while the server thread ran, 1 for every failure to start (a
// command line that could not be parsed included).
int BrokerMain(const base::Result<BrokerCommandLine>& arguments);
