// Enumeration list text: the items of a menu, a list box or a file dialog's extension
// list, written as one text.
//
//   "A,B,C"           three entries numbered 0, 1, 2
//   "Off=-1,Low,High" Off is -1, numbering continues from there: Low 0, High 1
//   "range 0,9"       ten entries 0..9, each one's text its number
//
// Spaces, tabs and line breaks around items, around "=" and around range bounds are
// dropped; an item that is empty after that is skipped and takes no number. "=" gives
// a number only when an integer follows it (the last "=" of the item counts); otherwise
// it stays part of the text. Numbers outside int32 saturate. A text that starts with
// the word "range" but does not hold exactly two integers is malformed and has no
// entries. A range lists its numbers from the first bound towards the second and stops
// after kMaxRangeEntries, so "range 0,2000000000" costs no more than its first entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class it_enum_list {
public:
    struct Entry {
        std::wstring text;
        int32_t value = 0;  // the item's number: the id a menu hands back, the value a list box selects
        int32_t index = 0;  // position in the list, from 0
    };

    static constexpr int32_t kMaxRangeEntries = 10000;

    explicit it_enum_list(const std::wstring& listText);
    explicit it_enum_list(const wchar_t* listText);

    // Walking the list: First() restarts (construction already starts at the first entry);
    // CurrentItem() is null once IsDone().
    void First() { cursor_ = 0; }
    void Next()
    {
        if (cursor_ < entries_.size())
            ++cursor_;
    }
    bool IsDone() const { return cursor_ >= entries_.size(); }
    const Entry* CurrentItem() const { return IsDone() ? nullptr : &entries_[cursor_]; }

    // Every entry (what a list box draws as a separator is an entry too).
    int32_t size() const { return static_cast<int32_t>(entries_.size()); }
    bool empty() const { return entries_.empty(); }
    // True for a "range a,b" text, well formed or not.
    bool IsRange() const { return isRange_; }

    const std::vector<Entry>& entries() const { return entries_; }
    // The first entry with this number, or null.
    const Entry* FindValue(int32_t value) const;

private:
    void parse(const std::wstring& text);
    void parseRange(const std::wstring& text, size_t from);

    std::vector<Entry> entries_;
    size_t cursor_ = 0;
    bool isRange_ = false;
};
