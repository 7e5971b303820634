/*
 * Supplies the signing component's identifiers, each from an environment variable or a built-in
 * default. The three id functions share GuidSetting, while CallerIdentifier follows the same
 * pattern with its own format check. Nothing is cached here: each call asks for the setting again,
 * and a malformed override is traced again.
 */
#include "component/settings.h"

#include "base/environment.h"
#include "base/trace.h"

namespace settings {
namespace {

// GuidSetting dereferences the parsed default without a test; these checks make a malformed
// default fail the build instead.
static_assert(component::ParseGuid(kDefaultComponentClsid).has_value());
static_assert(component::ParseGuid(kDefaultIidSignComponent).has_value());
static_assert(component::ParseGuid(kDefaultIidSignComponent2).has_value());

component::Guid GuidSetting(const char* variable, std::string_view fallback) {
    if (const char* value = base::EnvironmentSetting(variable)) {
        // Braces may be left out and lower-case digits are accepted, as ParseGuid allows both.
        if (const auto guid = component::ParseGuid(value)) return *guid;
        base::Trace(std::string("settings: ") + variable +
                        " is not an identifier of the form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}; using the default");
    }
    return *component::ParseGuid(fallback);
}

}  // namespace

component::Guid ComponentClassId() { return GuidSetting("QUILLSTROKE_COMPONENT_CLSID", kDefaultComponentClsid); }

component::Guid IidSignComponent() { return GuidSetting("QUILLSTROKE_IID_SIGNCOMPONENT", kDefaultIidSignComponent); }

component::Guid IidSignComponent2() {
    return GuidSetting("QUILLSTROKE_IID_SIGNCOMPONENT2", kDefaultIidSignComponent2);
}

bool IsCallerIdentifier(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text) {
        // Stricter than ParseGuid: a lower-case digit is refused, so "996f..." falls back to the
        // default.
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

std::string CallerIdentifier() {
    if (const char* value = base::EnvironmentSetting("QUILLSTROKE_CALLER_ID")) {
        if (IsCallerIdentifier(value)) return value;
        base::Trace("settings: QUILLSTROKE_CALLER_ID is not 32 upper-case hexadecimal digits; using the default");
    }
    return std::string(kDefaultCallerIdentifier);
}

}  // namespace settings
