// Colour helpers shared by every drawn control.
#include <cwchar>

#include "mp_drawing.h"

namespace sdk {

GmpiDrawing_API::MP1_COLOR colorFromSrgb(uint8_t r8, uint8_t g8, uint8_t b8, float alpha)
{
    const auto& t = gammaLookupTables();
    return {t.toLinear[r8], t.toLinear[g8], t.toLinear[b8], alpha};
}

GmpiDrawing_API::MP1_COLOR colorFromArgb(uint32_t argb)
{
    return colorFromSrgb(static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8), static_cast<uint8_t>(argb),
                         static_cast<float>((argb >> 24) & 255u) / 255.0f);
}

uint32_t argbFromColorText(const std::wstring& text)
{
    // wcstoul already yields 0 when no digits are read; errno is not consulted.
    return static_cast<uint32_t>(std::wcstoul(text.c_str(), nullptr, 16));
}

std::optional<GmpiDrawing_API::MP1_COLOR> colorFromText(const std::wstring& text)
{
    if (text.empty()) return std::nullopt;
    return colorFromArgb(argbFromColorText(text));
}

uint8_t linearToSrgbByte(float linear)
{
    const float* half = gammaLookupTables().toLinearHalf;
    // Eight halving steps over the half-step table; a NaN compares false and stays at 0.
    int i = linear > half[128] ? 128 : 0;
    for (int step = 64; step > 0; step >>= 1) {
        if (linear > half[i + step]) i += step;
    }
    return static_cast<uint8_t>(i);
}

}  // namespace sdk
