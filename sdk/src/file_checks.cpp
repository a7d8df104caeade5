/*
 * Classifies paths and reads regular files without opening a pipe, device or folder by mistake.
 * fileKind stats a path by name and sorts it into Regular, Folder, Missing or Other.
 * openRegularFile checks by name, opens non-blocking, checks the descriptor again with fstat and
 * only then restores blocking reads. readOpenFile reads up to a byte limit, either refusing a
 * larger file or keeping its start and reporting it. readRegularFile chains the open, the read and
 * the close. Reasons go through the optional why pointer and are written only on failure or a
 * non-regular kind.
 */
#include "file_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sdk {

namespace {

// Regular files return at once and leave why untouched; folders come back as Folder and everything
// else as Other, each with a short reason.
FileKind kindOf(const struct stat& st, std::string* why)
{
    const char* what = nullptr;
    FileKind kind = FileKind::Other;
    if (S_ISREG(st.st_mode))
        return FileKind::Regular;
    if (S_ISDIR(st.st_mode)) {
        kind = FileKind::Folder;
        what = "a folder, not a file";
    } else if (S_ISFIFO(st.st_mode)) {
        what = "a named pipe, not a regular file";
    } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        what = "a device, not a regular file";
    } else if (S_ISSOCK(st.st_mode)) {
        what = "a socket, not a regular file";
    } else {
        what = "not a regular file";
    }
    if (why)
        *why = what;
    return kind;
}

void setWhy(std::string* why, const std::string& text)
{
    if (why)
        *why = text;
}

}  // namespace

FileKind fileKind(const std::string& path, std::string* why)
{
    struct stat st {};
    // An empty path counts as ENOENT without calling stat, so it reports Missing.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        const int e = path.empty() ? ENOENT : errno;
        if (e == ENOENT || e == ENOTDIR) {
            setWhy(why, "no such file");
            return FileKind::Missing;
        }
        if (e == ENAMETOOLONG) {  // no file can have it
            setWhy(why, "no such file (the name is too long)");
            return FileKind::Missing;
        }
        // Any other stat failure, such as EACCES, is Other rather than Missing, since the file may
        // still exist.
        setWhy(why, std::string("cannot be opened: ") + std::strerror(e));
        return FileKind::Other;
    }
    return kindOf(st, why);
}

int openRegularFile(const std::string& path, std::string* why)
{
    // Checked by name first, so a device is never opened at all.
    if (fileKind(path, why) != FileKind::Regular)
        return -1;
    // O_NONBLOCK keeps the open from waiting on a pipe swapped in after the check; O_NOCTTY keeps
    // a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        setWhy(why, std::string("cannot be opened: ") + std::strerror(errno));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        setWhy(why, std::string("cannot be opened: ") + std::strerror(errno));
        ::close(fd);
        return -1;
    }
    if (kindOf(st, why) != FileKind::Regular) {  // swapped after the check
        ::close(fd);
        return -1;
    }
    // Reads of a regular file wait for the disk as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool fileStamp(int fd, FileStamp& stamp)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    stamp.device = static_cast<unsigned long long>(st.st_dev);
    stamp.inode = static_cast<unsigned long long>(st.st_ino);
    stamp.size = static_cast<long long>(st.st_size);
    stamp.modifiedSeconds = static_cast<long long>(st.st_mtim.tv_sec);
    stamp.modifiedNanoseconds = static_cast<long long>(st.st_mtim.tv_nsec);
    return true;
}

// With longer null, a file over maxBytes is an error; with longer given, the first maxBytes bytes
// are kept and *longer says whether more followed. On any failure bytes ends empty.
bool readOpenFile(int fd, size_t maxBytes, std::string& bytes, std::string* why, bool* longer)
{
    bytes.clear();
    if (longer)
        *longer = false;
    struct stat st {};
    const bool sized = ::fstat(fd, &st) == 0 && st.st_size > 0;
    if (sized && longer == nullptr && static_cast<unsigned long long>(st.st_size) > maxBytes) {
        // Refused by its size alone: not a byte of it is read.
        setWhy(why, "larger than " + std::to_string(maxBytes) + " bytes");
        return false;
    }
    if (sized)
        bytes.reserve(std::min<size_t>(static_cast<size_t>(st.st_size), maxBytes));
    // The size on disk is only a hint: the file may grow or shrink while it is read.
    char block[65536];
    bool more = false;
    for (;;) {
        const size_t room = maxBytes - bytes.size();
        // Asking for one byte beyond the room detects a longer file: with maxBytes 10 and 10 bytes
        // held, room is 0 and the read asks for 1 byte; getting 1 sets more, getting 0 means the
        // file ended exactly at the limit.
        const ssize_t got = ::read(fd, block, std::min(sizeof block, room + 1));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            setWhy(why, std::string("read error: ") + std::strerror(errno));
            bytes.clear();
            return false;
        }
        if (got == 0)
            break;
        if (static_cast<size_t>(got) > room) {
            bytes.append(block, room);
            more = true;
            break;
        }
        bytes.append(block, static_cast<size_t>(got));
    }
    if (more && longer == nullptr) {
        setWhy(why, "larger than " + std::to_string(maxBytes) + " bytes");
        bytes.clear();
        return false;
    }
    if (longer)
        *longer = more;
    return true;
}

// Both outputs are cleared first, so a failed open leaves bytes empty and *longer false; the
// descriptor is closed whether or not the read succeeds.
bool readRegularFile(const std::string& path, size_t maxBytes, std::string& bytes, std::string* why, bool* longer)
{
    bytes.clear();
    if (longer)
        *longer = false;
    const int fd = openRegularFile(path, why);
    if (fd < 0)
        return false;
    const bool ok = readOpenFile(fd, maxBytes, bytes, why, longer);
    ::close(fd);
    return ok;
}

}  // namespace sdk
