// Feeds arbitrary arguments (the input split at NUL bytes) to the broker's
// command line: joining argv into one line, finding " --ipc=" and " --proc="
// and reading the parent's id. It must never crash, and what it finds must
// be taken from the line as the rules say: the pipe name stands right after
// the first " --ipc=", and " --proc=" follows it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "broker/broker_command_line.h"
#include "broker/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.emplace_back();
        } else {
            arguments.back().push_back(static_cast<char>(data[i]));
        }
    }
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    const std::u16string line = broker::CommandLineFromArgv(static_cast<int>(argv.size()), argv.data());
    const base::Result<BrokerCommandLine> parsed = ParseBrokerCommandLine(line);
    if (!parsed) return 0;
    const std::size_t ipc = line.find(u" --ipc=");
    if (ipc == std::u16string::npos) __builtin_trap();
    if (line.compare(ipc + 7, parsed->pipe_name.size(), parsed->pipe_name) != 0) __builtin_trap();
    if (line.compare(ipc + 7 + parsed->pipe_name.size(), 8, u" --proc=") != 0) __builtin_trap();
    return 0;
}
