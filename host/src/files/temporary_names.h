// The one name pattern of every temporary file a render makes beside an output:
//
//     .<output's name, cut to 200 bytes>.norva-new-<6 letters>   a new file, being written
//     .<output's name, cut to 200 bytes>.norva-old-<6 letters>   what an output held before
//
// A new one is locked (flock) by the render that made it for as long as that render may
// use it: one found unlocked is what a killed render left, and may go. An old one may be
// the only copy of a user's file: it is never removed but by the commit that made it.
#pragma once

#include <string>

namespace norva::output {

enum class TemporaryKind { New, Old };

// A fresh name of the pattern beside `leaf`.
std::string temporaryName(const std::string& leaf, TemporaryKind kind);
// Whether `name` is of the pattern; if so its kind and the output's name as far as it is
// kept (cut names stay cut).
bool readTemporaryName(const std::string& name, TemporaryKind* kind = nullptr, std::string* leaf = nullptr);

// Creates a new temporary file of `kind` in `folderFd`, exclusively (no link planted under
// its name is followed), locked through a second descriptor put in `lockFd` when it is not
// null. Its descriptor and name, or -1 and errno.
int createTemporary(int folderFd, const std::string& leaf, TemporaryKind kind, std::string& name, int* lockFd);

}  // namespace norva::output
