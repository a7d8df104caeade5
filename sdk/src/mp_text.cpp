// Wide text <-> UTF-8. wchar_t holds one code point per unit here (32 bits); 16-bit
// builds pair surrogates.
#include "mp_sdk_common.h"

namespace sdk {

namespace {

// U+FFFD, the Unicode replacement character.
constexpr char32_t kReplacement = 0xFFFD;

void appendUtf8(std::string& out, char32_t c)
{
    // Code points above U+10FFFF and lone surrogates are written as U+FFFD.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = kReplacement;
    // One to four bytes by size: U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void appendWide(std::wstring& out, char32_t c)
{
    // On 16-bit wchar_t, U+1F600 becomes 0xF600 after subtracting 0x10000, giving 0xD800 + 0x3D =
    // 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    if constexpr (sizeof(wchar_t) == 2) {
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (c >> 10));
            out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
            return;
        }
    }
    out += static_cast<wchar_t>(c);
}

}  // namespace

std::string wideToUtf8(const wchar_t* wide, size_t length)
{
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        // Going through the unsigned type stops a signed wchar_t from sign-extending.
        char32_t c = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(wide[i]));
        if constexpr (sizeof(wchar_t) == 2) {
            // A high surrogate joins only a following low surrogate; an unpaired one reaches
            // appendUtf8 and becomes U+FFFD.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length) {
                char32_t lo = static_cast<char32_t>(static_cast<uint16_t>(wide[i + 1]));
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                    ++i;
                }
            }
        }
        appendUtf8(out, c);
    }
    return out;
}

std::wstring utf8ToWide(const char* utf8, size_t length)
{
    std::wstring out;
    out.reserve(length);
    const auto* s = reinterpret_cast<const unsigned char*>(utf8);
    size_t i = 0;
    while (i < length) {
        unsigned char b = s[i];
        int extra;
        char32_t c;
        // The lead byte gives the number of continuation bytes; a stray continuation byte or a
        // byte of 0xF8 or above becomes one U+FFFD and is skipped.
        if (b < 0x80) {
            c = b;
            extra = 0;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else {
            appendWide(out, kReplacement);
            ++i;
            continue;
        }
        size_t j = 1;
        bool ok = true;
        for (; j <= static_cast<size_t>(extra); ++j) {
            // Stops at the end of input or at the first byte that is not 10xxxxxx.
            if (i + j >= length || (s[i + j] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (s[i + j] & 0x3F);
        }
        static constexpr char32_t minimum[4] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values above U+10FFFF and
        // surrogates.
        if (!ok || c < minimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            appendWide(out, kReplacement);
            // A complete but invalid sequence is skipped whole; a broken one skips only the bytes
            // before the bad byte, so E2 82 41 gives U+FFFD and then "A".
            i += ok ? j : (j > 1 ? j : 1);
            continue;
        }
        appendWide(out, c);
        i += j;
    }
    return out;
}

std::string wideToUtf8(const std::wstring& wide) { return wideToUtf8(wide.data(), wide.size()); }
std::wstring utf8ToWide(const std::string& utf8) { return utf8ToWide(utf8.data(), utf8.size()); }

}  // namespace sdk
