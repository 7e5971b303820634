#include "broker/sample_pi_server.h"

#include <new>
#include <string>

#include "base/result.h"
#include "base/text.h"
#include "base/trace.h"
#include "broker/thread.h"

SamplePIServer::SamplePIServer() = default;

SamplePIServer::~SamplePIServer() { parent_.Close(); }

bool SamplePIServer::Run(const BrokerCommandLine& arguments) {
    parent_ = os::ProcessHandle::Open(arguments.parent_id);
    if (!parent_.IsValid()) {
        base::Trace("quillstroke-broker: cannot open the parent process " + std::to_string(arguments.parent_id) +
                    ": it is not a running process");
        return false;
    }

    base::Result<os::PipeHandle> pipe = os::PipeHandle::CreateServer(base::Utf16ToUtf8(arguments.pipe_name));
    if (!pipe) {
        base::Trace("quillstroke-broker: " + pipe.error().text);
        return false;
    }
    pipe_ = std::move(*pipe);

    std::unique_ptr<ServerThreadParams> params;
    try {
        params = std::make_unique<ServerThreadParams>(ServerThreadParams{this, std::move(pipe_)});
    } catch (const std::bad_alloc&) {
        pipe_.Close();  // the block's copy of the pipe, if any, closed with it
        return false;
    }

    // The thread takes the block; if it cannot be started, the block and
    // the pipe in it are released here.
    thread_ = broker::StartDetachedThread(ServerThreadProc, std::move(params));
    if (!thread_) return false;
    return parent_.Wait() == os::WaitResult::kSignalled;
}

int BrokerMain(const base::Result<BrokerCommandLine>& arguments) {
    if (!arguments) {
        base::Trace("quillstroke-broker: " + arguments.error().text);
        return 1;
    }
    SamplePIServer samplePIServer;
    return samplePIServer.Run(*arguments) ? 0 : 1;
}
