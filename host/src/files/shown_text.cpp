#include "norva/shown_text.h"

#include <cstdint>
#include <cstdio>

#include "gmpi/mp_text.h"

namespace norva {

namespace {

// Characters that change the order text shows in, and so can make a message read as
// something it does not say.
bool reordersText(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

char32_t decode(const unsigned char* s, size_t n)
{
    if (n == 1)
        return s[0];
    char32_t c = s[0] & (0x7F >> n);
    for (size_t k = 1; k < n; ++k)
        c = (c << 6) | (s[k] & 0x3F);
    return c;
}

// Shows `text` into `out`, at most `characters` of them; returns how many it has in all
// (counted only when it is clipped).
size_t show(const std::string& text, size_t characters, std::string& out)
{
    auto hex = [&out](const char* format, uint32_t value) {
        char h[16];
        std::snprintf(h, sizeof h, format, value);
        out += h;
    };
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t length = text.size();
    size_t shown = 0, i = 0;
    for (; i < length && shown < characters; ++shown) {
        const size_t n = sdk::text_detail::validSequence(s, i, length);
        if (n == 0) {
            hex("\\x%02X", s[i]);  // a byte that is no UTF-8
            ++i;
            continue;
        }
        const char32_t c = decode(s + i, n);
        if (c < 0x20 || c == 0x7F)
            hex("\\x%02X", c);
        else if ((c >= 0x80 && c <= 0x9F) || reordersText(c))
            hex("\\u{%X}", c);
        else
            out.append(text, i, n);
        i += n;
    }
    if (i == length)
        return shown;
    size_t all = shown;
    while (i < length) {
        const size_t n = sdk::text_detail::validSequence(s, i, length);
        i += n == 0 ? 1 : n;
        ++all;
    }
    return all;
}

}  // namespace

std::string shownText(const std::string& text)
{
    std::string out;
    show(text, SIZE_MAX, out);
    return out;
}

std::string clippedText(const std::string& text, size_t characters)
{
    std::string out;
    const size_t all = show(text, characters, out);
    if (all > characters)
        out += "... (" + std::to_string(all) + " characters)";
    return out;
}

std::string quotedText(const std::string& text)
{
    std::string out = "\"";
    const size_t all = show(text, kShownCharacters, out);
    out += "\"";
    if (all > kShownCharacters)
        out.insert(out.size() - 1, "...").append(" (" + std::to_string(all) + " characters)");
    return out;
}

void printLine(std::FILE* stream, const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

}  // namespace norva
