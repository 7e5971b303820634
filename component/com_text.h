#pragma once
// Component text: the counted UTF-16 string that crosses the boundary to a
// component. A text is a pointer to its first code unit; the count of units
// is stored just before it and a zero unit follows the last one, so the
// pointer can also be read as a zero-terminated string. A null pointer is a
// text of its own kind (length 0, but distinct from an allocated empty text).
//
// Ownership follows the usual convention: a text that a callee hands back
// through an out-parameter belongs to the caller, who frees it; a text that
// the caller passes in stays the caller's.

#include <cstdint>
#include <string_view>

#include "component/hresult.h"

namespace component {

using BSTR = char16_t*;

// Allocates a text holding a copy of `length` units from `units` (which may
// be null, leaving the units zero). Null when memory is short or the length
// cannot be stored.
BSTR SysAllocStringLen(const char16_t* units, std::uint32_t length) noexcept;

// Allocates a copy of a zero-terminated text; null for a null argument.
BSTR SysAllocString(const char16_t* text) noexcept;

// Frees a text; a null text is ignored.
void SysFreeString(BSTR text) noexcept;

// The stored count of UTF-16 units; 0 for a null text.
std::uint32_t SysStringLen(const char16_t* text) noexcept;

// Hands a copy of `text` out through `out`, which the caller then owns:
// S_OK, E_POINTER for a null `out`, E_OUTOFMEMORY (and a null text) when it
// cannot be allocated.
HRESULT CopyTextOut(std::u16string_view text, BSTR* out) noexcept;

// Owns one component text (or none: null).
class ComText {
public:
    ComText() noexcept = default;
    ComText(ComText&& other) noexcept : text_(other.Detach()) {}
    ComText& operator=(ComText&& other) noexcept;
    ComText(const ComText&) = delete;
    ComText& operator=(const ComText&) = delete;
    ~ComText() { SysFreeString(text_); }

    // Takes over a text that the caller owned.
    static ComText Attach(BSTR text) noexcept;
    // Allocates a copy; throws std::bad_alloc when memory is short.
    static ComText Copy(std::u16string_view text);

    BSTR Get() const noexcept { return text_; }
    bool IsNull() const noexcept { return text_ == nullptr; }
    std::uint32_t Length() const noexcept { return SysStringLen(text_); }
    // All stored units (zero units inside included); empty for null.
    std::u16string_view View() const noexcept { return {text_ ? text_ : u"", Length()}; }

    // Frees the current text and gives the address to pass as an
    // out-parameter.
    BSTR* Out() noexcept;
    // Hands the text over to the caller, leaving this one null.
    BSTR Detach() noexcept;
    void Reset() noexcept;

private:
    BSTR text_ = nullptr;
};

}  // namespace component
