/*
 * Works out the user's base folders from environment variables, with fallbacks when one is unset
 * or unusable. The data and config lookups share one absolute-path test and both fall back to a
 * folder under HomeDirectory. Nothing is cached or created, so each call sees the current
 * environment.
 */
#include "base/xdg_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "base/environment.h"

namespace base {
namespace {

std::filesystem::path AbsoluteFromEnvironment(const char* name) {
    const char* value = EnvironmentSetting(name);
    if (value == nullptr || *value != '/') return {};
    return value;
}

}  // namespace

std::filesystem::path HomeDirectory() {
    if (const char* home = EnvironmentSetting("HOME")) return home;
    // May be -1 when the system names no size; the buffer then gets 16384 bytes.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A missing account entry also returns 0, but with a null result. The entry's strings lie in
    // the buffer, so the returned path copies the folder name before the buffer goes.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return {};
}

std::filesystem::path XdgDataHome() {
    if (auto path = AbsoluteFromEnvironment("XDG_DATA_HOME"); !path.empty()) return path;
    const auto home = HomeDirectory();
    // Joining onto an empty home would give the relative path ".local/share", so empty is passed
    // on instead.
    return home.empty() ? home : home / ".local" / "share";
}

std::vector<std::filesystem::path> XdgDataDirs() {
    std::vector<std::filesystem::path> dirs;
    if (const char* value = EnvironmentSetting("XDG_DATA_DIRS")) {
        std::string_view rest(value);
        for (;;) {
            const std::size_t colon = rest.find(':');
            // Without a colon this takes all that is left: "/a::b:/c" yields "/a" and "/c",
            // dropping the empty and the relative entry.
            const std::string_view entry = rest.substr(0, colon);
            // Relative entries are invalid and ignored, as the desktop conventions say.
            if (!entry.empty() && entry.front() == '/') dirs.emplace_back(entry);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    if (dirs.empty()) dirs = {"/usr/local/share", "/usr/share"};
    return dirs;
}

std::filesystem::path XdgConfigHome() {
    if (auto path = AbsoluteFromEnvironment("XDG_CONFIG_HOME"); !path.empty()) return path;
    const auto home = HomeDirectory();
    return home.empty() ? home : home / ".config";
}

}  // namespace base
