// The commit: every staged file moved over its output together, the files they replace
// kept under temporary names until all are in place, and put back if a move fails.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "norva/shown_text.h"
#include "output_parts.h"
#include "temporary_names.h"

namespace fs = std::filesystem;

namespace norva {

using namespace output;

namespace {

// One output's move in a commit.
struct Move {
    std::string name;  // for messages
    int folderFd = -1;
    std::string folder;  // the real path of its folder, for messages
    std::string leaf;
    std::string temporary;  // the finished file
    const OutputFiles::FolderFacts* facts = nullptr;
    Slot* slot = nullptr;
    bool existed = false;
    std::string kept;  // the file it replaced, under a temporary name, to put back
    bool moved = false;
    int fd = -1;       // the finished file while it is made ready
};

mode_t createdMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Renames `from` in `m`'s folder to a fresh old-content name; that name, or empty and errno.
std::string renameToOld(OutputFileSystem& system, const Move& m, const std::string& from)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporaryName(m.leaf, TemporaryKind::Old);
        if (system.renameNew(m.folderFd, from.c_str(), name.c_str()))
            return name;
        if (errno != EEXIST)
            return std::string();
    }
    return std::string();
}

bool unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

}  // namespace

void OutputFiles::commit()
{
    OutputFileSystem& system = system_ ? *system_ : OutputFileSystem::real();
    std::vector<Move> moves;
    for (auto& u : uses_) {
        if (u->staged == nullptr || u->staged->load() == nullptr)
            continue;
        Move m;
        m.name = u->saved ? (fs::path(folder_) / fs::path(u->path).lexically_normal()).string() : u->path;
        m.folderFd = u->folderFd;
        m.folder = fs::path(u->target).parent_path().string();
        m.leaf = u->leaf;
        m.temporary = u->staged->load()->name;
        m.facts = u->facts;
        m.slot = u->staged;
        moves.push_back(m);
    }
    auto closeAll = [&] {
        for (auto& m : moves)
            if (m.fd >= 0) {
                ::close(m.fd);
                m.fd = -1;
            }
    };
    // Every file made ready first, with the mode (owner and group) of the file it
    // replaces; its write-back started at once for all, then each waited for.
    const mode_t fresh = createdMode();
    std::vector<std::string> groupLost;
    for (auto& m : moves) {
        auto fail = [&](const std::string& what, int error) {
            closeAll();
            return std::runtime_error(shownText(m.name) + ": " + what + ": " + errorText(error) + "; no output was replaced");
        };
        struct stat old {};
        // A target turned into a folder is no file to keep: the move over it fails.
        m.existed = ::fstatat(m.folderFd, m.leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(old.st_mode);
        m.fd = ::openat(m.folderFd, m.temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (m.fd < 0)
            throw fail("cannot open the finished file", errno);
        struct stat mine {};
        ::fstat(m.fd, &mine);
        if (m.existed && S_ISREG(old.st_mode)) {
            if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) && ::fchown(m.fd, old.st_uid, old.st_gid) != 0) {
                if (errno != EPERM)
                    throw fail("cannot give the finished file its owner", errno);
                // Not the owner's to give: the group at least, where norva's user is in it.
                if (mine.st_gid != old.st_gid && ::fchown(m.fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
                    if (errno != EPERM)
                        throw fail("cannot give the finished file its group", errno);
                    groupLost.push_back(m.name);
                }
            }
            // Its permission bits, never set-user or set-group ID: the content is the patch's.
            ::fchmod(m.fd, old.st_mode & 0777);
        } else {
            ::fchmod(m.fd, fresh);
        }
        ::sync_file_range(m.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    for (auto& m : moves) {
        if (::fsync(m.fd) != 0) {
            const int error = errno;
            closeAll();
            throw std::runtime_error(shownText(m.name) + ": cannot write the file to disk: " + errorText(error) +
                                     "; no output was replaced");
        }
        ::close(m.fd);
        m.fd = -1;
    }
    closeAll();

    // The moves: nothing ends the process in their midst.
    holdSignals();
    for (size_t i = 0; i < moves.size(); ++i) {
        Move& m = moves[i];
        int error = 0;
        if (m.existed && m.facts != nullptr && m.facts->exchange) {
            // Swapped in one step, the old file then under the old-content name the new one
            // took just before: a render stopped at any moment leaves both files whole.
            const std::string held = renameToOld(system, m, m.temporary);
            if (held.empty()) {
                error = errno;
            } else {
                renamed(m.slot, held);
                m.temporary = held;
                if (system.exchange(m.folderFd, m.temporary.c_str(), m.leaf.c_str())) {
                    m.kept = m.temporary;
                    m.moved = true;
                } else if (!unsupported(errno)) {
                    error = errno;
                }
            }
        }
        if (!m.moved && error == 0) {
            if (m.existed) {
                m.kept = renameToOld(system, m, m.leaf);
                if (m.kept.empty())
                    error = errno;
            }
            if (error == 0 && system.rename(m.folderFd, m.temporary.c_str(), m.leaf.c_str()))
                m.moved = true;
            else if (error == 0)
                error = errno;
        }
        if (m.moved) {
            forget(m.slot, false);
            continue;
        }
        // Put back what was already moved: each file as it was, or gone again if new; an
        // old file that cannot go back stays where it is kept, and is named.
        std::vector<std::string> nowNew, leftAt;
        std::string missing;
        if (!m.kept.empty()) {
            if (system.rename(m.folderFd, m.kept.c_str(), m.leaf.c_str()))
                m.kept.clear();
            else
                missing = shownText(m.name) + " is missing, what it held is in " + shownText(m.folder + "/" + m.kept);
        }
        for (size_t j = 0; j < i; ++j) {
            Move& back = moves[j];
            const bool restored = back.existed ? !back.kept.empty() && system.rename(back.folderFd, back.kept.c_str(), back.leaf.c_str())
                                               : ::unlinkat(back.folderFd, back.leaf.c_str(), 0) == 0;
            if (restored) {
                back.kept.clear();
                continue;
            }
            nowNew.push_back(shownText(back.name));
            if (!back.kept.empty())
                leftAt.push_back("the old content of " + shownText(back.name) + " is in " + shownText(back.folder + "/" + back.kept));
        }
        std::string message = shownText(m.name) + ": cannot move the finished file into place: " + errorText(error);
        if (nowNew.empty() && missing.empty()) {
            endOfMoves();
            throw std::runtime_error(message + "; every output was left as it was");
        }
        if (!nowNew.empty()) {
            message += "; these outputs are new:";
            for (const auto& n : nowNew)
                message += " " + n;
        }
        if (!missing.empty())
            message += "; " + missing;
        message += "; every other one is as it was";
        for (const auto& l : leftAt)
            message += "; " + l;
        committed_ = true;  // the folders it made hold something
        endOfMoves();
        throw PartlyWritten(message);
    }
    // The new names on disk: each folder flushed once, however many outputs it took.
    std::vector<const FolderFacts*> flushed;
    for (const auto& m : moves) {
        if (m.facts != nullptr && std::find(flushed.begin(), flushed.end(), m.facts) != flushed.end())
            continue;
        flushed.push_back(m.facts);
        ::fsync(m.folderFd);
    }
    for (const auto& m : moves)
        if (!m.kept.empty())
            ::unlinkat(m.folderFd, m.kept.c_str(), 0);
    committed_ = true;
    endOfMoves();
    for (const auto& name : groupLost)
        warn(name + ": its group could not be kept (the user norva runs as is not in it): the new file has that user's group");
}

}  // namespace norva
