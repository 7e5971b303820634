#pragma once
// A PIN or password in memory: a fixed buffer that never moves or grows (so
// no copy is left behind in freed memory) and is wiped when it goes.

#include <array>
#include <cstddef>
#include <string_view>

namespace certstore {

class SecretText {
public:
    // Longer PINs and passwords than this are refused, not cut.
    static constexpr std::size_t kCapacity = 256;

    SecretText() = default;
    ~SecretText();
    SecretText(SecretText&& other) noexcept;
    SecretText& operator=(SecretText&& other) noexcept;
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    // Adds `text`; false (and the text is left as it was) when it would not fit.
    bool Append(std::string_view text);
    // Drops one line end ("\n" or "\r\n") at the end.
    void DropLineEnd();
    void Clear();

    const char* CStr() const { return bytes_.data(); }
    std::size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    std::string_view View() const { return {bytes_.data(), size_}; }

private:
    std::array<char, kCapacity + 1> bytes_{};  // always zero-terminated
    std::size_t size_ = 0;
};

}  // namespace certstore
