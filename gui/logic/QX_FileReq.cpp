// Asks the user for a file through the host's file dialog: on a release of the open pin,
// offers the extensions of a list, starts at the named file, and on acceptance writes the
// chosen file back (its bare name when the host finds it by that name) and pulses done.
#include <string>

#include "mp_completion.h"
#include "mp_file_dialog.h"
#include "mp_sdk_gui2.h"

namespace {

// The text after the last "." of a path's last element; empty when there is none.
std::string extensionOf(const std::string& path)
{
    for (size_t i = path.size(); i-- > 0;) {
        if (path[i] == '/' || path[i] == '\\')
            return std::string();
        if (path[i] == '.')
            return path.substr(i + 1);
    }
    return std::string();
}

// The host's resource category of files with this extension (case counts), or null.
const char* categoryOf(const std::string& extension)
{
    if (extension == "sf2" || extension == "sfz")
        return gmpi::MP_RESOURCE_INSTRUMENT;
    if (extension == "png" || extension == "bmp" || extension == "jpg")
        return gmpi::MP_RESOURCE_IMAGE;
    if (extension == "wav")
        return gmpi::MP_RESOURCE_AUDIO;
    if (extension == "mid")
        return gmpi::MP_RESOURCE_MIDI;
    return nullptr;
}

// The part after the last backslash, else after the last "/", else all of it.
size_t lastSeparator(const std::string& path)
{
    const size_t backslash = path.rfind('\\');
    return backslash != std::string::npos ? backslash : path.rfind('/');
}

}  // namespace

class QX_FileReq : public SeGuiInvisibleBase {
public:
    QX_FileReq()
    {
        initializePin(pinFileName);
        initializePin(pinExtensions);
        initializePin(pinDialogType);
        initializePin(pinOpen, &QX_FileReq::onSetOpen);
        initializePin(pinDone);
    }
    ~QX_FileReq() override
    {
        completion_.set(nullptr);
        dialog_.reset();  // the host never completes a dialog released before its end
    }

private:
    void onSetOpen()
    {
        if (pinOpen) {
            wasOpen_ = true;
            return;
        }
        if (!wasOpen_)
            return;
        // One dialog at a time: a release while one is shown asks for no other.
        if (dialog_.isNull())
            request();
        wasOpen_ = pinOpen;
    }

    void request()
    {
        if (!dialog_.create(getHost(), pinDialogType ? 1 : 0))
            return;  // no dialog service, or no dialog: the next release tries again
        dialog_.AddExtensionList(pinExtensions);
        // File names cross as their bytes, whatever their encoding.
        const std::string name = sdk::wideToPath(pinFileName);
        const size_t separator = lastSeparator(name);
        if (separator == std::string::npos) {
            dialog_.SetInitialFilename(name);
            dialog_.setInitialDirectory(std::string());
        } else {
            dialog_.SetInitialFilename(name.substr(separator + 1));
            dialog_.setInitialDirectory(name.substr(0, separator));
        }
        completion_.set([this](int32_t result) { onDialogComplete(result); });
        if (dialog_.ShowAsync(&completion_) != gmpi::MP_OK)
            dialog_.reset();  // never shown: nothing will complete it
    }

    void onDialogComplete(int32_t result)
    {
        if (result == 0) {
            const std::string chosen = dialog_.GetSelectedFilename();
            std::string text = chosen;
            if (const char* category = categoryOf(extensionOf(chosen))) {
                const size_t separator = lastSeparator(chosen);
                const std::string bare = separator == std::string::npos ? chosen : chosen.substr(separator + 1);
                gmpi_sdk::MpString found;
                if (getHost() != nullptr)
                    getHost()->resolveResourcePath(bare.c_str(), category, &found);
                if (found.str() == chosen)
                    text = bare;  // the host finds it again by its bare name
            }
            pinFileName = sdk::pathToWide(text);
            if (!pinDone)
                pinDone = true;
            if (pinDone)
                pinDone = false;
        }
        dialog_.reset();
    }

    StringGuiPin pinFileName;
    StringGuiPin pinExtensions;
    MpGuiPin<bool> pinDialogType;
    MpGuiPin<bool> pinOpen;
    MpGuiPin<bool> pinDone;
    bool wasOpen_ = false;
    PlatformFileDialog dialog_;
    gmpi_gui::MpCompletionHandler completion_;
};

namespace {

int registerFileReq()
{
    gmpi::Register<QX_FileReq>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_FileReq");
    return 0;
}

[[maybe_unused]] const int registered = registerFileReq();

}  // namespace
