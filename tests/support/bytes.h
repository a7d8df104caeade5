// The bytes of a pin value as a host sends them: plain values as stored, text as its
// code units with no terminator.
#pragma once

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

}  // namespace norva::test
