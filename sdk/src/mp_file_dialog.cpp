/*
 * PlatformFileDialog wraps a file dialog that the GUI host creates. create asks the host for its
 * dialog host service, has that service make a dialog object, and keeps the object's file-dialog
 * interface in dialog_. The other methods do nothing, return MP_FAIL or return an untouched name
 * while dialog_ is null, so create must succeed before the settings, ShowAsync and
 * GetSelectedFilename have any effect.
 */
#include "mp_file_dialog.h"

#include "it_enum_list.h"
#include "mp_sdk_common.h"
#include "mp_sdk_gui2.h"

bool PlatformFileDialog::create(gmpi::IMpUnknown* guiHost, int32_t dialogType)
{
    // Dropping the old dialog first means a failed create leaves no dialog from an earlier call.
    reset();
    if (guiHost == nullptr)
        return false;
    gmpi_gui::IMpDialogHost* service = nullptr;
    if (guiHost->queryInterface(gmpi_gui::SE_IID_DIALOG_HOST, reinterpret_cast<void**>(&service)) != gmpi::MP_OK ||
        service == nullptr)
        return false;
    gmpi::IMpUnknown* object = nullptr;
    // The result code is not checked; only a null object counts as failure.
    service->createFileDialog(dialogType, &object);
    service->release();
    if (object == nullptr)
        return false;
    object->queryInterface(gmpi_gui::SE_IID_FILE_DIALOG, reinterpret_cast<void**>(&dialog_));
    // The temporary object reference is released here; dialog_ keeps the reference that
    // queryInterface returned.
    object->release();
    return dialog_ != nullptr;
}

void PlatformFileDialog::reset()
{
    if (dialog_ != nullptr) {
        // dialog_ is cleared before release, so a release that re-enters reset finds nothing left
        // to free.
        gmpi_gui::IMpFileDialog* d = dialog_;
        dialog_ = nullptr;
        d->release();
    }
}

void PlatformFileDialog::AddExtension(const std::string& utf8Extension, const std::string& utf8Description)
{
    if (dialog_ != nullptr)
        dialog_->addExtension(utf8Extension.c_str(), utf8Description.c_str());
}

void PlatformFileDialog::AddExtensionList(const std::wstring& listText)
{
    it_enum_list list(listText);
    // An empty or blank list offers the "*" extension alone.
    if (list.empty()) {
        AddExtension("*");
        return;
    }
    // Every entry's text becomes one extension; a "range" list gives decimal numbers as text.
    for (list.First(); !list.IsDone(); list.Next())
        AddExtension(sdk::wideToUtf8(list.CurrentItem()->text));
}

void PlatformFileDialog::SetInitialFilename(const std::string& utf8)
{
    if (dialog_ != nullptr)
        dialog_->setInitialFilename(utf8.c_str());
}

void PlatformFileDialog::setInitialDirectory(const std::string& utf8)
{
    if (dialog_ != nullptr)
        dialog_->setInitialDirectory(utf8.c_str());
}

int32_t PlatformFileDialog::ShowAsync(gmpi_gui::ICompletionCallback* completion)
{
    return dialog_ != nullptr ? dialog_->showAsync(completion) : gmpi::MP_FAIL;
}

std::string PlatformFileDialog::GetSelectedFilename()
{
    gmpi_sdk::MpString name;
    if (dialog_ != nullptr)
        dialog_->getSelectedFilename(&name);
    return name.str();
}
