// A folder as the render will leave it, for the parts that list and read files while it
// runs: the files saved so far under their own names, no temporary file of any render.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "output_parts.h"
#include "temporary_names.h"

namespace fs = std::filesystem;

namespace norva {

using namespace output;

// Exact string match, so the target must be in the same form the use stored.
const OutputFiles::Use* OutputFiles::savedUse(const std::string& target) const
{
    for (const auto& u : uses_)
        if (u->saved && u->target == target)
            return u.get();
    return nullptr;
}

std::string OutputFiles::savedCopy(const std::string& name) const
{
    std::string target;
    // Absolute names are canonicalized, resolving links in the part that exists; relative names go
    // through savedTarget.
    if (!name.empty() && name[0] == '/') {
        std::error_code ec;
        target = fs::weakly_canonical(name, ec).string();
        if (ec)
            return std::string();
    } else {
        target = savedTarget(name);
    }
    const Use* u = savedUse(target);
    // Empty unless the file was saved and a staged temporary currently exists; the path given is
    // that temporary, beside the target.
    if (u == nullptr || u->staged == nullptr)
        return std::string();
    const Temporary* t = u->staged->load();
    return t == nullptr ? std::string() : (fs::path(u->target).parent_path() / t->name).string();
}

std::string OutputFiles::savedTarget(const std::string& relative) const
{
    // Empty when no root folder is open, the name has a problem, or it cannot be placed.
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

bool OutputFiles::listFolder(const std::string& path, std::vector<std::string>& names, const std::string& savedFrom) const
{
    names.clear();
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr)
        return false;
    struct stat from {};
    // The folder is matched by device and inode, so a saved file is found however the folder was
    // reached.
    if (savedFrom.empty() || savedFrom == path)
        ::fstat(::dirfd(dir), &from);
    else if (::stat(savedFrom.c_str(), &from) != 0)
        from = {};
    std::vector<std::string> saved;
    for (const auto& u : uses_)
        if (u->saved && u->folderFd >= 0 && u->folderDev == from.st_dev && u->folderIno == from.st_ino)
            saved.push_back(u->leaf);
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        // Temporary files of any render never appear.
        if (name == "." || name == ".." || readTemporaryName(name))
            continue;
        bool isFolder = d->d_type == DT_DIR;
        struct stat st {};
        if ((d->d_type == DT_UNKNOWN || d->d_type == DT_LNK) && ::fstatat(::dirfd(dir), d->d_name, &st, 0) == 0)
            isFolder = S_ISDIR(st.st_mode);  // what a link leads to
        names.push_back(isFolder ? name + "/" : name);
        // A saved leaf already on disk is dropped here so it is not listed twice.
        saved.erase(std::remove(saved.begin(), saved.end(), name), saved.end());
    }
    ::closedir(dir);
    // Saved files not yet on disk are added after the entries that are, without a folder slash.
    names.insert(names.end(), saved.begin(), saved.end());
    return true;
}

}  // namespace norva
