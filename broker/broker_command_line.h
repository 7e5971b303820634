#pragma once
// Reading the broker's command line: " --ipc=" followed by the pipe name,
// then " --proc=" followed by the parent's decimal process id.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

struct BrokerCommandLine {
    std::u16string pipe_name;  // taken unchanged: may be empty, may hold blanks
    std::int32_t parent_id;    // 0 when the text after " --proc=" has no digits
};

// Finds the first " --ipc=" on the whole line (the program path included),
// then the first " --proc=" after it; the pipe name is everything between
// the two, and the id is read from the rest of the line. Both switches are
// matched exactly: one blank before, lower case. Fails when either is
// missing, saying what the line needs.
base::Result<BrokerCommandLine> ParseBrokerCommandLine(std::u16string_view cmd_line);
