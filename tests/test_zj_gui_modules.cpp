// The NorvaCore GUI modules in the host's GUI runtime: boolean trigger, panel control, the
// two-way value maps, the text modules and the text encoder and decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>

#include "bytes.h"
#include "harness.h"
#include "logic_rig.h"
#include "mp_sdk_gui2.h"
#include "norva/gui_graph.h"
#include "observers.h"

using namespace norva;

using norva::test::bytesOf;

namespace {

using norva::test::valueOf;
template <typename T>
using Probe = test::PanelPin<T>;

// One NorvaCore GUI part in the host's GUI runtime; every transmit of the part is logged.
struct Rig : test::LogicRig {
    explicit Rig(const std::string& id, int copies = 1) : LogicRig(id, copies, "NorvaCore") {}
};

}  // namespace

// --- Boolean trigger ---

TEST(ZJ_GUIBoolTrg, TriggerAwayFromTheReferenceCopiesTheValue)
{
    for (int trigger : {1, 5}) {
        for (bool reference : {false, true}) {
            SCOPED_TRACE(testing::Message() << "trigger pin " << trigger << " reference " << reference);
            Rig rig("ZJ_GUIBoolTrg");
            rig.init(3, reference);
            rig.init(1, reference);
            rig.init(5, reference);
            rig.init(2, true);
            rig.start();
            EXPECT_TRUE(rig.sent.empty());
            rig.set(trigger, !reference);
            EXPECT_EQ(rig.sentOn<bool>(4), std::vector<bool>{true});
            EXPECT_EQ(rig.sentOn<bool>(0), std::vector<bool>{true});
            rig.forget();
            rig.set(2, false);
            rig.set(trigger, reference);  // back to the reference: nothing
            EXPECT_TRUE(rig.sent.empty());
            rig.set(trigger, !reference);  // every notification away from it copies again
            EXPECT_EQ(rig.sentOn<bool>(4), std::vector<bool>{false});
            EXPECT_EQ(rig.sentOn<bool>(0), std::vector<bool>{false});
        }
    }
}

TEST(ZJ_GUIBoolTrg, SendsOnlyTheOutputsThatChange)
{
    Rig rig("ZJ_GUIBoolTrg");
    rig.start();
    rig.set(2, true);
    rig.set(4, true);  // the first output already holds the value, the second does not
    rig.set(1, true);
    EXPECT_TRUE(rig.sentOn<bool>(4).empty());
    EXPECT_EQ(rig.sentOn<bool>(0), std::vector<bool>{true});
}

// --- Panel control ---

TEST(ZJ_GUIPanelCtrl, ButtonsActOnReleaseOnly)
{
    Rig rig("ZJ_GUIPanelCtrl");
    rig.init(3, std::wstring(L"panel"));
    rig.start();
    rig.set(0, true);
    EXPECT_TRUE(rig.sent.empty());  // the press does nothing
    rig.set(0, false);
    EXPECT_EQ(rig.sentOn<bool>(1), std::vector<bool>{true});
    rig.forget();
    rig.set(0, true);  // already open
    rig.set(0, false);
    EXPECT_TRUE(rig.sent.empty());

    rig.set(2, true);
    rig.set(2, false);
    EXPECT_EQ(rig.sentOn<bool>(1), std::vector<bool>{false});
    rig.forget();
    rig.set(2, true);  // already closed
    rig.set(2, false);
    EXPECT_TRUE(rig.sent.empty());

    // A false without a press before it, or repeated after a release, does nothing.
    rig.set(0, false);
    rig.set(0, false);
    EXPECT_TRUE(rig.sent.empty());
}

TEST(ZJ_GUIPanelCtrl, EmptyTextOpensThePanel)
{
    Rig rig("ZJ_GUIPanelCtrl");
    rig.graph.start();  // the empty default text opens it at once
    EXPECT_EQ(rig.sentOn<bool>(1), std::vector<bool>{true});
    rig.set(2, true);
    rig.set(2, false);
    rig.forget();
    rig.set(3, std::wstring(L"Ölçü ✓"));
    EXPECT_TRUE(rig.sent.empty());
    rig.set(3, std::wstring());
    EXPECT_EQ(rig.sentOn<bool>(1), std::vector<bool>{true});
    rig.forget();
    rig.set(3, std::wstring());  // open already
    EXPECT_TRUE(rig.sent.empty());
}

// --- Feedback knob scaler ---

TEST(ZJ_GUIFBKnobScaler, MapsKnobAndResponseBothWays)
{
    struct Case {
        int pin;
        float in, out, tolerance;
    };
    const Case cases[] = {
        {0, 0.75f, 0.52380955f, 1e-6f}, {0, 0.25f, 0.47619045f, 1e-6f}, {0, 0.0f, 0.0f, 0.0f},
        {0, 0.5f, 0.5f, 0.0f},          {0, 1.0f, 1.0f, 0.0f},          {1, 0.75f, 0.97619045f, 1e-6f},
        {1, 0.0f, 0.0f, 0.0f},          {1, 0.5f, 0.5f, 0.0f},          {1, 1.0f, 1.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "pin " << c.pin << " value " << c.in);
        Rig rig("ZJ_GUIFBKnobScaler");
        rig.init(0, 0.3f);
        rig.init(1, 0.3f);
        rig.start();
        rig.forget();
        rig.set(c.pin, c.in);
        auto out = rig.sentOn<float>(1 - c.pin);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_NEAR(out[0], c.out, c.tolerance);
    }
}

TEST(ZJ_GUIFBKnobScaler, EchoOfItsOwnWriteEnds)
{
    // Neither 0.0217 nor 0.2369 round-trips: each curve of the other's result lands one
    // float off, and so on without end unless the echo is ignored.
    for (int pin : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "pin " << pin);
        Rig rig("ZJ_GUIFBKnobScaler");
        auto* other = rig.wire<float>(1 - pin);
        rig.start();
        rig.set(pin, pin == 0 ? 0.0217f : 0.2369f);
        EXPECT_EQ(rig.graph.runawayError(), "");
        EXPECT_EQ(rig.sent.size(), 1u);
        EXPECT_EQ(other->received.size(), 1u);
    }
}

TEST(ZJ_GUIFBKnobScaler, NonFiniteResultsAreNotWritten)
{
    // Two scalers in a loop (response of one to the knob of the other): a NaN must not
    // circle between them.
    GuiGraph graph(nullptr);
    const PluginFile& file = test::plugin("NorvaCore");
    const auto& pins = file.descriptions().find("ZJ_GUIFBKnobScaler")->gui.pins;
    int parts[2];
    for (int& p : parts) {
        void* ui = nullptr;
        gmpi::IMpUnknown* object = file.create("ZJ_GUIFBKnobScaler", gmpi::MP_SUB_TYPE_GUI2);
        object->queryInterface(gmpi::MP_IID_GUI_PLUGIN2, &ui);
        object->release();
        p = graph.addPart("scaler", static_cast<gmpi::IMpUserInterface2*>(ui), pins);
    }
    graph.connect({parts[0], 1}, {parts[1], 0});
    graph.connect({parts[1], 1}, {parts[0], 0});
    int sends = 0;
    graph.addListener(norva::test::onTransmit([&](int, int, const std::vector<char>&) { ++sends; }));
    graph.start();
    sends = 0;
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        graph.setPinFromOutside({parts[0], 0}, bytesOf(bad));
        EXPECT_EQ(sends, 0) << bad;
    }
    EXPECT_EQ(graph.runawayError(), "");
}

// --- Range scaler ---

struct RangeRig : Rig {
    RangeRig() : Rig("ZJ_GUIRngScal")
    {
        init(1, 20.0f);     // y start
        init(2, 20000.0f);  // y end
        init(3, 0.0f);      // x start
        init(4, 1.0f);      // x end
    }
};

TEST(ZJ_GUIRngScal, MapsXToYAndRangeChangesMoveX)
{
    RangeRig rig;
    rig.start();
    rig.set(0, 0.5f);
    EXPECT_EQ(rig.sentOn<float>(5), std::vector<float>{10010.0f});
    rig.forget();
    rig.set(2, 10000.0f);  // y stays, x moves
    // The echo of x maps it back to y, which lands where it was, give or take a rounding.
    for (float y : rig.sentOn<float>(5))
        EXPECT_NEAR(y, 10010.0f, 0.01f);
    EXPECT_LE(rig.sentOn<float>(5).size(), 1u);
    auto x = rig.sentOn<float>(0);
    ASSERT_EQ(x.size(), 1u);
    EXPECT_NEAR(x[0], 9990.0f / 9980.0f, 1e-6f);
    rig.forget();
    rig.set(5, 20.0f);
    EXPECT_EQ(rig.sentOn<float>(0), std::vector<float>{0.0f});
}

TEST(ZJ_GUIRngScal, IgnoresYArrivingWhileItWritesY)
{
    RangeRig rig;
    auto* y = rig.wire<float>(5);
    rig.start();
    y->reply = [](Probe<float>& p) {
        if (p.value.getValue() > 100.0f)
            p.value = 100.0f;  // a clamp answers at once, inside the module's send
    };
    rig.set(0, 0.5f);
    EXPECT_TRUE(rig.sentOn<float>(0).empty());
    EXPECT_EQ(rig.graph.runawayError(), "");
}

TEST(ZJ_GUIRngScal, EmptyRangesWriteNothing)
{
    Rig rig("ZJ_GUIRngScal");  // every range bound 0
    rig.start();
    rig.set(0, 0.5f);
    rig.set(5, 3.0f);
    rig.set(0, NAN);
    EXPECT_TRUE(rig.sent.empty());
    EXPECT_EQ(rig.graph.runawayError(), "");
}

// --- Float multiply and int add ---

TEST(ZJ_GUIFloatMul, MultipliesAndDividesBackWhenEnabled)
{
    Rig rig("ZJ_GUIFloatMul");
    rig.start();
    rig.set(0, 3.0f);
    rig.set(1, 4.0f);
    EXPECT_EQ(rig.sentOn<float>(3), std::vector<float>{12.0f});
    rig.forget();
    rig.set(3, 20.0f);  // reverse off
    EXPECT_TRUE(rig.sent.empty());
    rig.set(2, true);
    rig.set(3, 20.0f);
    EXPECT_EQ(rig.sentOn<float>(0), std::vector<float>{5.0f});
}

TEST(ZJ_GUIFloatMul, DivisionByZeroAndNonFiniteProductsWriteNothing)
{
    Rig rig("ZJ_GUIFloatMul");
    rig.init(2, true);
    rig.start();
    rig.set(3, 20.0f);  // In2 is 0
    rig.set(0, NAN);
    rig.set(1, 1e30f);
    rig.set(0, 1e30f);
    EXPECT_TRUE(rig.sent.empty());
    EXPECT_EQ(rig.graph.runawayError(), "");
}

TEST(ZJ_GUIFloatMul, IgnoresIn1ArrivingWhileItWritesIn1)
{
    Rig rig("ZJ_GUIFloatMul");
    rig.init(1, 4.0f);
    rig.init(2, true);
    auto* in1 = rig.wire<float>(0);
    rig.start();
    in1->reply = [](Probe<float>& p) { p.value = 7.0f; };  // answers at once, inside the module's send
    rig.set(3, 20.0f);
    EXPECT_EQ(rig.sentOn<float>(0), std::vector<float>{5.0f});
    EXPECT_TRUE(rig.sentOn<float>(3).empty());
}

TEST(ZJ_GUIIntAdd, AddsWrappingAndSubtractsBackWhenEnabled)
{
    Rig rig("ZJ_GUIIntAdd");
    rig.start();
    rig.set(0, int32_t{5});
    rig.set(1, int32_t{7});
    EXPECT_EQ(rig.sentOn<int32_t>(3), (std::vector<int32_t>{5, 12}));
    rig.forget();
    rig.set(3, int32_t{20});  // reverse off: In1 alone, Out not recomputed
    EXPECT_TRUE(rig.sent.empty());
    rig.set(1, int32_t{INT_MAX});
    rig.set(0, int32_t{1});
    EXPECT_EQ(rig.sentOn<int32_t>(3), (std::vector<int32_t>{INT_MIN + 4, INT_MIN}));
    rig.forget();
    rig.set(2, true);
    rig.set(3, int32_t{INT_MIN + 2});
    EXPECT_EQ(rig.sentOn<int32_t>(0), std::vector<int32_t>{3});
}

TEST(ZJ_GUIIntAdd, IgnoresIn1ArrivingWhileItWritesIn1)
{
    Rig rig("ZJ_GUIIntAdd");
    rig.init(1, int32_t{7});
    rig.init(2, true);
    auto* in1 = rig.wire<int32_t>(0);
    rig.start();
    in1->reply = [](Probe<int32_t>& p) { p.value = 100; };
    rig.set(3, int32_t{20});
    EXPECT_EQ(rig.sentOn<int32_t>(0), std::vector<int32_t>{13});
    EXPECT_TRUE(rig.sentOn<int32_t>(3).empty());
}

// --- Compare with "OFF" ---

TEST(ZJ_GUICmpStrOff, ShowsTheGivenValueAsOffAndBack)
{
    Rig rig("ZJ_GUICmpStrOff");
    rig.init(1, std::wstring(L"Größe ✓"));
    rig.init(0, std::wstring(L"x"));
    rig.start();
    rig.set(0, std::wstring(L"Größe ✓"));
    rig.set(0, std::wstring(L"Größe"));
    EXPECT_EQ(rig.sentOn<std::wstring>(2), (std::vector<std::wstring>{L"OFF", L"Größe"}));
    rig.forget();
    rig.set(2, std::wstring(L"OFF"));
    rig.set(2, std::wstring(L"off"));  // only the exact text
    EXPECT_EQ(rig.sentOn<std::wstring>(0), (std::vector<std::wstring>{L"Größe ✓", L"off"}));
    rig.forget();
    rig.set(1, std::wstring(L"off"));  // B alone does nothing
    EXPECT_TRUE(rig.sent.empty());
}

TEST(ZJ_GUICmpStrOff, EmptyValueIsShownAsOff)
{
    Rig rig("ZJ_GUICmpStrOff");
    rig.init(2, std::wstring(L"a"));
    rig.start();
    rig.set(0, std::wstring(L"a"));
    rig.set(0, std::wstring());
    EXPECT_EQ(rig.sentOn<std::wstring>(2), (std::vector<std::wstring>{L"a", L"OFF"}));
    rig.set(2, std::wstring(L"z"));
    rig.set(2, std::wstring(L"OFF"));
    EXPECT_EQ(rig.sentOn<std::wstring>(0), (std::vector<std::wstring>{L"z", L""}));
    EXPECT_EQ(rig.graph.runawayError(), "");
}

// --- String append ---

TEST(ZJ_GUIStringAppend, JoinsInputsInPinOrder)
{
    Rig rig("ZJ_GUIStringAppend", 0);  // inputs the host never announced
    rig.start();
    auto set = [&](int32_t pin, const std::wstring& text) {
        auto bytes = bytesOf(text);
        return rig.part->setPin(pin, 0, static_cast<int32_t>(bytes.size()), bytes.data());
    };
    EXPECT_EQ(set(3, L"☃ drei"), -1);  // no pin objects for the inputs
    EXPECT_EQ(set(1, L"eins "), -1);
    EXPECT_EQ(set(2, L""), -1);
    EXPECT_EQ(set(2, L"zwéi "), -1);
    EXPECT_EQ(set(1, L""), -1);
    EXPECT_EQ(rig.sentOn<std::wstring>(0),
              (std::vector<std::wstring>{L"☃ drei", L"eins ☃ drei", L"eins zwéi ☃ drei", L"zwéi ☃ drei"}));
    EXPECT_EQ(set(0, L"other"), 0);
    EXPECT_EQ(rig.sentOn<std::wstring>(0).size(), 4u);
}

// An input at the highest int32 index costs one text, not a list of that length.
TEST(ZJ_GUIStringAppend, AFarIndexIsJoinedInItsPlace)
{
    Rig rig("ZJ_GUIStringAppend", 1);
    rig.start();
    auto set = [&](int32_t pin, const std::wstring& text) {
        auto bytes = bytesOf(text);
        return rig.part->setPin(pin, 0, static_cast<int32_t>(bytes.size()), bytes.data());
    };
    EXPECT_EQ(set(INT32_MAX, L"last"), -1);
    EXPECT_EQ(set(1000000, L" middle "), -1);
    EXPECT_EQ(set(1, L"first"), -1);
    EXPECT_EQ(rig.sentOn<std::wstring>(0).back(), L"first middle last");
}

TEST(ZJ_GUIStringAppend, WiredInputsFeedTheOutput)
{
    Rig rig("ZJ_GUIStringAppend", 2);
    auto* out = rig.wire<std::wstring>(0);
    auto* second = rig.wire<std::wstring>(2);
    rig.start();
    second->value = L"β";
    rig.set(1, std::wstring(L"α"));
    EXPECT_EQ(out->received, (std::vector<std::wstring>{L"β", L"αβ"}));
    EXPECT_EQ(rig.graph.runawayError(), "");
}

// --- Character-set split ---

std::vector<int> bytesSent(const Rig& rig, int outputs)
{
    std::vector<int> out;
    for (const auto& [pin, bytes] : rig.sent) {
        EXPECT_GE(pin, 1);
        EXPECT_LE(pin, outputs);
        EXPECT_EQ(pin, static_cast<int>(out.size() % static_cast<size_t>(outputs)) + 1);  // in order, every output
        out.push_back(static_cast<int>(std::lround(valueOf<float>(bytes) * 255.0f)));
    }
    return out;
}

TEST(ZJ_GUICharsetSplt, SendsTheBytesScaledWithEscapes)
{
    struct Case {
        std::wstring text;
        std::vector<int> bytes;
    };
    const Case cases[] = {
        {L"A\\41\\x", {65, 65, 92, 120}},  // the second backslash has one character after it
        {L"Hi", {72, 105, 32, 32}},
        {L"", {32, 32, 32, 32}},
        {L"\\4a\\", {92, 52, 97, 92}},      // lower-case digits are no escape
        {L"\\FF\\00Z!", {255, 0, 90, 33}},  // escapes count as one value each
        {L"é✓", {0xC3, 0xA9, 0xE2, 0x9C}},  // UTF-8 bytes, cut at the last output
        {L"\\G1", {92, 71, 49, 32}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sdk::wideToUtf8(c.text));
        Rig rig("ZJ_GUICharsetSplt", 4);
        rig.start();
        rig.set(0, c.text);
        rig.set(0, c.text);  // unchanged values are sent again
        std::vector<int> twice = c.bytes;
        twice.insert(twice.end(), c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(bytesSent(rig, 4), twice);
    }
}

TEST(ZJ_GUICharsetSplt, InitializeSplitsOnceAndCountsOutputsFromTheHost)
{
    Rig rig("ZJ_GUICharsetSplt", 2);
    rig.init(0, std::wstring(L"ok"));
    rig.graph.start();  // initialize, then the text's notification
    EXPECT_EQ(bytesSent(rig, 2), (std::vector<int>{111, 107, 111, 107}));
}

// A GUI host that does not offer the older interface with the pin count.
class BareHost : public gmpi::IMpUserInterfaceHost2 {
public:
    int transmits = 0;
    int32_t queryInterface(const gmpi::MpGuid& iid, void** r) override
    {
        return gmpi::answerInterface(this, iid, r,
                                     gmpi::offer<gmpi::IMpUserInterfaceHost2>(this, gmpi::MP_IID_UI_HOST2, gmpi::MP_IID_UNKNOWN));
    }
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
    int32_t pinTransmit(int32_t, int32_t, const void*, int32_t) override
    {
        ++transmits;
        return gmpi::MP_OK;
    }
    int32_t sendMessageToAudio(int32_t, int32_t, const void*) override { return gmpi::MP_FAIL; }
    int32_t resolveResourcePath(const char*, const char*, gmpi::IString*) override { return gmpi::MP_FAIL; }
};

TEST(ZJ_GUICharsetSplt, WithoutPinCountItSendsNothing)
{
    BareHost host;
    gmpi::IMpUnknown* object = test::plugin("NorvaCore").create("ZJ_GUICharsetSplt", gmpi::MP_SUB_TYPE_GUI2);
    void* p = nullptr;
    ASSERT_EQ(object->queryInterface(gmpi::MP_IID_GUI_PLUGIN2, &p), gmpi::MP_OK);
    object->release();
    auto* ui = static_cast<gmpi::IMpUserInterface2*>(p);
    ui->setHost(&host);
    EXPECT_EQ(ui->initialize(), gmpi::MP_OK);
    auto text = bytesOf(std::wstring(L"abc"));
    ui->setPin(0, 0, static_cast<int32_t>(text.size()), text.data());
    ui->notifyPin(0, 0);
    EXPECT_EQ(host.transmits, 0);
    ui->release();
}

// --- Text encoder and decoder ---

struct Codec {
    GuiGraph graph{nullptr};
    int encoder = -1, decoder = -1;
    std::vector<std::tuple<int, int, std::vector<char>>> sent;  // (part, pin, bytes)

    explicit Codec(bool wired = false)
    {
        const PluginFile& file = test::plugin("NorvaCore");
        for (const char* id : {"ZJ_GUIStrEnc", "ZJ_GUIStrDec"}) {
            gmpi::IMpUnknown* object = file.create(id, gmpi::MP_SUB_TYPE_GUI2);
            void* p = nullptr;
            object->queryInterface(gmpi::MP_IID_GUI_PLUGIN2, &p);
            object->release();
            int index = graph.addPart(id, static_cast<gmpi::IMpUserInterface2*>(p), file.descriptions().find(id)->gui.pins);
            (encoder < 0 ? encoder : decoder) = index;
        }
        if (wired) {
            graph.connect({encoder, 1}, {decoder, 0});
            graph.connect({encoder, 2}, {decoder, 1});
        }
        graph.addListener(norva::test::onTransmit([this](int part, int pin, const std::vector<char>& bytes) { sent.emplace_back(part, pin, bytes); }));
        graph.start();
        sent.clear();
    }
    template <typename T>
    T last(int part, int pin) const
    {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (std::get<0>(*it) == part && std::get<1>(*it) == pin)
                return valueOf<T>(std::get<2>(*it));
        ADD_FAILURE() << "nothing sent on part " << part << " pin " << pin;
        return T{};
    }
    std::pair<std::wstring, int32_t> encode(const std::wstring& plain)
    {
        graph.setPinFromOutside({encoder, 0}, bytesOf(plain));
        return {last<std::wstring>(encoder, 1), last<int32_t>(encoder, 2)};
    }
    // What the decoder last sent as plain text after both inputs are set.
    std::wstring decode(const std::wstring& code, int32_t checksum)
    {
        graph.setPinFromOutside({decoder, 1}, bytesOf(checksum));
        graph.setPinFromOutside({decoder, 0}, bytesOf(code));
        std::wstring plain = L"(nothing sent)";
        for (const auto& [part, pin, bytes] : sent)
            if (part == decoder && pin == 2)
                plain = valueOf<std::wstring>(bytes);
        return plain;
    }
};

// The digit alphabet is part of the format: texts encoded once must decode for ever.
TEST(ZJ_GUIStrEnc, EncodesRotatedUnitsAsFourDigitsWithChecksum)
{
    Codec codec;
    // Units 0x00C2, 0x0188 and 0x0318: digits 0 0 12 2, 0 1 8 8, 0 3 1 8.
    EXPECT_EQ(codec.encode(L"abc"), std::make_pair(std::wstring(L"GGY#Gk%%GPk%"), int32_t{452}));
    EXPECT_EQ(codec.encode(L""), std::make_pair(std::wstring(), int32_t{0}));
    // Positions 8 and 16 are not rotated.
    auto [code, sum] = codec.encode(std::wstring(16, L'a'));
    ASSERT_EQ(code.size(), 64u);
    EXPECT_EQ(code.substr(28, 4), L"GGRk");
    EXPECT_EQ(code.substr(60, 4), L"GGRk");
    EXPECT_NE(code.substr(0, 4), L"GGRk");
    // Encoding ends at the first zero unit.
    EXPECT_EQ(codec.encode(std::wstring(L"ab\0c", 4)), codec.encode(L"ab"));
}

TEST(ZJ_GUIStrDec, RoundTripsAnyText)
{
    const std::wstring texts[] = {L"abc", L"Grüße, Zoë ✓", L"😀 outside the 16-bit plane 𝄞", std::wstring(300, L'\xFFFF'),
                                  L"x"};
    for (const auto& text : texts) {
        SCOPED_TRACE(sdk::wideToUtf8(text));
        Codec codec;
        auto [code, sum] = codec.encode(text);
        EXPECT_EQ(code.size() % 4, 0u);
        EXPECT_EQ(codec.decode(code, sum), text);
    }
}

TEST(ZJ_GUIStrDec, RejectsWrongChecksumsAndForeignCharacters)
{
    struct Case {
        const wchar_t* code;
        int32_t checksum;
        const wchar_t* plain;
    };
    const Case cases[] = {
        {L"GGY#Gk%%GPk%", 452, L"abc"},
        {L"GGY#Gk%%GPk%Gk", 452, L"abc"},  // a partial group is ignored
        {L"GGY#Gk%%GPk%Gk", 451, L""},
        {L"GGY#Gk%%GPk%", 453, L""},
        {L"GGY#Gk%%GPk%", 0, L""},
        {L"GGY#Gk%%GPkA", 452, L""},  // not in the alphabet
        {L"GGY#Gk%%GPk%\u00e9", 452, L""},
        {L"", 452, L""},
        {L"GGY", 452, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << sdk::wideToUtf8(c.code) << " " << c.checksum);
        Codec codec;
        codec.graph.setPinFromOutside({codec.decoder, 2}, bytesOf(L"previous"));
        EXPECT_EQ(codec.decode(c.code, c.checksum), c.plain);
    }
}

TEST(ZJ_GUIStrDec, WiredToTheEncoderFollowsIt)
{
    Codec codec(true);
    // The code arrives before its checksum: the decoder first rejects it, then releases it.
    for (const wchar_t* text : {L"first ☀", L"second", L""}) {
        codec.graph.setPinFromOutside({codec.encoder, 0}, bytesOf(text));
        EXPECT_EQ(codec.last<std::wstring>(codec.decoder, 2), text);
    }
}
