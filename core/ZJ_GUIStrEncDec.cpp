// A text encoder and decoder pair: each 16-bit text unit is rotated by an amount that
// depends on its position and written as four characters of a code alphabet, with a
// checksum of the plain text beside it. The decoder releases the text only when its own
// checksum matches the one it is given.
#include <cstdint>
#include <string>

#include "mp_sdk_gui2.h"
#include "mp_utf16.h"

namespace {

// Digit value v is written as kAlphabet[v]. Shared by both directions: never reorder.
constexpr wchar_t kAlphabet[16] = {L'G', L'k', L'#', L'P', L'z', L'!', L'R', L'w',
                                   L'%', L'T', L'b', L'&', L'Y', L'm', L'?', L'J'};

int digitOf(wchar_t c)
{
    for (int v = 0; v < 16; ++v)
        if (kAlphabet[v] == c)
            return v;
    return -1;
}

uint16_t rotateLeft16(uint16_t v, unsigned r)
{
    r &= 15u;
    return r == 0 ? v : static_cast<uint16_t>((v << r) | (v >> (16u - r)));
}

uint16_t rotateRight16(uint16_t v, unsigned r)
{
    r &= 15u;
    return r == 0 ? v : static_cast<uint16_t>((v >> r) | (v << (16u - r)));
}

// Wraps on overflow.
uint32_t addToChecksum(uint32_t checksum, uint16_t unit) { return (checksum ^ unit) + unit; }

}  // namespace

class ZJ_GUIStrEnc : public SeGuiInvisibleBase {
public:
    ZJ_GUIStrEnc()
    {
        initializePin(pinPlain, &ZJ_GUIStrEnc::onSetPlain);
        initializePin(pinEncoded);
        initializePin(pinChecksum);
    }

    void onSetPlain()
    {
        const std::u16string units = sdk::wideToUtf16(pinPlain.getValue());
        std::wstring encoded;
        uint32_t checksum = 0;
        encoded.reserve(units.size() * 4);
        for (size_t i = 0; i < units.size() && units[i] != 0; ++i) {
            const auto u = static_cast<uint16_t>(units[i]);
            const auto position = static_cast<unsigned>((i + 1) & 7u);
            const uint16_t v = rotateLeft16(u, position);
            for (int shift = 12; shift >= 0; shift -= 4)
                encoded += kAlphabet[(v >> shift) & 0xF];
            checksum = addToChecksum(checksum, u);
        }
        pinEncoded = encoded;
        pinChecksum = static_cast<int32_t>(checksum);
    }

private:
    StringGuiPin pinPlain;
    StringGuiPin pinEncoded;
    MpGuiPin<int32_t> pinChecksum;
};

class ZJ_GUIStrDec : public SeGuiInvisibleBase {
public:
    ZJ_GUIStrDec()
    {
        initializePin(pinEncoded, &ZJ_GUIStrDec::onDecode);
        initializePin(pinChecksum, &ZJ_GUIStrDec::onDecode);
        initializePin(pinPlain);
    }

    void onDecode()
    {
        const std::wstring& code = pinEncoded.getValue();
        if (pinChecksum.getValue() == 0 || code.empty()) {
            pinPlain = std::wstring();
            return;
        }
        std::u16string units;
        units.reserve(code.size() / 4);
        uint32_t checksum = 0;
        uint32_t value = 0;
        for (size_t i = 0; i < code.size() && code[i] != 0; ++i) {
            const int digit = digitOf(code[i]);
            if (digit < 0) {
                pinPlain = std::wstring();
                return;
            }
            value = (value << 4) | static_cast<uint32_t>(digit);
            if (i % 4 == 3) {  // a group is complete; a trailing partial group is ignored
                const auto group = static_cast<unsigned>(i / 4);
                const uint16_t u = rotateRight16(static_cast<uint16_t>(value), (group + 1) & 7u);
                units += static_cast<char16_t>(u);
                checksum = addToChecksum(checksum, u);
                value = 0;
            }
        }
        if (checksum == static_cast<uint32_t>(pinChecksum.getValue()))
            pinPlain = sdk::utf16ToWide(units.data(), units.size());
        else
            pinPlain = std::wstring();
    }

private:
    StringGuiPin pinEncoded;
    MpGuiPin<int32_t> pinChecksum;
    StringGuiPin pinPlain;
};

namespace {

int registerStrEncDec()
{
    gmpi::Register<ZJ_GUIStrEnc>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"ZJ_GUIStrEnc");
    gmpi::Register<ZJ_GUIStrDec>::withId(gmpi::MP_SUB_TYPE_GUI2, L"ZJ_GUIStrDec");
    return 0;
}

[[maybe_unused]] const int registered = registerStrEncDec();

}  // namespace
