#include "platform/notice.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// The full path of `program` found on PATH, or empty.
std::string FindOnPath(const char* program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    std::string_view rest(path);
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        // Only absolute entries: never a program from wherever the broker was started.
        if (!dir.empty() && dir.front() == '/') {
            std::string candidate = std::string(dir) + "/" + program;
            struct stat info {};
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) return {};
        rest.remove_prefix(colon + 1);
    }
}

const char* DialogKind(unsigned style) {
    switch (style & 0xF0) {
        case kNoticeIconInformation: return "--info";
        case kNoticeIconWarning: return "--warning";
        // A plain box carries this system's failure reports: show them as errors.
        default: return "--error";
    }
}

void WriteLine(std::string_view text, std::string_view caption) {
    std::string line;
    line.reserve(caption.size() + text.size() + 3);
    line.append(caption).append(": ").append(text).push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// Runs zenity directly (no shell), with the text as one argument and markup off.
// True when the dialog was shown and closed.
bool ShowDialog(const std::string& zenity, std::string_view text, std::string_view caption, unsigned style) {
    std::string kind = DialogKind(style);
    std::string title = "--title=" + std::string(caption);
    std::string body = "--text=" + std::string(text);
    std::string no_markup = "--no-markup";
    std::string program = "zenity";
    char* argv[] = {program.data(), kind.data(), title.data(), body.data(), no_markup.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, zenity.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    // zenity exits 0 for OK and 1 when the window is closed; anything else
    // (such as no usable display) means the user saw nothing.
    return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
}

class DefaultNoticeSink : public NoticeSink {
public:
    void Show(std::string_view text, std::string_view caption, unsigned style) override {
        if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")) {
            const std::string zenity = FindOnPath("zenity");
            if (!zenity.empty() && ShowDialog(zenity, text, caption, style)) return;
        }
        WriteLine(text, caption);
    }
};

std::mutex g_sink_mutex;
std::shared_ptr<NoticeSink> g_sink;

std::shared_ptr<NoticeSink> CurrentSink() {
    std::lock_guard lock(g_sink_mutex);
    if (!g_sink) g_sink = std::make_shared<DefaultNoticeSink>();
    return g_sink;
}

}  // namespace

void ShowNotice(std::string_view text, std::string_view caption, unsigned style) {
    CurrentSink()->Show(text, caption, style);
}

std::shared_ptr<NoticeSink> SetNoticeSink(std::shared_ptr<NoticeSink> sink) {
    std::lock_guard lock(g_sink_mutex);
    std::shared_ptr<NoticeSink> previous = std::move(g_sink);
    g_sink = std::move(sink);
    return previous;
}

void RecordingNoticeSink::Show(std::string_view text, std::string_view caption, unsigned style) {
    std::lock_guard lock(mutex_);
    notices_.push_back(Notice{std::string(text), std::string(caption), style});
}

std::vector<Notice> RecordingNoticeSink::Notices() const {
    std::lock_guard lock(mutex_);
    return notices_;
}

ScopedNoticeRecorder::ScopedNoticeRecorder()
    : sink_(std::make_shared<RecordingNoticeSink>()), previous_(SetNoticeSink(sink_)) {}

ScopedNoticeRecorder::~ScopedNoticeRecorder() { SetNoticeSink(previous_); }

}  // namespace platform
