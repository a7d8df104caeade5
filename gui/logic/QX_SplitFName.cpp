// A path split into its folder and its file name.
#include "file_paths.h"
#include "mp_sdk_gui2.h"

// Splits a path into its parent folder and its file name each time the path pin changes, writing
// the two parts to their own pins through the filepath helpers.
class QX_SplitFName : public SeGuiInvisibleBase {
public:
    QX_SplitFName()
    {
        initializePin(pinPath, &QX_SplitFName::onSetPath);
        initializePin(pinFolder);
        initializePin(pinName);
    }

private:
    void onSetPath()
    {
        const std::wstring& path = pinPath.getValue();
        pinFolder = filepath::parent(path);
        pinName = filepath::fileName(path);
    }

    StringGuiPin pinPath;
    StringGuiPin pinFolder;
    StringGuiPin pinName;
};

namespace {

int registerSplitFName()
{
    gmpi::Register<QX_SplitFName>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_SplitFName");
    return 0;
}

// Using the registration call to initialize a namespace-scope constant makes it run during static
// initialization, with no other caller needed.
[[maybe_unused]] const int registered = registerSplitFName();

}  // namespace
