// Module SDK: a file dialog of the host, held by the part that shows it and released
// with it.
#pragma once

#include <string>

#include "gmpi/mp_dialog_api.h"

class PlatformFileDialog {
public:
    PlatformFileDialog() = default;
    ~PlatformFileDialog() { reset(); }
    PlatformFileDialog(const PlatformFileDialog&) = delete;
    PlatformFileDialog& operator=(const PlatformFileDialog&) = delete;

    // Asks the dialog service of a GUI host object for a dialog; false when there is none.
    bool create(gmpi::IMpUnknown* guiHost, int32_t dialogType);
    bool isNull() const { return dialog_ == nullptr; }
    // Releases the dialog: one released before it completes never calls its completion.
    void reset();

    void AddExtension(const std::string& utf8Extension, const std::string& utf8Description = std::string());
    // Each item of an enumeration list text, in list order; "*" for a list without items.
    void AddExtensionList(const std::wstring& listText);
    void SetInitialFilename(const std::string& utf8);
    void setInitialDirectory(const std::string& utf8);
    int32_t ShowAsync(gmpi_gui::ICompletionCallback* completion);
    std::string GetSelectedFilename();

private:
    gmpi_gui::IMpFileDialog* dialog_ = nullptr;
};
