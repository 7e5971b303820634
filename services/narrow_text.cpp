/*
 * Converts between UTF-16 and UTF-8 text, turning std::bad_alloc into the component exception that
 * callers already handle.
 */
#include "services/narrow_text.h"

#include <cstring>
#include <new>

#include "base/text.h"
#include "services/component_error.h"

std::optional<std::string> ToNarrowText(const char16_t* text) {
    // Null and empty stay apart: an empty text yields a string of length zero, not nullopt.
    if (text == nullptr) return std::nullopt;
    try {
        return base::Utf16ToUtf8(std::u16string_view(text, base::Utf16Length(text)));
    } catch (const std::bad_alloc&) {
        throw ComponentError(component::E_OUTOFMEMORY);
    }
}

component::ComText FromNarrowText(const char* text) {
    if (text == nullptr) return {};
    try {
        return component::ComText::Copy(base::Utf8ToUtf16(std::string_view(text, std::strlen(text))));
    } catch (const std::bad_alloc&) {
        throw ComponentError(component::E_OUTOFMEMORY);
    }
}
