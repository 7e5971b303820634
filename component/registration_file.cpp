/*
 * Scans a registration's text line by line and returns the value of its last "module" pair.
 */
#include "component/registration_file.h"

#include <optional>

#include "base/key_value.h"

namespace component {

base::Result<std::string> RegisteredModulePath(std::string_view content) {
    std::optional<std::string> named;
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        const std::string_view line = content.substr(0, end);
        // A last line without a newline takes all that is left; npos + 1 would wrap to 0 and the
        // loop would never end.
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        const base::KeyValueLine parsed = base::ParseKeyValueLine(line);
        if (parsed.kind == base::KeyValueLine::Kind::kPair && parsed.key == "module") named = std::string(parsed.value);
    }
    // An empty value replaces an earlier path, so "module=/a.so" followed by "module=" fails.
    if (!named || named->empty()) return base::Fail("the registration has no \"module=\" line naming the module");
    return *named;
}

}  // namespace component
