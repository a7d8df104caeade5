// The host's services for GUI parts: names resolved by the one rule for file names, the
// skin folder for skin resources, the render's files, the panel's graphics hosts, and the
// editors and dialogs the patch answers. A patch sets all of it; without a skin folder,
// files or a panel (a test's plain runtime) each simply is not there.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "norva/gui_host_services.h"

namespace norva {

class FileDialogHost;
class OutputFiles;

class HostServices final : public GuiHostServices {
public:
    explicit HostServices(std::string defaultFolder = ".");
    ~HostServices() override;
    HostServices(const HostServices&) = delete;
    HostServices& operator=(const HostServices&) = delete;

    void setDefaultFolder(std::string folder) { defaultFolder_ = std::move(folder); }
    // Skin images, their metadata texts and font styles are found here (empty: none);
    // every other name follows the one rule.
    // `shownAs` is the folder as the patch names it, for messages.
    void setSkinFolder(std::string folder, std::string shownAs = {});
    // The render's files: what the parts save is staged there, and files it read are kept
    // from being saved over. Without them, the parts can save nothing.
    void setFiles(OutputFiles* files);

    // An absolute name is itself, an empty name is the default folder, and a relative name
    // counts from the default folder, unless the render has saved a file of that name in
    // its output folder, which it then names.
    std::string resolveName(const std::string& name, bool forReading) const override;
    std::string resolveResource(const std::string& name, const std::string& category) override;
    std::string missingSkinImage(const std::string& name, const std::string& path) const override;
    const std::string& defaultFolder() const override { return defaultFolder_; }
    bool listFolder(const std::string& path, std::vector<std::string>& names) const override;
    std::string saveFile(const std::string& name, const std::string& what, const std::string& bytes) override;

    std::shared_ptr<gmpi::IMpUnknown> graphicsHost(int part) override;
    void drawWith(GraphicsHosts* hosts) override { graphics_ = hosts; }
    gmpi_gui::IMpDialogHost* dialogHost(const std::string& label) override;
    gmpi::IMpUnknown* textEditor(const std::string& label, const GmpiDrawing_API::MP1_RECT& rect) override;
    AsyncObjects& hostObjects() override { return objects_; }

    void reportFileError(const std::string& message) override
    {
        if (fileError_.empty())
            fileError_ = message;
    }
    const std::string& fileError() const override { return fileError_; }

private:
    std::string outputTwin(const std::string& path) const;
    std::string defaultFolder_;
    std::string skinFolder_;
    std::string skinShownAs_;
    OutputFiles* files_ = nullptr;
    GraphicsHosts* graphics_ = nullptr;
    AsyncObjects objects_;
    std::vector<std::unique_ptr<FileDialogHost>> dialogHosts_;
    std::string fileError_;
};

}  // namespace norva
