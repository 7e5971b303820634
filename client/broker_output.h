#pragma once
// What the broker writes (its standard error, and its trace sent there),
// kept in an anonymous file that this process owns: no name in any folder,
// so no other process can open it and nothing is left behind. The broker
// gets the file as its standard error; the client reads it back to tell
// why a request failed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.h"

namespace quillstroke::detail {

// The broker's lines of one stretch, sorted by who they are for.
struct BrokerWords {
    std::vector<std::string> messages;  // notices for the user ("Quillstroke: TEXT"), as TEXT
    std::vector<std::string> reasons;   // trace lines naming a cause ("AREA: text", AREA in lower case)
};

// Sorts lines: notices, reasons, and the rest (fixed step lines, the reply
// texts, other programs' output) left out. A message whose text a reason
// already holds whole is left out too.
BrokerWords SortBrokerLines(const std::vector<std::string>& lines);

class BrokerOutputFile {
public:
    // A new empty file; nothing when none can be made (the broker then
    // writes where this process does).
    static std::optional<BrokerOutputFile> Create();

    // The descriptor to hand to the broker as its standard error.
    int Descriptor() const { return file_.Get(); }
    // How much has been written so far: a mark to read from later.
    std::uint64_t End() const;
    // The whole lines written from `mark` on (at most the last `limit` of them).
    std::vector<std::string> LinesFrom(std::uint64_t mark, std::size_t limit = 400) const;

private:
    explicit BrokerOutputFile(base::UniqueFd file) : file_(std::move(file)) {}
    base::UniqueFd file_;
};

}  // namespace quillstroke::detail
