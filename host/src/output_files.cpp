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

void forget(std::atomic<char*>* slot)
{
    if (slot == nullptr)
        return;
    char* name = slot->exchange(nullptr);
    std::free(name);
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
    for (auto& u : uses_)
        if (!u.staged.empty()) {
            ::unlink(u.staged.c_str());
            forget(u.stagedSlot);
        }
}

bool OutputFiles::isSafeRelativePath(const std::string& relative)
{
    if (relative.empty())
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
    uses_.push_back({path, use, false, {}, {}, {}});
}

std::string OutputFiles::claim(const std::string& relative, const std::string& use)
{
    if (!isSafeRelativePath(relative))
        throw failure(use + ": " + q(relative) + " must be a relative path inside the output folder (no \"..\")");
    const std::string path = (fs::path(folder_) / relative).string();
    uses_.push_back({path, use, true, {}, {}, {}});
    return path;
}

// The real folder an output goes into, each step inside the output folder. With `make`,
// missing folders are made one step at a time, so no step is made through a link that
// leads elsewhere.
std::string OutputFiles::resolvedFolder(const std::string& path, bool make) const
{
    std::error_code ec;
    if (make)
        fs::create_directories(folder_, ec);
    const fs::path root = fs::canonical(folder_, ec);
    if (ec)
        throw failure(folder_ + ": cannot use the output folder: " + ec.message());
    const fs::path relative = fs::path(path).lexically_relative(folder_).parent_path();
    fs::path at = root;
    for (const auto& step : relative) {
        if (step == ".")
            continue;
        at /= step;
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) {
            if (!make || ::mkdir(at.c_str(), 0777) != 0)
                throw failure(path + ": cannot make the folder " + at.string() + ": " + std::strerror(errno));
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            at = fs::canonical(at, ec);
            if (ec || !within(at, root))
                throw failure(path + ": its folder leads outside the output folder " + root.string());
        }
        if (!fs::is_directory(at, ec))
            throw failure(path + ": " + at.string() + " is not a folder");
    }
    return at.string();
}

void OutputFiles::check()
{
    for (auto& u : uses_) {
        std::error_code ec;
        if (u.output)
            u.target = (fs::path(resolvedFolder(u.path, true)) / fs::path(u.path).filename()).string();
        else
            u.target = fs::weakly_canonical(u.path, ec).string();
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
        if (!u.output || u.path != path)
            continue;
        // Resolved again: the folder must still be where check() found it.
        const std::string folder = resolvedFolder(u.path, false);
        u.target = (fs::path(folder) / fs::path(u.path).filename()).string();
        std::string name = (fs::path(folder) / ("." + fs::path(u.path).filename().string() + ".XXXXXX")).string();
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            throw failure(u.path + ": cannot write the file: " + std::strerror(errno));
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);  // as a plainly created file would be
        if (!u.staged.empty()) {
            ::unlink(u.staged.c_str());
            forget(u.stagedSlot);
            u.stagedSlot = nullptr;
        }
        u.staged = name;
        try {
            u.stagedSlot = remember(name);
        } catch (...) {
            ::close(fd);
            ::unlink(name.c_str());
            u.staged.clear();
            throw;
        }
        return fd;
    }
    throw failure(path + ": not an output of this render");
}

void OutputFiles::commit()
{
    for (auto& u : uses_) {
        if (u.staged.empty())
            continue;
        if (std::rename(u.staged.c_str(), u.target.c_str()) != 0)
            throw failure(u.path + ": cannot move the finished file into place: " + std::strerror(errno));
        forget(u.stagedSlot);
        u.stagedSlot = nullptr;
        u.staged.clear();
    }
}

}  // namespace norva
