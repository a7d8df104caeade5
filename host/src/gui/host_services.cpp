/*
 * Resolves the file names and resources that GUI parts ask for against a default folder, an
 * optional skin folder and an optional OutputFiles record of what the render saved. Reads prefer a
 * saved copy, also one saved under the matching place in the output folder, before falling back to
 * the folder itself. Skin resources are looked up in the skin folder and noted as read. It also
 * hands out graphics hosts through graphics_, file dialog hosts and platform text editors.
 */
#include "norva/host_services.h"

#include <filesystem>

#include "file_checks.h"
#include "norva/file_dialogs.h"
#include "norva/output_files.h"
#include "norva/platform_text_edit.h"

namespace fs = std::filesystem;

namespace norva {

HostServices::HostServices(std::string defaultFolder) : defaultFolder_(std::move(defaultFolder)) {}
HostServices::~HostServices() = default;

// The skin folder is only read: no output of the render may land in it.
void HostServices::setSkinFolder(std::string folder, std::string shownAs)
{
    skinFolder_ = std::move(folder);
    // With no display name given, the folder path itself is shown in messages.
    skinShownAs_ = shownAs.empty() ? skinFolder_ : std::move(shownAs);
    // Either order of setSkinFolder and setFiles ends with the skin folder noted once both are
    // set.
    if (files_ != nullptr && !skinFolder_.empty())
        files_->noteReadFolder(skinFolder_, "the skin folder of the patch");
}

void HostServices::setFiles(OutputFiles* files)
{
    files_ = files;
    if (files_ != nullptr && !skinFolder_.empty())
        files_->noteReadFolder(skinFolder_, "the skin folder of the patch");
}

// Where `path`, in the patch's folder, lies in the output folder when that is another one:
// the render's saved files show through there. Empty when there is no such place.
std::string HostServices::outputTwin(const std::string& path) const
{
    if (files_ == nullptr || path.empty())
        return std::string();
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(defaultFolder_, ec);
    const fs::path out = fs::weakly_canonical(files_->folder(), ec);
    // Any canonicalisation error, or an output folder that is the patch's folder, means there is
    // no twin.
    if (ec || base == out)
        return std::string();
    const fs::path inside = fs::weakly_canonical(path, ec).lexically_relative(base);
    // A path outside the base starts with ".." and has no twin. With base /p and output /o, the
    // path /p/a/b gives /o/a/b, and /p itself gives "." and so /o.
    if (ec || inside.empty() || *inside.begin() == "..")
        return std::string();
    return inside == "." ? out.string() : (out / inside).string();
}

bool HostServices::listFolder(const std::string& path, std::vector<std::string>& names) const
{
    if (files_ != nullptr)
        return files_->listFolder(path, names, outputTwin(path));
    return OutputFiles(defaultFolder_).listFolder(path, names);  // nothing saved: the folder as it is
}

std::string HostServices::resolveName(const std::string& name, bool forReading) const
{
    if (files_ != nullptr) {
        // Reads ask for a saved copy. Writes ask for a saved target only for relative names, so an
        // absolute name is never redirected.
        std::string saved = forReading ? files_->savedCopy(name) : name[0] == '/' ? std::string() : files_->savedTarget(name);
        // An absolute name with no saved copy may still have been saved under its place in the
        // output folder.
        if (saved.empty() && forReading && !name.empty() && name[0] == '/') {
            const std::string twin = outputTwin(name);  // listed in the patch's folder, saved in the output folder
            if (!twin.empty())
                saved = files_->savedCopy(twin);
        }
        if (!saved.empty())
            return saved;
    }
    if (name.empty())
        return defaultFolder_;
    if (name[0] == '/')
        return name;
    // Joins with exactly one slash: "/p" or "/p/" with "a.png" both give "/p/a.png".
    return defaultFolder_ + (defaultFolder_.empty() || defaultFolder_.back() == '/' ? "" : "/") + name;
}

std::string HostServices::resolveResource(const std::string& name, const std::string& category)
{
    const bool skin = gmpi::isSkinResource(category.c_str());
    std::string path;
    if (skin && !skinFolder_.empty()) {
        const fs::path n(name);
        // Relative skin names go under the skin folder; absolute ones stay as they are.
        path = n.is_absolute() ? name : (fs::path(skinFolder_) / n).string();
    }
    if (path.empty())
        path = resolveName(name, false);
    if (skin) {
        // Skin files are read by the part itself, which cannot say why one failed.
        std::string why;
        const sdk::FileKind kind = sdk::fileKind(path, &why);
        // Only a folder or another non-file is reported here; a missing file is not.
        if (kind == sdk::FileKind::Folder || kind == sdk::FileKind::Other)
            reportFileError(path + ": " + why);
        if (files_ != nullptr)
            files_->noteRead(path, "a skin file of the patch");
    }
    return path;
}

std::string HostServices::missingSkinImage(const std::string& name, const std::string& path) const
{
    if (sdk::fileKind(path) != sdk::FileKind::Missing)
        return {};
    const std::string image = "skin image \"" + name + "\" not found";
    if (skinFolder_.empty() || fs::path(name).is_absolute())
        return image + " (" + path + ")";
    std::string folder = skinShownAs_;
    // skinShownAs_ is never empty here, since skinFolder_ is not empty and fills it when no
    // display name was given.
    if (folder.back() != '/')
        folder += '/';
    if (sdk::fileKind(skinFolder_) != sdk::FileKind::Folder)
        return image + ": there is no skin folder " + folder;
    return image + " in " + folder;
}

std::string HostServices::saveFile(const std::string& name, const std::string& what, const std::string& bytes)
{
    if (files_ == nullptr)
        return "this host writes no files";
    return files_->save(name, what, bytes);
}

std::shared_ptr<gmpi::IMpUnknown> HostServices::graphicsHost(int part)
{
    return graphics_ != nullptr ? graphics_->graphicsHostOf(part) : nullptr;
}

gmpi_gui::IMpDialogHost* HostServices::dialogHost(const std::string& label)
{
    // Each call adds a dialog host that lives as long as these services. Its names resolve as for
    // writing.
    dialogHosts_.push_back(
        std::make_unique<FileDialogHost>(objects_, label, [this](const std::string& name) { return resolveName(name, false); }));
    return dialogHosts_.back().get();
}

gmpi::IMpUnknown* HostServices::textEditor(const std::string& label, const GmpiDrawing_API::MP1_RECT& rect)
{
    return createPlatformTextEdit(objects_, label, rect);
}

}  // namespace norva
