/*
 * Cuts the pipe name and the parent's id out of the joined command line by finding two switches in
 * order, leaving the number itself to WToL.
 */
#include "broker/broker_command_line.h"

#include "broker/command_line.h"

base::Result<BrokerCommandLine> ParseBrokerCommandLine(std::u16string_view cmd_line) {
    constexpr std::u16string_view kIpcSwitch = u" --ipc=";
    constexpr std::u16string_view kProcSwitch = u" --proc=";
    const auto missing = [] {
        return base::Fail("the command line needs \" --ipc=NAME\" followed by \" --proc=PARENT_ID\"");
    };

    const std::size_t ipc = cmd_line.find(kIpcSwitch);
    if (ipc == std::u16string_view::npos) return missing();
    const std::size_t name_start = ipc + kIpcSwitch.size();
    // Starting at name_start ignores a " --proc=" that stands before " --ipc=". The line " --ipc=
    // --proc=7" gives an empty name and the id 7.
    const std::size_t proc = cmd_line.find(kProcSwitch, name_start);
    if (proc == std::u16string_view::npos) return missing();

    const std::u16string_view procID = cmd_line.substr(proc + kProcSwitch.size());
    return BrokerCommandLine{std::u16string(cmd_line.substr(name_start, proc - name_start)), broker::WToL(procID)};
}
