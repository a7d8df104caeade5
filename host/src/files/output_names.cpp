// Which names a patch may write, and when two names are one.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cwctype>
#include <locale.h>
#include <system_error>

#include "output_parts.h"

namespace fs = std::filesystem;

namespace norva {

namespace {

long limit(const std::string& folder, int name, long fallback)
{
    errno = 0;
    const long value = ::pathconf(folder.c_str(), name);
    return value > 0 ? value : fallback;
}

// The next character of UTF-8 `s` from `i`; a byte that starts no valid sequence counts as
// the character of its own value, as a terminal that reads it as Latin-1 would take it.
char32_t nextCharacter(const std::string& s, size_t& i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length <= 1 || i + length > s.size()) {
        ++i;
        return c;
    }
    char32_t value = c & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return c;
        }
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    i += length;
    return value;
}

// Characters that steer a terminal or the order text is shown in: C0 and C1 controls,
// DEL, and the bidirectional formatting marks, embeddings, overrides and isolates.
bool steers(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

bool OutputFiles::isSafeRelativePath(const std::string& relative)
{
    if (relative.empty() || relative.find('\0') != std::string::npos)
        return false;
    fs::path path(relative);
    if (path.is_absolute() || path.has_root_name() || !path.has_filename())
        return false;
    for (const auto& part : path)
        if (part == "..")
            return false;
    return true;
}

std::string OutputFiles::nameProblem(const std::string& relative) const
{
    if (relative.find('\0') != std::string::npos)
        return "the name holds a zero character";
    const fs::path rel(relative);
    if (rel.is_absolute())
        return "an absolute name; files are saved only inside the output folder, by relative names";
    for (const auto& part : rel)
        if (part == "..")
            return "\"..\" would leave the output folder";
    for (size_t i = 0; i < relative.size();) {
        const char32_t c = nextCharacter(relative, i);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            return "the name holds a control character";
        if (steers(c))
            return "the name holds a character that changes the direction of text";
    }
    std::error_code ec;
    const std::string existing = fs::exists(folder_, ec) ? folder_ : ".";
    const long nameMax = std::min<long>(limit(existing, _PC_NAME_MAX, 255), NAME_MAX);
    const long pathMax = std::min<long>(limit(existing, _PC_PATH_MAX, PATH_MAX), PATH_MAX);
    for (const auto& part : output::components(rel)) {
        if (part[0] == '.')
            return "a hidden name (" + output::quoted(part) + "); a patch writes no hidden file or folder";
        if (static_cast<long>(part.size()) > nameMax)
            return "a name in it is longer than the " + std::to_string(nameMax) + " bytes a file name may have";
    }
    const std::string whole = (fs::absolute(folder_, ec) / rel).string();
    if (static_cast<long>(whole.size()) >= pathMax)
        return "the path is longer than the " + std::to_string(pathMax - 1) + " bytes a path may have";
    const fs::path normal = rel.lexically_normal();
    if (!isSafeRelativePath(relative) || !normal.has_filename() || normal.filename() == ".")
        return "it names no file";
    return std::string();
}

namespace output {

std::u32string foldedName(const std::string& leaf)
{
    // Lower case by the characters' own mapping, whatever locale the process runs in.
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    std::u32string out;
    for (size_t i = 0; i < leaf.size();) {
        const char32_t c = nextCharacter(leaf, i);
        if (c < 0x80)
            out += c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
        else if (utf8 != static_cast<locale_t>(nullptr))
            out += static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), utf8));
        else
            out += c;
    }
    return out;
}

}  // namespace output
}  // namespace norva
