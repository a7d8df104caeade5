// The host's GUI runtime: start-up phases, the echo and nets carrying values both ways
// re-entrantly, seeded nets, the value-loop cut-off, links to DSP pins and messages
// across blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "mp_sdk_gui2.h"
#include "norva/gui_graph.h"
#include "norva/host_services.h"
#include "observers.h"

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

// One int pin; logs every call the host makes (to its own log and to a shared one) and
// can echo or bump what arrives.
class Logger : public SeGuiInvisibleBase {
public:
    MpGuiPin<int32_t> value;
    std::string name;
    std::string log;
    std::vector<std::string>* shared = nullptr;
    int32_t sent = 0;
    enum { Quiet, Bump, WriteBack, Answer } mode = Quiet;
    Logger() { initializePin(value, &Logger::onValue); }
    void note(const std::string& what)
    {
        log += what + " ";
        if (shared != nullptr)
            shared->push_back(name + " " + what);
    }
    int32_t setHost(gmpi::IMpUnknown* host) override
    {
        note("host");
        return SeGuiInvisibleBase::setHost(host);
    }
    int32_t setPin(int32_t index, int32_t voice, int32_t size, const void* data) override
    {
        note("set" + std::to_string(index));
        return SeGuiInvisibleBase::setPin(index, voice, size, data);
    }
    int32_t initialize() override
    {
        note("init");
        return 0;
    }
    void onValue()
    {
        note("notify=" + std::to_string(value.getValue()));
        if (mode == Bump && value.getValue() != sent)
            value = sent = value.getValue() + 1;  // deaf to its own echo, but two of us ping-pong without end
        else if (mode == WriteBack && value.getValue() == 1)
            value = 2;
        else if (mode == Answer && value.getValue() == 0)
            value = 42;
    }
};

struct Panel {
    GuiGraph graph{nullptr};
    std::vector<Logger*> parts;
    std::vector<std::string> log;
    Logger* add()
    {
        auto* p = new Logger();
        p->name = "p" + std::to_string(parts.size());
        p->shared = &log;
        graph.addPart(p->name, p, {pin("value")});
        parts.push_back(p);
        return p;
    }
};

}  // namespace

TEST(GuiRuntime, StartsInPhasesAcrossAllParts)
{
    Panel panel;
    panel.add();
    panel.add();
    panel.graph.setInitialValue({0, 0}, intBytes(7));
    panel.graph.start();
    EXPECT_EQ(panel.log, (std::vector<std::string>{"p0 host", "p1 host", "p0 set0", "p1 set0", "p0 init", "p1 init",
                                                   "p0 notify=7", "p1 notify=0"}));
}

// A value one part sends while its pins are notified reaches a later part after that part
// has its host and its own initial value: the later part keeps it.
TEST(GuiRuntime, ValueSentWhileStartingIsNotOverwritten)
{
    for (bool writerFirst : {true, false}) {
        SCOPED_TRACE(writerFirst);
        Panel panel;
        Logger* a = panel.add();
        Logger* b = panel.add();
        Logger* writer = writerFirst ? a : b;
        Logger* reader = writerFirst ? b : a;
        writer->mode = Logger::Answer;  // its initial 0 makes it send 42
        panel.graph.connect({0, 0}, {1, 0});
        panel.graph.start();
        EXPECT_EQ(reader->value.getValue(), 42);
        EXPECT_EQ(writer->value.getValue(), 42);
    }
}

TEST(GuiRuntime, TransmitEchoesToTheSenderThenTheNetInPatchOrder)
{
    Panel panel;
    for (int i = 0; i < 4; ++i)
        panel.add();
    // Wired in an order of their own: deliveries still go in patch order.
    panel.graph.connect({3, 0}, {2, 0});
    panel.graph.connect({0, 0}, {2, 0});
    panel.graph.connect({1, 0}, {3, 0});
    panel.graph.start();
    panel.log.clear();
    panel.parts[2]->value = 5;
    EXPECT_EQ(panel.log, (std::vector<std::string>{"p2 set0", "p2 notify=5", "p0 set0", "p0 notify=5", "p1 set0",
                                                   "p1 notify=5", "p3 set0", "p3 notify=5"}));
    // A pin on no wire still hears its own value.
    Panel alone;
    Logger* a = alone.add();
    alone.graph.start();
    a->log = "";
    a->value = 4;
    EXPECT_EQ(a->log, "set0 notify=4 ");
}

TEST(GuiRuntime, DeliveryIsReentrant)
{
    // b answers inside a's send; its answer reaches a before a's send returns, after a's
    // own echo, so a keeps b's answer.
    Panel panel;
    Logger* a = panel.add();
    Logger* b = panel.add();
    panel.graph.connect({0, 0}, {1, 0});
    panel.graph.start();
    b->mode = Logger::WriteBack;
    a->log = "";
    a->value = 1;
    EXPECT_EQ(a->log, "set0 notify=1 set0 notify=2 ");
    EXPECT_EQ(a->value.getValue(), 2);
}

TEST(GuiRuntime, ValueLoopIsCutWithAWarningNamingItsPins)
{
    Panel panel;
    Logger* a = panel.add();
    Logger* b = panel.add();
    panel.add();
    panel.graph.connect({0, 0}, {1, 0});
    std::vector<std::string> warnings;
    panel.graph.addListener(norva::test::onWarning([&](const std::string& w) { warnings.push_back(w); }));
    panel.graph.start();
    a->mode = b->mode = Logger::Bump;
    a->value = 100;
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("\"p0.value\" and \"p1.value\""), std::string::npos) << warnings[0];
    EXPECT_EQ(panel.graph.runawayError(), warnings[0]);
    // The panel goes on; the same loop again is not reported again.
    a->value = 200;
    EXPECT_EQ(warnings.size(), 1u);
    panel.parts[2]->value = 1;
    EXPECT_EQ(panel.parts[2]->value.getValue(), 1);
}

// Listeners add up: a later one never takes an earlier one's place, each is told in the
// order it was added, and one that leaves is told nothing more.
TEST(GuiRuntime, ListenersAddUpAndLeaveOneByOne)
{
    Panel panel;
    Logger* a = panel.add();
    panel.add();
    panel.graph.connect({0, 0}, {1, 0});
    std::vector<std::string> heard;
    panel.graph.addListener(norva::test::onTransmit([&](int, int, const std::vector<char>&) { heard.push_back("first"); }));
    auto second = norva::test::onTransmit([&](int, int, const std::vector<char>&) { heard.push_back("second"); });
    panel.graph.addListener(second.get());
    panel.graph.start();
    heard.clear();
    a->value = 1;
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "second"}));
    panel.graph.removeListener(second.get());
    a->value = 2;
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "second", "first"}));
}

// Passes what reaches its input on to its output.
class Relay : public SeGuiInvisibleBase {
public:
    MpGuiPin<int32_t> in, out;
    Relay()
    {
        initializePin(in, &Relay::onIn);
        initializePin(out);
    }
    void onIn() { out = in.getValue(); }
};

// A long chain of parts passing a value on nests deeply, but no pin sends again while its
// own value is still being delivered: it is no loop and arrives whole.
TEST(GuiRuntime, LongChainIsNoLoop)
{
    GuiGraph graph{nullptr};
    std::vector<Relay*> relays;
    for (int i = 0; i < 70; ++i) {
        relays.push_back(new Relay());
        graph.addPart("r" + std::to_string(i), relays.back(), {pin("in"), pin("out")});
        if (i > 0)
            graph.connect({i - 1, 1}, {i, 0});
    }
    std::vector<std::string> warnings;
    graph.addListener(norva::test::onWarning([&](const std::string& w) { warnings.push_back(w); }));
    graph.start();
    graph.setPinFromOutside({0, 0}, intBytes(5));
    EXPECT_TRUE(warnings.empty()) << warnings[0];
    EXPECT_EQ(relays.back()->out.getValue(), 5);
}

TEST(GuiRuntime, PatchValueSeedsItsWholeNet)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, int32_t>> given;  // (part, value)
        std::vector<int32_t> expected;               // per part, or empty for an error
    };
    const Case cases[] = {
        {"none", {}, {0, 0, 0, 9}},
        {"on the first", {{0, 5}}, {5, 5, 5, 9}},
        {"on the last", {{2, 5}}, {5, 5, 5, 9}},
        {"the same twice", {{0, 5}, {2, 5}}, {5, 5, 5, 9}},
        {"two different", {{0, 5}, {1, 6}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Panel panel;
        for (int i = 0; i < 4; ++i)
            panel.add();
        panel.graph.connect({0, 0}, {1, 0});
        panel.graph.connect({1, 0}, {2, 0});
        panel.graph.setInitialValue({3, 0}, intBytes(9));  // on no wire: its own
        for (auto [part, v] : c.given)
            panel.graph.setInitialValue({part, 0}, intBytes(v));
        if (c.expected.empty()) {
            try {
                panel.graph.start();
                ADD_FAILURE() << "no error";
            } catch (const GuiError& e) {
                EXPECT_EQ(std::string(e.what()), "wired GUI pins \"p0.value\" (5) and \"p1.value\" (6) are given different values");
            }
            continue;
        }
        panel.graph.start();
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(panel.parts[i]->value.getValue(), c.expected[i]) << i;
        // Every pin got the value in the initial phase: one set each, before any notify.
        EXPECT_EQ(panel.parts[1]->log, "host set0 init notify=" + std::to_string(c.expected[1]) + " ");
    }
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
    HostServices services{"/data/patches"};
    GuiGraph gui(nullptr, &services);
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
