// The bytes of a pin value as a host sends them, and back: plain values as stored, text as its
// code units with no terminator.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace norva::test {

template <typename T>
std::vector<char> bytesOf(const T& v)
{
    return std::vector<char>(reinterpret_cast<const char*>(&v), reinterpret_cast<const char*>(&v) + sizeof v);
}
inline std::vector<char> bytesOf(const std::wstring& v)
{
    return std::vector<char>(reinterpret_cast<const char*>(v.data()), reinterpret_cast<const char*>(v.data() + v.size()));
}
inline std::vector<char> bytesOf(const wchar_t* v) { return bytesOf(std::wstring(v)); }

// A pin value read back from its bytes; a short value fills the front of a zeroed one.
template <typename T>
T valueOf(const std::vector<char>& bytes)
{
    T v{};
    if (!bytes.empty())
        std::memcpy(&v, bytes.data(), std::min(bytes.size(), sizeof v));
    return v;
}
template <>
inline std::wstring valueOf<std::wstring>(const std::vector<char>& bytes)
{
    std::wstring s(bytes.size() / sizeof(wchar_t), L'\0');
    if (!s.empty())
        std::memcpy(s.data(), bytes.data(), s.size() * sizeof(wchar_t));
    return s;
}

}  // namespace norva::test
