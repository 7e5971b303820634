#pragma once
// A quillstroke-sign run whose standard output the test reads as it comes,
// so that the test can act at a chosen point of the run (interrupt it, take
// its token away) and then see how it ends.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "tests/support/child_process.h"

namespace qs_test {

class WatchedRun {
public:
    // Starts argv; its standard error goes to `errors_path`.
    WatchedRun(const std::vector<std::string>& argv, const std::string& errors_path) {
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) != 0) return;
        reader_ = base::UniqueFd(ends[0]);
        base::UniqueFd writer(ends[1]);
        process_.emplace(ChildProcess::Spawn(argv, {}, errors_path, writer.Get()));
    }

    // Reads its output until `text` has appeared in it; false when the
    // program ended (or could not start) first.
    bool ReadUntil(const std::string& text) {
        while (seen_.find(text) == std::string::npos) {
            if (!ReadSome()) return false;
        }
        return true;
    }

    // Reads its output to the end and waits for it: its exit status, when it
    // ended within `timeout`.
    std::optional<int> Finish(std::chrono::milliseconds timeout) {
        while (ReadSome()) {
        }
        if (!process_) return std::nullopt;
        return process_->WaitExit(timeout);
    }

    void Signal(int signal) {
        if (process_) process_->Kill(signal);
    }

    // Its standard output so far.
    const std::string& Seen() const { return seen_; }

private:
    bool ReadSome() {
        if (!reader_.Valid()) return false;
        char buffer[512];
        const ssize_t got = ::read(reader_.Get(), buffer, sizeof buffer);
        if (got <= 0) return false;
        seen_.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    base::UniqueFd reader_;
    std::optional<ChildProcess> process_;
    std::string seen_;
};

}  // namespace qs_test
