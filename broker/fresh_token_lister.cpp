/*
 * Lists a module's tokens in a child process and carries them back as lines of text. Both ends of
 * the exchange are here: ListTokens prints in the child, while ListInFreshProcess starts that
 * child and decodes its output. The line format is shared between them, so ToHex and FromHex must
 * change together. Hexadecimal keeps a line feed inside a token from ending its line early.
 */
#include "broker/fresh_token_lister.h"

#include <chrono>
#include <cstdio>
#include <set>
#include <string_view>

#include "base/result.h"
#include "certstore/pkcs11/fresh_tokens.h"
#include "os/spawn.h"

namespace broker {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

std::string ToHex(std::string_view bytes) {
    std::string hex;
    hex.reserve(bytes.size() * 2);
    // Unsigned, because a negative char would give a negative index into kDigits.
    for (const unsigned char byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xf];
    }
    return hex;
}

// Accepts lower case only, which is what ToHex writes; -1 marks any other character.
int HexDigit(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    return -1;
}

base::Result<std::string> FromHex(std::string_view hex) {
    // Checked first so that hex[at + 1] stays inside the text. An empty line passes and gives an
    // empty token.
    if (hex.size() % 2 != 0) return base::Fail("a line of odd length");
    std::string bytes;
    for (std::size_t at = 0; at < hex.size(); at += 2) {
        const int high = HexDigit(hex[at]), low = HexDigit(hex[at + 1]);
        if (high < 0 || low < 0) return base::Fail("a line that is not hexadecimal");
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

// This program, run again: /proc/self/exe is the file this process runs,
// even when its path has since been replaced.
base::Result<std::set<std::string>> ListInFreshProcess(const std::string& module_path) {
    os::SpawnOptions options;
    options.unblock_signals = true;
    // A module that hangs while it starts must not hold up the choice of a
    // certificate: after this long the logins simply stay.
    options.time_limit = std::chrono::seconds(10);
    const base::Result<os::ProgramResult> run =
        os::RunProgram({"/proc/self/exe", std::string(kListTokensSwitch) + module_path}, options);
    if (!run) return base::FailWith(run.error());
    // Checked before the output is read, so a list cut off by a failing child is not used.
    if (run->exit_status != 0)
        return base::Fail("the listing process ended with status " + std::to_string(run->exit_status));
    std::set<std::string> tokens;
    std::string_view output = run->output;
    while (!output.empty()) {
        const std::size_t end = output.find('\n');
        // ListTokens ends each token with a line feed, so text without one may be only part of a
        // token. Empty output skips the loop and means no tokens.
        if (end == std::string_view::npos) return base::Fail("the listing process's output is cut short");
        base::Result<std::string> token = FromHex(output.substr(0, end));
        if (!token) return base::Fail("the listing process wrote " + token.error().text);
        tokens.insert(std::move(*token));
        output.remove_prefix(end + 1);
    }
    return tokens;
}

}  // namespace

void InstallFreshTokenLister() { certstore::InstallFreshTokenLister(ListInFreshProcess); }

int ListTokens(const std::string& module_path) {
    const base::Result<std::set<std::string>> tokens = certstore::LoadAndListTokens(module_path);
    if (!tokens) {
        std::fprintf(stderr, "quillstroke-broker: %s\n", tokens.error().text.c_str());
        return 1;
    }
    for (const std::string& token : *tokens) std::printf("%s\n", ToHex(token).c_str());
    // Buffered output may fail only when flushed; status 1 then makes the parent reject the list.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace broker
