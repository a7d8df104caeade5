// Enumeration list text parser; the rules are in it_enum_list.h.
#include "it_enum_list.h"

#include <limits>

namespace {

// Only space, tab, CR and LF count as blanks.
bool isBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

// [begin, end) of s without blanks on either side.
void trim(const std::wstring& s, size_t& begin, size_t& end)
{
    // Narrows [begin, end) in place; an empty or all-blank range ends with begin == end.
    while (begin < end && isBlank(s[begin]))
        ++begin;
    while (end > begin && isBlank(s[end - 1]))
        --end;
}

int32_t saturate(int64_t v)
{
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

// An optional sign and decimal digits filling [begin, end) exactly, blanks trimmed first.
// Saturates to int32 however many digits there are.
bool parseInteger(const std::wstring& s, size_t begin, size_t end, int32_t& out)
{
    trim(s, begin, end);
    bool negative = false;
    // "+" and "-" are both accepted; a lone sign leaves an empty range and fails below.
    if (begin < end && (s[begin] == L'-' || s[begin] == L'+'))
        negative = s[begin++] == L'-';
    if (begin == end)
        return false;
    int64_t magnitude = 0;
    for (size_t i = begin; i < end; ++i) {
        if (s[i] < L'0' || s[i] > L'9')
            return false;
        // Growth stops once past 2^40, so int64 never overflows, yet every digit is still checked;
        // "99999999999999" saturates to INT32_MAX.
        if (magnitude <= (int64_t{1} << 40))  // past int32 either way; stop growing
            magnitude = magnitude * 10 + (s[i] - L'0');
    }
    out = saturate(negative ? -magnitude : magnitude);
    return true;
}

}  // namespace

it_enum_list::it_enum_list(const std::wstring& listText) { parse(listText); }

// A null pointer parses as empty text, giving no entries.
it_enum_list::it_enum_list(const wchar_t* listText) { parse(listText ? std::wstring(listText) : std::wstring()); }

// Linear search returning the first match; explicit values may repeat, so later duplicates are
// never found.
const it_enum_list::Entry* it_enum_list::FindValue(int32_t value) const
{
    for (const Entry& e : entries_)
        if (e.value == value)
            return &e;
    return nullptr;
}

void it_enum_list::parse(const std::wstring& text)
{
    size_t begin = 0, end = text.size();
    trim(text, begin, end);
    static const std::wstring keyword = L"range";
    // The keyword is case-sensitive and needs a blank and more text after it; "range" alone or
    // "ranged" stays a plain item.
    if (end - begin > keyword.size() && text.compare(begin, keyword.size(), keyword) == 0 &&
        isBlank(text[begin + keyword.size()])) {
        isRange_ = true;
        // isRange_ stays set even if the range text is malformed and no entries are added.
        parseRange(text, begin + keyword.size());
        return;
    }

    int64_t next = 0;  // number of the next plain item; int64 so that INT32_MAX + 1 cannot wrap
    size_t itemBegin = 0;
    // A trailing comma gives one more, empty, item, which is skipped.
    while (itemBegin <= text.size()) {
        size_t comma = text.find(L',', itemBegin);
        size_t itemEnd = comma == std::wstring::npos ? text.size() : comma;
        size_t b = itemBegin, e = itemEnd;
        trim(text, b, e);
        // Blank items such as ",," are dropped and take neither an index nor a number.
        if (b < e) {
            Entry entry;
            entry.index = static_cast<int32_t>(entries_.size());
            // The last "=" wins: "a=b=3" gives text "a=b" with value 3.
            size_t eq = e;  // the item's last "=", or e; searched within the item only
            for (size_t k = e; k > b; --k) {
                if (text[k - 1] == L'=') {
                    eq = k - 1;
                    break;
                }
            }
            int32_t number = 0;
            // If the part after "=" is not an integer, the whole item, "=" included, becomes the
            // text with the next automatic number.
            if (eq < e && parseInteger(text, eq + 1, e, number)) {
                size_t tb = b, te = eq;
                trim(text, tb, te);
                // The text may be empty: "=5" gives "" with value 5.
                entry.text = text.substr(tb, te - tb);
                entry.value = number;
            } else {
                entry.text = text.substr(b, e - b);
                entry.value = saturate(next);
            }
            // Numbering continues from the previous value: "a,b=10,c" gives 0, 10, 11; after
            // INT32_MAX later items saturate to INT32_MAX.
            next = int64_t{entry.value} + 1;
            entries_.push_back(std::move(entry));
        }
        if (comma == std::wstring::npos)
            break;
        itemBegin = comma + 1;
    }
}

void it_enum_list::parseRange(const std::wstring& text, size_t from)
{
    size_t comma = text.find(L',', from);
    if (comma == std::wstring::npos)
        return;
    int32_t first = 0, last = 0;
    // A bad bound, or a third number (its comma is not a digit), leaves the list empty.
    if (!parseInteger(text, from, comma, first) || !parseInteger(text, comma + 1, text.size(), last))
        return;
    // Bounds may descend: "range 3,1" gives 3, 2, 1.
    const int64_t step = first <= last ? 1 : -1;
    const int64_t span = (int64_t{last} - first) * step + 1;  // at most 2^32, no overflow in int64
    // "range 0,4" spans 5 entries; larger spans are cut at kMaxRangeEntries, starting from first.
    const int64_t count = span < kMaxRangeEntries ? span : kMaxRangeEntries;
    entries_.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        Entry entry;
        entry.value = static_cast<int32_t>(first + i * step);
        entry.text = std::to_wstring(entry.value);
        entry.index = static_cast<int32_t>(i);
        entries_.push_back(std::move(entry));
    }
}
