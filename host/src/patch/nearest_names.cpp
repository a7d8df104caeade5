#include "norva/nearest_names.h"

#include <algorithm>
#include <cctype>

namespace norva {

size_t editDistance(const std::string& a, const std::string& b)
{
    auto same = [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    };
    // Three rows of the table: two back for swaps.
    std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = same(a[i - 1], b[j - 1]) ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
                current[j] = std::min(current[j], before[j - 2] + 1);
        }
        before.swap(previous);
        previous.swap(current);
    }
    return previous[b.size()];
}

std::string nearestNamesHint(const std::string& wanted, const std::vector<std::string>& known)
{
    // A slip is a third of the name at most (at least one character, at most three).
    const size_t allowed = std::clamp<size_t>(wanted.size() / 3, 1, 3);
    // Long names are not compared: their distance cannot be small, and it costs their length squared.
    constexpr size_t kLongest = 256;
    if (wanted.size() > kLongest)
        return {};
    size_t best = allowed + 1;
    std::vector<const std::string*> nearest;
    for (const auto& name : known) {
        if (name.size() > wanted.size() + allowed || name.size() + allowed < wanted.size())
            continue;
        const size_t d = editDistance(wanted, name);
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
        hint += "\"" + *nearest[i] + "\"";
    }
    return hint + "?)";
}

}  // namespace norva
