/*
 * Stands in for zenity with a shell script that shares one folder of small files with the test.
 * The script numbers its runs in `count` and saves each run's arguments and input under that
 * number. It looks for answers afresh at every run, so they can be given or changed after
 * construction, as long as they come before the call they are meant for.
 */
#include "tests/support/fake_dialog_program.h"

#include <fstream>
#include <iterator>

namespace qs_test {

namespace fs = std::filesystem;

FakeDialogProgram::FakeDialogProgram(const fs::path& folder) : dir_(folder / "fake-dialog"), bin_(dir_ / "bin") {
    fs::create_directories(bin_);
    // Run 3 uses output-3 and status-3 if status-3 exists; otherwise, with --entry as first
    // argument, output-each--entry and status-each--entry.
    const fs::path script = bin_ / "zenity";
    // Each argument NUL-terminated, so that any byte a value could hold shows.
    std::ofstream(script) << "#!/bin/sh\n"
                          << "dir='" << dir_.string() << "'\n"
                          << "n=$(($(cat \"$dir/count\" 2>/dev/null || echo 0) + 1))\n"
                          << "echo \"$n\" > \"$dir/count\"\n"
                          << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$dir/call-$n\"\n"
                          << "cat > \"$dir/input-$n\"\n"
                          << "[ -f \"$dir/real\" ] && exec \"$(cat \"$dir/real\")\" \"$@\" < \"$dir/input-$n\"\n"
                          << "answer=$n\n"
                          << "[ -f \"$dir/status-$n\" ] || answer=\"each$1\"\n"
                          << "[ -f \"$dir/output-$answer\" ] && cat \"$dir/output-$answer\"\n"
                          << "exit \"$(cat \"$dir/status-$answer\" 2>/dev/null || echo 0)\"\n";
    // A new file is not executable, and a PATH search would pass it over.
    fs::permissions(script, fs::perms::owner_all);
    // Drops the five characters of "PATH=".
    path_.emplace("PATH", PathSetting().substr(5));
}

void FakeDialogProgram::Answer(int call, const std::string& output, int status) const {
    std::ofstream(dir_ / ("output-" + std::to_string(call))) << output;
    // Written even for status 0, because this file's existence tells the script that the call has
    // its own answer.
    std::ofstream(dir_ / ("status-" + std::to_string(call))) << status << "\n";
}

void FakeDialogProgram::ShowWith(const std::string& program) const { std::ofstream(dir_ / "real") << program; }

void FakeDialogProgram::AnswerEach(const std::string& kind, const std::string& output, int status) const {
    std::ofstream(dir_ / ("output-each" + kind)) << output;
    std::ofstream(dir_ / ("status-each" + kind)) << status << "\n";
}

std::vector<std::string> FakeDialogProgram::Inputs() const {
    std::vector<std::string> inputs;
    for (int call = 1;; ++call) {
        std::ifstream in(dir_ / ("input-" + std::to_string(call)), std::ios::binary);
        // Runs are numbered without gaps, so the first missing file ends the list.
        if (!in) return inputs;
        inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
}

std::vector<std::vector<std::string>> FakeDialogProgram::Calls() const {
    std::vector<std::vector<std::string>> calls;
    for (int call = 1;; ++call) {
        std::ifstream in(dir_ / ("call-" + std::to_string(call)), std::ios::binary);
        if (!in) return calls;
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::vector<std::string> arguments;
        // Empty arguments survive: the bytes "a\0\0" give "a" and "".
        for (std::size_t start = 0; start < bytes.size();) {
            const std::size_t end = bytes.find('\0', start);
            arguments.push_back(bytes.substr(start, end - start));
            start = end + 1;
        }
        calls.push_back(std::move(arguments));
    }
}

}  // namespace qs_test
