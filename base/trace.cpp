#include "base/trace.h"

#include <cstdio>
#include <mutex>

#include "base/environment.h"
#include "base/process_wide.h"

namespace base {
namespace {

class FileTraceSink : public TraceSink {
public:
    FileTraceSink(std::FILE* file, bool owned) : file_(file), owned_(owned) {}
    ~FileTraceSink() override {
        if (owned_ && file_ != nullptr) std::fclose(file_);
    }
    void Write(std::string_view line) override {
        std::lock_guard lock(mutex_);
        std::fwrite(line.data(), 1, line.size(), file_);
        std::fputc('\n', file_);
        std::fflush(file_);
    }
    void Flush() override {
        std::lock_guard lock(mutex_);
        std::fflush(file_);
    }

private:
    std::mutex mutex_;
    std::FILE* file_;
    bool owned_;
};

class SilentTraceSink : public TraceSink {
public:
    void Write(std::string_view) override {}
};

std::shared_ptr<TraceSink> SinkFromEnvironment() {
    const char* setting = EnvironmentSetting("QUILLSTROKE_TRACE");
    if (setting == nullptr) return std::make_shared<SilentTraceSink>();
    if (std::string_view(setting) == "stderr") return std::make_shared<FileTraceSink>(stderr, false);
    std::FILE* file = std::fopen(setting, "ae");
    if (file == nullptr) {
        std::fprintf(stderr, "quillstroke: cannot open trace file %s; tracing is off\n", setting);
        return std::make_shared<SilentTraceSink>();
    }
    return std::make_shared<FileTraceSink>(file, true);
}

ProcessWide<std::shared_ptr<TraceSink>> g_sink;

std::shared_ptr<TraceSink> CurrentSink() { return g_sink.GetOr(SinkFromEnvironment); }

}  // namespace

void Trace(std::string_view text) { CurrentSink()->Write(text); }

void FlushTrace() { CurrentSink()->Flush(); }

std::shared_ptr<TraceSink> SetTraceSink(std::shared_ptr<TraceSink> sink) { return g_sink.Exchange(std::move(sink)); }

}  // namespace base
