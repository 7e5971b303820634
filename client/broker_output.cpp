#include "client/broker_output.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace quillstroke::detail {
namespace {

// The caption of the broker's notices, which it writes as "CAPTION: TEXT"
// when no desktop dialog can show them.
constexpr std::string_view kNoticePrefix = "Quillstroke: ";

// The most that is read back at a time: the end of a long trace is what
// tells why a request failed.
constexpr std::uint64_t kMaxReadBack = 256 * 1024;

// "AREA: text" with AREA of lower-case letters, digits, blanks, '-' and '#',
// starting with a letter: how the broker names the cause of a failure. The
// fixed step lines ("Before StartSign", "in OnMsg", "StartSign Catch !!!"),
// reply texts and other programs' output do not read so.
bool IsReason(std::string_view line) {
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos || colon == 0 || line[0] < 'a' || line[0] > 'z') return false;
    return std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '#';
    });
}

}  // namespace

BrokerWords SortBrokerLines(const std::vector<std::string>& lines) {
    BrokerWords words;
    std::vector<std::string> messages;
    for (const std::string& line : lines) {
        if (line.starts_with(kNoticePrefix)) {
            messages.push_back(line.substr(kNoticePrefix.size()));
        } else if (IsReason(line)) {
            words.reasons.push_back(line);
        }
    }
    for (std::string& message : messages) {
        const bool told = std::any_of(words.reasons.begin(), words.reasons.end(), [&](const std::string& reason) {
            return reason.find(message) != std::string::npos;
        });
        if (!told) words.messages.push_back(std::move(message));
    }
    return words;
}

std::optional<BrokerOutputFile> BrokerOutputFile::Create() {
    base::UniqueFd file(::memfd_create("quillstroke-broker-output", MFD_CLOEXEC));
    if (!file.Valid()) {
        // Without memfd: a file that is unlinked as soon as it is made.
        const char* tmp = std::getenv("TMPDIR");
        file = base::UniqueFd(::open(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp",
                                   O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    }
    if (!file.Valid()) return std::nullopt;
    return BrokerOutputFile(std::move(file));
}

std::uint64_t BrokerOutputFile::End() const {
    struct stat info {};
    return ::fstat(file_.Get(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

std::vector<std::string> BrokerOutputFile::LinesFrom(std::uint64_t mark, std::size_t limit) const {
    const std::uint64_t end = End();
    if (end <= mark) return {};
    const std::uint64_t start = std::max(mark, end - std::min(end, kMaxReadBack));
    std::string text(static_cast<std::size_t>(end - start), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t got = ::pread(file_.Get(), text.data() + done, text.size() - done,
                                    static_cast<off_t>(start + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    text.resize(done);
    std::vector<std::string> lines;
    std::size_t from = 0;
    // A piece before the first line end of a stretch that was cut is not a whole line.
    if (start != mark) from = text.find('\n') == std::string::npos ? text.size() : text.find('\n') + 1;
    for (std::size_t newline = text.find('\n', from); newline != std::string::npos;
         from = newline + 1, newline = text.find('\n', from)) {
        if (newline > from) lines.push_back(text.substr(from, newline - from));
    }
    if (lines.size() > limit) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(limit));
    return lines;
}

}  // namespace quillstroke::detail
