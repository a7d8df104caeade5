#include "norva/file_dialogs.h"

#include <filesystem>
#include <vector>

#include "gmpi/mp_text.h"
#include "norva/gui_trace.h"

namespace fs = std::filesystem;

namespace norva {

namespace {

// A name quoted as the trace writes a text value: its bytes that are no UTF-8 as \udcXX,
// the code points a text pin carries them as, so two such names stay apart.
std::string jsonQuoted(const std::string& bytes)
{
    const std::wstring wide = sdk::pathToWide(bytes);
    const char* p = reinterpret_cast<const char*>(wide.data());
    return guiValueText(gmpi::MP_STRING, std::vector<char>(p, p + wide.size() * sizeof(wchar_t)));
}

// One dialog: what the part set up, and the file the patch chose.
class FileDialog final : public CountedHostObject<FileDialog, gmpi_gui::IMpFileDialog, gmpi_gui::SE_IID_FILE_DIALOG>,
                         public AsyncObject {
public:
    FileDialog(AsyncObjects& objects, const std::string& label, int32_t type, ResolveName resolve)
        : AsyncObject(objects, *findAsyncKind("dialogs"), label), type_(type), resolve_(std::move(resolve))
    {
    }

    int32_t addExtension(const char* extension, const char*) override
    {
        extensions_.push_back(extension ? extension : "");
        return gmpi::MP_OK;
    }
    int32_t setInitialFilename(const char* name) override
    {
        name_ = name ? name : "";
        return gmpi::MP_OK;
    }
    int32_t setInitialDirectory(const char* folder) override
    {
        folder_ = folder ? folder : "";
        return gmpi::MP_OK;
    }
    int32_t showAsync(gmpi_gui::ICompletionCallback* completion) override
    {
        // Shown once until it completes: a second show would leave the first request
        // waiting on a dialog that can answer only one.
        if (isOpen() || show(completion) != 0)
            return gmpi::MP_FAIL;
        std::string text = "shown: type " + std::to_string(type_) + ", extensions";
        for (const auto& e : extensions_)
            text += " " + jsonQuoted(e);
        trace(text + ", name " + jsonQuoted(name_) + ", folder " + jsonQuoted(folder_));
        return gmpi::MP_OK;
    }
    int32_t getSelectedFilename(gmpi::IString* returnFilename) override
    {
        if (returnFilename == nullptr)
            return gmpi::MP_FAIL;
        returnFilename->setData(selected_.data(), static_cast<int32_t>(selected_.size()));
        return gmpi::MP_OK;
    }

protected:
    int32_t takeAnswer(const std::string& text) override
    {
        selected_ = fs::path(resolve_ ? resolve_(text) : text).lexically_normal().string();
        trace("chose " + jsonQuoted(selected_));
        return 0;
    }

private:
    int32_t type_;
    ResolveName resolve_;
    std::vector<std::string> extensions_;
    std::string name_, folder_, selected_;
};

}  // namespace

gmpi_gui::IMpFileDialog* createFileDialog(AsyncObjects& objects, const std::string& label, int32_t type,
                                          ResolveName resolve)
{
    return new FileDialog(objects, label, type, std::move(resolve));
}

int32_t FileDialogHost::createFileDialog(int32_t dialogType, gmpi::IMpUnknown** returnDialog)
{
    if (returnDialog == nullptr)
        return gmpi::MP_FAIL;
    *returnDialog = norva::createFileDialog(objects_, label_, dialogType, resolve_);
    return gmpi::MP_OK;
}

int32_t FileDialogHost::queryInterface(const gmpi::MpGuid& iid, void** r)
{
    return gmpi::answerInterface(this, iid, r,
                                 gmpi::offer<gmpi_gui::IMpDialogHost>(this, gmpi_gui::SE_IID_DIALOG_HOST, gmpi::MP_IID_UNKNOWN));
}

}  // namespace norva
