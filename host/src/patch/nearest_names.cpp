#include "norva/nearest_names.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "norva/shown_text.h"

namespace norva {

size_t editDistance(const std::string& a, const std::string& b, size_t limit)
{
    auto same = [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    };
    const size_t longer = std::max(a.size(), b.size());
    limit = std::min(limit, longer);
    if (longer - std::min(a.size(), b.size()) > limit)
        return limit + 1;
    // Three rows of the table (two back for swaps), each filled only within the band
    // |i - j| <= limit: a cell outside it is past the limit, and stands as limit + 1.
    const size_t over = limit + 1;
    std::vector<size_t> before(b.size() + 1, over), previous(b.size() + 1, over), current(b.size() + 1, over);
    for (size_t j = 0; j <= std::min(b.size(), limit); ++j)
        previous[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        const size_t from = i > limit ? i - limit : 1;
        const size_t to = std::min(b.size(), i + limit);
        // The cells the band left behind on this row still hold older values.
        if (from > 1)
            current[from - 1] = over;
        current[0] = i <= limit ? i : over;
        size_t rowBest = current[0];
        for (size_t j = from; j <= to; ++j) {
            const size_t cost = same(a[i - 1], b[j - 1]) ? 0 : 1;
            size_t d = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
                d = std::min(d, before[j - 2] + 1);
            current[j] = std::min(d, over);
            rowBest = std::min(rowBest, current[j]);
        }
        if (to < b.size())
            current[to + 1] = over;
        if (rowBest > limit)
            return over;  // every way on passes the limit
        before.swap(previous);
        previous.swap(current);
    }
    return std::min(previous[b.size()], over);
}

std::string nearestNamesHint(const std::string& wanted, const std::vector<std::string>& known)
{
    // A slip is a third of the name at most (at least one character, at most three).
    const size_t allowed = std::clamp<size_t>(wanted.size() / 3, 1, 3);
    size_t best = allowed + 1;
    std::vector<const std::string*> nearest;
    for (const auto& name : known) {
        if (name.size() > wanted.size() + allowed || name.size() + allowed < wanted.size())
            continue;
        const size_t d = editDistance(wanted, name, best);
        if (d > allowed)
            continue;
        if (d < best) {
            best = d;
            nearest.clear();
        }
        if (d == best && nearest.size() < 3 &&
            std::find_if(nearest.begin(), nearest.end(), [&](const std::string* n) { return *n == name; }) == nearest.end())
            nearest.push_back(&name);
    }
    if (nearest.empty())
        return {};
    std::string hint = " (did you mean ";
    for (size_t i = 0; i < nearest.size(); ++i) {
        if (i > 0)
            hint += i + 1 == nearest.size() ? " or " : ", ";
        hint += quotedText(*nearest[i]);
    }
    return hint + "?)";
}

}  // namespace norva
