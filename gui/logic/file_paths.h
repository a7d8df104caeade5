// Path texts by the rules of the platform we run on: "/" separates elements and is the
// root, there are no drives, and a backslash is an ordinary character of a name. Pure text
// work on wide strings: nothing here touches the file system or can throw on odd text.
#pragma once

#include <string>

namespace filepath {

inline constexpr wchar_t kSeparator = L'/';

// The last element: empty when the path is empty, only a root, or ends in a separator.
inline std::wstring fileName(const std::wstring& path)
{
    const size_t slash = path.rfind(kSeparator);
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The path without its last element and the separators before it. The root stays the
// root, a single relative element gives the empty path, and a path that ends in a
// separator loses only that separator ("/a/" gives "/a").
inline std::wstring parent(const std::wstring& path)
{
    const size_t slash = path.rfind(kSeparator);
    if (slash == std::wstring::npos)
        return std::wstring();
    size_t end = slash;
    while (end > 0 && path[end - 1] == kSeparator)
        --end;
    if (end == 0)
        return std::wstring(1, kSeparator);  // up from the root, or from an element under it
    return path.substr(0, end);
}

inline bool isAbsolute(const std::wstring& path) { return !path.empty() && path[0] == kSeparator; }

// `name` appended to `folder`: an absolute name replaces the folder; otherwise one
// separator goes between them unless the folder is empty or already ends in one.
inline std::wstring append(const std::wstring& folder, const std::wstring& name)
{
    if (isAbsolute(name) || folder.empty())
        return name;
    if (folder.back() == kSeparator)
        return folder + name;
    return folder + kSeparator + name;
}

// The extension of a name, its dot included: from the last "." on. A name without a
// dot, or whose only dot is its first character (".config"), has none.
inline std::wstring extension(const std::wstring& name)
{
    const size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos || dot == 0)
        return std::wstring();
    return name.substr(dot);
}

// The name cut before its last "." (".config" becomes empty); a name without one stays.
inline std::wstring withoutExtension(const std::wstring& name)
{
    const size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? name : name.substr(0, dot);
}

}  // namespace filepath
