#include "norva/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

#include "file_checks.h"
#include "norva/atomic_file.h"

namespace fs = std::filesystem;

namespace norva {

namespace {

std::string q(const std::string& s) { return "\"" + s + "\""; }

std::runtime_error failure(const std::string& what) { return std::runtime_error(what); }

// Whether `inner` is `outer` or lies below it; both canonical.
bool within(const fs::path& inner, const fs::path& outer)
{
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i)
        if (i == inner.end() || *i != *o)
            return false;
    return true;
}

// Every staged file of the process, for a signal handler to remove: slots in chunks that
// are only ever added, so a handler that interrupts a change still walks valid memory. A
// slot holds a name of its own, set once complete and cleared before it is freed.
struct StagedSlots {
    static constexpr size_t kSlots = 64;
    std::atomic<char*> names[kSlots] = {};
    std::atomic<StagedSlots*> next{nullptr};
};
StagedSlots firstSlots;

std::atomic<char*>* remember(const std::string& path)
{
    char* name = ::strdup(path.c_str());
    if (name == nullptr)
        throw std::bad_alloc();
    for (StagedSlots* chunk = &firstSlots;;) {
        for (auto& slot : chunk->names) {
            char* empty = nullptr;
            if (slot.compare_exchange_strong(empty, name))
                return &slot;
        }
        StagedSlots* next = chunk->next.load();
        if (next == nullptr) {
            next = new StagedSlots();  // kept for the life of the process
            chunk->next.store(next);
        }
        chunk = next;
    }
}

// Clears `slot` (and the pointer to it): its file is gone or is no longer ours to remove.
void forget(std::atomic<char*>*& slot)
{
    if (slot == nullptr)
        return;
    std::free(slot->exchange(nullptr));
    slot = nullptr;
}

bool writeAll(int fd, const char* data, size_t size, off_t at)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
        at += n;
    }
    return true;
}

}  // namespace

void OutputFiles::removeStagedFiles()
{
    for (StagedSlots* chunk = &firstSlots; chunk != nullptr; chunk = chunk->next.load())
        for (auto& slot : chunk->names)
            if (char* name = slot.load())
                ::unlink(name);
}

OutputFiles::~OutputFiles()
{
    for (auto& u : uses_) {
        if (!u.staged.empty())
            ::unlink(u.staged.c_str());
        if (!u.pending.empty())
            ::unlink(u.pending.c_str());
        forget(u.stagedSlot);
        forget(u.pendingSlot);
    }
}

bool OutputFiles::isSafeRelativePath(const std::string& relative)
{
    if (relative.empty() || relative.find('\0') != std::string::npos)
        return false;
    fs::path path(relative);
    if (path.is_absolute() || path.has_root_name() || !path.has_filename())
        return false;
    for (const auto& part : path)
        if (part == "..")
            return false;
    return true;
}

void OutputFiles::noteRead(const std::string& path, const std::string& use)
{
    for (const auto& u : uses_)
        if (!u.output && u.path == path)
            return;
    std::error_code ec;
    Use u;
    u.path = path;
    u.use = use;
    u.target = fs::weakly_canonical(path, ec).string();
    uses_.push_back(std::move(u));
}

std::string OutputFiles::claim(const std::string& relative, const std::string& use)
{
    if (!isSafeRelativePath(relative))
        throw failure(use + ": " + q(relative) + " must be a relative path inside the output folder (no \"..\")");
    const std::string path = (fs::path(folder_) / relative).string();
    Use u;
    u.path = path;
    u.use = use;
    u.output = true;
    uses_.push_back(std::move(u));
    return path;
}

// The real folder an output goes into, each step inside the output folder. With `make`,
// missing folders are made one step at a time, so no step is made through a link that
// leads elsewhere.
std::string OutputFiles::resolvedFolder(const std::string& path, bool make, std::string* why) const
{
    std::error_code ec;
    if (make)
        fs::create_directories(folder_, ec);
    const fs::path root = fs::canonical(folder_, ec);
    if (ec) {
        *why = folder_ + ": cannot use the output folder: " + ec.message();
        return std::string();
    }
    const fs::path relative = fs::path(path).lexically_relative(folder_).parent_path();
    fs::path at = root;
    for (const auto& step : relative) {
        if (step == ".")
            continue;
        at /= step;
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) {
            if (!make) {
                *why = "its folder " + at.string() + " does not exist";
                return std::string();
            }
            if (::mkdir(at.c_str(), 0777) != 0) {
                *why = path + ": cannot make the folder " + at.string() + ": " + std::strerror(errno);
                return std::string();
            }
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            at = fs::canonical(at, ec);
            if (ec || !within(at, root)) {
                *why = (make ? path + ": its folder" : std::string("its folder")) + " leads outside the output folder " +
                       root.string();
                return std::string();
            }
        }
        if (!fs::is_directory(at, ec)) {
            *why = (make ? path + ": " : std::string()) + at.string() + " is not a folder";
            return std::string();
        }
    }
    return at.string();
}

void OutputFiles::check()
{
    std::error_code made;
    fs::create_directories(folder_, made);  // files saved while the render runs go there too
    for (auto& u : uses_) {
        std::error_code ec;
        if (u.output) {
            std::string why;
            const std::string folder = resolvedFolder(u.path, true, &why);
            if (folder.empty())
                throw failure(why);
            u.target = (fs::path(folder) / fs::path(u.path).filename()).string();
        } else {
            u.target = fs::weakly_canonical(u.path, ec).string();
        }
    }
    for (size_t i = 0; i < uses_.size(); ++i) {
        const Use& out = uses_[i];
        if (!out.output)
            continue;
        std::error_code ec;
        if (fs::is_directory(fs::symlink_status(out.target, ec)))
            throw failure(out.use + ": " + out.path + " is a folder");
        // A link named as an output is replaced itself; a hard link to a read file is
        // found by comparing the files.
        for (size_t j = 0; j < uses_.size(); ++j) {
            const Use& other = uses_[j];
            if (j == i || (other.output && j > i))
                continue;
            std::error_code e1;
            const bool same = out.target == other.target ||
                              (!other.output && fs::exists(out.target, e1) && fs::equivalent(out.target, other.target, e1));
            if (same)
                throw failure(out.use + " would replace " + out.path + ", which is also " + other.use);
        }
    }
}

int OutputFiles::stage(const std::string& path)
{
    for (auto& u : uses_) {
        if (!u.output || u.saved || u.path != path)
            continue;
        // Resolved again: the folder must still be where check() found it.
        std::string why;
        const std::string folder = resolvedFolder(u.path, false, &why);
        if (folder.empty())
            throw failure(u.path + ": " + why);
        u.target = (fs::path(folder) / fs::path(u.path).filename()).string();
        TemporaryFile file;
        if (!file.create(TemporaryFile::hiddenPattern(folder, u.target)))
            throw failure(u.path + ": cannot write the file: " + std::strerror(errno));
        file.setCreatedMode();
        if (!u.staged.empty()) {
            ::unlink(u.staged.c_str());
            forget(u.stagedSlot);
        }
        u.staged = file.name();
        try {
            u.stagedSlot = remember(file.name());
        } catch (...) {
            file.discard();
            u.staged.clear();
            throw;
        }
        return file.keep();  // written by the caller, moved into place by commit()
    }
    throw failure(path + ": not an output of this render");
}

std::string OutputFiles::placeInside(const std::string& relative, std::string* why) const
{
    if (relative.find('\0') != std::string::npos) {
        *why = "the name holds a zero character";
        return std::string();
    }
    const fs::path rel(relative);
    if (rel.is_absolute()) {
        *why = "an absolute name; files are saved only inside the output folder, by relative names";
        return std::string();
    }
    for (const auto& part : rel)
        if (part == "..") {
            *why = "\"..\" would leave the output folder";
            return std::string();
        }
    const fs::path normal = rel.lexically_normal();
    if (!isSafeRelativePath(relative) || !normal.has_filename() || normal.filename() == ".") {
        *why = "it names no file";
        return std::string();
    }
    const std::string folder = resolvedFolder((fs::path(folder_) / normal).string(), false, why);
    if (folder.empty())
        return std::string();
    fs::path target = fs::path(folder) / normal.filename();
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::error_code ec;
        const fs::path real = fs::canonical(target, ec);
        if (ec) {
            *why = "a link that leads to no file";
            return std::string();
        }
        if (!within(real, fs::canonical(folder_, ec))) {
            *why = "a link that leads outside the output folder";
            return std::string();
        }
        target = real;
    }
    return target.string();
}

const OutputFiles::Use* OutputFiles::savedUse(const std::string& target) const
{
    for (const auto& u : uses_)
        if (u.saved && u.target == target)
            return &u;
    return nullptr;
}

std::string OutputFiles::save(const std::string& relative, const std::string& use, const std::string& bytes)
{
    std::string why;
    const std::string target = placeInside(relative, &why);
    if (target.empty())
        return why;
    // Nothing else of the render may be this file: not by its name, nor by a hard link.
    Use* mine = nullptr;
    std::error_code ec;
    const bool exists = fs::exists(fs::symlink_status(target, ec));
    for (auto& u : uses_) {
        if (u.target.empty())
            continue;
        std::error_code e1;
        const bool same = u.target == target || (exists && fs::exists(u.target, e1) && fs::equivalent(target, u.target, e1));
        if (!same)
            continue;
        if (u.saved && u.use == use && u.target == target) {
            mine = &u;
            continue;
        }
        return "it is also " + u.use;
    }
    // What the file is now: only a regular file we may write is replaced.
    if (exists) {
        const sdk::FileKind kind = sdk::fileKind(target, &why);
        if (kind != sdk::FileKind::Regular)
            return kind == sdk::FileKind::Missing ? "it names no file" : why;
        const int probe = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
        if (probe < 0)
            return std::string("it cannot be written: ") + std::strerror(errno);
        ::close(probe);
    }
    // The copy goes beside the file; a file that exists is written in place at the end,
    // so when its folder is closed to us the copy may wait in the output folder itself.
    const std::string folder = fs::path(target).parent_path().string();
    TemporaryFile file;
    bool made = file.create(TemporaryFile::hiddenPattern(folder, target));
    if (!made && exists) {
        std::string root = fs::canonical(folder_, ec).string();
        if (!ec)
            made = file.create(TemporaryFile::hiddenPattern(root, target));
    }
    if (!made)
        return std::string("cannot write in its folder: ") + std::strerror(errno);
    const std::string name = file.name();
    const bool first = mine == nullptr;
    if (first) {
        Use u;
        u.path = relative;
        u.use = use;
        u.output = true;
        u.target = target;
        u.saved = true;
        uses_.push_back(std::move(u));
        mine = &uses_.back();
    }
    mine->pending = name;
    try {
        mine->pendingSlot = remember(name);
    } catch (...) {
        file.discard();
        mine->pending.clear();
        if (first)
            uses_.pop_back();
        throw;
    }
    bool ok = writeAll(file.fd(), bytes.data(), bytes.size(), 0);
    int error = ok ? 0 : errno;
    if (ok && !file.setCreatedMode()) {
        ok = false;
        error = errno;
    }
    if (!file.close() && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        file.discard();
        mine->pending.clear();
        forget(mine->pendingSlot);
        if (first)
            uses_.pop_back();  // nothing of it was ever staged
        return std::string("cannot write the file: ") + std::strerror(error);
    }
    // Where an earlier copy waits, the new one takes its name: a loader that asked for it
    // reads the newest text.
    if (!mine->staged.empty() && file.moveTo(mine->staged)) {
        mine->pending.clear();
        forget(mine->pendingSlot);
        return std::string();
    }
    file.keep();  // the new staged copy
    if (!mine->staged.empty())
        ::unlink(mine->staged.c_str());
    forget(mine->stagedSlot);
    mine->staged = name;
    mine->stagedSlot = mine->pendingSlot;
    mine->pending.clear();
    mine->pendingSlot = nullptr;
    return std::string();
}

std::string OutputFiles::savedCopy(const std::string& name) const
{
    std::string target;
    if (!name.empty() && name[0] == '/') {
        std::error_code ec;
        target = fs::weakly_canonical(name, ec).string();
        if (ec)
            return std::string();
    } else {
        target = savedTarget(name);
    }
    const Use* u = savedUse(target);
    return u == nullptr ? std::string() : u->staged;
}

std::string OutputFiles::savedTarget(const std::string& relative) const
{
    std::string why;
    const std::string target = placeInside(relative, &why);
    return !target.empty() && savedUse(target) != nullptr ? target : std::string();
}

std::vector<std::string> OutputFiles::savedFiles() const
{
    std::vector<std::string> out;
    for (const auto& u : uses_)
        if (u.saved)
            out.push_back((fs::path(folder_) / fs::path(u.path).lexically_normal()).string());
    return out;
}

// The staged copy written into the file that is there, in place. Room for the new content
// is taken first, so a full disk or a size limit leaves the old content as it was.
void OutputFiles::commitSaved(Use& u)
{
    auto fail = [&](int error) { return failure(u.path + ": cannot write the file: " + std::strerror(error)); };
    int fd = ::open(u.target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        if (std::rename(u.staged.c_str(), u.target.c_str()) == 0) {
            u.staged.clear();
            forget(u.stagedSlot);
            return;
        }
        if (errno != EXDEV)
            throw fail(errno);
        fd = ::open(u.target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    }
    if (fd < 0)
        throw fail(errno);
    std::string bytes, why;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !sdk::readRegularFile(u.staged, SIZE_MAX / 2, bytes, &why)) {
        ::close(fd);
        throw failure(u.path + ": cannot write the file: " + (why.empty() ? "it is no longer a regular file" : why));
    }
    const auto size = static_cast<off_t>(bytes.size());
    if (size > st.st_size) {
        const int e = ::posix_fallocate(fd, 0, size);
        if (e != 0) {
            [[maybe_unused]] const int back = ::ftruncate(fd, st.st_size);
            ::close(fd);
            throw fail(e);
        }
    }
    const bool ok = writeAll(fd, bytes.data(), bytes.size(), 0) && ::ftruncate(fd, size) == 0;
    const int error = errno;
    if (::close(fd) != 0 || !ok)
        throw fail(ok ? errno : error);
    ::unlink(u.staged.c_str());
    u.staged.clear();
    forget(u.stagedSlot);
}

void OutputFiles::commit()
{
    for (auto& u : uses_) {
        if (u.staged.empty())
            continue;
        if (u.saved) {
            commitSaved(u);
            continue;
        }
        if (std::rename(u.staged.c_str(), u.target.c_str()) != 0)
            throw failure(u.path + ": cannot move the finished file into place: " + std::strerror(errno));
        forget(u.stagedSlot);
        u.staged.clear();
    }
}

}  // namespace norva
