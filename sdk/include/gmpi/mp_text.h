// Text across the plug-in boundary, for both sides: wide text <-> UTF-8 (text pins,
// identifiers) and the object that carries a returned text. The host uses it as it
// stands; the module SDK builds on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "gmpi/mp_gui_api.h"

namespace sdk {

// Invalid input never throws: bad sequences become U+FFFD. wchar_t holds one code point
// per unit here (32 bits); 16-bit builds pair surrogates.

namespace text_detail {

inline constexpr char32_t kReplacement = 0xFFFD;

inline void appendUtf8(std::string& out, char32_t c)
{
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = kReplacement;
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

inline void appendWide(std::wstring& out, char32_t c)
{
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

}  // namespace text_detail

inline std::string wideToUtf8(const wchar_t* wide, size_t length)
{
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        char32_t c = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(wide[i]));
        if constexpr (sizeof(wchar_t) == 2) {
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length) {
                char32_t lo = static_cast<char32_t>(static_cast<uint16_t>(wide[i + 1]));
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                    ++i;
                }
            }
        }
        text_detail::appendUtf8(out, c);
    }
    return out;
}

inline std::wstring utf8ToWide(const char* utf8, size_t length)
{
    std::wstring out;
    out.reserve(length);
    const auto* s = reinterpret_cast<const unsigned char*>(utf8);
    size_t i = 0;
    while (i < length) {
        unsigned char b = s[i];
        int extra;
        char32_t c;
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
            text_detail::appendWide(out, text_detail::kReplacement);
            ++i;
            continue;
        }
        size_t j = 1;
        bool ok = true;
        for (; j <= static_cast<size_t>(extra); ++j) {
            if (i + j >= length || (s[i + j] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (s[i + j] & 0x3F);
        }
        static constexpr char32_t minimum[4] = {0, 0x80, 0x800, 0x10000};
        if (!ok || c < minimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            text_detail::appendWide(out, text_detail::kReplacement);
            i += ok ? j : (j > 1 ? j : 1);
            continue;
        }
        text_detail::appendWide(out, c);
        i += j;
    }
    return out;
}

inline std::string wideToUtf8(const std::wstring& wide) { return wideToUtf8(wide.data(), wide.size()); }
inline std::wstring utf8ToWide(const std::string& utf8) { return utf8ToWide(utf8.data(), utf8.size()); }

// File names are bytes, and on Linux disks plenty are not UTF-8 (names from an older
// encoding). In wide text such a byte B becomes the lone code point U+DC00 + B (B is 0x80
// to 0xFF; no valid UTF-8 ever decodes to these), and goes back to the same byte, so every
// name survives the trip through a text pin. Valid UTF-8 reads as usual.
namespace text_detail {

inline constexpr char32_t kEscapedByte = 0xDC00;

// The length of the valid UTF-8 sequence at s[i], or 0.
inline size_t validSequence(const unsigned char* s, size_t i, size_t length)
{
    const unsigned char b = s[i];
    if (b < 0x80)
        return 1;
    size_t extra;
    char32_t c;
    if ((b & 0xE0) == 0xC0) {
        extra = 1;
        c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2;
        c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3;
        c = b & 0x07;
    } else {
        return 0;
    }
    if (extra >= length - i)
        return 0;  // cut short by the end
    for (size_t j = 1; j <= extra; ++j) {
        if ((s[i + j] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (s[i + j] & 0x3F);
    }
    static constexpr char32_t minimum[4] = {0, 0x80, 0x800, 0x10000};
    if (c < minimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return extra + 1;
}

}  // namespace text_detail

inline std::wstring pathToWide(const char* bytes, size_t length)
{
    std::wstring out;
    out.reserve(length);
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0;
    while (i < length) {
        const size_t n = text_detail::validSequence(s, i, length);
        if (n == 0) {
            text_detail::appendWide(out, text_detail::kEscapedByte + s[i]);
            ++i;
            continue;
        }
        out += utf8ToWide(bytes + i, n);
        i += n;
    }
    return out;
}
inline std::wstring pathToWide(const std::string& bytes) { return pathToWide(bytes.data(), bytes.size()); }

inline std::string wideToPath(const wchar_t* wide, size_t length)
{
    std::string out;
    out.reserve(length);
    size_t from = 0;  // start of the run of ordinary characters not yet written
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(wide[i]));
        bool escaped = c >= text_detail::kEscapedByte + 0x80 && c <= text_detail::kEscapedByte + 0xFF;
        if constexpr (sizeof(wchar_t) == 2) {
            // The second half of a pair is a character's, not an escaped byte.
            const auto before = i > 0 ? static_cast<char32_t>(static_cast<uint16_t>(wide[i - 1])) : 0;
            escaped = escaped && !(before >= 0xD800 && before <= 0xDBFF);
        }
        if (escaped) {
            out += wideToUtf8(wide + from, i - from);
            out += static_cast<char>(c - text_detail::kEscapedByte);
            from = i + 1;
        }
    }
    out += wideToUtf8(wide + from, length - from);
    return out;
}
inline std::string wideToPath(const std::wstring& wide) { return wideToPath(wide.data(), wide.size()); }

}  // namespace sdk

namespace gmpi_sdk {

// An IString that keeps its UTF-8 text.
class MpString : public gmpi::IString {
public:
    int32_t queryInterface(const gmpi::MpGuid& iid, void** returnInterface) override
    {
        return gmpi::answerInterface(this, iid, returnInterface,
                                     gmpi::offer<gmpi::IString>(this, gmpi::MP_IID_RETURNSTRING, gmpi::MP_IID_UNKNOWN));
    }
    int32_t addRef() override { return ++refCount_; }
    int32_t release() override { return --refCount_; }  // lives on the caller's stack or in a member
    int32_t setData(const char* utf8, int32_t sizeBytes) override
    {
        if (utf8 == nullptr || sizeBytes <= 0)
            text_.clear();
        else
            text_.assign(utf8, static_cast<size_t>(sizeBytes));
        return gmpi::MP_OK;
    }
    int32_t getSize() override { return static_cast<int32_t>(text_.size()); }
    const char* getData() override { return text_.c_str(); }
    const std::string& str() const { return text_; }

private:
    std::string text_;
    int32_t refCount_ = 1;
};

}  // namespace gmpi_sdk
