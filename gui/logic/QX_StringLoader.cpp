// A whole text file into a text pin: each byte one character (0 to 255), CR LF read as LF.
#include <cstdint>
#include <string>

#include "file_checks.h"
#include "mp_sdk_gui2.h"

class QX_StringLoader : public SeGuiInvisibleBase {
public:
    QX_StringLoader()
    {
        initializePin(pinText);
        initializePin(pinLoad, &QX_StringLoader::onSetLoad);
        initializePin(pinAutoLoad);
        initializePin(pinName, &QX_StringLoader::onSetName);
        initializePin(pinName2, &QX_StringLoader::onSetName2);
    }

private:
    void onSetName() { setName(pinName); }
    void onSetName2() { setName(pinName2); }
    void setName(const std::wstring& name)
    {
        path_ = resolveFileName(name);
        if (pinAutoLoad)
            loadFile();
    }
    void onSetLoad()
    {
        if (pinLoad)
            loadFile();
    }

    std::wstring resolveFileName(const std::wstring& name)
    {
        gmpi::IMpUserInterfaceHost* host = nullptr;
        if (getHost() == nullptr ||
            getHost()->queryInterface(gmpi::MP_IID_UI_HOST, reinterpret_cast<void**>(&host)) != gmpi::MP_OK || host == nullptr)
            return name;
        wchar_t full[500 + 1] = {};
        host->resolveFilename(name.c_str(), 500, full);
        host->release();
        full[500] = 0;
        return full;
    }

    // Only regular files are read (a pipe would block for ever, a device may never end);
    // anything that cannot be read whole leaves the text as it was.
    void loadFile()
    {
        if (path_.empty() || path_.find(L'\0') != std::wstring::npos)
            return;  // a text with a zero in it would name another file
        std::string bytes;
        if (!sdk::readRegularFile(sdk::wideToUtf8(path_), SIZE_MAX / 2, bytes))
            return;
        std::wstring text;
        text.reserve(bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                continue;
            text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
        }
        pinText = text;
    }

    StringGuiPin pinText;
    MpGuiPin<bool> pinLoad;
    MpGuiPin<bool> pinAutoLoad;
    StringGuiPin pinName;
    StringGuiPin pinName2;
    std::wstring path_;
};

namespace {

int registerStringLoader()
{
    sdk::gammaLookupTables();
    gmpi::Register<QX_StringLoader>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_StringLoader");
    return 0;
}

[[maybe_unused]] const int registered = registerStringLoader();

}  // namespace
