// The host's GUI runtime: start-up order, nets carrying values both ways re-entrantly,
// the echo switch, the ping-pong cut-off, links to DSP pins and messages across blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "mp_sdk_gui2.h"
#include "norva/gui_graph.h"

using namespace norva;

namespace {

PinDescription pin(const char* name, int type = gmpi::MP_INT32, int direction = gmpi::MP_IN)
{
    PinDescription p;
    p.name = name;
    p.datatype = type;
    p.direction = direction;
    return p;
}

std::vector<char> intBytes(int32_t v) { return std::vector<char>(reinterpret_cast<char*>(&v), reinterpret_cast<char*>(&v) + 4); }

// One int pin; logs every call the host makes and can echo or bump what arrives.
class Logger : public SeGuiInvisibleBase {
public:
    MpGuiPin<int32_t> value;
    std::string log;
    enum { Quiet, Bump, WriteBack } mode = Quiet;
    Logger() { initializePin(value, &Logger::onValue); }
    int32_t setHost(gmpi::IMpUnknown* host) override
    {
        log += "host ";
        return SeGuiInvisibleBase::setHost(host);
    }
    int32_t setPin(int32_t index, int32_t voice, int32_t size, const void* data) override
    {
        log += "set" + std::to_string(index) + " ";
        return SeGuiInvisibleBase::setPin(index, voice, size, data);
    }
    int32_t initialize() override
    {
        log += "init ";
        return 0;
    }
    void onValue()
    {
        log += "notify=" + std::to_string(value.getValue()) + " ";
        if (mode == Bump)
            value = value.getValue() + 1;  // changes every time: an endless ping-pong between two of us
        else if (mode == WriteBack && value.getValue() < 3)
            value = value.getValue() + 1;
    }
};

struct Panel {
    GuiGraph graph{nullptr};
    std::vector<Logger*> parts;
    Logger* add()
    {
        auto* p = new Logger();
        graph.addPart("p" + std::to_string(parts.size()), p, {pin("value")});
        parts.push_back(p);
        return p;
    }
};

}  // namespace

TEST(GuiRuntime, StartsEachPartInOrder)
{
    Panel panel;
    Logger* a = panel.add();
    panel.graph.setInitialValue({0, 0}, intBytes(7));
    panel.graph.start();
    EXPECT_EQ(a->log, "host set0 init notify=7 ");
}

TEST(GuiRuntime, NetsCarryValuesBothWaysWithoutEchoByDefault)
{
    Panel panel;
    Logger* a = panel.add();
    Logger* b = panel.add();
    Logger* c = panel.add();
    panel.graph.connect({0, 0}, {1, 0});
    panel.graph.connect({2, 0}, {1, 0});
    panel.graph.start();
    a->log = b->log = c->log = "";
    a->value = 5;
    EXPECT_EQ(a->log, "");
    EXPECT_EQ(b->log, "set0 notify=5 ");
    EXPECT_EQ(c->log, "set0 notify=5 ");
    c->value = 6;
    EXPECT_EQ(a->value.getValue(), 6);
}

TEST(GuiRuntime, EchoToSenderWhenSwitchedOn)
{
    Panel panel;
    Logger* a = panel.add();
    panel.add();
    panel.graph.connect({0, 0}, {1, 0});
    panel.graph.echoToSender = true;
    panel.graph.start();
    a->log = "";
    a->value = 5;
    EXPECT_EQ(a->log, "set0 notify=5 ");
}

TEST(GuiRuntime, DeliveryIsReentrant)
{
    // b answers inside a's send; its answer reaches a before a's send returns.
    Panel panel;
    Logger* a = panel.add();
    Logger* b = panel.add();
    panel.graph.connect({0, 0}, {1, 0});
    panel.graph.start();
    b->mode = Logger::WriteBack;
    a->log = "";
    a->value = 1;
    EXPECT_EQ(a->log, "set0 notify=2 ");
    EXPECT_EQ(a->value.getValue(), 2);
}

TEST(GuiRuntime, RunawayPingPongIsCutOffWithAnError)
{
    Panel panel;
    Logger* a = panel.add();
    Logger* b = panel.add();
    a->mode = b->mode = Logger::Bump;
    panel.graph.connect({0, 0}, {1, 0});
    panel.graph.start();
    a->value = 100;
    EXPECT_NE(panel.graph.runawayError().find("bouncing"), std::string::npos);
}

namespace {

// DSP part: copies its int input to its int output and reports messages it receives.
class DspEcho : public MpBase2 {
public:
    IntInPin in;
    IntOutPin out;
    std::vector<int32_t> messages;
    DspEcho()
    {
        initializePin(in);
        initializePin(out);
    }
    void onSetPins() override { out = in.getValue(); }
    int32_t receiveMessageFromGui(int32_t id, int32_t, const void*) override
    {
        messages.push_back(id);
        getHost()->sendMessageToGui(id + 1, 0, nullptr);
        return 0;
    }
};

class GuiEnd : public SeGuiInvisibleBase {
public:
    MpGuiPin<int32_t> toDsp;    // 0, linked to the DSP input
    MpGuiPin<int32_t> fromDsp;  // 1, linked from the DSP output
    std::vector<int32_t> messages;
    GuiEnd()
    {
        initializePin(toDsp);
        initializePin(fromDsp);
    }
    int32_t receiveMessageFromAudio(int32_t id, int32_t, const void*) override
    {
        messages.push_back(id);
        return 0;
    }
};

}  // namespace

TEST(GuiRuntime, LinksAndMessagesCrossTheBlockBoundary)
{
    DspGraph dsp(48000.0f, 32);
    auto* d = new DspEcho();
    int node = dsp.addNode("m", d, {pin("in"), pin("out", gmpi::MP_INT32, gmpi::MP_OUT)});
    dsp.recordOutputs(node);
    GuiGraph gui(&dsp);
    auto* g = new GuiEnd();
    gui.addPart("m", g, {pin("to"), pin("from")}, node, {{0, 0, true}, {1, 1, false}});
    gui.start();
    dsp.runBlock();
    gui.afterBlock();
    ASSERT_TRUE(dsp.isSleeping(node));  // no audio pins: asleep after its first block

    g->toDsp = 42;  // becomes a DSP event at the next block
    EXPECT_EQ(g->fromDsp.getValue(), 0);
    dsp.runBlock();
    EXPECT_EQ(dsp.recordedOutputs(node).back().asInt(), 42);
    EXPECT_EQ(dsp.recordedOutputs(node).back().sample, 32);
    EXPECT_EQ(g->fromDsp.getValue(), 0);  // reaches the GUI only after the block
    gui.afterBlock();
    EXPECT_EQ(g->fromDsp.getValue(), 42);

    g->sendMessageToAudio(7, 0, nullptr);
    EXPECT_TRUE(d->messages.empty());  // waits for the next block
    dsp.runBlock();
    EXPECT_EQ(d->messages, std::vector<int32_t>{7});
    EXPECT_TRUE(g->messages.empty());
    gui.afterBlock();
    EXPECT_EQ(g->messages, std::vector<int32_t>{8});
}

TEST(GuiRuntime, HostServicesOfTheGuiHostObject)
{
    GuiGraph gui(nullptr);
    gui.defaultFolder = "/data/patches";
    auto* part = new GuiEnd();
    gui.addPart("m", part, {pin("a"), pin("b"), pin("c")});
    gui.start();
    void* p = nullptr;
    ASSERT_EQ(part->getHost()->queryInterface(gmpi::MP_IID_UI_HOST, &p), gmpi::MP_OK);
    auto* host = static_cast<gmpi::IMpUserInterfaceHost*>(p);
    int32_t count = 0;
    host->getPinCount(count);
    EXPECT_EQ(count, 3);  // described pins, not pin objects
    wchar_t path[500];
    EXPECT_EQ(host->resolveFilename(L"", 500, path), gmpi::MP_OK);
    EXPECT_EQ(std::wstring(path), L"/data/patches");
    EXPECT_EQ(host->resolveFilename(L"a.txt", 500, path), gmpi::MP_OK);
    EXPECT_EQ(std::wstring(path), L"/data/patches/a.txt");
    std::wstring longName(600, L'x');
    EXPECT_EQ(host->resolveFilename(longName.c_str(), 500, path), gmpi::MP_FAIL);
    EXPECT_EQ(path[0], 0);
    host->release();
}
