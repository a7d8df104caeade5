// The few calls the commit makes to move names within a held folder, behind one interface:
// the real one asks the system, and a test puts in one that refuses a step the machine at
// hand would not refuse (no exchange on this file system, a move across devices, a sticky
// folder, a put-back that fails).
#pragma once

namespace norva {

class OutputFileSystem {
public:
    virtual ~OutputFileSystem() = default;
    // Swaps the files named `a` and `b` in the folder `folderFd`. False and errno (EINVAL
    // or ENOSYS where the file system cannot).
    virtual bool exchange(int folderFd, const char* a, const char* b);
    // Renames `from` to `to` in `folderFd`, replacing a file of that name. False and errno.
    virtual bool rename(int folderFd, const char* from, const char* to);
    // The same, but fails with EEXIST where `to` exists (and where the file system cannot
    // promise that, checks first).
    virtual bool renameNew(int folderFd, const char* from, const char* to);
    // Whether `folderFd` takes `name` and `other`, a second spelling of it, for one file:
    // `name` exists.
    virtual bool sameEntry(int folderFd, const char* name, const char* other);

    static OutputFileSystem& real();
};

}  // namespace norva
