// Feeds arbitrary text to the reader of component registration files. It
// must never crash, and a module path it finds is never empty, never holds
// a line break and never starts or ends with a blank.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "component/registration_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    const base::Result<std::string> module = component::RegisteredModulePath(content);
    if (!module) return 0;
    if (module->empty() || module->find('\n') != std::string::npos) __builtin_trap();
    for (const char end : {module->front(), module->back()}) {
        if (end == ' ' || end == '\t' || end == '\r') __builtin_trap();
    }
    return 0;
}
