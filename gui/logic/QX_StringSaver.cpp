// A text pin written into a file, replacing its content: each character 0 to 255 one
// byte, LF written as CR LF, no byte-order mark.
//
// The module never opens a file itself: it hands the bytes to the host, which decides
// where the name lands (for our host: inside the render's output folder, with the other
// files the render writes) and may refuse it, telling the user why.
#include <climits>
#include <cstdio>
#include <string>

#include "mp_sdk_gui2.h"

namespace {

// What a character with no byte of its own is written as.
constexpr char kSubstitute = '?';

// The bytes of a text; `unwritable` gets the first character that had no byte (0: none).
std::string textBytes(const std::wstring& text, uint32_t& unwritable)
{
    unwritable = 0;
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16);
    for (wchar_t c : text) {
        const auto code = static_cast<uint32_t>(static_cast<std::make_unsigned_t<wchar_t>>(c));
        if (c == L'\n')
            bytes += '\r';
        if (code > 255) {
            if (unwritable == 0)
                unwritable = code;
            bytes += kSubstitute;
            continue;
        }
        bytes += static_cast<char>(code);
    }
    return bytes;
}

}  // namespace

class QX_StringSaver : public SeGuiInvisibleBase {
public:
    QX_StringSaver()
    {
        initializePin(pinText, &QX_StringSaver::onSetText);
        initializePin(pinSave, &QX_StringSaver::onSetSave);
        initializePin(pinAutoSave, &QX_StringSaver::onSetAutoSave);
        initializePin(pinName, &QX_StringSaver::onSetName);
        initializePin(pinName2, &QX_StringSaver::onSetName2);
    }

private:
    void onSetText() { text_ = pinText; }
    void onSetSave()
    {
        if (pinSave)
            saveFile();
    }
    void onSetAutoSave()
    {
        if (pinAutoSave && !path_.empty())
            saveFile();
    }
    void onSetName() { setName(pinName); }
    void onSetName2() { setName(pinName2); }
    void setName(const std::wstring& name)
    {
        path_ = name;  // as given: the host says where it lands
        if (pinAutoSave)
            saveFile();
    }

    // An empty text never reaches the file: the module cannot empty one.
    void saveFile()
    {
        if (path_.empty() || text_.empty() || getHost() == nullptr)
            return;
        gmpi::IMpFileHost* files = nullptr;
        if (getHost()->queryInterface(gmpi::MP_IID_FILE_HOST, reinterpret_cast<void**>(&files)) != gmpi::MP_OK ||
            files == nullptr)
            return;  // a host that offers no way to save: nothing is written
        uint32_t unwritable = 0;
        const std::string bytes = textBytes(text_, unwritable);
        if (path_.find(L'\0') != std::wstring::npos) {
            // Cut at the zero, the name would name another file.
            files->reportFileProblem(("cannot save \"" + sdk::wideToPath(path_.c_str()) +
                                      "...\": the name holds a zero character; nothing was written")
                                         .c_str());
        } else if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
            files->reportFileProblem(("cannot save \"" + sdk::wideToPath(path_) + "\": the text is too long for one file; nothing was written").c_str());
        } else if (files->saveFile(path_.c_str(), bytes.data(), static_cast<int32_t>(bytes.size())) == gmpi::MP_OK &&
                   unwritable != 0 && !warnedUnwritable_) {
            // Said once: a text entry that holds a typographic quote would say it at every save.
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(unwritable));
            std::string shown = code;
            if (unwritable < 0xD800 || (unwritable > 0xDFFF && unwritable <= 0x10FFFF))
                shown += " (" + sdk::wideToUtf8(std::wstring(1, static_cast<wchar_t>(unwritable))) + ")";
            files->reportFileProblem(("the character " + shown + " has no byte in a text file: \"" +
                                      std::string(1, kSubstitute) + "\" was written in its place in \"" +
                                      sdk::wideToPath(path_) + "\", as for every such character from now on")
                                         .c_str());
            warnedUnwritable_ = true;
        }
        files->release();
    }

    StringGuiPin pinText;
    MpGuiPin<bool> pinSave;
    MpGuiPin<bool> pinAutoSave;
    StringGuiPin pinName;
    StringGuiPin pinName2;
    std::wstring path_;
    std::wstring text_;
    bool warnedUnwritable_ = false;
};

namespace {

int registerStringSaver()
{
    gmpi::Register<QX_StringSaver>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_StringSaver");
    return 0;
}

[[maybe_unused]] const int registered = registerStringSaver();

}  // namespace
