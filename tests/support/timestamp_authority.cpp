/*
 * Runs the authority script as a child process and learns from a file in its folder which port it
 * listens on. The constructor blocks until that file appears, so a constructed object already has
 * its full URL. The child's log lies in the same folder and becomes part of the exception when the
 * start fails.
 */
#include "tests/support/timestamp_authority.h"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "desktop/helper_programs.h"

namespace qs_test {
namespace {

// The words are the script's last argument and must match what it understands; kGrant takes the
// default branch.
const char* AnswerName(AuthorityAnswer answer) {
    switch (answer) {
        case AuthorityAnswer::kRefuse:
            return "refuse";
        case AuthorityAnswer::kHttp500:
            return "http-500";
        case AuthorityAnswer::kOtherImprint:
            return "other-imprint";
        case AuthorityAnswer::kOtherNonce:
            return "other-nonce";
        default:
            return "grant";
    }
}

}  // namespace

TestTimestampAuthority::TestTimestampAuthority(const std::filesystem::path& folder, AuthorityAnswer answer)
    : folder_(folder) {
    std::filesystem::create_directories(folder_);
    const std::filesystem::path port_file = folder_ / "port";
    // A port file left by an earlier run in this folder would end the wait below at once, with an
    // old port.
    std::filesystem::remove(port_file);
    process_ = ChildProcess::Spawn({"python3", QS_TIMESTAMP_AUTHORITY_SCRIPT, folder_.string(), AnswerName(answer)},
                                   {}, (folder_ / "authority.log").string());
    // Making its certificates takes the authority a moment.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(port_file)) {
        // A child that has ended is noticed within one 20 ms round instead of after the full 30
        // seconds.
        if (!process_.IsRunning() || std::chrono::steady_clock::now() > deadline) {
            std::ifstream log(folder_ / "authority.log");
            const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
            throw std::runtime_error("the test time-stamp authority did not start:\n" + text);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream port(port_file);
    std::string number;
    port >> number;
    url_ = "http://127.0.0.1:" + number + "/";
}

// Names the first missing program only; with both absent the answer speaks of python3.
std::optional<std::string> TimestampAuthorityMissing() {
    for (const char* program : {"python3", "openssl"}) {
        if (!desktop::FindOnPath(program)) return std::string(program) + " is missing (scripts/packages.txt)";
    }
    return std::nullopt;
}

// Port 1 on the loopback address: privileged, and nothing of a test's serves it.
std::string UnreachableAuthorityUrl() { return "http://127.0.0.1:1/"; }

}  // namespace qs_test
