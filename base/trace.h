#pragma once
// Diagnostic trace output: the broker's stand-in for a debugger output channel.
//
// Silent by default. QUILLSTROKE_TRACE=stderr writes each trace text as one line
// on standard error; QUILLSTROKE_TRACE=<file> appends each as one line to that
// file, which is created with mode 0600, never opened through a symbolic link,
// and used only when it is a regular file of the user's (else tracing is off,
// and standard error says why). Output never waits for its reader: a line
// that cannot be written at once is dropped, and FlushTrace writes how many
// were. Tests install a sink of their own to see the lines.

#include <memory>
#include <string_view>

namespace base {

class TraceSink {
public:
    virtual ~TraceSink() = default;
    virtual void Write(std::string_view line) = 0;
    virtual void Flush() {}
};

// Writes one trace text as one line through the current sink.
void Trace(std::string_view text);

// Flushes the current sink; called before the process ends abruptly. Writes
// how many lines (trace lines, and notices on standard error) were dropped,
// if any were and no other thread is writing at that moment; never waits.
void FlushTrace();

// Replaces the process-wide sink; returns the previous one. A null sink
// restores the sink chosen by QUILLSTROKE_TRACE.
std::shared_ptr<TraceSink> SetTraceSink(std::shared_ptr<TraceSink> sink);

}  // namespace base
