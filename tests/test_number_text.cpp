// Number and colour texts both ways: the helpers on their own, then the three converter
// modules of NorvaGui driven through the host's GUI runtime.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "../gui/logic/number_text.h"
#include "harness.h"
#include "mp_sdk_gui2.h"
#include "norva/gui_graph.h"
#include "observers.h"

using namespace norva;

using norva::test::bytesOf;

namespace {

std::string narrow(const std::wstring& w) { return sdk::wideToUtf8(w); }

}  // namespace

// ---- helpers ----

TEST(NumberText, FloatTextsFromValueAndDigits)
{
    struct Case {
        float value;
        int32_t digits;
        const wchar_t* text;
    };
    const Case cases[] = {
        {3.14159f, 2, L"3.14"},      // digits + 1 significant digits
        {10.0f, 2, L"10"},           // trailing zeros dropped
        {5.0f, 3, L"5"},
        {0.123f, 1, L"0.12"},
        {3.7f, 0, L"4"},             // digits 0: one significant digit
        {37.0f, 0, L"4e+01"},
        {-2.5f, 0, L"-2"},           // round half to even, as printf does
        {1234567.0f, -1, L"1.23457e+06"},  // negative digits: six
        {0.0001f, 2, L"0.0001"},
        {0.00001f, 2, L"1e-05"},
        {-0.0f, 2, L"-0"},
        {INFINITY, 2, L"inf"},
        {-INFINITY, 2, L"-inf"},
        {NAN, 2, L"nan"},
        // The float is widened to double first: its exact value shows at high precision.
        {0.1f, 30, L"0.100000001490116119384765625"},
        {0.1f, INT_MAX, L"0.100000001490116119384765625"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(numtext::formatFloat(c.value, c.digits), c.text) << c.value << " digits " << c.digits;
}

TEST(NumberText, DigitCapNeverChangesAText)
{
    // The cap sits past the longest exact expansion of any float, denormals included.
    const float values[] = {FLT_TRUE_MIN, FLT_MIN, FLT_MAX, -FLT_MAX, 0.1f, 1.0f / 3.0f, 16777215.0f * FLT_TRUE_MIN};
    for (float v : values) {
        char buf[1024];
        std::snprintf(buf, sizeof buf, "%.*g", 1000, static_cast<double>(v));
        for (int32_t digits : {200, 100000, INT_MAX})
            EXPECT_EQ(narrow(numtext::formatFloat(v, digits)), buf) << "digits " << digits;
    }
}

TEST(NumberText, FloatsFromText)
{
    struct Case {
        const wchar_t* text;
        std::optional<float> value;
    };
    const Case cases[] = {
        {L"5.000", 5.0f},
        {L"  2.5abc", 2.5f},
        {L"-3e2", -300.0f},
        {L".5", 0.5f},
        {L"0x10", 16.0f},  // the standard conversion reads hexadecimal floats too
        {L"1e999", INFINITY},
        {L"-1e999", -INFINITY},
        {L"inf", INFINITY},
        {L"1e-60", 0.0f},
        {L"", std::nullopt},
        {L"   ", std::nullopt},
        {L"abc", std::nullopt},
        {L"-", std::nullopt},
        {L".", std::nullopt},
        {L"e5", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(numtext::parseFloat(c.text), c.value) << narrow(c.text);
    std::optional<float> nan = numtext::parseFloat(L"nan");
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(*nan));
}

TEST(NumberText, IntegersFromText)
{
    struct Case {
        const wchar_t* text;
        std::optional<int64_t> value;
    };
    const Case cases[] = {
        {L" 3word", 3},
        {L"+7", 7},
        {L"-12", -12},
        {L"007", 7},
        {L"0x1F", 0},  // base 10: reading stops at the x
        {L"4.9", 4},
        {L"99999999999", 99999999999},  // beyond int32: the caller's range decides
        {L"99999999999999999999999", INT64_MAX},
        {L"-99999999999999999999999", INT64_MIN},
        {L"", std::nullopt},
        {L"  ", std::nullopt},
        {L"word", std::nullopt},
        {L"-", std::nullopt},
        {L"+ 5", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(numtext::parseInt(c.text), c.value) << narrow(c.text);
}

TEST(NumberText, ColourNumbersFromText)
{
    struct Case {
        const wchar_t* text;
        uint32_t value;
    };
    const Case cases[] = {
        {L"80FF0000", 0x80FF0000u},
        {L"80ff0000", 0x80FF0000u},
        {L"ff", 0xFFu},  // fewer digits: a smaller number, alpha first to go
        {L"0x1a2B", 0x1A2Bu},
        {L"0X1A2B", 0x1A2Bu},
        {L"  \t7fz9", 0x7Fu},
        {L"+10", 0x10u},
        {L"-1", 0xFFFFFFFFu},  // a minus negates modulo 2^32
        {L"-2", 0xFFFFFFFEu},
        {L"", 0u},
        {L"xyz", 0u},
        {L"0x", 0u},
        {L"0xg", 0u},
        {L"FFFFFFFF", 0xFFFFFFFFu},
        {L"0000000080ff0000", 0x80FF0000u},  // leading zeros do not count towards the limit
        {L"100000000", 0xFFFFFFFFu},         // nine digits: too large for 32 bits
        {L"123456789abcdef0123456789", 0xFFFFFFFFu},
        {L"-100000000", 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(numtext::parseHex32(c.text), c.value) << narrow(c.text);
}

TEST(NumberText, ColourTextsFromChannels)
{
    struct Case {
        float a, r, g, b;
        const wchar_t* text;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 0.5f, 0.0f, L"ffff7f00"},  // truncated: 0.5 gives 127
        {0.0f, 0.0f, 0.0f, 0.0f, L"00000000"},
        {2.0f, -1.0f, INFINITY, -INFINITY, L"ff00ff00"},
        {NAN, NAN, 1.0f, NAN, L"0000ff00"},
        {0.999f, 0.0039f, 0.004f, 0.1f, L"fe000119"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(numtext::formatArgb(c.a, c.r, c.g, c.b), c.text);
}

TEST(NumberText, EveryByteSurvivesTextToChannelAndBack)
{
    for (uint32_t byte = 0; byte < 256; ++byte)
        EXPECT_EQ(numtext::channelToByte(numtext::byteToChannel(byte)), byte);
    EXPECT_FLOAT_EQ(numtext::byteToChannel(0x80), 0.5019608f);
    EXPECT_EQ(numtext::byteToChannel(0xFF), 1.0f);
}

// ---- the modules ----

namespace {

// One converter of NorvaGui alone on a panel. Keeps every pin's value as the host sees it
// (what it set, then what the module transmitted) and the pins of each transmit.
struct Converter {
    GuiGraph gui{nullptr};
    int part = -1;
    std::vector<std::vector<char>> pin;
    std::vector<int> sent;

    Converter(const std::string& id, const std::map<int, std::vector<char>>& initial)
    {
        const PluginFile& file = test::plugin("NorvaGui");
        const ModuleDescription* d = file.descriptions().find(id);
        if (d == nullptr)
            throw std::runtime_error("no description of " + id);
        gmpi::IMpUnknown* object = file.create(id, gmpi::MP_SUB_TYPE_GUI2);
        if (object == nullptr)
            throw std::runtime_error("cannot create " + id);
        void* p = nullptr;
        object->queryInterface(gmpi::MP_IID_GUI_PLUGIN2, &p);
        object->release();
        part = gui.addPart(id, static_cast<gmpi::IMpUserInterface2*>(p), d->gui.pins);
        pin.resize(d->gui.pins.size());
        for (const auto& [index, bytes] : initial) {
            gui.setInitialValue({part, index}, bytes);
            pin[static_cast<size_t>(index)] = bytes;
        }
        gui.addListener(norva::test::onTransmit([this](int, int index, const std::vector<char>& bytes) {
            pin.at(static_cast<size_t>(index)) = bytes;
            sent.push_back(index);
        }));
        gui.start();
        sent.clear();
    }

    template <typename T>
    void set(int index, const T& value)
    {
        pin.at(static_cast<size_t>(index)) = bytesOf(value);
        gui.setPinFromOutside({part, index}, bytesOf(value));
    }
    float f(int index) const
    {
        float v = 0;
        EXPECT_EQ(pin[static_cast<size_t>(index)].size(), 4u);
        std::memcpy(&v, pin[static_cast<size_t>(index)].data(), 4);
        return v;
    }
    int32_t i(int index) const
    {
        int32_t v = 0;
        EXPECT_EQ(pin[static_cast<size_t>(index)].size(), 4u);
        std::memcpy(&v, pin[static_cast<size_t>(index)].data(), 4);
        return v;
    }
    std::wstring text(int index) const
    {
        const auto& b = pin[static_cast<size_t>(index)];
        return std::wstring(reinterpret_cast<const wchar_t*>(b.data()), b.size() / sizeof(wchar_t));
    }
    // Which pins transmitted since the last call.
    std::vector<int> takeSent()
    {
        std::vector<int> s;
        s.swap(sent);
        return s;
    }
};

// Pins of QX_Float2TxtC, QX_Int2TxtC and QX_ARGB2Str.
enum { F_VALUE, F_MIN, F_MAX, F_DIGITS, F_TEXT };
enum { I_VALUE, I_MIN, I_MAX, I_TEXT };
enum { C_ALPHA, C_RED, C_GREEN, C_BLUE, C_TEXT };

Converter floatConverter(float lo, float hi, int32_t digits, float value = 0.0f)
{
    return Converter("QX_Float2TxtC", {{F_VALUE, bytesOf(value)},
                                       {F_MIN, bytesOf(lo)},
                                       {F_MAX, bytesOf(hi)},
                                       {F_DIGITS, bytesOf(digits)},
                                       {F_TEXT, bytesOf(L"")}});
}

Converter intConverter(int32_t lo, int32_t hi, int32_t value = 0)
{
    return Converter("QX_Int2TxtC",
                     {{I_VALUE, bytesOf(value)}, {I_MIN, bytesOf(lo)}, {I_MAX, bytesOf(hi)}, {I_TEXT, bytesOf(L"")}});
}

}  // namespace

TEST(Float2TxtC, ValueToClampedText)
{
    Converter c = floatConverter(0.0f, 10.0f, 2);
    EXPECT_EQ(c.text(F_TEXT), L"0");  // start-up shows the value
    c.set(F_VALUE, 3.14159f);
    EXPECT_EQ(c.text(F_TEXT), L"3.14");
    EXPECT_EQ(c.takeSent(), std::vector<int>{F_TEXT});
    c.set(F_VALUE, 12.0f);
    EXPECT_EQ(c.text(F_TEXT), L"10");
    EXPECT_EQ(c.takeSent(), std::vector<int>{F_TEXT});  // the value pin keeps 12
    EXPECT_EQ(c.f(F_VALUE), 12.0f);
    c.set(F_DIGITS, int32_t{0});
    c.set(F_VALUE, 3.7f);
    EXPECT_EQ(c.text(F_TEXT), L"4");
    c.set(F_VALUE, 37.0f);
    EXPECT_EQ(c.text(F_TEXT), L"1e+01");  // clamped to 10 first
    c.set(F_MAX, 100.0f);                 // no callback: the text waits for the next change
    EXPECT_EQ(c.takeSent(), std::vector<int>({F_TEXT, F_TEXT, F_TEXT}));
    c.set(F_DIGITS, int32_t{0});
    EXPECT_EQ(c.text(F_TEXT), L"4e+01");
    c.set(F_DIGITS, int32_t{1});
    c.set(F_VALUE, 0.123f);
    EXPECT_EQ(c.text(F_TEXT), L"0.12");
    c.set(F_DIGITS, INT_MAX);  // no overflow, no giant buffer
    EXPECT_EQ(c.text(F_TEXT), L"0.123000003397464752197265625");
}

TEST(Float2TxtC, TypedTextToValue)
{
    struct Case {
        const wchar_t* typed;
        float value;           // the value pin afterwards
        const wchar_t* text;   // the text pin afterwards
        std::vector<int> sent;
    };
    // Each case starts at value 2 with range 0..10 and digits 2.
    const Case cases[] = {
        {L"5.000", 5.0f, L"5.000", {F_VALUE}},  // in range: the text stays as typed
        {L" 7.5 volts", 7.5f, L" 7.5 volts", {F_VALUE}},
        {L"15", 10.0f, L"10", {F_VALUE, F_TEXT}},
        {L"-3", 0.0f, L"0", {F_VALUE, F_TEXT}},
        {L"1e999", 10.0f, L"10", {F_VALUE, F_TEXT}},
        {L"-1e999", 0.0f, L"0", {F_VALUE, F_TEXT}},
        {L"2", 2.0f, L"2", {}},  // the same value: nothing to send
        // No number: the value stays and the text shows it again.
        {L"", 2.0f, L"2", {F_TEXT}},
        {L"abc", 2.0f, L"2", {F_TEXT}},
        {L"-", 2.0f, L"2", {F_TEXT}},
    };
    for (const Case& k : cases) {
        Converter c = floatConverter(0.0f, 10.0f, 2, 2.0f);
        c.set(F_TEXT, k.typed);
        EXPECT_EQ(c.f(F_VALUE), k.value) << narrow(k.typed);
        EXPECT_EQ(c.text(F_TEXT), k.text) << narrow(k.typed);
        EXPECT_EQ(c.takeSent(), k.sent) << narrow(k.typed);
    }
}

TEST(Float2TxtC, CrossedBoundsAndNotANumber)
{
    // Maximum below minimum: below the minimum gives the minimum, all else the maximum.
    Converter c = floatConverter(5.0f, 1.0f, 2);
    c.set(F_VALUE, 3.0f);
    EXPECT_EQ(c.text(F_TEXT), L"5");
    c.set(F_VALUE, 7.0f);
    EXPECT_EQ(c.text(F_TEXT), L"1");
    c.set(F_TEXT, L"9");
    EXPECT_EQ(c.f(F_VALUE), 1.0f);
    c.set(F_TEXT, L"2");
    EXPECT_EQ(c.f(F_VALUE), 5.0f);
    EXPECT_EQ(c.text(F_TEXT), L"5");

    // A NaN is no bound-breaker: it passes the range test and is shown as it is.
    Converter n = floatConverter(0.0f, 10.0f, 2);
    n.set(F_VALUE, NAN);
    EXPECT_EQ(n.text(F_TEXT), L"nan");
    n.set(F_TEXT, L"nan");
    EXPECT_TRUE(std::isnan(n.f(F_VALUE)));
}

TEST(Int2TxtC, ValueToClampedText)
{
    Converter c = intConverter(-5, 5);
    EXPECT_EQ(c.text(I_TEXT), L"0");
    c.set(I_VALUE, int32_t{-7});
    EXPECT_EQ(c.text(I_TEXT), L"-5");
    EXPECT_EQ(c.i(I_VALUE), -7);
    c.set(I_VALUE, int32_t{4});
    EXPECT_EQ(c.text(I_TEXT), L"4");
    c.set(I_VALUE, INT_MIN);
    EXPECT_EQ(c.text(I_TEXT), L"-5");
    EXPECT_EQ(c.takeSent(), std::vector<int>({I_TEXT, I_TEXT, I_TEXT}));

    Converter wide = intConverter(INT_MIN, INT_MAX);
    wide.set(I_VALUE, INT_MIN);
    EXPECT_EQ(wide.text(I_TEXT), L"-2147483648");
}

TEST(Int2TxtC, TypedTextToValue)
{
    struct Case {
        const wchar_t* typed;
        int32_t value;
        const wchar_t* text;
        std::vector<int> sent;
    };
    // Each case starts at value 1 with range -5..5.
    const Case cases[] = {
        {L" 3word", 3, L" 3word", {I_VALUE}},
        {L"-5", -5, L"-5", {I_VALUE}},
        {L"9", 5, L"5", {I_VALUE, I_TEXT}},
        {L"-6", -5, L"-5", {I_VALUE, I_TEXT}},
        // Beyond int32, beyond int64: still just out of range.
        {L"99999999999", 5, L"5", {I_VALUE, I_TEXT}},
        {L"-99999999999999999999999", -5, L"-5", {I_VALUE, I_TEXT}},
        {L"1", 1, L"1", {}},
        {L"", 1, L"1", {I_TEXT}},
        {L"word", 1, L"1", {I_TEXT}},
        {L"+", 1, L"1", {I_TEXT}},
    };
    for (const Case& k : cases) {
        Converter c = intConverter(-5, 5, 1);
        c.set(I_TEXT, k.typed);
        EXPECT_EQ(c.i(I_VALUE), k.value) << narrow(k.typed);
        EXPECT_EQ(c.text(I_TEXT), k.text) << narrow(k.typed);
        EXPECT_EQ(c.takeSent(), k.sent) << narrow(k.typed);
    }

    // The full int32 range: numbers one past either end clamp instead of wrapping.
    Converter wide = intConverter(INT_MIN, INT_MAX);
    wide.set(I_TEXT, L"2147483648");
    EXPECT_EQ(wide.i(I_VALUE), INT_MAX);
    EXPECT_EQ(wide.text(I_TEXT), L"2147483647");
    wide.set(I_TEXT, L"-2147483649");
    EXPECT_EQ(wide.i(I_VALUE), INT_MIN);
    EXPECT_EQ(wide.text(I_TEXT), L"-2147483648");
}

TEST(ARGB2Str, ChannelsAndTextBothWays)
{
    Converter c("QX_ARGB2Str", {{C_ALPHA, bytesOf(1.0f)},
                                {C_RED, bytesOf(1.0f)},
                                {C_GREEN, bytesOf(0.5f)},
                                {C_BLUE, bytesOf(0.0f)},
                                {C_TEXT, bytesOf(L"")}});
    EXPECT_EQ(c.text(C_TEXT), L"ffff7f00");

    c.set(C_TEXT, L"80FF0000");
    EXPECT_FLOAT_EQ(c.f(C_ALPHA), 0.5019608f);
    EXPECT_EQ(c.f(C_RED), 1.0f);
    EXPECT_EQ(c.f(C_GREEN), 0.0f);
    EXPECT_EQ(c.f(C_BLUE), 0.0f);
    EXPECT_EQ(c.takeSent(), std::vector<int>({C_ALPHA, C_GREEN}));  // red and blue were already there

    // Out-of-range channels are written as ff or 00 and keep their own values.
    c.set(C_RED, 3.0f);
    c.set(C_BLUE, -2.0f);
    c.set(C_ALPHA, INFINITY);
    EXPECT_EQ(c.text(C_TEXT), L"ffff0000");
    EXPECT_EQ(c.f(C_RED), 3.0f);
    c.set(C_GREEN, NAN);
    EXPECT_EQ(c.text(C_TEXT), L"ffff0000");
    c.takeSent();

    // Unreadable and empty texts are black with alpha 0.
    for (const wchar_t* text : {L"", L"nothing", L"0x"}) {
        c.set(C_ALPHA, 1.0f);
        c.set(C_TEXT, text);
        EXPECT_EQ(c.f(C_ALPHA), 0.0f) << narrow(text);
        EXPECT_EQ(c.f(C_RED), 0.0f) << narrow(text);
        EXPECT_EQ(c.f(C_GREEN), 0.0f) << narrow(text);
        EXPECT_EQ(c.f(C_BLUE), 0.0f) << narrow(text);
    }

    // Longer than eight digits: all ones.
    c.set(C_TEXT, L"1ff000000");
    for (int channel : {C_ALPHA, C_RED, C_GREEN, C_BLUE})
        EXPECT_EQ(c.f(channel), 1.0f);
    // A prefix and lower case read like plain digits.
    c.set(C_TEXT, L"0x40c0ff10");
    EXPECT_FLOAT_EQ(c.f(C_ALPHA), 0x40 / 255.0f);
    EXPECT_FLOAT_EQ(c.f(C_RED), 0xc0 / 255.0f);
    EXPECT_EQ(c.f(C_GREEN), 1.0f);
    EXPECT_FLOAT_EQ(c.f(C_BLUE), 0x10 / 255.0f);
}
