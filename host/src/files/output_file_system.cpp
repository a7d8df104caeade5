/*
 * Wraps the rename calls used by the folder probe and the commit. Each works within one folder
 * descriptor and reports failure as false with errno set. exchange swaps two names in one step,
 * and renameNew never replaces a name that already exists. sameEntry tells whether two names reach
 * one file, and real() hands out a single shared instance.
 */
#include "norva/output_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace norva {

namespace {

int renameAt2(int folderFd, const char* from, const char* to, unsigned flags)
{
    return ::renameat2(folderFd, from, folderFd, to, flags);
}

bool unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

}  // namespace

bool OutputFileSystem::exchange(int folderFd, const char* a, const char* b)
{
    return renameAt2(folderFd, a, b, RENAME_EXCHANGE) == 0;
}

bool OutputFileSystem::rename(int folderFd, const char* from, const char* to)
{
    return ::renameat(folderFd, from, folderFd, to) == 0;
}

bool OutputFileSystem::renameNew(int folderFd, const char* from, const char* to)
{
    if (renameAt2(folderFd, from, to, RENAME_NOREPLACE) == 0)
        return true;
    // Any failure other than the flag being unsupported, EEXIST included, goes back to the caller
    // unchanged.
    if (!unsupported(errno))
        return false;
    struct stat st {};
    if (::fstatat(folderFd, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(folderFd, from, folderFd, to) == 0;
}

bool OutputFileSystem::sameEntry(int folderFd, const char* name, const char* other)
{
    struct stat a {}, b {};
    return ::fstatat(folderFd, name, &a, AT_SYMLINK_NOFOLLOW) == 0 && ::fstatat(folderFd, other, &b, AT_SYMLINK_NOFOLLOW) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

OutputFileSystem& OutputFileSystem::real()
{
    static OutputFileSystem system;
    return system;
}

}  // namespace norva
