// Plug-in boundary for the host's file dialogs: a part asks the dialog service for a
// dialog, sets it up, shows it and hears through its completion callback how it ended.
#pragma once

#include "gmpi/mp_async_api.h"
#include "gmpi/mp_gui_api.h"

namespace gmpi_gui {

// One file dialog. Texts are UTF-8.
class IMpFileDialog : public gmpi::IMpUnknown {
public:
    virtual int32_t addExtension(const char* utf8Extension, const char* utf8Description) = 0;
    virtual int32_t setInitialFilename(const char* utf8Filename) = 0;
    virtual int32_t setInitialDirectory(const char* utf8Directory) = 0;
    virtual int32_t showAsync(ICompletionCallback* completion) = 0;
    virtual int32_t getSelectedFilename(gmpi::IString* returnFilename) = 0;
};

// {9A3E51C7-2B84-4D0F-A6E2-71C8F05B3D94}
inline constexpr gmpi::MpGuid SE_IID_FILE_DIALOG = {0x9A3E51C7, 0x2B84, 0x4D0F, {0xA6, 0xE2, 0x71, 0xC8, 0xF0, 0x5B, 0x3D, 0x94}};

// The host's dialog service, reached by queryInterface on the GUI host object.
class IMpDialogHost : public gmpi::IMpUnknown {
public:
    // The dialog type's meaning is the host's; the new dialog comes with one reference.
    virtual int32_t createFileDialog(int32_t dialogType, gmpi::IMpUnknown** returnDialog) = 0;
};

// {E4717EA4-CA6D-4FAE-9D35-BA95EBAAEA2B}
inline constexpr gmpi::MpGuid SE_IID_DIALOG_HOST = {0xE4717EA4, 0xCA6D, 0x4FAE, {0x9D, 0x35, 0xBA, 0x95, 0xEB, 0xAA, 0xEA, 0x2B}};

}  // namespace gmpi_gui
