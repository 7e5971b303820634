#pragma once
// A PinAsker that plays the person: it records each question and gives the
// answers it was told, in order; and a scope that installs one in place of
// the program's.

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "certstore/pin_asker.h"
#include "tests/support/scoped_override.h"

namespace qs_test {

// What the person answers: a PIN, or no PIN and why.
using PinAnswer = base::Result<std::string, certstore::PinNotGiven>;

inline PinAnswer PinCancelled() {
    return base::FailWith(certstore::PinNotGiven{certstore::PinNotGiven::Kind::kCancelled, {}});
}

class RecordingPinAsker : public certstore::PinAsker {
public:
    // Each question gets the next answer; once they are used up, a cancel.
    explicit RecordingPinAsker(std::vector<PinAnswer> answers) : answers_(std::move(answers)) {}

    base::Result<certstore::SecretText, certstore::PinNotGiven> Ask(const certstore::PinQuestion& question) override {
        std::lock_guard lock(mutex_);
        questions_.push_back(question);
        const PinAnswer answer = next_ < answers_.size() ? answers_[next_++] : PinCancelled();
        if (!answer) return base::FailWith(answer.error());
        certstore::SecretText pin;
        pin.Append(*answer);  // the tests' PINs are short
        return pin;
    }

    std::vector<certstore::PinQuestion> Questions() const {
        std::lock_guard lock(mutex_);
        return questions_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<PinAnswer> answers_;
    std::size_t next_ = 0;
    std::vector<certstore::PinQuestion> questions_;
};

// Installs a RecordingPinAsker for its lifetime.
class ScopedPinAsker {
public:
    explicit ScopedPinAsker(std::vector<PinAnswer> answers)
        : asker_(std::make_shared<RecordingPinAsker>(std::move(answers))), installed_(asker_) {}

    std::vector<certstore::PinQuestion> Questions() const { return asker_->Questions(); }

private:
    std::shared_ptr<RecordingPinAsker> asker_;
    ScopedOverride<std::shared_ptr<certstore::PinAsker>, certstore::SetPinAsker> installed_;
};

}  // namespace qs_test
