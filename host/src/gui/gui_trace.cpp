/*
 * Turns each value a GUI pin transmits into one timestamped text line, and formats raw pin bytes
 * as readable text by pin datatype. The GuiTrace object registers with the graph on construction
 * and unregisters on destruction. The graph calls transmitted() for each value. Each line is
 * handed to the write callback when one was given, else kept in text_.
 */
#include "norva/gui_trace.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "gmpi/mp_text.h"
#include "norva/shown_text.h"

namespace norva {

GuiTrace::GuiTrace(GuiGraph& graph, std::function<double()> clock, std::function<void(const std::string&)> write)
    : graph_(graph), clock_(std::move(clock)), write_(std::move(write))
{
    // The graph keeps this pointer, so the destructor must remove it again before the object goes
    // away.
    graph_.addListener(this);
}

GuiTrace::~GuiTrace() { graph_.removeListener(this); }

void GuiTrace::transmitted(int part, int pin, const std::vector<char>& bytes)
{
    const PinAddress ref{part, pin};
    // Values from pins the graph does not know are dropped without a line.
    if (!graph_.hasPin(ref))
        return;
    // Module names come from the patch: shown as every message shows them.
    line(clippedText(graph_.pinName(ref)) + " " + guiValueText(graph_.pinDescription(ref).datatype, bytes));
}

void GuiTrace::line(const std::string& text)
{
    char time[32];
    // Seconds from the clock with six decimals and a trailing space, e.g. 1.5 gives "1.500000 ".
    std::snprintf(time, sizeof time, "%.6f ", clock_());
    if (write_)
        write_(time + text + "\n");
    else
        text_ += time + text + "\n";
}

std::string guiValueText(int datatype, const std::vector<char>& bytes)
{
    // Writes at most `limit` bytes as lowercase two-digit pairs separated by spaces, e.g. {0x0A,
    // 0xFF} gives "0a ff". It appends " ..." when bytes were cut.
    auto hex = [&](size_t limit) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            out += i == 0 ? "" : " ";
            out += digits[b >> 4];
            out += digits[b & 15];
        }
        if (bytes.size() > limit)
            out += " ...";
        return out;
    };
    // Fallback for any size or datatype that cannot be read as a value. Three bytes 1, 2, 3 give
    // "blob 3: 01 02 03", and no bytes give "blob 0".
    auto blob = [&] {
        std::string out = "blob " + std::to_string(bytes.size());
        if (!bytes.empty())
            out += ": " + hex(16);
        return out;
    };
    switch (datatype) {
    case gmpi::MP_FLOAT32: {
        if (bytes.size() != sizeof(float))
            return blob();
        float v = 0.0f;
        std::memcpy(&v, bytes.data(), sizeof v);
        char text[64];
        // to_chars without a format writes the shortest text that reads back as the same float.
        auto r = std::to_chars(text, text + sizeof text, v);
        return std::string(text, r.ptr);
    }
    case gmpi::MP_INT32:
    case gmpi::MP_ENUM: {
        if (bytes.size() != sizeof(int32_t))
            return blob();
        int32_t v = 0;
        std::memcpy(&v, bytes.data(), sizeof v);
        return std::to_string(v);
    }
    case gmpi::MP_BOOL:
        // Accepts 1 to 4 bytes and is true when any byte is nonzero.
        if (bytes.empty() || bytes.size() > sizeof(int32_t))
            return blob();
        return std::any_of(bytes.begin(), bytes.end(), [](char c) { return c != 0; }) ? "true" : "false";
    case gmpi::MP_STRING: {
        // A long text is shown by its start and its length.
        const size_t length = bytes.size() / sizeof(wchar_t);
        std::wstring w(std::min(length, kShownTextCharacters), L'\0');
        if (!w.empty())
            std::memcpy(w.data(), bytes.data(), w.size() * sizeof(wchar_t));
        // Code points that are no characters (a file name's bytes that are no UTF-8 carry
        // them) are written as \uXXXX too, so two such names stay apart.
        std::string out = "\"";
        for (wchar_t wc : w) {
            // Going through the unsigned type keeps a high wchar_t value from sign-extending into
            // a huge char32_t.
            const auto c = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(wc));
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c == '\n') {
                out += "\\n";
            } else if (c == '\t') {
                out += "\\t";
            } else if (c < 0x20 || c == 0x7f || (c >= 0xD800 && c <= 0xDFFF)) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(c));
                out += esc;
            } else {
                sdk::text_detail::appendUtf8(out, c);
            }
        }
        out += "\"";
        // The full character count follows the clipped text, so lengths can still be compared.
        if (length > w.size())
            out += " ... (" + std::to_string(length) + " characters)";
        return out;
    }
    default:
        return blob();
    }
}

}  // namespace norva
