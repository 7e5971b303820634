#include "base/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "base/environment.h"
#include "base/nonblocking_lines.h"
#include "base/process_wide.h"
#include "base/result.h"
#include "base/unique_fd.h"

namespace base {
namespace {

// Writes each trace text as one line through `lines`, never waiting for the
// reader; lines that could not be written are counted in the last one.
class LineTraceSink : public TraceSink {
public:
    // `file` is the descriptor that `lines` writes to, when the sink owns one.
    LineTraceSink(NonBlockingLines& lines, UniqueFd file = UniqueFd())
        : file_(std::move(file)), own_lines_(file_.Valid() ? std::make_unique<NonBlockingLines>(file_.Get()) : nullptr),
          lines_(own_lines_ ? *own_lines_ : lines) {}

    // A text with line breaks of its own (a component's description, which
    // is shown in a dialog line by line) stays one line: a reader of the trace
    // takes each line as one whole trace text.
    void Write(std::string_view text) override {
        std::string line(text);
        for (char& c : line) {
            if (c == '\n' || c == '\r') c = ' ';
        }
        lines_.Write(line);
    }

    void Flush() override {
        // Notices on standard error count too, when the trace goes elsewhere.
        const std::uint64_t dropped =
            lines_.Dropped() + (&lines_ != &StandardErrorLines() ? StandardErrorLines().Dropped() : 0);
        if (dropped > 0 && reported_.exchange(dropped) != dropped) {
            lines_.WriteIfFree("trace: " + std::to_string(dropped) +
                               " lines were dropped because nobody read them fast enough");
        }
    }

private:
    UniqueFd file_;
    std::unique_ptr<NonBlockingLines> own_lines_;
    NonBlockingLines& lines_;
    std::atomic<std::uint64_t> reported_{0};
};

class SilentTraceSink : public TraceSink {
public:
    void Write(std::string_view) override {}
};

// The trace file: created private to the user, never through a symbolic
// link, and used only when it is a regular file of the user's, so that no
// other user can have it written where they choose.
Result<UniqueFd> OpenTraceFile(const char* path) {
    UniqueFd file(
        ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600));
    const std::string named = std::string("the trace file ") + path;
    const std::string not_yours = named + " is not a regular file of yours; name a new file, or one of your own";
    if (!file.Valid()) {
        const int error = errno;
        if (error == ELOOP) return Fail(named + " is a symbolic link; name a file of your own", error);
        if (error == ENXIO) return Fail(not_yours, error);  // a FIFO without a reader, or a socket
        return Fail("cannot open " + named + ": " + std::strerror(error), error);
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        return Fail(not_yours);
    }
    return file;
}

std::shared_ptr<TraceSink> SinkFromEnvironment() {
    const char* setting = EnvironmentSetting("QUILLSTROKE_TRACE");
    if (setting == nullptr) return std::make_shared<SilentTraceSink>();
    if (std::string_view(setting) == "stderr") return std::make_shared<LineTraceSink>(StandardErrorLines());
    Result<UniqueFd> file = OpenTraceFile(setting);
    if (!file) {
        StandardErrorLines().Write("quillstroke: " + file.error().text + "; tracing is off");
        return std::make_shared<SilentTraceSink>();
    }
    return std::make_shared<LineTraceSink>(StandardErrorLines(), std::move(*file));
}

ProcessWide<std::shared_ptr<TraceSink>> g_sink;

std::shared_ptr<TraceSink> CurrentSink() { return g_sink.GetOr(SinkFromEnvironment); }

}  // namespace

void Trace(std::string_view text) { CurrentSink()->Write(text); }

void FlushTrace() { CurrentSink()->Flush(); }

std::shared_ptr<TraceSink> SetTraceSink(std::shared_ptr<TraceSink> sink) { return g_sink.Exchange(std::move(sink)); }

}  // namespace base
