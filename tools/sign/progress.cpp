/*
 * Keeps the counts of a batch run and turns them into progress output, messages and a closing
 * summary. A file's position comes from the signed count plus the number of failed names, so each
 * result has to be reported once. On a terminal, Starting draws a line without a line feed, and
 * whatever prints next clears it first; elsewhere Signed writes whole lines.
 */
#include "tools/sign/progress.h"

#include <cmath>
#include <cstdio>
#include <ostream>

#include "base/text.h"
#include "tools/sign/report.h"

namespace signtool {
namespace {

// "a, b and 3 more": the names of failed files, not too many of them.
std::string Names(const std::vector<std::string>& names) {
    // Seven names give the first five, then " and 2 more".
    constexpr std::size_t kShown = 5;
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < kShown; ++i) {
        if (i > 0) text += ", ";
        text += names[i];
    }
    if (names.size() > kShown) {
        text += " and ";
        text += std::to_string(names.size() - kShown);
        text += " more";
    }
    return text;
}

// Rounds up, so time left never reads as zero while some remains: 0.2 gives "1 s", 125.3 gives "2
// min 6 s".
std::string Seconds(double seconds) {
    if (seconds < 60) return std::to_string(static_cast<long>(std::ceil(seconds))) + " s";
    const long whole = static_cast<long>(std::ceil(seconds));
    return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
}

}  // namespace

// Quiet switches terminal_ off as well, so nothing is ever drawn and ClearLine has no effect.
BatchProgress::BatchProgress(std::size_t total, std::ostream& out, std::ostream& err, bool terminal, bool quiet,
                             std::size_t columns)
    : total_(total), out_(out), err_(err), terminal_(terminal && !quiet), quiet_(quiet), columns_(columns) {}

void BatchProgress::Starting(const std::string& file) {
    if (terminal_) Draw(file);
}

void BatchProgress::Signed(const std::string& file, const std::string& output) {
    ++signed_;
    // Speed is measured from the first signature on, so that starting the
    // broker and choosing the certificate do not count.
    if (!timing_) {
        timing_ = true;
        started_ = std::chrono::steady_clock::now();
    }
    if (quiet_ || terminal_) return;
    out_ << "[" << signed_ + failed_.size() << "/" << total_ << "] signed " << base::Printable(file) << " -> "
         << base::Printable(output) << std::endl;
}

void BatchProgress::Failed(const std::string& file, const std::string& reason) {
    // The name is kept only for the summary; the message below prints `reason` alone.
    failed_.push_back(base::Printable(file));
    ClearLine();
    err_ << "quillstroke-sign: not signed: " << reason << std::endl;
}

void BatchProgress::Warned(const std::string& text) {
    ClearLine();
    err_ << "quillstroke-sign: warning: " << text << std::endl;
}

// Changes neither count, so files without a result appear in the summary as "not signed".
void BatchProgress::Stopped(const std::string& reason) {
    ClearLine();
    err_ << "quillstroke-sign: " << reason << "\n  Stopped after " << signed_ + failed_.size() << " of " << total_
         << " files; " << signed_ << " signed." << std::endl;
}

std::string BatchProgress::Summary() const {
    const std::size_t done = signed_ + failed_.size();
    std::string text = std::to_string(signed_) + " signed";
    if (!failed_.empty()) {
        text += ", ";
        text += std::to_string(failed_.size());
        text += " failed: ";
        text += Names(failed_);
    }
    if (done < total_) {
        // A semicolon ends the list of names, which has commas of its own: "27 signed, 1 failed:
        // b.pdf; 12 not signed".
        text += failed_.empty() ? ", " : "; ";
        text += std::to_string(total_ - done);
        text += " not signed";
    }
    return text;
}

void BatchProgress::Finish() {
    ClearLine();
    // A run that stopped early without a failure is not complete either, so its summary goes to
    // err_, even when quiet.
    const bool all = signed_ == total_;
    if (all && quiet_) return;
    (all ? out_ : err_) << Summary() << std::endl;
}

void BatchProgress::Draw(const std::string& current) {
    const std::size_t done = signed_ + failed_.size();
    std::string line = "[";
    line += std::to_string(done + 1);
    line += '/';
    line += std::to_string(total_);
    line += "] ";
    std::string speed;
    // The clock starts at the first signature, so n signatures span n - 1 intervals: 11 in 4 s
    // make 2.5 files/s, and 29 files left take "about 12 s".
    if (timing_ && signed_ >= 2) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        const double rate = elapsed > 0 ? static_cast<double>(signed_ - 1) / elapsed : 0;
        if (rate > 0) {
            char text[32];
            std::snprintf(text, sizeof text, "%.1f", rate);
            speed = "  ";
            speed += text;
            speed += " files/s, about ";
            speed += Seconds(static_cast<double>(total_ - done) / rate);
            speed += " left";
        }
    }
    // The file's name is cut from the left to keep the line on one row.
    std::string name = base::Printable(current);
    // Keeps one column free, and tests before subtracting because the sizes are unsigned. With 80
    // columns, 8 for the counter and 29 for the speed, 42 remain.
    const std::size_t room = columns_ > line.size() + speed.size() + 1 ? columns_ - line.size() - speed.size() - 1 : 0;
    if (name.size() > room) {
        std::string cut;
        // A room of 10 shows "..." and the last 7 bytes; with 3 or less the name is dropped.
        if (room > 3) {
            cut = "...";
            cut.append(name, name.size() - (room - 3), std::string::npos);
        }
        name = std::move(cut);
    }
    // Returns to the first column and erases the row, so a shorter line leaves no remains of a
    // longer one.
    out_ << "\r\033[K" << line << name << speed << std::flush;
    line_drawn_ = true;
}

void BatchProgress::ClearLine() {
    if (!line_drawn_) return;
    out_ << "\r\033[K" << std::flush;
    line_drawn_ = false;
}

}  // namespace signtool
