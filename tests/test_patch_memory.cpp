// The patch-memory modules: the GUI part's copying between its two groups of pins under
// the host's echo, and the DSP part passing on only what changed.
#include <gtest/gtest.h>

#include <cmath>

#include "bytes.h"
#include "harness.h"
#include "mp_sdk_gui2.h"
#include "norva/gui_graph.h"
#include "norva/gui_trace.h"
#include "observers.h"

using namespace norva;

namespace {

// A panel part wired to a patch-memory pin that answers every value other than its own
// with its own (a control that clamps what it is given).
template <typename T>
class Rewriter : public SeGuiInvisibleBase {
public:
    explicit Rewriter(T own) : own_(own) { initializePin(pin, &Rewriter::onValue); }
    MpGuiPin<T> pin;

private:
    void onValue()
    {
        if (sdk::PinCodec<T>::changed(pin.getValue(), own_))
            pinTransmit(0, sdk::PinCodec<T>::size(own_), sdk::PinCodec<T>::data(own_));
    }
    T own_;
};

struct Set {
    int pin;
    nlohmann::json value;
};

// The GUI part of a patch-memory module, started by the host with `initial` values; the
// sets arrive from outside, and what the parts then transmit is returned as "pin value".
std::vector<std::string> transmitsAfter(const std::string& id, const std::vector<Set>& initial, const std::vector<Set>& sets,
                                        int rewrittenPin = -1, gmpi::IMpUserInterface2* rewriter = nullptr,
                                        std::string* warning = nullptr)
{
    const PluginFile& file = test::plugin("NorvaGui");
    const ModuleDescription* d = file.descriptions().find(id);
    EXPECT_NE(d, nullptr);
    gmpi::IMpUnknown* object = file.create(id, gmpi::MP_SUB_TYPE_GUI2);
    void* p = nullptr;
    object->queryInterface(gmpi::MP_IID_GUI_PLUGIN2, &p);
    object->release();
    GuiGraph gui(nullptr);
    gui.addListener(norva::test::onWarning([warning](const std::string& w) {
        if (warning != nullptr)
            *warning = w;
    }));
    const int part = gui.addPart("pm", static_cast<gmpi::IMpUserInterface2*>(p), d->gui.pins);
    const auto& pins = gui.partPins(part);
    if (rewriter != nullptr) {
        const int other = gui.addPart("panel", rewriter, {pins[static_cast<size_t>(rewrittenPin)]});
        gui.connect({part, rewrittenPin}, {other, 0});
    }
    auto bytes = [&](const Set& s) { return encodePatchValue(pins[static_cast<size_t>(s.pin)].datatype, s.value); };
    for (const auto& s : initial)
        gui.setInitialValue({part, s.pin}, bytes(s));
    std::vector<std::string> sent;
    gui.start();
    gui.addListener(norva::test::onTransmit([&](int from, int pin, const std::vector<char>& b) {
        const int type = gui.partPins(from)[static_cast<size_t>(pin)].datatype;
        sent.push_back((from == part ? "" : "panel ") + std::to_string(pin) + " " + guiValueText(type, b));
    }));
    for (const auto& s : sets)
        gui.setPinFromOutside({part, s.pin}, bytes(s));
    return sent;
}

}  // namespace

TEST(QX_PatchMemory, GuiCopiesEachPinToItsPartner)
{
    struct Case {
        const char* id;
        std::vector<Set> initial;
        std::vector<Set> sets;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        // Both ways between the groups; the partner's echo goes no further.
        {"QX_PM_INT_NAC", {}, {{1, 5}, {7, 9}, {0, "a"}, {6, "b"}, {2, 0.5}, {8, 0.25}},
         {"7 5", "1 9", "6 \"a\"", "0 \"b\"", "8 0.5", "2 0.25"}},
        // One way: 3 to 9, 10 to 4, 11 to 5; the receiving pins pass nothing on.
        {"QX_PM_INT_NAC_VOL", {}, {{3, "m"}, {10, 3}, {11, true}, {9, "n"}, {4, 7}, {5, false}},
         {"9 \"m\"", "4 3", "5 true"}},
        // A value equal to the partner's sends nothing.
        {"QX_PM_INT_NAC", {{1, 5}, {7, 5}}, {{1, 5}, {7, 5}}, {}},
        // A NaN always differs: 2 to 8 is copied back once, under the echo flag.
        {"QX_PM_FLOAT_NAC", {}, {{2, NAN}, {8, NAN}, {7, 2.5}}, {"8 nan", "2 nan", "2 nan", "1 2.5"}},
        {"QX_PM_BOOL_NAC", {}, {{1, true}, {7, false}, {11, true}}, {"7 true", "1 false", "5 true"}},
        {"QX_PM_TEXT_NAC", {}, {{1, "\u00e9\u20ac"}, {3, "x"}, {0, "a"}, {2, "b"}},
         {"3 \"\u00e9\u20ac\"", "1 \"x\"", "2 \"a\"", "0 \"b\""}},
        {"QX_PM_BLOB_NAC", {}, {{1, "abc"}, {3, ""}}, {"3 blob 3: 61 62 63", "1 blob 0"}},
        {"QX_PM_LIST_NAC", {}, {{0, "a"}, {4, "b"}, {1, 2}, {5, 3}, {3, "x,y"}, {2, "z"}, {6, "z"}},
         {"4 \"a\"", "0 \"b\"", "5 2", "1 3", "2 \"x,y\"", "6 \"x,y\""}},
        // Pin 3 equal to pin 2 still brings pin 6 up to date.
        {"QX_PM_LIST_NAC_VOL", {{2, "x,y"}, {3, "x,y"}}, {{6, "old"}, {3, "x,y"}}, {"6 \"x,y\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id + (" " + nlohmann::json(c.sent).dump()));
        EXPECT_EQ(transmitsAfter(c.id, c.initial, c.sets), c.sent);
    }
}

// A control wired to the first-group pin answers the copy with a value of its own while
// the copy is being sent: the echo flag keeps that answer from going back.
TEST(QX_PatchMemory, EchoFlagStopsTheAnswerToACopy)
{
    auto* clamp = new Rewriter<float>(1.0f);
    EXPECT_EQ(transmitsAfter("QX_PM_FLOAT_NAC", {}, {{8, 5.0}}, 2, clamp), (std::vector<std::string>{"2 5", "panel 0 1"}));
    auto* fixedText = new Rewriter<std::wstring>(L"fixed");
    EXPECT_EQ(transmitsAfter("QX_PM_TEXT_NAC", {}, {{3, "typed"}}, 1, fixedText),
              (std::vector<std::string>{"1 \"typed\"", "panel 0 \"fixed\""}));
    // Without the flag, the same answer on the first-group pin is copied on.
    auto* again = new Rewriter<float>(1.0f);
    EXPECT_EQ(transmitsAfter("QX_PM_FLOAT_NAC", {}, {{2, 5.0}}, 2, again),
              (std::vector<std::string>{"8 5", "panel 0 1", "8 1"}));
}

// Pins 1 and 7 copy both ways with no echo flag, and a NaN never equals its copy: under
// the host's echo it goes back and forth until the host cuts the loop, and the panel goes on.
TEST(QX_PatchMemory, NaNBetweenTheValuePinsIsCutByTheHost)
{
    std::string warning;
    const auto sent = transmitsAfter("QX_PM_FLOAT_NAC", {}, {{1, NAN}, {7, 3.0}}, -1, nullptr, &warning);
    ASSERT_GT(sent.size(), 4u);
    EXPECT_EQ(sent[0], "7 nan");
    EXPECT_EQ(sent[1], "1 nan");
    EXPECT_EQ(sent.back(), "1 3");
    EXPECT_NE(warning.find("\"pm.Memory Value\""), std::string::npos) << warning;
    EXPECT_NE(warning.find("\"pm.Value\""), std::string::npos) << warning;
}

TEST(QX_PatchMemory, DspPassesOnlyChangedValues)
{
    struct Case {
        const char* id;
        std::vector<std::pair<int64_t, std::vector<char>>> inputs;
        std::vector<std::string> sent;
    };
    using test::bytesOf;
    const std::wstring text = L"\u00e9\U0001F3B9";  // two characters, one beyond 16 bits
    const Case cases[] = {
        {"QX_PM_INT_NAC", {{100, bytesOf(int32_t{0})}, {200, bytesOf(int32_t{5})}, {300, bytesOf(int32_t{5})}}, {"5"}},
        {"QX_PM_FLOAT_NAC", {{100, bytesOf(NAN)}, {200, bytesOf(NAN)}, {300, bytesOf(-0.0f)}}, {"nan", "nan", "-0"}},
        // A bool is any non-zero byte: an int32 of 256 is the true already held.
        {"QX_PM_BOOL_NAC", {{100, {1}}, {200, bytesOf(int32_t{256})}, {300, {0}}}, {"true", "false"}},
        {"QX_PM_TEXT_NAC", {{100, bytesOf(text)}, {200, bytesOf(text)}, {300, {}}}, {"\"\u00e9\U0001F3B9\"", "\"\""}},
        {"QX_PM_BLOB_NAC", {{100, {}}, {200, {'a', 'b', 'c'}}, {300, {'a', 'b', 'c'}}, {400, {}}},
         {"blob 3: 61 62 63", "blob 0"}},
        {"QX_PM_LIST_NAC_VOL", {{100, bytesOf(int32_t{2})}, {200, bytesOf(int32_t{2})}}, {"2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        test::ModuleRun run("NorvaGui", c.id);
        for (const auto& [sample, bytes] : c.inputs)
            run.graph().scheduleValue(sample, {run.node(), 0}, bytes);
        run.run(500);
        std::vector<std::string> sent;
        for (const auto& e : run.events(1))
            if (e.sample > 0)  // past the graph-start report
                sent.push_back(guiValueText(run.pins()[1].datatype, e.data));
        EXPECT_EQ(sent, c.sent);
    }
}
