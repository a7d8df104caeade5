/*
 * Replaces a file by writing a uniquely named temporary beside it, syncing it to disk and renaming
 * it over the target, so the path holds either the old contents or the whole new ones.
 * TemporaryFile owns the descriptor and the name: discard closes and unlinks both, moveTo and keep
 * give up the name, and keep also hands out the descriptor. replaceFile reports which step failed
 * and its errno.
 */
#include "norva/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace norva {

bool TemporaryFile::create(std::string pattern)
{
    discard();
    // mkostemp overwrites the trailing XXXXXX in place, so pattern then holds the real name that
    // is kept.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    fd_ = fd;
    name_ = std::move(pattern);
    return true;
}

std::string TemporaryFile::besidePattern(const std::string& path) { return path + ".XXXXXX"; }

std::string TemporaryFile::hiddenPattern(const std::string& folder, const std::string& target)
{
    namespace fs = std::filesystem;
    // The leading dot hides the temporary; cutting the name to 200 characters keeps dot, name and
    // ".XXXXXX" within 208.
    return (fs::path(folder) / ("." + fs::path(target).filename().string().substr(0, 200) + ".XXXXXX")).string();
}

bool TemporaryFile::setCreatedMode()
{
    // umask can only be read by setting it, so it is set and restored at once; with umask 022 the
    // file gets 0644 instead of mkostemp's 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return ::fchmod(fd_, 0666 & ~mask) == 0;
}

bool TemporaryFile::close()
{
    const int fd = fd_;
    // The descriptor is forgotten before closing, so a later close or discard never closes it
    // twice.
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
}

bool TemporaryFile::moveTo(const std::string& target)
{
    if (std::rename(name_.c_str(), target.c_str()) != 0)
        return false;
    // Once renamed, the name is the target's, so it is cleared to keep discard from unlinking the
    // new file.
    name_.clear();
    return true;
}

void TemporaryFile::discard()
{
    // Keeps errno from close or unlink from hiding the caller's error.
    const int saved = errno;  // a caller reports the error that made it give up
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!name_.empty())
        ::unlink(name_.c_str());
    name_.clear();
    errno = saved;
}

int TemporaryFile::keep()
{
    const int fd = fd_;
    fd_ = -1;
    name_.clear();
    return fd;
}

ReplaceFailure replaceFile(const std::string& path, const std::function<bool(int fd)>& write)
{
    auto failed = [](ReplaceFailure::Step step, int error) { return ReplaceFailure{step, error}; };
    TemporaryFile file;
    if (!file.create(TemporaryFile::besidePattern(path)))
        return failed(ReplaceFailure::Create, errno);
    // A write callback that fails without setting errno reports error 0.
    errno = 0;
    if (!write(file.fd()))
        return failed(ReplaceFailure::Write, errno);
    file.setCreatedMode();  // as a plainly created file; a file that keeps 0600 is still whole
    if (::fsync(file.fd()) != 0)  // on disk before it replaces anything: a power cut leaves one whole file
        return failed(ReplaceFailure::Close, errno);
    if (!file.close())
        return failed(ReplaceFailure::Close, errno);
    if (!file.moveTo(path))
        return failed(ReplaceFailure::Move, errno);
    return ReplaceFailure{};
}

}  // namespace norva
