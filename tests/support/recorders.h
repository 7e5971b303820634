#pragma once
// A sink and a notifier that record what the code under test traces and shows
// the user, and scoped recorders that install them in place of the
// process-wide ones. All are safe to use from several threads.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/notifier.h"
#include "base/trace.h"
#include "tests/support/scoped_override.h"

namespace qs_test {

// Keeps every trace line in memory.
class RecordingTraceSink : public base::TraceSink {
public:
    void Write(std::string_view line) override {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    }
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Records the trace lines written during its lifetime.
class ScopedTraceRecorder {
public:
    std::vector<std::string> Lines() const { return sink_->Lines(); }
    void Clear() { sink_->Clear(); }

private:
    std::shared_ptr<RecordingTraceSink> sink_ = std::make_shared<RecordingTraceSink>();
    ScopedOverride<std::shared_ptr<base::TraceSink>, base::SetTraceSink> installed_{sink_};
};

struct Notice {
    std::string text;
    std::string caption;
    unsigned style = 0;
    bool operator==(const Notice&) const = default;
};

// Keeps every notice in memory and shows nothing.
class RecordingNotifier : public base::Notifier {
public:
    void Notify(std::string_view text, std::string_view caption, unsigned style) override {
        std::lock_guard lock(mutex_);
        notices_.push_back(Notice{std::string(text), std::string(caption), style});
    }
    std::vector<Notice> Notices() const {
        std::lock_guard lock(mutex_);
        return notices_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Notice> notices_;
};

// Records the notices shown during its lifetime; none reaches the user.
class ScopedNoticeRecorder {
public:
    std::vector<Notice> Notices() const { return notifier_->Notices(); }

private:
    std::shared_ptr<RecordingNotifier> notifier_ = std::make_shared<RecordingNotifier>();
    ScopedOverride<std::shared_ptr<base::Notifier>, base::SetNotifier> installed_{notifier_};
};

}  // namespace qs_test
