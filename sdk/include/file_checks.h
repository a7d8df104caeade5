// Opening files that a patch or a skin names. Only regular files are read (after following
// links): a named pipe would block the reader for ever, a device may never end, and a
// folder is no file at all. Checking and reading go through one descriptor opened without
// blocking, so a file swapped for a pipe between the check and the read cannot hang us.
#pragma once

#include <cstddef>
#include <string>

namespace sdk {

enum class FileKind { Missing, Regular, Folder, Other };

// What a path names, after following links; `why` gets a reason for every kind but
// Regular ("no such file", "a folder, not a file", "a named pipe, not a regular file", ...).
FileKind fileKind(const std::string& path, std::string* why = nullptr);

// A read-only descriptor of a regular file, or -1 and the reason. The caller closes it.
int openRegularFile(const std::string& path, std::string* why = nullptr);

// The content of a regular file, at most `maxBytes` bytes; false and the reason for
// anything else. A longer file fails too, unless `longer` is given: then its first
// `maxBytes` bytes are read and `*longer` says that more followed.
bool readRegularFile(const std::string& path, size_t maxBytes, std::string& bytes, std::string* why = nullptr,
                     bool* longer = nullptr);

}  // namespace sdk
