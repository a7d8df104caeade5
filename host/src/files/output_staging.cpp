// Staged copies: each output is written to a new temporary file beside it, which waits for
// the commit, and every such file of the process is known to the signal handler.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "file_checks.h"
#include "norva/shown_text.h"
#include "output_parts.h"
#include "temporary_names.h"

namespace fs = std::filesystem;

namespace norva {

namespace output {

namespace {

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

}  // namespace

Slot* remember(int folderFd, const std::string& name, int lockFd)
{
    auto* temporary = new OutputFiles::Temporary();
    temporary->folderFd = folderFd;
    temporary->lockFd = lockFd;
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

void forget(Slot*& slot, bool remove)
{
    if (slot == nullptr)
        return;
    OutputFiles::Temporary* t = slot->exchange(nullptr);
    if (t != nullptr && remove)
        ::unlinkat(t->folderFd, t->name, 0);
    if (t != nullptr && t->lockFd >= 0)
        ::close(t->lockFd);
    delete t;
    slot = nullptr;
}

void renamed(Slot* slot, const std::string& name)
{
    const OutputFiles::Temporary* before = slot->load();
    auto* now = new OutputFiles::Temporary(*before);
    std::snprintf(now->name, sizeof now->name, "%s", name.c_str());
    delete slot->exchange(now);
}

}  // namespace output

using namespace output;

void OutputFiles::removeStagedFiles()
{
    for (TemporarySlots* chunk = &firstSlots; chunk != nullptr; chunk = chunk->next.load())
        for (auto& slot : chunk->entries)
            if (Temporary* t = slot.load())
                ::unlinkat(t->folderFd, t->name, 0);
}

// A new temporary in the folder of `u`, noted in `slot`; -1 in `fd` and the reason.
void OutputFiles::stageInto(Use& u, Slot*& slot, int* fd, std::string* why)
{
    std::string name;
    int lock = -1;
    const SignalsBlocked blocked;
    *fd = createTemporary(u.folderFd, u.leaf, TemporaryKind::New, name, &lock);
    if (*fd < 0) {
        *why = errorText(errno);
        return;
    }
    try {
        slot = remember(u.folderFd, name, lock);
    } catch (...) {
        ::close(*fd);
        if (lock >= 0)
            ::close(lock);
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
            throw std::runtime_error(shownText(path) + ": its folder was not checked");
        forget(u.staged, true);
        int fd = -1;
        std::string why;
        stageInto(u, u.staged, &fd, &why);
        if (fd < 0)
            throw std::runtime_error(shownText(u.path) + ": cannot write the file: " + why);
        return fd;  // written by the caller, moved into place by commit()
    }
    throw std::runtime_error(shownText(path) + ": not an output of this render");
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
    // Where names are compared without case, the folder must be known first.
    if (fresh->facts == nullptr) {
        fresh->facts = learnFolder(*fresh, &why);
        if (fresh->facts == nullptr)
            return why;
    }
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
        why = replaceProblem(*fresh);
        if (!why.empty())
            return why;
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

}  // namespace norva
