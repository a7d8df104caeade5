#include "norva/shown_text.h"

#include <cstdint>
#include <cstdio>

#include "gmpi/mp_text.h"

namespace norva {

std::string shownText(const std::string& text)
{
    std::string out;
    const std::wstring wide = sdk::pathToWide(text);
    auto hex = [&out](uint32_t byte) {
        char h[8];
        std::snprintf(h, sizeof h, "\\x%02X", byte);
        out += h;
    };
    for (wchar_t c : wide) {
        const auto code = static_cast<uint32_t>(c);
        if (code >= 0xDC80 && code <= 0xDCFF)
            hex(code - 0xDC00);  // a byte that was no UTF-8
        else if (code < 0x20 || code == 0x7F)
            hex(code);
        else
            sdk::text_detail::appendUtf8(out, static_cast<char32_t>(code));
    }
    return out;
}

}  // namespace norva
