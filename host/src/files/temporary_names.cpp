/*
 * Builds hidden temporary names from an output's name, a kind marker and six random letters, reads
 * such names back, and creates a file under a fresh one. createTemporary draws names from
 * temporaryName until an exclusive create succeeds. It then locks the file through a duplicate
 * descriptor and checks that the name still leads to the locked file; if it does not, it draws
 * again. readTemporaryName depends on the marker length and letter count that temporaryName uses.
 */
#include "temporary_names.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace norva::output {

namespace {

constexpr const char* kNew = ".norva-new-";
constexpr const char* kOld = ".norva-old-";
// Both markers are this long, and readTemporaryName cuts the marker out by this count.
constexpr size_t kMarkSize = 11;  // ".norva-new-"
constexpr size_t kLetters = 6;
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

std::string temporaryName(const std::string& leaf, TemporaryKind kind)
{
    static std::mt19937_64 random{std::random_device{}()};
    // With the cut, the longest name is 1 + 200 + 11 + 6 = 218 bytes. That stays under the
    // 255-byte name limit and fits a Temporary's 256-byte name.
    std::string name = "." + leaf.substr(0, 200) + (kind == TemporaryKind::New ? kNew : kOld);
    for (size_t i = 0; i < kLetters; ++i)
        name += kAlphabet[random() % (sizeof kAlphabet - 1)];
    return name;
}

bool readTemporaryName(const std::string& name, TemporaryKind* kind, std::string* leaf)
{
    // The shortest possible name is 19 bytes: the dot, at least one byte of leaf, the marker and
    // the letters.
    if (name.size() < 1 + 1 + kMarkSize + kLetters || name[0] != '.')
        return false;
    const size_t mark = name.size() - kLetters - kMarkSize;
    const std::string marker = name.substr(mark, kMarkSize);
    if (marker != kNew && marker != kOld)
        return false;
    for (size_t i = name.size() - kLetters; i < name.size(); ++i)
        if (!isLetter(name[i]))
            return false;
    if (kind != nullptr)
        *kind = marker == kNew ? TemporaryKind::New : TemporaryKind::Old;
    // For ".mix.wav.norva-new-Ab12Cd" (25 bytes), mark is 25 - 6 - 11 = 8, so the leaf is
    // substr(1, 7), which is "mix.wav".
    if (leaf != nullptr)
        *leaf = name.substr(1, mark - 1);
    return true;
}

int createTemporary(int folderFd, const std::string& leaf, TemporaryKind kind, std::string& name, int* lockFd)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temporaryName(leaf, kind);
        const int fd = ::openat(folderFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only a name that is taken leads to another draw; any other error returns -1 with its
        // errno at once.
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0 || lockFd == nullptr)
            return fd;
        // Locked through a descriptor of our own: the caller may close the one it writes.
        const int lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (lock < 0) {
            // The errno from the failed dup is restored after close and unlinkat, which may change
            // it.
            const int error = errno;
            ::close(fd);
            ::unlinkat(folderFd, name.c_str(), 0);
            errno = error;
            return -1;
        }
        const bool locked = ::flock(lock, LOCK_EX | LOCK_NB) == 0;
        // EWOULDBLOCK means another holder has the lock; any other failure is taken as a file
        // system without locks.
        if (!locked && errno != EWOULDBLOCK) {
            *lockFd = lock;  // a file system without locks: no render takes it for a leftover either
            return fd;
        }
        struct stat mine {}, named {};
        // The lock is kept only if the name still leads to the inode that was locked.
        if (locked && ::fstat(lock, &mine) == 0 && ::fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            mine.st_ino == named.st_ino && mine.st_dev == named.st_dev) {
            *lockFd = lock;
            return fd;
        }
        // Another render took it for a leftover in the moment before the lock: again.
        ::close(lock);
        ::close(fd);
    }
    // Reached after 100 draws that all found the name taken or lost the race.
    errno = EEXIST;
    return -1;
}

}  // namespace norva::output
