// UTF-16 code units for message formats fixed at two bytes per unit, whatever the width
// of wchar_t.
#pragma once

#include <cstdint>
#include <string>

namespace sdk {

inline std::u16string wideToUtf16(const std::wstring& wide)
{
    std::u16string out;
    out.reserve(wide.size());
    for (wchar_t w : wide) {
        auto c = static_cast<uint32_t>(w);
        if constexpr (sizeof(wchar_t) == 4) {
            if (c >= 0x10000 && c <= 0x10FFFF) {
                c -= 0x10000;
                out += static_cast<char16_t>(0xD800 + (c >> 10));
                out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
                continue;
            }
            if (c > 0x10FFFF)
                c = 0xFFFD;
        }
        out += static_cast<char16_t>(c);
    }
    return out;
}

// `units` code units; unpaired surrogates pass through as they are.
inline std::wstring utf16ToWide(const char16_t* units, size_t count)
{
    std::wstring out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = units[i];
        if constexpr (sizeof(wchar_t) == 4) {
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
                ++i;
            }
        }
        out += static_cast<wchar_t>(c);
    }
    return out;
}

}  // namespace sdk
