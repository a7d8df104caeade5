// NorvaCoreMac's own GUI modules in the host's GUI runtime with its echo on: the older
// five-pin float multiply and the string-is-empty test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "bytes.h"
#include "harness.h"
#include "norva/gui_graph.h"
#include "observers.h"

using namespace norva;
using norva::test::bytesOf;

namespace {

// One NorvaCoreMac GUI part in the runtime; every transmit of the part is logged.
struct Rig {
    GuiGraph graph{nullptr};
    int module = -1;
    std::vector<std::pair<int, std::vector<char>>> sent;  // (pin, bytes)

    explicit Rig(const std::string& id)
    {
        const PluginFile& file = test::plugin("NorvaCoreMac");
        const ModuleDescription* d = file.descriptions().find(id);
        EXPECT_NE(d, nullptr) << id;
        gmpi::IMpUnknown* object = file.create(id, gmpi::MP_SUB_TYPE_GUI2);
        EXPECT_NE(object, nullptr) << id;
        void* p = nullptr;
        object->queryInterface(gmpi::MP_IID_GUI_PLUGIN2, &p);
        object->release();
        module = graph.addPart(id, static_cast<gmpi::IMpUserInterface2*>(p), expandPins(d->gui, 1));
        graph.addListener(norva::test::onTransmit([this](int from, int pin, const std::vector<char>& bytes) {
            if (from == module)
                sent.emplace_back(pin, bytes);
        }));
    }

    int pin(const std::string& name) const { return test::pinIndex(graph.partPins(module), name); }
    template <typename T>
    void init(test::PinRef pin, const T& v)
    {
        graph.setInitialValue({module, pin.in(graph.partPins(module))}, bytesOf(v));
    }
    template <typename T>
    void set(test::PinRef pin, const T& v)
    {
        graph.setPinFromOutside({module, pin.in(graph.partPins(module))}, bytesOf(v));
    }
    // (pin name, value) of every transmit, for float pins.
    std::vector<std::pair<std::string, float>> floats() const
    {
        std::vector<std::pair<std::string, float>> out;
        for (const auto& [pin, bytes] : sent) {
            float v = 0.0f;
            std::memcpy(&v, bytes.data(), std::min<size_t>(4, bytes.size()));
            out.emplace_back(graph.partPins(module).at(static_cast<size_t>(pin)).name, v);
        }
        return out;
    }
};

using Sent = std::vector<std::pair<std::string, float>>;

}  // namespace

// --- five-pin multiply ----------------------------------------------------------------

TEST(ZJ_GUIFloatMul5, WritesTheProductToOutRThenOutL)
{
    Rig rig("ZJ_GUIFloatMul");
    rig.graph.start();
    EXPECT_TRUE(rig.sent.empty());
    rig.set("In2", 4.0f);  // 0 x 4: nothing changes
    EXPECT_TRUE(rig.sent.empty());
    rig.set("In1", 3.0f);
    EXPECT_EQ(rig.floats(), (Sent{{"OutR", 12.0f}, {"OutL", 12.0f}}));
    rig.sent.clear();
    rig.set("In2", 0.5f);
    EXPECT_EQ(rig.floats(), (Sent{{"OutR", 1.5f}, {"OutL", 1.5f}}));
}

TEST(ZJ_GUIFloatMul5, OutLDividesWhateverTheBoolOutROnlyWithReverse)
{
    for (bool reverse : {false, true}) {
        SCOPED_TRACE(reverse);
        Rig rig("ZJ_GUIFloatMul");
        rig.init("In2", 4.0f);
        rig.init("Reverse Enabled", reverse);
        rig.graph.start();
        rig.sent.clear();

        rig.set("OutL", 20.0f);  // In1 = 5, and its product comes back on OutR
        EXPECT_EQ(rig.floats(), (Sent{{"In1", 5.0f}, {"OutR", 20.0f}}));
        rig.sent.clear();

        rig.set("OutR", 40.0f);
        if (reverse)
            EXPECT_EQ(rig.floats(), (Sent{{"In1", 10.0f}, {"OutL", 40.0f}}));
        else
            EXPECT_TRUE(rig.sent.empty());
    }
}

TEST(ZJ_GUIFloatMul5, DivisionByZeroAndNonFiniteResultsWriteNothing)
{
    Rig rig("ZJ_GUIFloatMul");
    rig.init("Reverse Enabled", true);
    rig.graph.start();
    rig.set("OutL", 20.0f);  // In2 is 0
    rig.set("OutR", 20.0f);
    EXPECT_TRUE(rig.sent.empty());

    rig.set("In2", 1e-30f);  // the product 0 replaces the 20 set on OutR
    EXPECT_EQ(rig.floats(), (Sent{{"OutR", 0.0f}, {"OutL", 0.0f}}));
    rig.sent.clear();
    rig.set("OutL", 1e30f);  // 1e60 is not a float
    rig.set("In1", NAN);     // nor is NaN x 1e-30
    rig.set("OutR", NAN);
    EXPECT_TRUE(rig.sent.empty());
    EXPECT_EQ(rig.graph.runawayError(), "");
}

TEST(ZJ_GUIFloatMul5, WritesSettleUnderTheEcho)
{
    // The echo brings each write back to the module, and a quotient that rounds differently
    // from the value it came from is written again: the exchange must still come to rest.
    std::mt19937 rng(7);
    for (int n = 0; n < 200; ++n) {
        Rig rig("ZJ_GUIFloatMul");
        rig.init("Reverse Enabled", true);
        const float in2 = std::ldexp(std::uniform_real_distribution<float>(0.5f, 1.0f)(rng), static_cast<int>(rng() % 40) - 20);
        rig.init("In2", in2);
        rig.graph.start();
        const float value = std::uniform_real_distribution<float>(-1000.0f, 1000.0f)(rng);
        const char* pin = n % 3 == 0 ? "In1" : n % 3 == 1 ? "OutL" : "OutR";
        SCOPED_TRACE(testing::Message() << "in2 " << in2 << " pin " << pin << " value " << value);
        rig.set(pin, value);
        ASSERT_EQ(rig.graph.runawayError(), "");
        EXPECT_LE(rig.sent.size(), 8u);
    }
}

// --- string-is-empty test -----------------------------------------------------------------

TEST(ZJ_GUIIsStrgVoid, SendsOnlyAChangedResult)
{
    struct Case {
        const wchar_t* text;
        bool invert;
        bool earlier;  // the result pin's value before
        std::vector<bool> sent;
    };
    const Case cases[] = {
        {L"", false, false, {true}},   {L"", false, true, {}},      {L"a", false, false, {}},
        {L" ", false, false, {}},      {L" ", true, false, {true}}, {L"", true, false, {}},
        {L"", true, true, {false}},    {L"x", true, true, {}},      {L"x", false, true, {false}},
        {L"\u00e9t\u00e9", false, true, {false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "text \"" << c.text << "\" invert " << c.invert << " earlier " << c.earlier);
        Rig rig("ZJ_GUIIsStrgVoid");
        rig.init("Invert", c.invert);
        rig.init("Text", std::wstring(c.text));
        rig.init("Is Empty", c.earlier);
        rig.graph.start();  // notifies every pin once
        std::vector<bool> sent;
        for (const auto& [pin, bytes] : rig.sent) {
            EXPECT_EQ(pin, rig.pin("Is Empty"));
            sent.push_back(bytes.at(0) != 0);
        }
        EXPECT_EQ(sent, c.sent);
        // Further notifications with the same inputs send nothing.
        rig.sent.clear();
        rig.set("Text", std::wstring(c.text));
        rig.set("Invert", c.invert);
        EXPECT_TRUE(rig.sent.empty());
    }
}

TEST(ZJ_GUIIsStrgVoid, FollowsTheTextAndTheInvertPin)
{
    Rig rig("ZJ_GUIIsStrgVoid");
    rig.init("Text", std::wstring(L"name"));
    rig.graph.start();
    EXPECT_TRUE(rig.sent.empty());  // not empty, and false already
    rig.set("Text", std::wstring());
    rig.set("Invert", true);
    rig.set("Text", std::wstring(L" "));
    rig.set("Invert", false);
    std::vector<bool> sent;
    for (const auto& [pin, bytes] : rig.sent)
        sent.push_back(bytes.at(0) != 0);
    EXPECT_EQ(sent, (std::vector<bool>{true, false, true, false}));
}
