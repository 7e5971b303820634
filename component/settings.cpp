#include "services/settings.h"

#include "platform/environment.h"
#include "platform/trace.h"

namespace settings {
namespace {

static_assert(platform::ParseGuid(kDefaultComponentClsid).has_value());
static_assert(platform::ParseGuid(kDefaultIidSignComponent).has_value());
static_assert(platform::ParseGuid(kDefaultIidSignComponent2).has_value());

platform::Guid GuidSetting(const char* variable, std::string_view fallback) {
    if (const char* value = platform::EnvironmentSetting(variable)) {
        if (const auto guid = platform::ParseGuid(value)) return *guid;
        platform::Trace(std::string("settings: ") + variable +
                        " is not an identifier of the form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}; using the default");
    }
    return *platform::ParseGuid(fallback);
}

}  // namespace

platform::Guid ComponentClassId() { return GuidSetting("QUILLSTROKE_COMPONENT_CLSID", kDefaultComponentClsid); }

platform::Guid IidSignComponent() { return GuidSetting("QUILLSTROKE_IID_SIGNCOMPONENT", kDefaultIidSignComponent); }

platform::Guid IidSignComponent2() {
    return GuidSetting("QUILLSTROKE_IID_SIGNCOMPONENT2", kDefaultIidSignComponent2);
}

bool IsCallerIdentifier(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

std::string CallerIdentifier() {
    if (const char* value = platform::EnvironmentSetting("QUILLSTROKE_CALLER_ID")) {
        if (IsCallerIdentifier(value)) return value;
        platform::Trace("settings: QUILLSTROKE_CALLER_ID is not 32 upper-case hexadecimal digits; using the default");
    }
    return std::string(kDefaultCallerIdentifier);
}

}  // namespace settings
