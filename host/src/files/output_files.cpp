// The render's uses of files: what it reads, what it claims to write, and what is left to
// undo when it ends without a commit.
#include "norva/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "norva/shown_text.h"
#include "output_parts.h"

namespace fs = std::filesystem;

namespace norva {

namespace output {

std::string quoted(const std::string& s) { return "\"" + shownText(s) + "\""; }

std::string errorText(int error) { return std::strerror(error); }

// Keeps only named steps, dropping empty parts, "." and the root; ".." is kept. For example
// "/a/./b/" gives {"a", "b"}.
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

// The first `count` parts joined with "/", with count clamped to the vector's size. {"a","b","c"}
// with 2 gives "a/b", and 0 gives empty text.
std::string joined(const std::vector<std::string>& parts, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count && i < parts.size(); ++i)
        out += (i ? "/" : "") + parts[i];
    return out;
}

// Retries on EINTR and resumes after partial writes. A write of zero bytes is reported as EIO, so
// a false result always comes with errno set.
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

}  // namespace output

using namespace output;

OutputFiles::Place::~Place()
{
    if (folderFd >= 0)
        ::close(folderFd);
}

OutputFiles::OutputFiles(std::string folder) : folder_(std::move(folder)) {}

// The staged and pending slots are let go through forget before the folder this use holds open is
// closed.
OutputFiles::Use::~Use()
{
    forget(staged, true);
    forget(pending, true);
    if (folderFd >= 0)
        ::close(folderFd);
}

OutputFiles::~OutputFiles()
{
    // Cleared first so every Use lets its temporaries go; a made folder still holding one is not
    // empty, and removeMadeFolders would leave it.
    uses_.clear();
    if (!committed_)
        removeMadeFolders();
    if (rootFd_ >= 0)
        ::close(rootFd_);
}

// A render that wrote nothing leaves no folder it made for its outputs: each goes again if
// it is still empty, the deepest first.
void OutputFiles::removeMadeFolders()
{
    // AT_REMOVEDIR takes only empty folders. In reverse order a child made after its parent goes
    // first. Folders here are relative to the held root, so they are skipped once it is closed.
    // The roots are absolute paths.
    for (auto it = madeFolders_.rbegin(); it != madeFolders_.rend() && rootFd_ >= 0; ++it)
        ::unlinkat(rootFd_, it->c_str(), AT_REMOVEDIR);
    for (auto it = madeRoots_.rbegin(); it != madeRoots_.rend(); ++it)
        ::rmdir(it->c_str());
    madeFolders_.clear();
    madeRoots_.clear();
}

void OutputFiles::warn(const std::string& message) const
{
    if (warn_)
        warn_(message);
    else
        std::fprintf(stderr, "norva: warning: %s\n", shownText(message).c_str());
}

void OutputFiles::noteRead(const std::string& path, const std::string& use)
{
    // A path read twice is recorded once, compared as given text, not as the file it names.
    for (const auto& u : uses_)
        if (!u->output && u->path == path)
            return;
    std::error_code ec;
    auto u = std::make_unique<Use>();
    u->path = path;
    u->use = use;
    // Links are resolved so that sameFile can compare targets. stat follows links too, so dev and
    // ino are those of the file actually read.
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
    // A folder whose real path cannot be found is not recorded.
    if (!ec && !real.empty())
        readFolders_.emplace_back(real, use);
}

std::string OutputFiles::claim(const std::string& relative, const std::string& use)
{
    // Absolute paths, NUL bytes and any ".." step are refused before anything is recorded.
    if (relative.find('\0') != std::string::npos || fs::path(relative).is_absolute())
        throw std::runtime_error(use + ": " + quoted(relative) + " must be a relative path inside the output folder (no \"..\")");
    for (const auto& part : fs::path(relative))
        if (part == "..")
            throw std::runtime_error(use + ": " + quoted(relative) + " must be a relative path inside the output folder (no \"..\")");
    const std::string why = nameProblem(relative);
    if (!why.empty())
        throw std::runtime_error(use + ": cannot write " + quoted(relative) + ": " + why);
    auto u = std::make_unique<Use>();
    u->path = (fs::path(folder_) / relative).string();
    u->leaf = relative;  // until check() finds its place
    u->use = use;
    u->output = true;
    uses_.push_back(std::move(u));
    return uses_.back()->path;
}

}  // namespace norva
