// The outputs' folders: found step by step from the output folder (a link on the way must
// lead inside it), made where missing, held open, and asked once each what their file
// system does; and the check before the render that every output can be replaced.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <system_error>

#include "norva/shown_text.h"
#include "output_parts.h"
#include "temporary_names.h"

namespace fs = std::filesystem;

namespace norva {

using namespace output;

namespace {

constexpr int kMaxLinks = 40;  // links followed in one name, as the system does

std::runtime_error failure(const std::string& what) { return std::runtime_error(what); }

// `name` with the case of each ASCII letter turned: a second spelling of it.
std::string otherCase(std::string name)
{
    for (auto& c : name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return name;
}

// A new temporary that no other render holds: what a killed render left. Removed only when
// its lock can be had and the name still names the locked file.
void removeIfLeft(int folderFd, const std::string& name)
{
    const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat locked {}, named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &locked) == 0 && S_ISREG(locked.st_mode) &&
        ::fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == locked.st_ino &&
        named.st_dev == locked.st_dev)
        ::unlinkat(folderFd, name.c_str(), 0);
    ::close(fd);
}

}  // namespace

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
                    *why = "cannot read the link " + quoted(joined(parts, i + 1)) + ": " + errorText(errno);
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
                        *why = "a link that leads to a hidden name (" + quoted(part) + ")";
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
                if (::mkdirat(at, step.c_str(), 0777) == 0)
                    madeFolders_.push_back(joined(parts, i + 1));
                else if (errno != EEXIST) {
                    *why = "cannot make the folder " + quoted(root_ + "/" + joined(parts, i + 1)) + ": " + errorText(errno);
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
    if (make) {
        // Step by step, so the reason a step could not be made is the one reported.
        fs::path sofar;
        for (const auto& part : fs::absolute(folder_, ec)) {
            sofar /= part;
            if (part.empty() || part == "/" || part == "." || part == "..")
                continue;
            if (::mkdir(sofar.c_str(), 0777) == 0) {
                madeRoots_.push_back(sofar.string());
            } else if (errno != EEXIST) {
                const int error = errno;
                struct stat st {};
                if (::stat(sofar.c_str(), &st) == 0)
                    continue;  // there already, though we may not make it
                *why = shownText(folder_) + ": cannot make the output folder" +
                       (sofar == fs::absolute(folder_, ec) ? std::string() : " " + quoted(sofar.string())) + ": " + errorText(error);
                removeMadeFolders();
                return false;
            }
        }
    }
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
    for (const auto& f : folders_)
        if (f->dev == u.folderDev && f->ino == u.folderIno)
            u.facts = f.get();
    u.exists = ::fstatat(u.folderFd, u.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    u.dev = u.exists ? st.st_dev : 0;
    u.ino = u.exists ? st.st_ino : 0;
}

bool OutputFiles::sameFile(const Use& a, const Use& b) const
{
    if (a.folderFd >= 0 && b.folderFd >= 0 && a.folderDev == b.folderDev && a.folderIno == b.folderIno) {
        if (a.leaf == b.leaf)
            return true;
        const FolderFacts* facts = a.facts != nullptr ? a.facts : b.facts;
        if (facts != nullptr && facts->foldsCase && foldedName(a.leaf) == foldedName(b.leaf))
            return true;
    }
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

// What the folder of `u` allows, found out the first time one of the render's outputs
// lies in it: a new file can be made there, the commit's moves can be made (two names
// swapped in one step, else a plain rename), and whether it tells case apart. Leftovers
// of a render that was stopped are met here too: new files no render holds go, and each
// old content left is named in a warning. Null and the reason when no output can be
// written there.
const OutputFiles::FolderFacts* OutputFiles::learnFolder(const Use& u, std::string* why)
{
    for (const auto& f : folders_)
        if (f->dev == u.folderDev && f->ino == u.folderIno)
            return f.get();
    OutputFileSystem& system = system_ ? *system_ : OutputFileSystem::real();
    auto facts = std::make_unique<FolderFacts>();
    facts->dev = u.folderDev;
    facts->ino = u.folderIno;
    // Two files of our own, known to the signal handler like every temporary file.
    std::string a, b;
    int lockA = -1, lockB = -1;
    std::optional<SignalsBlocked> blocked{std::in_place};
    const int fdA = createTemporary(u.folderFd, u.leaf, TemporaryKind::New, a, &lockA);
    if (fdA < 0) {
        *why = "cannot write in its folder: " + errorText(errno);
        return nullptr;
    }
    Slot* slotA = remember(u.folderFd, a, lockA);
    const int fdB = createTemporary(u.folderFd, u.leaf, TemporaryKind::New, b, &lockB);
    int error = fdB < 0 ? errno : 0;
    Slot* slotB = fdB >= 0 ? remember(u.folderFd, b, lockB) : nullptr;
    blocked.reset();
    if (fdB >= 0) {
        facts->exchange = system.exchange(u.folderFd, a.c_str(), b.c_str());
        if (!facts->exchange && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            error = errno;
        else if (!facts->exchange && !system.rename(u.folderFd, a.c_str(), b.c_str()))
            error = errno;
        facts->foldsCase = system.sameEntry(u.folderFd, b.c_str(), otherCase(b).c_str());
    }
    for (int fd : {fdA, fdB})
        if (fd >= 0)
            ::close(fd);
    forget(slotA, true);  // closes its lock too
    forget(slotB, true);
    if (error != 0) {
        *why = (fdB < 0 ? "cannot write in its folder: " : "cannot replace files in its folder: ") + errorText(error);
        return nullptr;
    }
    const int listing = ::openat(u.folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (dir == nullptr && listing >= 0)
        ::close(listing);
    std::vector<std::string> old;
    while (dir != nullptr) {
        const dirent* d = ::readdir(dir);
        if (d == nullptr)
            break;
        TemporaryKind kind{};
        if (!readTemporaryName(d->d_name, &kind))
            continue;
        if (kind == TemporaryKind::New)
            removeIfLeft(u.folderFd, d->d_name);
        else
            old.push_back(d->d_name);
    }
    if (dir != nullptr)
        ::closedir(dir);
    std::sort(old.begin(), old.end());
    const fs::path folder = fs::path(u.target).parent_path();
    for (const auto& name : old) {
        std::string leaf;
        readTemporaryName(name, nullptr, &leaf);
        warn((folder / leaf).string() + ": a render that was stopped while it replaced this file left what it held before in " +
             (folder / name).string() + "; it stays there until you remove it");
    }
    folders_.push_back(std::move(facts));
    return folders_.back().get();
}

// Why the commit could not put a new file in the place of the existing one of `u`, or
// the empty text.
std::string OutputFiles::replaceProblem(const Use& u) const
{
    struct stat file {}, folder {};
    if (::fstatat(u.folderFd, u.leaf.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(u.folderFd, &folder) != 0)
        return std::string();
    const uid_t me = ::geteuid();
    if ((folder.st_mode & S_ISVTX) != 0 && me != 0 && file.st_uid != me && folder.st_uid != me)
        return "it belongs to another user in a folder where only a file's owner may replace it";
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
        // The commit moves a new file in beside it: the folder must take one, and the moves.
        u.facts = learnFolder(u, &why);
        if (u.facts == nullptr)
            throw failure(u.use + ": " + shownText(u.path) + ": " + why);
        why = replaceProblem(u);
        if (!why.empty())
            throw failure(u.use + ": " + shownText(u.path) + ": " + why);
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

}  // namespace norva
