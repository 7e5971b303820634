#pragma once
// The content of a component registration file: "key=value" lines, of which
// only "module=PATH" means anything; blank lines, lines starting with '#' and
// other keys are passed over. When several lines name a module, the last one
// counts.

#include <string>
#include <string_view>

#include "base/result.h"

namespace component {

// The module path that `content` names, as written (trimmed of blanks).
// Fails when no line names one or the last one names an empty path.
base::Result<std::string> RegisteredModulePath(std::string_view content);

}  // namespace component
