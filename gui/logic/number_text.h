// Numbers and colours as text, both ways, for the text converter modules. Parsing never
// throws: a text without a number says so, numbers beyond a type's range saturate.
#pragma once

#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <limits>
#include <locale>
#include <optional>
#include <sstream>
#include <string>

namespace numtext {

// Below the minimum gives the minimum, else above the maximum gives the maximum. With the
// bounds crossed everything lands on one of them; a NaN passes through unchanged.
template <typename T>
T clampToRange(T v, T lo, T hi)
{
    if (v < lo)
        return lo;
    if (v > hi)
        return hi;
    return v;
}

template <typename T>
bool inRange(T v, T lo, T hi)
{
    return !(v < lo) && !(v > hi);
}

// Significant digits for a digits setting: one more than the digits when positive, the
// setting itself otherwise (0 writes one digit, a negative setting six). Capped where a
// float's exact decimal expansion ends (at most 112 significant digits), so the cap
// never changes a text, and a huge setting neither overflows nor asks for a huge buffer.
inline int significantDigits(int32_t digits)
{
    constexpr int32_t kMax = 120;
    if (digits >= kMax)
        return kMax;
    return digits > 0 ? digits + 1 : digits;
}

// General notation, like a wide stream at that precision: trailing zeros dropped, the
// exponent form for very large or small magnitudes.
inline std::wstring formatFloat(float value, int32_t digits)
{
    std::wostringstream out;
    out.imbue(std::locale::classic());
    out.precision(significantDigits(digits));
    out << static_cast<double>(value);
    return out.str();
}

inline std::wstring formatInt(int32_t value) { return std::to_wstring(value); }

// The leading number of a text (white space skipped, the rest ignored), or nothing when
// the text does not start with one. An overflowing number comes back as an infinity of its
// sign, an underflowing one as the tiny or zero value the conversion gives.
inline std::optional<float> parseFloat(const std::wstring& text)
{
    const wchar_t* begin = text.c_str();
    wchar_t* end = nullptr;
    float v = std::wcstof(begin, &end);
    if (end == begin)
        return std::nullopt;
    return v;
}

// The leading base-10 integer of a text (white space and a sign accepted, the rest
// ignored), saturated to int64, or nothing when the text does not start with one.
inline std::optional<int64_t> parseInt(const std::wstring& text)
{
    const wchar_t* begin = text.c_str();
    wchar_t* end = nullptr;
    long long v = std::wcstoll(begin, &end, 10);  // saturates on overflow
    if (end == begin)
        return std::nullopt;
    return static_cast<int64_t>(v);
}

// An int32 range clamp of a parsed integer; the result always fits int32.
inline int32_t clampToInt32Range(int64_t v, int32_t lo, int32_t hi)
{
    return static_cast<int32_t>(clampToRange<int64_t>(v, lo, hi));
}

// A text as an unsigned 32-bit hexadecimal number, read like the standard conversion on a
// platform with a 32-bit unsigned long: leading white space, an optional sign, an optional
// 0x prefix, then digits up to the first non-digit. No digits give 0; more than 32 bits
// give 0xFFFFFFFF; a minus sign negates modulo 2^32.
inline uint32_t parseHex32(const std::wstring& text)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && std::iswspace(static_cast<wint_t>(text[i])))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    auto digitAt = [&](size_t k) -> int {
        if (k >= n)
            return -1;
        wchar_t c = text[k];
        if (c >= L'0' && c <= L'9')
            return c - L'0';
        if (c >= L'a' && c <= L'f')
            return c - L'a' + 10;
        if (c >= L'A' && c <= L'F')
            return c - L'A' + 10;
        return -1;
    };
    if (i + 1 < n && text[i] == L'0' && (text[i + 1] == L'x' || text[i + 1] == L'X') && digitAt(i + 2) >= 0)
        i += 2;
    uint64_t v = 0;
    bool overflow = false;
    for (int d; (d = digitAt(i)) >= 0; ++i) {
        v = v * 16 + static_cast<uint64_t>(d);
        if (v > 0xFFFFFFFFu) {
            overflow = true;
            v = 0xFFFFFFFFu;  // keep consuming digits without growing
        }
    }
    if (overflow)
        return 0xFFFFFFFFu;
    uint32_t u = static_cast<uint32_t>(v);
    return negative ? static_cast<uint32_t>(0u - u) : u;
}

// A colour channel 0..1 as a byte: clamped, scaled and truncated. A NaN channel has no
// sensible byte and gives 0.
inline uint32_t channelToByte(float c)
{
    if (c != c)
        return 0;
    float scaled = clampToRange(c, 0.0f, 1.0f) * 255.0f;
    return static_cast<uint32_t>(static_cast<int>(scaled));
}

inline float byteToChannel(uint32_t byte) { return static_cast<float>(byte & 0xFFu) * 0.003921569f; }

// Alpha, red, green and blue as eight lower-case hexadecimal digits, no prefix.
inline std::wstring formatArgb(float alpha, float red, float green, float blue)
{
    static const wchar_t hex[] = L"0123456789abcdef";
    std::wstring out;
    for (float c : {alpha, red, green, blue}) {
        uint32_t b = channelToByte(c);
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

}  // namespace numtext
