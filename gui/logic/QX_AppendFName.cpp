// A folder and a name joined into one path.
#include "file_paths.h"
#include "mp_sdk_gui2.h"

class QX_AppendFName : public SeGuiInvisibleBase {
public:
    QX_AppendFName()
    {
        initializePin(pinFolder, &QX_AppendFName::onSetPart);
        initializePin(pinName, &QX_AppendFName::onSetPart);
        initializePin(pinPath);
    }

private:
    void onSetPart()
    {
        const std::wstring& folder = pinFolder.getValue();
        const std::wstring& name = pinName.getValue();
        // Either part alone passes through unchanged: no separator is added to it.
        if (name.empty())
            pinPath = folder;
        else
            pinPath = filepath::append(folder, name);
    }

    StringGuiPin pinFolder;
    StringGuiPin pinName;
    StringGuiPin pinPath;
};

namespace {

int registerAppendFName()
{
    gmpi::Register<QX_AppendFName>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_AppendFName");
    return 0;
}

[[maybe_unused]] const int registered = registerAppendFName();

}  // namespace
