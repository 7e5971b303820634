#pragma once
// What quillstroke-sign shows while it signs several files. On a terminal,
// one line that is redrawn in place:
//   [12/40] invoice-12.pdf   3.1 files/s, about 9 s left
// elsewhere (a log, a pipe) one line per file:
//   [12/40] signed invoice-12.pdf -> invoice-12-signed.pdf
// and always, at the end, a summary ("40 signed, 1 failed: b.pdf"). A file's
// failure goes to standard error with its reason as it happens.

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace signtool {

class BatchProgress {
public:
    // `terminal`: `out` is a terminal of `columns` columns. `quiet`: only
    // failures and, when something failed, the summary are shown.
    BatchProgress(std::size_t total, std::ostream& out, std::ostream& err, bool terminal, bool quiet,
                  std::size_t columns = 80);

    // The next file is being worked on.
    void Starting(const std::string& file);
    void Signed(const std::string& file, const std::string& output);
    void Failed(const std::string& file, const std::string& reason);
    // Something about the current file that the person should know; it is
    // signed all the same.
    void Warned(const std::string& text);
    // The run stops before the other files: `reason` says why.
    void Stopped(const std::string& reason);

    std::size_t SignedCount() const { return signed_; }
    std::size_t FailedCount() const { return failed_.size(); }

    // "40 signed, 1 failed: b.pdf" and, after a stop, ", 12 not signed";
    // written to `out`, or to `err` when something failed. Ends the
    // terminal's progress line first.
    void Finish();
    // The summary text alone.
    std::string Summary() const;

    // Clears the terminal's progress line, so that other lines can be
    // written; the next Starting draws it again.
    void ClearLine();

private:
    void Draw(const std::string& current);

    std::size_t total_;
    std::ostream& out_;
    std::ostream& err_;
    bool terminal_;
    bool quiet_;
    std::size_t columns_;
    std::size_t signed_ = 0;
    std::vector<std::string> failed_;
    bool line_drawn_ = false;
    std::chrono::steady_clock::time_point started_;
    bool timing_ = false;
};

}  // namespace signtool
