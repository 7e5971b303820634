/*
 * Allocates, measures and frees counted UTF-16 texts, and gives them a move-only owner.
 * SysAllocStringLen builds the block for the other creating functions; callers hold the pointer
 * past the count, and HeaderOf steps back from it to read the count or to find the address to
 * free. ComText holds one such pointer and releases it through SysFreeString.
 */
#include "component/com_text.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "base/text.h"

namespace component {
namespace {

// Layout of one allocation: a 32-bit count of units, the units, one zero unit.
constexpr std::size_t kHeader = sizeof(std::uint32_t);

// Valid only for a pointer made by SysAllocStringLen: with any other, the four bytes before it are
// not a count and not the start of a heap block.
std::uint32_t* HeaderOf(const char16_t* text) {
    return reinterpret_cast<std::uint32_t*>(
        reinterpret_cast<unsigned char*>(const_cast<char16_t*>(text)) - kHeader);
}

}  // namespace

BSTR SysAllocStringLen(const char16_t* units, std::uint32_t length) noexcept {
    // Keeps the whole block within 32 bits: the limit is 2147483644 units, which take 4 +
    // 2147483645 * 2 = 4294967294 bytes.
    constexpr std::size_t kMaxUnits = (std::numeric_limits<std::uint32_t>::max() - kHeader) / 2 - 1;
    if (length > kMaxUnits) return nullptr;
    const std::size_t bytes = kHeader + (std::size_t{length} + 1) * sizeof(char16_t);
    auto* block = static_cast<unsigned char*>(std::malloc(bytes));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &length, kHeader);
    auto* text = reinterpret_cast<char16_t*>(block + kHeader);
    if (units != nullptr) {
        std::memcpy(text, units, std::size_t{length} * sizeof(char16_t));
    } else {
        std::memset(text, 0, std::size_t{length} * sizeof(char16_t));
    }
    text[length] = 0;
    return text;
}

BSTR SysAllocString(const char16_t* text) noexcept {
    if (text == nullptr) return nullptr;
    const std::size_t length = base::Utf16Length(text);
    // Compared before the cast, which would turn 4294967296 units into length 0 and yield an empty
    // text instead of null.
    if (length > std::numeric_limits<std::uint32_t>::max()) return nullptr;
    return SysAllocStringLen(text, static_cast<std::uint32_t>(length));
}

HRESULT CopyTextOut(std::u16string_view text, BSTR* out) noexcept {
    if (out == nullptr) return E_POINTER;
    *out = text.size() > std::numeric_limits<std::uint32_t>::max()
               ? nullptr
               : SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()));
    // An empty `text` still gets a block with its zero unit, so null here means failure, not
    // emptiness.
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

void SysFreeString(BSTR text) noexcept {
    if (text != nullptr) std::free(HeaderOf(text));
}

std::uint32_t SysStringLen(const char16_t* text) noexcept {
    if (text == nullptr) return 0;
    std::uint32_t length;
    std::memcpy(&length, HeaderOf(text), kHeader);
    return length;
}

ComText& ComText::operator=(ComText&& other) noexcept {
    // Without this test a self-move would free the text and then keep the dangling pointer that
    // Detach returns.
    if (this != &other) {
        SysFreeString(text_);
        text_ = other.Detach();
    }
    return *this;
}

ComText ComText::Attach(BSTR text) noexcept {
    ComText owned;
    owned.text_ = text;
    return owned;
}

ComText ComText::Copy(std::u16string_view text) {
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
    BSTR copy = SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()));
    if (copy == nullptr) throw std::bad_alloc();
    return Attach(copy);
}

BSTR* ComText::Out() noexcept {
    // The callee overwrites the pointer without freeing it, so a text still held here would leak.
    Reset();
    return &text_;
}

BSTR ComText::Detach() noexcept {
    BSTR text = text_;
    text_ = nullptr;
    return text;
}

void ComText::Reset() noexcept {
    SysFreeString(text_);
    text_ = nullptr;
}

}  // namespace component
