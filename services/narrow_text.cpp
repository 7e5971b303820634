#include "services/narrow_text.h"

#include <cstring>
#include <new>

#include "platform/text.h"
#include "services/component_error.h"

std::optional<std::string> ToNarrowText(const char16_t* text) {
    if (text == nullptr) return std::nullopt;
    try {
        return platform::Utf16ToUtf8(std::u16string_view(text, platform::Utf16Length(text)));
    } catch (const std::bad_alloc&) {
        throw ComponentError(platform::E_OUTOFMEMORY);
    }
}

platform::ComText FromNarrowText(const char* text) {
    if (text == nullptr) return {};
    try {
        return platform::ComText::Copy(platform::Utf8ToUtf16(std::string_view(text, std::strlen(text))));
    } catch (const std::bad_alloc&) {
        throw ComponentError(platform::E_OUTOFMEMORY);
    }
}
