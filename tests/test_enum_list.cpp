// Enumeration list texts to entries: numbering, "=N" items, spaces, ranges and their caps,
// malformed texts, and the walk a menu, a list box or a file dialog makes.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "it_enum_list.h"

namespace {

using Items = std::vector<std::pair<std::wstring, int32_t>>;

// The entries as a walk with First/IsDone/Next/CurrentItem sees them.
Items walk(it_enum_list& list)
{
    Items out;
    for (list.First(); !list.IsDone(); list.Next()) {
        const it_enum_list::Entry* e = list.CurrentItem();
        EXPECT_NE(e, nullptr);
        EXPECT_EQ(e->index, static_cast<int32_t>(out.size()));
        out.emplace_back(e->text, e->value);
    }
    EXPECT_EQ(list.CurrentItem(), nullptr);
    return out;
}

struct Case {
    const wchar_t* text;
    Items items;
};

}  // namespace

TEST(EnumList, TextsToEntries)
{
    const Case cases[] = {
        {L"", {}},
        {L"   ", {}},
        {L",,,", {}},
        {L"A", {{L"A", 0}}},
        {L"A,A#,B,C", {{L"A", 0}, {L"A#", 1}, {L"B", 2}, {L"C", 3}}},
        {L"wav,aif", {{L"wav", 0}, {L"aif", 1}}},
        // Numbering continues after an "=N" item.
        {L"Off=-1,Low,High", {{L"Off", -1}, {L"Low", 0}, {L"High", 1}}},
        {L"a,b=10,c,d=3,e", {{L"a", 0}, {L"b", 10}, {L"c", 11}, {L"d", 3}, {L"e", 4}}},
        {L"x=+7", {{L"x", 7}}},
        // Blanks around items, the "=" and the number are dropped; inside an item they stay.
        {L"  one , two words ,\tthree\r\n", {{L"one", 0}, {L"two words", 1}, {L"three", 2}}},
        {L" a = 5 , b", {{L"a", 5}, {L"b", 6}}},
        // Empty items are skipped and take no number.
        {L"a,,b, ,c", {{L"a", 0}, {L"b", 1}, {L"c", 2}}},
        // "=" without an integer after it is text; the last "=" is the one that counts.
        {L"a=b,c", {{L"a=b", 0}, {L"c", 1}}},
        {L"x=,y", {{L"x=", 0}, {L"y", 1}}},
        {L"a=1.5", {{L"a=1.5", 0}}},
        {L"p=q=4,r", {{L"p=q", 4}, {L"r", 5}}},
        {L"=5,z", {{L"", 5}, {L"z", 6}}},
        // Numbers saturate at the int32 bounds, and so does the numbering after them.
        {L"big=99999999999999999999,next", {{L"big", INT_MAX}, {L"next", INT_MAX}}},
        {L"low=-99999999999,next", {{L"low", INT_MIN}, {L"next", INT_MIN + 1}}},
        {L"m=2147483646,n,o", {{L"m", INT_MAX - 1}, {L"n", INT_MAX}, {L"o", INT_MAX}}},
        // Separators of a list box are ordinary entries here.
        {L"a,----,b", {{L"a", 0}, {L"----", 1}, {L"b", 2}}},
        // Non-ASCII text passes through untouched.
        {L"\u00e9t\u00e9,\u6625", {{L"\u00e9t\u00e9", 0}, {L"\u6625", 1}}},
        // Ranges: each number once, its text the number.
        {L"range 0,3", {{L"0", 0}, {L"1", 1}, {L"2", 2}, {L"3", 3}}},
        {L"  range  -2 , 0 ", {{L"-2", -2}, {L"-1", -1}, {L"0", 0}}},
        {L"range 5,5", {{L"5", 5}}},
        {L"range 3,1", {{L"3", 3}, {L"2", 2}, {L"1", 1}}},
        {L"range\t1,2", {{L"1", 1}, {L"2", 2}}},
        // Malformed ranges have no entries.
        {L"range 5", {}},
        {L"range ,", {}},
        {L"range a,b", {}},
        {L"range 0,9,10", {}},
        {L"range 1.5,3", {}},
        // Not the keyword: plain items.
        {L"range", {{L"range", 0}}},
        {L"range0,9", {{L"range0", 0}, {L"9", 1}}},
        {L"Range 0,1", {{L"Range 0", 0}, {L"1", 1}}},
        {L"a,range 0,1", {{L"a", 0}, {L"range 0", 1}, {L"1", 2}}},
    };
    for (const Case& c : cases) {
        it_enum_list list(c.text);
        EXPECT_EQ(walk(list), c.items) << "text: \"" << std::string(c.text, c.text + wcslen(c.text)) << '"';
        EXPECT_EQ(list.size(), static_cast<int32_t>(c.items.size()));
    }
}

TEST(EnumList, HugeRangesAreCappedFromTheirFirstBound)
{
    struct RangeCase {
        const wchar_t* text;
        int32_t first, last;
    };
    const int32_t cap = it_enum_list::kMaxRangeEntries;
    const RangeCase cases[] = {
        {L"range 0,2000000000", 0, cap - 1},
        {L"range -2147483648,2147483647", INT_MIN, INT_MIN + cap - 1},
        {L"range 2147483647,-2147483648", INT_MAX, INT_MAX - cap + 1},
        {L"range 99999999999999999999,0", INT_MAX, INT_MAX - cap + 1},  // bounds saturate first
        {L"range 10,10009", 10, 10 + cap - 1},
    };
    for (const RangeCase& c : cases) {
        it_enum_list list(c.text);
        ASSERT_EQ(list.size(), cap);
        EXPECT_TRUE(list.IsRange());
        EXPECT_EQ(list.entries().front().value, c.first);
        EXPECT_EQ(list.entries().back().value, c.last);
        EXPECT_EQ(list.entries().back().text, std::to_wstring(c.last));
    }
    // Just under the cap: nothing is cut.
    EXPECT_EQ(it_enum_list(L"range 1," + std::to_wstring(cap)).size(), cap);
    EXPECT_EQ(it_enum_list(L"range 1," + std::to_wstring(cap - 1)).size(), cap - 1);
}

TEST(EnumList, WalkRestartsAndStopsAtTheEnd)
{
    it_enum_list list(L"a,b=7");
    ASSERT_FALSE(list.IsDone());  // construction starts at the first entry
    EXPECT_EQ(list.CurrentItem()->text, L"a");
    list.Next();
    EXPECT_EQ(list.CurrentItem()->value, 7);
    list.Next();
    EXPECT_TRUE(list.IsDone());
    list.Next();  // past the end stays done
    EXPECT_TRUE(list.IsDone());
    list.First();
    EXPECT_EQ(list.CurrentItem()->text, L"a");

    it_enum_list none(L"");
    EXPECT_TRUE(none.IsDone());
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.CurrentItem(), nullptr);
    none.Next();
    EXPECT_TRUE(none.IsDone());

    it_enum_list fromNull(static_cast<const wchar_t*>(nullptr));
    EXPECT_EQ(fromNull.size(), 0);
}

TEST(EnumList, FindValueGivesTheFirstEntryWithThatNumber)
{
    it_enum_list list(L"a=2,b=1,c=2");
    ASSERT_NE(list.FindValue(2), nullptr);
    EXPECT_EQ(list.FindValue(2)->text, L"a");
    EXPECT_EQ(list.FindValue(1)->index, 1);
    EXPECT_EQ(list.FindValue(0), nullptr);
}

TEST(EnumList, LongListsKeepEveryItem)
{
    // Plain lists are not capped: their size follows the text.
    std::wstring text;
    for (int i = 0; i < 20000; ++i)
        text += L"i" + std::to_wstring(i) + L",";
    it_enum_list list(text);
    ASSERT_EQ(list.size(), 20000);
    EXPECT_EQ(list.entries().back().text, L"i19999");
    EXPECT_EQ(list.entries().back().value, 19999);
}
