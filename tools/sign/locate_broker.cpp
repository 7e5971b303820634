/*
 * Finds this program's folder through the /proc/self/exe link, so that folder does not depend on
 * the working directory or on argv[0].
 */
#include "tools/sign/locate_broker.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace signtool {
namespace {

constexpr const char kBrokerName[] = "quillstroke-broker";

}  // namespace

std::string LocateBroker(const std::string& option) {
    if (!option.empty()) return option;
    std::error_code error;
    // The error_code overload does not throw when the link cannot be read; the bare name is
    // returned then.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path beside = self.parent_path() / kBrokerName;
        if (::access(beside.c_str(), X_OK) == 0) return beside.string();
    }
    return kBrokerName;
}

}  // namespace signtool
