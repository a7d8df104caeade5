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

// What tells one state of a file from another: where it lies, its size and its last change.
struct FileStamp {
    unsigned long long device = 0, inode = 0;
    long long size = -1, modifiedSeconds = 0, modifiedNanoseconds = 0;
    bool operator==(const FileStamp& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && modifiedSeconds == o.modifiedSeconds &&
               modifiedNanoseconds == o.modifiedNanoseconds;
    }
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};
// The stamp of an open file; false if the system cannot tell it.
bool fileStamp(int fd, FileStamp& stamp);

// The rest of an open file, at most `maxBytes` bytes, as readRegularFile reads it.
bool readOpenFile(int fd, size_t maxBytes, std::string& bytes, std::string* why = nullptr, bool* longer = nullptr);

// The content of a regular file, at most `maxBytes` bytes; false and the reason for
// anything else. A longer file fails too, refused by its size before a byte is read, unless `longer` is given: then its first
// `maxBytes` bytes are read and `*longer` says that more followed.
bool readRegularFile(const std::string& path, size_t maxBytes, std::string& bytes, std::string* why = nullptr,
                     bool* longer = nullptr);

}  // namespace sdk
