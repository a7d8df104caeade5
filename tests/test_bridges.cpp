// The DSP/GUI bridges, driven through the host: values both ways, the enable pin, the echo
// guard and the message formats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "bytes.h"
#include "harness.h"
#include "mp_sdk_gui2.h"
#include "norva/gui_graph.h"
#include "observers.h"

using namespace norva;

using norva::test::bytesOf;
using norva::test::PanelPin;

namespace {

// Counts the messages a DSP part sends to its GUI part.
template <typename T>
struct Rig {
    DspGraph dsp{48000.0f, 32};
    GuiGraph gui{&dsp};
    int node = -1;
    PanelPin<T>* panel = new PanelPin<T>();
    std::vector<std::vector<char>> messagesToGui;
    test::DspMessages counted{dsp, [this](int, int32_t, const std::vector<char>& bytes) { messagesToGui.push_back(bytes); }};

    explicit Rig(const std::string& id)
    {
        const PluginFile& file = test::plugin("NorvaGui");
        const ModuleDescription* d = file.descriptions().find(id);
        node = dsp.addNode(id, test::createDspPart("NorvaGui", id), d->dsp.pins);
        dsp.recordOutputs(node);
        int bridge = gui.addPart(id, test::createGuiPart("NorvaGui", id), d->gui.pins, node);
        PinDescription pin = d->gui.pins[0];
        int probe = gui.addPart("panel", panel, {pin});
        gui.connect({bridge, 0}, {probe, 0});
        gui.start();
    }
    void input(const std::vector<char>& bytes) { dsp.scheduleValue(dsp.samplePosition() + 5, {node, 0}, bytes); }
    void enable(bool on) { dsp.scheduleValue(dsp.samplePosition() + 5, {node, 2}, bytesOf(on)); }
    void block()
    {
        dsp.runBlock();
        gui.afterBlock();
    }
    std::vector<OutputEvent> outputs() const
    {
        std::vector<OutputEvent> out;
        for (const auto& e : dsp.recordedOutputs(node))
            if (e.pin == 1 && e.sample > 0)  // past the graph-start report
                out.push_back(e);
        return out;
    }
};

}  // namespace

TEST(Bridges, IntTravelsBothWays)
{
    Rig<int32_t> rig("QX_IntDspGuiBridge");
    rig.block();
    rig.enable(true);
    rig.input(bytesOf(int32_t{5}));
    rig.block();
    ASSERT_EQ(rig.outputs().size(), 1u);
    EXPECT_EQ(rig.outputs()[0].asInt(), 5);
    EXPECT_EQ(rig.outputs()[0].sample, 32 + 5);
    EXPECT_EQ(rig.panel->received.back(), 5);  // reported to the panel after the block

    rig.panel->value = 9;  // the panel sends a value back
    rig.block();
    EXPECT_EQ(rig.outputs().back().asInt(), 9);
    EXPECT_EQ(rig.outputs().back().sample, 64);  // at the start of the next block
}

TEST(Bridges, DisabledBridgeIgnoresInputButTakesPanelValues)
{
    Rig<int32_t> rig("QX_IntDspGuiBridge2");
    rig.input(bytesOf(int32_t{5}));
    rig.block();
    rig.block();
    EXPECT_TRUE(rig.outputs().empty());
    EXPECT_TRUE(rig.messagesToGui.empty());
    rig.panel->value = 3;
    rig.block();
    ASSERT_EQ(rig.outputs().size(), 1u);
    EXPECT_EQ(rig.outputs()[0].asInt(), 3);
    // Enabling with an input that differs from the output copies and reports it.
    rig.enable(true);
    rig.block();
    EXPECT_EQ(rig.outputs().back().asInt(), 5);
    EXPECT_EQ(rig.messagesToGui.size(), 1u);
}

TEST(Bridges, EqualInputIsReportedButNotWritten)
{
    Rig<int32_t> rig("QX_IntDspGuiBridge");
    rig.enable(true);
    rig.input(bytesOf(int32_t{0}));  // equal to the output's 0
    rig.block();
    EXPECT_TRUE(rig.outputs().empty());
    EXPECT_EQ(rig.messagesToGui.size(), 1u);
}

TEST(Bridges, FloatNaNIsWrittenOnEveryEvent)
{
    Rig<float> rig("QX_FloatDspGuiBridge");
    rig.enable(true);
    rig.input(bytesOf(NAN));
    rig.block();
    rig.input(bytesOf(NAN));
    rig.block();
    ASSERT_EQ(rig.outputs().size(), 2u);
    EXPECT_TRUE(std::isnan(rig.outputs()[1].asFloat()));
}

TEST(Bridges, EchoGuardStopsTheValueGoingBack)
{
    // The host echoes a transmit to its sender, so the bridge's GUI part hears its own
    // transmit; the busy flag keeps it from sending the value back to the DSP part.
    Rig<int32_t> rig("QX_IntDspGuiBridge");
    rig.enable(true);
    rig.input(bytesOf(int32_t{5}));
    rig.block();
    rig.block();
    rig.block();
    ASSERT_EQ(rig.outputs().size(), 1u);  // only the forwarded input, no message echoed back
    // A notification after the transmission has ended is sent back like any panel value.
    rig.panel->value = 6;
    rig.block();
    EXPECT_EQ(rig.outputs().back().asInt(), 6);
}

TEST(Bridges, TextTravelsAsTwoByteUnits)
{
    Rig<std::wstring> rig("QX_TextDspGuiBridge");
    rig.enable(true);
    const std::wstring text = L"h\u00e9\U0001F3B9";  // the last character needs a surrogate pair
    rig.input(bytesOf(text));
    rig.block();
    ASSERT_EQ(rig.messagesToGui.size(), 1u);
    EXPECT_EQ(rig.messagesToGui[0].size(), 8u);  // four UTF-16 units
    EXPECT_EQ(rig.panel->received.back(), text);

    rig.panel->value = L"";  // an empty text is a message of 0 bytes and clears the output
    rig.block();
    EXPECT_EQ(rig.outputs().back().asText(), L"");
    EXPECT_TRUE(rig.outputs().back().data.empty());
}

TEST(Bridges, BoolPanelValueReplacesTheLowByteOfTheIntegerOutput)
{
    Rig<bool> rig("QX_BoolDspGuiBridge");
    rig.enable(true);
    rig.input(bytesOf(int32_t{0x0101}));
    rig.block();
    EXPECT_EQ(rig.outputs().back().asInt(), 0x0101);
    EXPECT_EQ(rig.messagesToGui.back().size(), 4u);
    EXPECT_TRUE(rig.panel->received.back());  // the 4-byte integer reads as a true bool
    rig.panel->value = true;
    rig.panel->value = false;  // one byte, 0
    rig.block();
    EXPECT_EQ(rig.outputs().back().asInt(), 0x0100);
}

TEST(Bridges, BlobBytesPassUnchanged)
{
    Rig<MpBlob> rig("QX_BlobDspGuiBridge");
    rig.enable(true);
    rig.input(std::vector<char>{'a', 0, 'b'});
    rig.block();
    EXPECT_EQ(rig.messagesToGui.back(), (std::vector<char>{'a', 0, 'b'}));
    EXPECT_EQ(rig.panel->received.back(), MpBlob(3, "a\0b"));
}
