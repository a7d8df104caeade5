// libFuzzer target: enumeration lists and the number and colour text parsers on any text.
// Besides sanitizer reports it checks what callers rely on: a walk sees exactly size()
// entries, ranges stay within their cap, and a colour text read back gives the same colour.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "it_enum_list.h"
#include "mp_sdk_common.h"
#include "number_text.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void enumList(const std::wstring& text)
{
    it_enum_list list(text);
    int32_t walked = 0;
    for (list.First(); !list.IsDone(); list.Next()) {
        const it_enum_list::Entry* e = list.CurrentItem();
        check(e != nullptr && e->index == walked);
        sdk::wideToUtf8(e->text);  // what a menu or a file dialog hands to the host
        ++walked;
    }
    check(walked == list.size());
    check(list.CurrentItem() == nullptr);
    check(!list.IsRange() || list.size() <= it_enum_list::kMaxRangeEntries);
    check(list.IsRange() || list.size() <= static_cast<int32_t>(text.size()));  // one entry needs one character
}

void numbers(const std::wstring& text, int32_t digits)
{
    if (std::optional<float> f = numtext::parseFloat(text)) {
        std::wstring shown = numtext::formatFloat(*f, digits);
        check(!shown.empty() && shown.size() < 200);
        float lo = -1000.0f, hi = 1000.0f;
        float c = numtext::clampToRange(*f, lo, hi);
        check(c != c || (c >= lo && c <= hi));
    }
    if (std::optional<int64_t> i = numtext::parseInt(text)) {
        int32_t c = numtext::clampToInt32Range(*i, -5, 5);
        check(c >= -5 && c <= 5);
        check(numtext::parseInt(numtext::formatInt(c)) == int64_t{c});
    }
    uint32_t n = numtext::parseHex32(text);
    float a = numtext::byteToChannel(n >> 24), r = numtext::byteToChannel(n >> 16);
    float g = numtext::byteToChannel(n >> 8), b = numtext::byteToChannel(n);
    std::wstring colour = numtext::formatArgb(a, r, g, b);
    check(colour.size() == 8);
    check(numtext::parseHex32(colour) == n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // First byte: a digits setting from -8 to 247 (past the float text cap near the top).
    int32_t digits = static_cast<int32_t>(data[0]) - 8;
    std::wstring text = sdk::utf8ToWide(reinterpret_cast<const char*>(data + 1), size - 1);
    enumList(text);
    numbers(text, digits);
    return 0;
}
