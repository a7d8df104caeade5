// What the host gives GUI parts beyond their values: file names and skin resources, the
// files they save, their graphics host, dialogs and text editors, and what they report
// of files. The GUI runtime hands this one object to every part's host object.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gmpi/mp_dialog_api.h"
#include "gmpi/mp_gfx_api.h"
#include "gmpi/mp_gui_api.h"
#include "norva/async_objects.h"

namespace norva {

// What draws the parts (a panel): it makes the graphics host object of a part.
class GraphicsHosts {
public:
    virtual std::shared_ptr<gmpi::IMpUnknown> graphicsHostOf(int part) = 0;

protected:
    ~GraphicsHosts() = default;
};

class GuiHostServices {
public:
    virtual ~GuiHostServices() = default;

    // Where a part finds a name of a resource category (gmpi::MP_RESOURCE_...).
    virtual std::string resolveResource(const std::string& name, const std::string& category) = 0;
    // Why a skin image of this name and its resolved path is not there ("skin image
    // \"knob.png\" not found in skin/"), or "" when it is, or is not missing.
    virtual std::string missingSkinImage(const std::string& /*name*/, const std::string& /*path*/) const { return {}; }
    // The one rule for the file names of GUI parts (loader, browser, file requester
    // answers, resources that are no skin files). `forReading`: a file the render saved
    // gives the copy that holds what was saved last.
    virtual std::string resolveName(const std::string& name, bool forReading) const = 0;
    // The names in the folder `path` as the render will leave it (folders' names end in
    // '/'); false when it cannot be listed.
    virtual bool listFolder(const std::string& path, std::vector<std::string>& names) const = 0;
    // The folder an empty file name resolves to, and where relative names are looked up.
    virtual const std::string& defaultFolder() const = 0;
    // Saves what a part wrote to the file `name`; empty when taken, else why not (nothing
    // was written). `what` says whose file it is, for messages.
    virtual std::string saveFile(const std::string& name, const std::string& what, const std::string& bytes) = 0;

    // The graphics host object of a part, or null when nothing draws it.
    virtual std::shared_ptr<gmpi::IMpUnknown> graphicsHost(int part) = 0;
    // From now on (null: no longer) `hosts` gives the parts their graphics hosts.
    virtual void drawWith(GraphicsHosts* hosts) = 0;
    // A new dialog service for the part called `label`, kept by the services for as long
    // as they last.
    virtual gmpi_gui::IMpDialogHost* dialogHost(const std::string& label) = 0;
    // A platform text editor over `rect` of the part called `label`, reference count 1, or null.
    virtual gmpi::IMpUnknown* textEditor(const std::string& label, const GmpiDrawing_API::MP1_RECT& rect) = 0;
    // Editors and dialogs handed out, answered by the patch.
    virtual AsyncObjects& hostObjects() = 0;

    // A file a part named that exists but cannot be used (a folder, a named pipe, an image
    // that is no PNG, BMP or JPEG): the first one's message is kept.
    virtual void reportFileError(const std::string& message) = 0;
    virtual const std::string& fileError() const = 0;
};

}  // namespace norva
