// Colour helpers: colour texts, sRGB bytes and the byte search back from linear light.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mp_drawing.h"

namespace {

const float* toLinear() { return sdk::gammaLookupTables().toLinear; }

TEST(DrawingColour, ColourTextTable)
{
    struct Case {
        const wchar_t* text;
        uint32_t argb;
    };
    // Only the low 32 bits of what wcstoul reads count (long is 64 bits here).
    const Case cases[] = {
        {L"FF00FF00", 0xFF00FF00u},
        {L"80000000", 0x80000000u},
        {L"ff102030", 0xFF102030u},              // lower case
        {L"0xFF102030", 0xFF102030u},            // wcstoul takes the 0x prefix in base 16
        {L"  FF102030", 0xFF102030u},            // leading blanks
        {L"zz", 0u},                             // no leading hex digit: transparent black
        {L"FF10zz", 0x0000FF10u},                // reading stops at the first non-hex digit
        {L"1FF102030", 0xFF102030u},             // nine digits keep the low eight
        {L"FFFFFFFFFFFFFFFFFFFF", 0xFFFFFFFFu},  // overflow saturates to ULONG_MAX
        {L"-1", 0xFFFFFFFFu},                    // a sign is read and wraps
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "text " << std::wstring(c.text).size() << " chars, expected 0x" << std::hex << c.argb);
        EXPECT_EQ(sdk::argbFromColorText(c.text), c.argb);
        const auto colour = sdk::colorFromText(c.text);
        ASSERT_TRUE(colour.has_value());
        EXPECT_EQ(colour->r, toLinear()[(c.argb >> 16) & 255]);
        EXPECT_EQ(colour->g, toLinear()[(c.argb >> 8) & 255]);
        EXPECT_EQ(colour->b, toLinear()[c.argb & 255]);
        EXPECT_EQ(colour->a, static_cast<float>(c.argb >> 24) / 255.0f);
    }
    EXPECT_EQ(sdk::colorFromText(L"FF00FF00")->a, 1.0f);
    EXPECT_EQ(sdk::colorFromText(L"7F000000")->a, 127.0f / 255.0f);  // divided, not multiplied by a rounded 1/255
}

TEST(DrawingColour, EmptyTextSelectsTheDefault)
{
    EXPECT_FALSE(sdk::colorFromText(L"").has_value());
    const GmpiDrawing_API::MP1_COLOR fallback{0.1f, 0.2f, 0.3f, 0.4f};
    const auto c = sdk::colorFromText(L"", fallback);
    EXPECT_EQ(c.r, 0.1f);
    EXPECT_EQ(c.a, 0.4f);
    // A text that reads as 0 is a colour, not the default.
    EXPECT_EQ(sdk::colorFromText(L"zz", fallback).a, 0.0f);
}

TEST(DrawingColour, SrgbBytesGoThroughTheTable)
{
    const auto c = GmpiDrawing::Color::FromBytes(0, 128, 255, 0.25f);
    EXPECT_EQ(c.r, 0.0f);
    EXPECT_EQ(c.g, toLinear()[128]);
    EXPECT_EQ(c.b, 1.0f);
    EXPECT_EQ(c.a, 0.25f);
    EXPECT_NEAR(toLinear()[128], 0.2158605f, 1e-6f);
}

TEST(DrawingColour, LinearToByteInvertsTheTable)
{
    const float* half = sdk::gammaLookupTables().toLinearHalf;
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(sdk::linearToSrgbByte(toLinear()[i]), i) << i;
        if (i > 0) {
            // The largest byte whose half step lies strictly below the value.
            EXPECT_EQ(sdk::linearToSrgbByte(half[i]), i - 1) << i;
            EXPECT_EQ(sdk::linearToSrgbByte(std::nextafter(half[i], 2.0f)), i) << i;
        }
    }
    EXPECT_EQ(sdk::linearToSrgbByte(-1.0f), 0);
    EXPECT_EQ(sdk::linearToSrgbByte(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(sdk::linearToSrgbByte(1.0f), 255);
    EXPECT_EQ(sdk::linearToSrgbByte(std::numeric_limits<float>::infinity()), 255);
}

}  // namespace
