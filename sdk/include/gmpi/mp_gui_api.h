// Plug-in boundary, GUI side: the GUI part, the host services it uses, returned text.
// Every call here is made on the GUI thread.
#pragma once

#include "gmpi/mp_api.h"

namespace gmpi {

// A text handed back by the other side, in UTF-8.
class IString : public IMpUnknown {
public:
    virtual int32_t setData(const char* utf8, int32_t sizeBytes) = 0;
    virtual int32_t getSize() = 0;
    virtual const char* getData() = 0;
};

// {2D3E8A41-7C5B-4F09-B1E6-5A0C93D2F714}
inline constexpr MpGuid MP_IID_RETURNSTRING = {0x2D3E8A41, 0x7C5B, 0x4F09, {0xB1, 0xE6, 0x5A, 0x0C, 0x93, 0xD2, 0xF7, 0x14}};

// A GUI part.
class IMpUserInterface2 : public IMpUnknown {
public:
    virtual int32_t setHost(IMpUnknown* host) = 0;  // once, first
    virtual int32_t initialize() = 0;               // once, after setHost and the first setPin of every pin
    // Stores a pin value; 0, or -1 when the part has no pin object of that index.
    virtual int32_t setPin(int32_t pinIndex, int32_t voice, int32_t size, const void* data) = 0;  // after setHost
    virtual int32_t notifyPin(int32_t pinIndex, int32_t voice) = 0;  // after initialize, right after setPin
    virtual int32_t receiveMessageFromAudio(int32_t id, int32_t size, const void* data) = 0;  // after initialize
    // The older tooltip member: returns the text through an IString queried from
    // `returnString`; -1 when the part offers none.
    virtual int32_t getToolTip(float x, float y, IMpUnknown* returnString) = 0;  // after initialize
};

// {8B7F1C62-3D4A-4E95-A0B8-C2E6F1975D30}
inline constexpr MpGuid MP_IID_GUI_PLUGIN2 = {0x8B7F1C62, 0x3D4A, 0x4E95, {0xA0, 0xB8, 0xC2, 0xE6, 0xF1, 0x97, 0x5D, 0x30}};

// The GUI host object given to setHost.
class IMpUserInterfaceHost2 : public IMpUnknown {
public:
    virtual int32_t pinTransmit(int32_t pinId, int32_t size, const void* data, int32_t voice) = 0;  // after setHost
    virtual int32_t sendMessageToAudio(int32_t id, int32_t size, const void* data) = 0;  // after setHost
    // Where the host finds a bare file name of a resource category (one of the names below).
    virtual int32_t resolveResourcePath(const char* utf8Name, const char* utf8Category, IString* returnPath) = 0;  // after setHost
};

// Resource categories for resolveResourcePath. The skin's own files (images, their
// metadata texts, the font styles) come from the skin folder; a name of any other category
// is found like any file name of a part.
inline constexpr char MP_RESOURCE_IMAGE[] = "Image";
inline constexpr char MP_RESOURCE_IMAGE_META[] = "ImageMeta";
inline constexpr char MP_RESOURCE_FONT_STYLES[] = "FontStyles";
inline constexpr char MP_RESOURCE_AUDIO[] = "Audio";
inline constexpr char MP_RESOURCE_INSTRUMENT[] = "Instrument";
inline constexpr char MP_RESOURCE_MIDI[] = "MIDI";

inline bool isSkinResource(const char* category)
{
    if (category == nullptr)
        return false;
    auto same = [category](const char* name) {
        const char* a = category;
        for (; *a != 0 && *a == *name; ++a, ++name) {
        }
        return *a == *name;
    };
    return same(MP_RESOURCE_IMAGE) || same(MP_RESOURCE_IMAGE_META) || same(MP_RESOURCE_FONT_STYLES);
}

// {4F1A9D83-6B2C-4C7E-9E05-3B8D7A61C2F9}
inline constexpr MpGuid MP_IID_UI_HOST2 = {0x4F1A9D83, 0x6B2C, 0x4C7E, {0x9E, 0x05, 0x3B, 0x8D, 0x7A, 0x61, 0xC2, 0xF9}};

// Older host services, reached by queryInterface on the GUI host object and released after use.
class IMpUserInterfaceHost : public IMpUnknown {
public:
    // Full path of a module file name; an empty name gives the host's default folder.
    virtual int32_t resolveFilename(const wchar_t* name, int32_t maxChars, wchar_t* returnFullPath) = 0;  // after setHost
    // All pins of the GUI part, autoduplicated copies included.
    virtual int32_t getPinCount(int32_t& returnCount) = 0;  // after setHost
};

// {6C0D2E94-1F8B-4A3D-8C7F-E4B5A9063D18}
inline constexpr MpGuid MP_IID_UI_HOST = {0x6C0D2E94, 0x1F8B, 0x4A3D, {0x8C, 0x7F, 0xE4, 0xB5, 0xA9, 0x06, 0x3D, 0x18}};

// Files a GUI part writes, and what it tells the user about files. Reached by
// queryInterface on the GUI host object and released after use. A part never writes a
// file by itself: the host decides where a name lands and may refuse it.
class IMpFileHost : public IMpUnknown {
public:
    // Replaces the content of the file `name` with `size` bytes. MP_OK once the host has
    // taken them; MP_FAIL when it refused (it tells the user why), and nothing was written.
    virtual int32_t saveFile(const wchar_t* name, const void* bytes, int32_t size) = 0;  // after setHost
    // A problem with a file that the user should hear of, in UTF-8; the host names the part.
    virtual int32_t reportFileProblem(const char* utf8Text) = 0;  // after setHost
};

// {3A6E1F52-9C07-4B8D-A2E4-71D5B0C83F96}
inline constexpr MpGuid MP_IID_FILE_HOST = {0x3A6E1F52, 0x9C07, 0x4B8D, {0xA2, 0xE4, 0x71, 0xD5, 0xB0, 0xC8, 0x3F, 0x96}};

// Folders as the host will leave them. The files a part saves wait elsewhere until the
// host writes them all at once: a part that lists a folder or reads a file asks here to
// see them under their own names. Reached by queryInterface on the GUI host object and
// released after use.
class IMpFolderHost : public IMpUnknown {
public:
    // The entries of the folder `path` (file system bytes): each name followed by a zero
    // byte, a folder's name ending in '/'. MP_FAIL when the folder cannot be listed.
    virtual int32_t listFolder(const char* path, IString* returnEntries) = 0;  // after setHost
    // Where the newest bytes of the file `path` are read: the path itself unless the
    // host holds a newer content for it. Only for reading; never shown.
    virtual int32_t readablePath(const char* path, IString* returnPath) = 0;  // after setHost
};

// {8D2B4C71-5E3A-4F09-B6C8-2A71E94D0F53}
inline constexpr MpGuid MP_IID_FOLDER_HOST = {0x8D2B4C71, 0x5E3A, 0x4F09, {0xB6, 0xC8, 0x2A, 0x71, 0xE9, 0x4D, 0x0F, 0x53}};

}  // namespace gmpi
