#pragma once
// Diagnostic trace output: the broker's stand-in for a debugger output channel.
//
// Silent by default. QUILLSTROKE_TRACE=stderr writes each trace text as one line
// on standard error; QUILLSTROKE_TRACE=<file> appends each as one line to that
// file. Tests install a RecordingTraceSink to see the lines.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace base {

class TraceSink {
public:
    virtual ~TraceSink() = default;
    virtual void Write(std::string_view line) = 0;
    virtual void Flush() {}
};

// Writes one trace text as one line through the current sink.
void Trace(std::string_view text);

// Flushes the current sink; called before the process ends abruptly.
void FlushTrace();

// Replaces the process-wide sink; returns the previous one. A null sink
// restores the sink chosen by QUILLSTROKE_TRACE.
std::shared_ptr<TraceSink> SetTraceSink(std::shared_ptr<TraceSink> sink);

// Keeps every line in memory; safe to use from several threads.
class RecordingTraceSink : public TraceSink {
public:
    void Write(std::string_view line) override;
    std::vector<std::string> Lines() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Installs a recording sink for the lifetime of the object (tests).
class ScopedTraceRecorder {
public:
    ScopedTraceRecorder();
    ~ScopedTraceRecorder();
    ScopedTraceRecorder(const ScopedTraceRecorder&) = delete;
    ScopedTraceRecorder& operator=(const ScopedTraceRecorder&) = delete;

    std::vector<std::string> Lines() const { return sink_->Lines(); }
    void Clear() { sink_->Clear(); }

private:
    std::shared_ptr<RecordingTraceSink> sink_;
    std::shared_ptr<TraceSink> previous_;
};

}  // namespace base
