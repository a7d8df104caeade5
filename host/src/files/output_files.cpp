#include "norva/output_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>
#include <stdexcept>
#include <system_error>

#include "file_checks.h"
#include "norva/shown_text.h"

namespace fs = std::filesystem;

namespace norva {

// A temporary file of the render: its held folder and its name there. Fixed size, so a
// signal handler can use it as it is.
struct OutputFiles::Temporary {
    int folderFd = -1;
    char name[256] = {};
};

using Slot = std::atomic<OutputFiles::Temporary*>;

namespace {

constexpr int kMaxLinks = 40;  // links followed in one name, as the system does

std::string q(const std::string& s) { return "\"" + shownText(s) + "\""; }

std::runtime_error failure(const std::string& what) { return std::runtime_error(what); }

std::string errorText(int error) { return std::strerror(error); }

// Every temporary file of the process, for a signal handler to remove: slots in chunks
// that are only ever added, so a handler that interrupts a change still walks valid
// memory. A slot holds a temporary of its own, set once complete and cleared before it is
// freed.

struct TemporarySlots {
    static constexpr size_t kSlots = 64;
    Slot entries[kSlots] = {};
    std::atomic<TemporarySlots*> next{nullptr};
};
TemporarySlots firstSlots;

Slot* remember(int folderFd, const std::string& name)
{
    auto* temporary = new OutputFiles::Temporary();
    temporary->folderFd = folderFd;
    std::snprintf(temporary->name, sizeof temporary->name, "%s", name.c_str());
    for (TemporarySlots* chunk = &firstSlots;;) {
        for (auto& slot : chunk->entries) {
            OutputFiles::Temporary* empty = nullptr;
            if (slot.compare_exchange_strong(empty, temporary))
                return &slot;
        }
        TemporarySlots* next = chunk->next.load();
        if (next == nullptr) {
            next = new TemporarySlots();  // kept for the life of the process
            chunk->next.store(next);
        }
        chunk = next;
    }
}

// Clears `slot`: its file is gone, or is no longer ours to remove. With `remove`, the file
// is removed first.
void forget(Slot*& slot, bool remove)
{
    if (slot == nullptr)
        return;
    OutputFiles::Temporary* t = slot->exchange(nullptr);
    if (t != nullptr && remove)
        ::unlinkat(t->folderFd, t->name, 0);
    delete t;
    slot = nullptr;
}

// A fresh hidden name beside `leaf`: "." + the name (cut so it stays short) + "." + six
// random letters.
std::string temporaryName(const std::string& leaf)
{
    static std::mt19937_64 random{std::random_device{}()};
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = "." + leaf.substr(0, 200) + ".";
    for (int i = 0; i < 6; ++i)
        name += letters[random() % (sizeof letters - 1)];
    return name;
}

// Creates a new temporary file in `folderFd`, exclusively (no link planted under its name
// is followed); its name, or empty and errno.
int createTemporary(int folderFd, const std::string& leaf, std::string& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temporaryName(leaf);
        const int fd = ::openat(folderFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// A hard link to `leaf` under a fresh hidden name, to put it back from; empty and errno.
std::string keepUnderTemporaryName(int folderFd, const std::string& leaf)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporaryName(leaf);
        if (::linkat(folderFd, leaf.c_str(), folderFd, name.c_str(), 0) == 0)
            return name;
        if (errno != EEXIST)
            return std::string();
    }
    return std::string();
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

mode_t createdMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::vector<std::string> components(const fs::path& path)
{
    std::vector<std::string> out;
    for (const auto& part : path) {
        const std::string s = part.string();
        if (!s.empty() && s != "." && s != "/")
            out.push_back(s);
    }
    return out;
}

std::string joined(const std::vector<std::string>& parts, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count && i < parts.size(); ++i)
        out += (i ? "/" : "") + parts[i];
    return out;
}

long limit(const std::string& folder, int name, long fallback)
{
    errno = 0;
    const long value = ::pathconf(folder.c_str(), name);
    return value > 0 ? value : fallback;
}

// Holds back the signals that end a render for as long as it lives.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int s : OutputFiles::endingSignals())
            sigaddset(&set, s);
        ::pthread_sigmask(SIG_BLOCK, &set, &before_);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before_;
};

}  // namespace

// A place found for a name: its held folder (owned by whoever takes it) and the file's
// name there, with the real path from the output folder.
struct OutputFiles::Place {
    int folderFd = -1;
    std::string leaf;
    std::string real;
    bool followedLink = false;
    ~Place()
    {
        if (folderFd >= 0)
            ::close(folderFd);
    }
    int take()
    {
        const int fd = folderFd;
        folderFd = -1;
        return fd;
    }
};

const std::vector<int>& OutputFiles::endingSignals()
{
    static const std::vector<int> signals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    return signals;
}

void OutputFiles::removeStagedFiles()
{
    for (TemporarySlots* chunk = &firstSlots; chunk != nullptr; chunk = chunk->next.load())
        for (auto& slot : chunk->entries)
            if (Temporary* t = slot.load())
                ::unlinkat(t->folderFd, t->name, 0);
}

OutputFiles::OutputFiles(std::string folder) : folder_(std::move(folder)) {}

OutputFiles::Use::~Use()
{
    forget(staged, true);
    forget(pending, true);
    if (folderFd >= 0)
        ::close(folderFd);
}

OutputFiles::~OutputFiles()
{
    uses_.clear();
    if (rootFd_ >= 0)
        ::close(rootFd_);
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

std::string OutputFiles::nameProblem(const std::string& relative) const
{
    if (relative.find('\0') != std::string::npos)
        return "the name holds a zero character";
    const fs::path rel(relative);
    if (rel.is_absolute())
        return "an absolute name; files are saved only inside the output folder, by relative names";
    for (const auto& part : rel)
        if (part == "..")
            return "\"..\" would leave the output folder";
    for (unsigned char c : relative)
        if ((c >= 0x01 && c <= 0x1F) || c == 0x7F)
            return "the name holds a control character";
    std::error_code ec;
    const std::string existing = fs::exists(folder_, ec) ? folder_ : ".";
    const long nameMax = std::min<long>(limit(existing, _PC_NAME_MAX, 255), NAME_MAX);
    const long pathMax = std::min<long>(limit(existing, _PC_PATH_MAX, PATH_MAX), PATH_MAX);
    for (const auto& part : components(rel)) {
        if (part[0] == '.')
            return "a hidden name (" + q(part) + "); a patch writes no hidden file or folder";
        if (static_cast<long>(part.size()) > nameMax)
            return "a name in it is longer than the " + std::to_string(nameMax) + " bytes a file name may have";
    }
    const std::string whole = (fs::absolute(folder_, ec) / rel).string();
    if (static_cast<long>(whole.size()) >= pathMax)
        return "the path is longer than the " + std::to_string(pathMax - 1) + " bytes a path may have";
    const fs::path normal = rel.lexically_normal();
    if (!isSafeRelativePath(relative) || !normal.has_filename() || normal.filename() == ".")
        return "it names no file";
    return std::string();
}

void OutputFiles::noteRead(const std::string& path, const std::string& use)
{
    for (const auto& u : uses_)
        if (!u->output && u->path == path)
            return;
    std::error_code ec;
    auto u = std::make_unique<Use>();
    u->path = path;
    u->use = use;
    u->target = fs::weakly_canonical(path, ec).string();
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        u->exists = true;
        u->dev = st.st_dev;
        u->ino = st.st_ino;
    }
    uses_.push_back(std::move(u));
}

void OutputFiles::noteReadFolder(const std::string& path, const std::string& use)
{
    std::error_code ec;
    const std::string real = fs::weakly_canonical(path, ec).string();
    if (!ec && !real.empty())
        readFolders_.emplace_back(real, use);
}

std::string OutputFiles::claim(const std::string& relative, const std::string& use)
{
    if (relative.find('\0') != std::string::npos || fs::path(relative).is_absolute())
        throw failure(use + ": " + q(relative) + " must be a relative path inside the output folder (no \"..\")");
    for (const auto& part : fs::path(relative))
        if (part == "..")
            throw failure(use + ": " + q(relative) + " must be a relative path inside the output folder (no \"..\")");
    const std::string why = nameProblem(relative);
    if (!why.empty())
        throw failure(use + ": cannot write " + q(relative) + ": " + why);
    auto u = std::make_unique<Use>();
    u->path = (fs::path(folder_) / relative).string();
    u->leaf = relative;  // until check() finds its place
    u->use = use;
    u->output = true;
    uses_.push_back(std::move(u));
    return uses_.back()->path;
}

// Walks `relative` from the held output folder one step at a time, never through a link
// by the system's own lookup: a link met on the way is read and its target walked again
// from the output folder, so it must lead inside. The folder found is held open.
bool OutputFiles::place(const std::string& relative, bool followLast, Place& out, std::string* why, bool make) const
{
    std::vector<std::string> parts = components(fs::path(relative));
    if (parts.empty()) {
        *why = "it names no file";
        return false;
    }
    bool followed = false;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        int at = ::fcntl(rootFd_, F_DUPFD_CLOEXEC, 0);
        if (at < 0) {
            *why = "cannot use the output folder: " + errorText(errno);
            return false;
        }
        bool restart = false;
        for (size_t i = 0; i < parts.size() && !restart; ++i) {
            const std::string& step = parts[i];
            const bool last = i + 1 == parts.size();
            struct stat st {};
            const bool isLink = ::fstatat(at, step.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            if (isLink && (!last || followLast)) {
                char target[PATH_MAX + 1];
                const ssize_t n = ::readlinkat(at, step.c_str(), target, PATH_MAX);
                ::close(at);
                if (n < 0) {
                    *why = "cannot read the link " + q(joined(parts, i + 1)) + ": " + errorText(errno);
                    return false;
                }
                const fs::path link(std::string(target, static_cast<size_t>(n)));
                fs::path whole;
                if (link.is_absolute()) {
                    std::error_code ec;
                    const fs::path real = fs::weakly_canonical(link, ec);
                    const fs::path inside = real.lexically_relative(root_);
                    whole = ec || inside.empty() || *inside.begin() == ".." ? fs::path("..") : inside;
                } else {
                    whole = (fs::path(joined(parts, i)) / link).lexically_normal();
                }
                if (!whole.empty() && *whole.begin() == "..") {
                    *why = last ? std::string("a link that leads outside the output folder")
                                : "its folder leads outside the output folder " + shownText(root_);
                    return false;
                }
                std::vector<std::string> next = components(whole);
                next.insert(next.end(), parts.begin() + static_cast<long>(i) + 1, parts.end());
                parts = std::move(next);
                followed = followed || last;
                restart = true;
                break;
            }
            if (last) {
                if (followed && ::fstatat(at, step.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    ::close(at);
                    *why = "a link that leads to no file";
                    return false;
                }
                for (const auto& part : parts)
                    if (part[0] == '.') {
                        ::close(at);
                        *why = "a link that leads to a hidden name (" + q(part) + ")";
                        return false;
                    }
                out.folderFd = at;
                out.leaf = step;
                out.real = joined(parts, parts.size());
                out.followedLink = followed;
                return true;
            }
            int next = ::openat(at, step.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0 && errno == ENOENT && make) {
                if (::mkdirat(at, step.c_str(), 0777) != 0 && errno != EEXIST) {
                    *why = "cannot make the folder " + q(root_ + "/" + joined(parts, i + 1)) + ": " + errorText(errno);
                    ::close(at);
                    return false;
                }
                next = ::openat(at, step.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            }
            if (next < 0) {
                const int error = errno;
                ::close(at);
                const std::string folder = shownText(root_ + "/" + joined(parts, i + 1));
                if (error == ENOENT)
                    *why = "its folder " + folder + " does not exist";
                else if (error == ENOTDIR)
                    *why = folder + " is not a folder";
                else
                    *why = "cannot open its folder " + folder + ": " + errorText(error);
                return false;
            }
            ::close(at);
            at = next;
        }
        if (!restart) {
            ::close(at);
            break;
        }
    }
    *why = followLast ? "a link that leads to no file" : "its folder leads through too many links";
    return false;
}

bool OutputFiles::openRoot(bool make, std::string* why)
{
    if (rootFd_ >= 0)
        return true;
    std::error_code ec;
    if (make)
        fs::create_directories(folder_, ec);
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *why = shownText(folder_) + ": cannot use the output folder: " + errorText(errno);
        return false;
    }
    const fs::path real = fs::canonical(folder_, ec);
    if (ec) {
        ::close(fd);
        *why = shownText(folder_) + ": cannot use the output folder: " + ec.message();
        return false;
    }
    rootFd_ = fd;
    root_ = real.string();
    return true;
}

// Takes the folder of `p` into `u`, with which file the name names now.
void OutputFiles::settle(Use& u, Place& p) const
{
    u.folderFd = p.take();
    u.leaf = p.leaf;
    u.target = (fs::path(root_) / p.real).string();
    struct stat st {};
    if (::fstat(u.folderFd, &st) == 0) {
        u.folderDev = st.st_dev;
        u.folderIno = st.st_ino;
    }
    u.exists = ::fstatat(u.folderFd, u.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    u.dev = u.exists ? st.st_dev : 0;
    u.ino = u.exists ? st.st_ino : 0;
}

bool OutputFiles::sameFile(const Use& a, const Use& b) const
{
    if (a.folderFd >= 0 && b.folderFd >= 0 && a.folderDev == b.folderDev && a.folderIno == b.folderIno && a.leaf == b.leaf)
        return true;
    if (!a.target.empty() && a.target == b.target)
        return true;
    return a.exists && b.exists && a.dev == b.dev && a.ino == b.ino;
}

std::string OutputFiles::inReadFolder(const std::string& target) const
{
    for (const auto& [folder, use] : readFolders_) {
        const fs::path inside = fs::path(target).lexically_relative(folder);
        if (!inside.empty() && *inside.begin() != ".." && inside != ".")
            return use;
    }
    return std::string();
}

void OutputFiles::check()
{
    std::string why;
    if (!openRoot(true, &why))
        throw failure(why);
    for (auto& owned : uses_) {
        Use& u = *owned;
        if (!u.output || u.saved || u.folderFd >= 0)
            continue;
        Place p;
        if (!place(u.leaf, false, p, &why, true))
            throw failure(shownText(u.path) + ": " + why);
        settle(u, p);
        struct stat st {};
        if (::fstatat(u.folderFd, u.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            throw failure(u.use + ": " + shownText(u.path) + " is a folder");
        const std::string skin = inReadFolder(u.target);
        if (!skin.empty())
            throw failure(u.use + ": " + shownText(u.path) + " lies in " + skin);
        // The commit moves a new file in beside it: the folder must take one.
        std::string name;
        const int probe = createTemporary(u.folderFd, u.leaf, name);
        if (probe < 0)
            throw failure(u.use + ": " + shownText(u.path) + ": cannot write in its folder: " + errorText(errno));
        ::close(probe);
        ::unlinkat(u.folderFd, name.c_str(), 0);
    }
    for (size_t i = 0; i < uses_.size(); ++i) {
        const Use& out = *uses_[i];
        if (!out.output || out.saved)
            continue;
        // A link named as an output is replaced itself; a hard link to a read file is
        // found by comparing the files.
        for (size_t j = 0; j < uses_.size(); ++j) {
            const Use& other = *uses_[j];
            if (j == i || other.saved || (other.output && j > i))
                continue;
            if (sameFile(out, other))
                throw failure(out.use + " would replace " + shownText(out.path) + ", which is also " + other.use);
        }
    }
}

// A new temporary in the folder of `u`, noted in `slot`; false and the reason.
void OutputFiles::stageInto(Use& u, Slot*& slot, int* fd, std::string* why)
{
    std::string name;
    *fd = createTemporary(u.folderFd, u.leaf, name);
    if (*fd < 0) {
        *why = errorText(errno);
        return;
    }
    try {
        slot = remember(u.folderFd, name);
    } catch (...) {
        ::close(*fd);
        ::unlinkat(u.folderFd, name.c_str(), 0);
        throw;
    }
}

int OutputFiles::stage(const std::string& path)
{
    for (auto& owned : uses_) {
        Use& u = *owned;
        if (!u.output || u.saved || u.path != path)
            continue;
        if (u.folderFd < 0)
            throw failure(shownText(path) + ": its folder was not checked");
        forget(u.staged, true);
        int fd = -1;
        std::string why;
        stageInto(u, u.staged, &fd, &why);
        if (fd < 0)
            throw failure(shownText(u.path) + ": cannot write the file: " + why);
        return fd;  // written by the caller, moved into place by commit()
    }
    throw failure(shownText(path) + ": not an output of this render");
}

const OutputFiles::Use* OutputFiles::savedUse(const std::string& target) const
{
    for (const auto& u : uses_)
        if (u->saved && u->target == target)
            return u.get();
    return nullptr;
}

std::string OutputFiles::save(const std::string& relative, const std::string& use, const std::string& bytes)
{
    std::string why = nameProblem(relative);
    if (!why.empty())
        return why;
    if (!openRoot(false, &why))
        return why;
    Place p;
    if (!place(relative, true, p, &why, false))
        return why;
    auto fresh = std::make_unique<Use>();
    fresh->path = relative;
    fresh->use = use;
    fresh->output = true;
    fresh->saved = true;
    settle(*fresh, p);
    const std::string skin = inReadFolder(fresh->target);
    if (!skin.empty())
        return "it lies in " + skin;
    // Nothing else of the render may be this file: not by its name, nor by a hard link.
    Use* mine = nullptr;
    for (auto& u : uses_) {
        if (!sameFile(*u, *fresh))
            continue;
        if (u->saved && u->use == use && u->target == fresh->target) {
            mine = u.get();
            continue;
        }
        return "it is also " + u->use;
    }
    // What the file is now: only a regular file that a new file may replace whole.
    struct stat st {};
    if (::fstatat(fresh->folderFd, fresh->leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode)) {
            const sdk::FileKind kind = sdk::fileKind(fresh->target, &why);
            return kind == sdk::FileKind::Regular || why.empty() ? "not a regular file" : why;
        }
        if (st.st_nlink > 1)
            return "it has other hard links, which a replaced file would not reach";
        const int probe = ::openat(fresh->folderFd, fresh->leaf.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
        if (probe < 0)
            return "it cannot be written: " + errorText(errno);
        ::close(probe);
    }
    Use& u = mine != nullptr ? *mine : *fresh;
    int fd = -1;
    stageInto(u, u.pending, &fd, &why);
    if (fd < 0)
        return "cannot write in its folder: " + why;
    bool ok = writeAll(fd, bytes.data(), bytes.size());
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        forget(u.pending, true);
        return "cannot write the file: " + errorText(error);
    }
    // The new copy takes the place of the one staged before, if any.
    forget(u.staged, true);
    u.staged = u.pending;
    u.pending = nullptr;
    if (mine == nullptr)
        uses_.push_back(std::move(fresh));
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
    if (u == nullptr || u->staged == nullptr)
        return std::string();
    const Temporary* t = u->staged->load();
    return t == nullptr ? std::string() : (fs::path(u->target).parent_path() / t->name).string();
}

std::string OutputFiles::savedTarget(const std::string& relative) const
{
    if (rootFd_ < 0 || !nameProblem(relative).empty())
        return std::string();
    std::string why;
    Place p;
    if (!place(relative, true, p, &why, false))
        return std::string();
    const std::string target = (fs::path(root_) / p.real).string();
    return savedUse(target) != nullptr ? target : std::string();
}

std::vector<std::string> OutputFiles::savedFiles() const
{
    std::vector<std::string> out;
    for (const auto& u : uses_)
        if (u->saved)
            out.push_back((fs::path(folder_) / fs::path(u->path).lexically_normal()).string());
    return out;
}

bool OutputFiles::listFolder(const std::string& path, std::vector<std::string>& names) const
{
    names.clear();
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr)
        return false;
    struct stat folder {};
    ::fstat(::dirfd(dir), &folder);
    std::vector<std::string> temporaries, saved;
    for (const auto& u : uses_) {
        if (u->folderFd < 0 || u->folderDev != folder.st_dev || u->folderIno != folder.st_ino)
            continue;
        for (const Slot* slot : {u->staged, u->pending})
            if (slot != nullptr)
                if (const Temporary* t = slot->load())
                    temporaries.push_back(t->name);
        if (u->saved)
            saved.push_back(u->leaf);
    }
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == ".." || std::find(temporaries.begin(), temporaries.end(), name) != temporaries.end())
            continue;
        bool isFolder = d->d_type == DT_DIR;
        struct stat st {};
        if ((d->d_type == DT_UNKNOWN || d->d_type == DT_LNK) && ::fstatat(::dirfd(dir), d->d_name, &st, 0) == 0)
            isFolder = S_ISDIR(st.st_mode);  // what a link leads to
        names.push_back(isFolder ? name + "/" : name);
        saved.erase(std::remove(saved.begin(), saved.end(), name), saved.end());
    }
    ::closedir(dir);
    names.insert(names.end(), saved.begin(), saved.end());
    return true;
}

namespace {

// One output's move in a commit.
struct Move {
    std::string name;       // for messages
    int folderFd = -1;
    std::string leaf;
    std::string temporary;  // the finished file
    bool existed = false;
    std::string kept;       // a link to the file it replaces, to put back
    bool moved = false;
};

}  // namespace

void OutputFiles::commit()
{
    const SignalsHeld held;  // an interrupt comes before the commit or after it
    std::vector<Move> moves;
    std::vector<Use*> owners;
    for (auto& u : uses_) {
        if (u->staged == nullptr || u->staged->load() == nullptr)
            continue;
        Move m;
        m.name = u->saved ? (fs::path(folder_) / fs::path(u->path).lexically_normal()).string() : u->path;
        m.folderFd = u->folderFd;
        m.leaf = u->leaf;
        m.temporary = u->staged->load()->name;
        moves.push_back(m);
        owners.push_back(u.get());
    }
    auto dropKept = [&] {
        for (auto& m : moves)
            if (!m.kept.empty())
                ::unlinkat(m.folderFd, m.kept.c_str(), 0);
    };
    // Every file made ready first: on disk, with the mode (and owner) of the file it
    // replaces, and that file kept under a second name.
    const mode_t fresh = createdMode();
    for (auto& m : moves) {
        auto fail = [&](const std::string& what, int error) {
            dropKept();
            return failure(shownText(m.name) + ": " + what + ": " + errorText(error) + "; no output was replaced");
        };
        struct stat old {};
        m.existed = ::fstatat(m.folderFd, m.leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
        const int fd = ::openat(m.folderFd, m.temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            throw fail("cannot open the finished file", errno);
        if (m.existed && S_ISREG(old.st_mode)) {
            if (::fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM) {
                const int error = errno;
                ::close(fd);
                throw fail("cannot give the finished file its owner", error);
            }
            // Its permission bits, never set-user or set-group ID: the content is the patch's.
            ::fchmod(fd, old.st_mode & 0777);
        } else {
            ::fchmod(fd, fresh);
        }
        if (::fsync(fd) != 0) {
            const int error = errno;
            ::close(fd);
            throw fail("cannot write the file to disk", error);
        }
        ::close(fd);
        if (m.existed && !S_ISDIR(old.st_mode)) {
            m.kept = keepUnderTemporaryName(m.folderFd, m.leaf);
            if (m.kept.empty())
                throw fail("cannot keep the file it replaces until the end", errno);
        }
    }
    for (size_t i = 0; i < moves.size(); ++i) {
        Move& m = moves[i];
        if (::renameat(m.folderFd, m.temporary.c_str(), m.folderFd, m.leaf.c_str()) == 0) {
            m.moved = true;
            forget(owners[i]->staged, false);
            continue;
        }
        const int error = errno;
        // Put back what was already moved: each file as it was, or gone again if new.
        std::vector<std::string> nowNew;
        for (size_t j = 0; j < i; ++j) {
            Move& back = moves[j];
            const bool restored = back.existed ? !back.kept.empty() && ::renameat(back.folderFd, back.kept.c_str(), back.folderFd,
                                                                                  back.leaf.c_str()) == 0
                                               : ::unlinkat(back.folderFd, back.leaf.c_str(), 0) == 0;
            if (restored)
                back.kept.clear();
            else
                nowNew.push_back(shownText(back.name));
        }
        dropKept();
        std::string message = shownText(m.name) + ": cannot move the finished file into place: " + errorText(error);
        if (nowNew.empty()) {
            message += "; every output was left as it was";
        } else {
            message += "; these outputs are new:";
            for (const auto& n : nowNew)
                message += " " + n;
            message += "; every other one is as it was";
        }
        throw failure(message);
    }
    std::vector<int> folders;
    for (const auto& m : moves)
        if (std::find(folders.begin(), folders.end(), m.folderFd) == folders.end()) {
            folders.push_back(m.folderFd);
            ::fsync(m.folderFd);  // the new names on disk too
        }
    dropKept();
}

}  // namespace norva
