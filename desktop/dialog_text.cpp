#include "desktop/dialog_text.h"

#include "base/text.h"

namespace desktop {

std::string DialogValue(std::string_view text, bool keep_line_breaks) {
    std::u16string wide = base::Utf8ToUtf16(text);
    std::erase_if(wide, [keep_line_breaks](char16_t unit) {
        if (unit == u'\n') return !keep_line_breaks;
        return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
    });
    return base::Utf16ToUtf8(wide);
}

}  // namespace desktop
