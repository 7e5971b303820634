// quillstroke-soak: the real broker under many mixed requests on one
// connection. See kSoakUsage.
#include <cstdio>
#include <exception>
#include <string>

#include "tests/soak/soak_options.h"
#include "tests/soak/soak_run.h"

int main(int argc, char** argv) {
    soak::SoakOptions options;
    std::string error;
    // Skipping the program name makes index 0 the first option. Parsing goes on after --help, so a
    // bad option behind it still ends in exit code 2.
    if (!soak::ParseSoakOptions(argc - 1, argv + 1, options, error)) {
        std::fprintf(stderr, "quillstroke-soak: %s\n%s", error.c_str(), soak::kSoakUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(soak::kSoakUsage, stdout);
        return 0;
    }
    try {
        const soak::SoakReport report = soak::RunSoak(options);
        std::fputs(soak::DescribeReport(options, report).c_str(), stdout);
        return report.Passed() ? 0 : 1;
    } catch (const std::exception& failure) {
        // An exception leaves no report to print, so the FAILED line is written here.
        std::fprintf(stderr, "quillstroke-soak: %s\nFAILED\n", failure.what());
        return 1;
    }
}
