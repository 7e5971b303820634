/*
 * Turns environment variables into the list of certificate sources and works out the default paths
 * under the home or data folder. StoreSourceSettings computes each fallback first, and Setting
 * uses it only when the variable is unset. An empty path means that no default is known or, from
 * DefaultStorePath, that the source is off.
 */
#include "certstore/store_settings.h"

#include <cstdlib>
#include <filesystem>

#include "base/environment.h"
#include "base/xdg_dirs.h"
#include "certstore/pkcs11/pkcs11_uri.h"

namespace certstore {
namespace {

StoreSourceSetting Setting(StoreSourceKind kind, const char* variable, const std::string& fallback) {
    StoreSourceSetting setting;
    setting.kind = kind;
    setting.variable = variable;
    // The raw pointer is needed to tell unset from empty: null takes the fallback, while ""
    // switches the source off and leaves its value blank.
    const char* value = std::getenv(variable);
    setting.set = value != nullptr;
    if (value == nullptr) {
        setting.value = fallback;
    } else if (*value == '\0') {
        setting.on = false;
    } else {
        setting.value = value;
    }
    return setting;
}

}  // namespace

std::vector<StoreSourceSetting> StoreSourceSettings() {
    std::vector<StoreSourceSetting> settings;
    // DefaultStorePath reads QUILLSTROKE_STORE too, but its result counts only when that is unset,
    // so here it gives the data folder's path.
    settings.push_back(Setting(StoreSourceKind::kDirectory, "QUILLSTROKE_STORE", DefaultStorePath()));
    settings.push_back(Setting(StoreSourceKind::kNssDatabase, "QUILLSTROKE_NSSDB", DefaultNssDatabasePath()));
    settings.push_back(Setting(StoreSourceKind::kPkcs11, "QUILLSTROKE_PKCS11", "pkcs11:"));
    return settings;
}

std::string DescribeSource(const StoreSourceSetting& setting) {
    switch (setting.kind) {
        case StoreSourceKind::kDirectory: return "folder " + setting.value;
        case StoreSourceKind::kNssDatabase: return "NSS database " + setting.value;
        case StoreSourceKind::kPkcs11: return "PKCS #11 tokens " + UriForDisplay(setting.value);
    }
    return setting.value;
}

std::string DefaultStorePath() {
    // Set to the empty string, it turns the directory store off.
    if (const char* store = std::getenv("QUILLSTROKE_STORE")) return store;
    const std::filesystem::path data_home = base::XdgDataHome();
    // Appending to an empty path would give the relative "quillstroke/my", a folder under the
    // working directory.
    return data_home.empty() ? std::string() : (data_home / "quillstroke" / "my").string();
}

std::string DefaultNssDatabasePath() {
    const std::filesystem::path home = base::HomeDirectory();
    return home.empty() ? std::string() : (home / ".pki" / "nssdb").string();
}

std::string NssPasswordFile() {
    const char* file = base::EnvironmentSetting("QUILLSTROKE_NSSDB_PASSWORD_FILE");
    return file != nullptr ? file : std::string();
}

}  // namespace certstore
