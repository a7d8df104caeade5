// The set-to-trigger module as a patch runs it: panel values flip the GUI part's output,
// the link carries each flip to the DSP trigger at the next block, and every trigger event
// becomes a pulse of a set number of samples, recorded with the output's streaming state.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "fake_host.h"
#include "harness.h"
#include "norva/patch.h"
#include "norva/wav.h"
#include "observers.h"

namespace fs = std::filesystem;
using namespace norva;

namespace {

constexpr int64_t kLength = 2400;

struct Event {
    int64_t sample;
    const char* pin;  // a DSP pin by name, or a GUI pin with "gui:" before its name
    nlohmann::json value;
};

struct Result {
    std::vector<float> out;
    std::vector<std::pair<int64_t, bool>> streaming;  // announcements after sample 0
    std::vector<std::pair<int64_t, bool>> flips;      // transmits of the GUI part's output
    bool asleep = false;
};

Result render(const nlohmann::json& values, const std::vector<Event>& list)
{
    nlohmann::json events = nlohmann::json::array();
    for (const auto& e : list) {
        std::string pin = e.pin;
        nlohmann::json j = {{"time", static_cast<double>(e.sample) / 48000.0}, {"value", e.value}};
        if (pin.rfind("gui:", 0) == 0) {
            pin = pin.substr(4);
            j["part"] = "gui";
        }
        j["pin"] = "trig." + pin;
        events.push_back(j);
    }
    nlohmann::json doc = {
        {"sampleRate", 48000},
        {"blockSize", 96},
        {"duration", static_cast<double>(kLength) / 48000.0},
        {"plugins", {"NorvaGui"}},
        {"modules",
         {{{"name", "trig"}, {"type", "QX_GUISet2Trig"}, {"values", values}},
          {{"name", "out"}, {"type", "wav-out"}, {"file", "trig.wav"}, {"channels", 1}}}},
        {"wires", nlohmann::json::array({nlohmann::json::array({"trig.Pulse Out", "out.1"})})},
        {"events", events},
    };
    const fs::path dir = fs::temp_directory_path() / ("norva-set2trig-" + std::to_string(::getpid()));
    PatchOptions options;
    options.pluginFolders = {test::pluginDir()};
    options.outputDir = dir.string();
    auto patch = Patch::parse(doc, "set2trig", ".", options);
    const int node = patch->dspNode("trig");
    patch->graph().recordOutputs(node);
    Result r;
    patch->gui().addListener(norva::test::onTransmit([&](int, int pin, const std::vector<char>& bytes) {
        if (pin == 10)
            r.flips.emplace_back(patch->graph().samplePosition(), bytes.at(0) != 0);
    }));
    const auto written = patch->render();
    r.out = readAudioFile(written.at(0)).channels.at(0);
    fs::remove_all(dir);
    for (const auto& e : patch->graph().recordedOutputs(node))
        if (e.kind != OutputEvent::Value && e.sample > 0)
            r.streaming.emplace_back(e.sample, e.kind == OutputEvent::StreamingStart);
    r.asleep = patch->graph().isSleeping(node);
    return r;
}

// The first sample where `out` differs from the levels given from each sample on, or -1.
int64_t firstMismatch(const std::vector<float>& out, const std::vector<std::pair<int64_t, float>>& levels)
{
    size_t segment = 0;
    for (int64_t i = 0; i < static_cast<int64_t>(out.size()); ++i) {
        while (segment + 1 < levels.size() && levels[segment + 1].first <= i)
            ++segment;
        if (out[static_cast<size_t>(i)] != levels[segment].second)
            return i;
    }
    return -1;
}

}  // namespace

TEST(QX_GUISet2Trig, PulsesFromTriggerEvents)
{
    struct Case {
        const char* name;
        nlohmann::json values;
        std::vector<Event> events;
        std::vector<std::pair<int64_t, float>> levels;
        std::vector<std::pair<int64_t, bool>> streaming;
    };
    // The host opens every input with a value event at sample 0, so a render starts with a
    // pulse unless skip-first mode swallows exactly that trigger.
    const Case cases[] = {
        {"a render opens with a pulse; the default length 0 gives one sample", nlohmann::json::object(), {},
         {{0, 1.0f}, {1, 0.0f}}, {{1, false}}},
        {"a length of -7 gives one sample", {{"Length", -7}, {"Skip First", true}}, {{500, "Trigger", true}},
         {{0, 0.0f}, {500, 1.0f}, {501, 0.0f}}, {{500, true}, {501, false}}},
        {"skip-first swallows the opening trigger; false triggers like true", {{"Length", 50}, {"Skip First", true}},
         {{200, "Trigger", false}}, {{0, 0.0f}, {200, 1.0f}, {250, 0.0f}}, {{200, true}, {250, false}}},
        {"a retrigger mid-pulse restarts the full length", {{"Length", 100}, {"Skip First", true}},
         {{200, "Trigger", true}, {250, "Trigger", true}}, {{0, 0.0f}, {200, 1.0f}, {350, 0.0f}},
         {{200, true}, {250, true}, {350, false}}},
        {"skip-first switched on later swallows the next trigger, at its own time stamp too", {{"Length", 50}},
         {{400, "Skip First", true}, {400, "Trigger", true}, {600, "Trigger", true}, {900, "Trigger", true}},
         {{0, 1.0f}, {50, 0.0f}, {600, 1.0f}, {650, 0.0f}, {900, 1.0f}, {950, 0.0f}},
         {{50, false}, {600, true}, {650, false}, {900, true}, {950, false}}},
        {"length and invert at the trigger's time stamp apply to it", {{"Length", 10}},
         {{400, "Length", 30}, {400, "Invert", true}, {400, "Trigger", true}},
         {{0, 1.0f}, {10, 0.0f}, {400, 0.0f}, {430, 1.0f}}, {{10, false}, {400, true}, {430, false}}},
        {"invert changed mid-pulse swaps the levels from that sub-block on", {{"Length", 300}},
         {{100, "Invert", true}}, {{0, 1.0f}, {100, 0.0f}, {300, 1.0f}}, {{300, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = render(c.values, c.events);
        ASSERT_EQ(r.out.size(), static_cast<size_t>(kLength));
        EXPECT_EQ(firstMismatch(r.out, c.levels), -1);
        EXPECT_EQ(r.streaming, c.streaming);
        EXPECT_TRUE(r.asleep);  // after its pulses the part lets the host put it to sleep
    }
}

// Start-up: the host notifies all ten watched pins; the first five notifications are
// ignored and the next five flip the output, all before the first block, so the trigger
// hears them as value events at sample 0 and the render opens with one pulse.
TEST(QX_GUISet2Trig, PanelValuesFlipTheOutputAndTriggerAtTheNextBlock)
{
    const Result r = render({{"Length", 10}}, {{500, "gui:Int 1", 3},
                                               {700, "gui:Text 2", "a"},
                                               {900, "gui:Trigger", false},  // the host sets the output itself
                                               {1100, "gui:Blob 1", "x"},
                                               {1300, "gui:Float 2", 0.5}});
    const std::vector<std::pair<int64_t, bool>> flips = {{0, true},   {0, false},   {0, true},   {0, false},
                                                         {0, true},   {500, false}, {700, true}, {1300, true}};
    EXPECT_EQ(r.flips, flips);  // at 1100 the value due equals what the host set: nothing sent
    EXPECT_EQ(firstMismatch(r.out, {{0, 1.0f}, {10, 0.0f}, {500, 1.0f}, {510, 0.0f}, {700, 1.0f}, {710, 0.0f},
                                    {1300, 1.0f}, {1310, 0.0f}}),
              -1);
}

// A part driven directly, with no value ever arriving on its length pin.
TEST(QX_GUISet2Trig, WithoutALengthValueAPulseLasts1000Samples)
{
    gmpi::IMpPlugin2* part = test::createDspPart("NorvaGui", "QX_GUISet2Trig");
    ASSERT_NE(part, nullptr);
    test::FakeDspHost host;
    host.blockSize = 512;
    part->setHost(&host);
    part->open();
    std::vector<float> out(512, -1.0f), all;
    part->setBuffer(4, out.data());
    test::EventList first;
    first.graphStart().value(0, 0, true);
    part->process(512, first.head());
    all.insert(all.end(), out.begin(), out.end());
    for (int block = 0; block < 2; ++block) {
        part->process(512, nullptr);
        all.insert(all.end(), out.begin(), out.end());
    }
    EXPECT_EQ(firstMismatch(all, {{0, 1.0f}, {1000, 0.0f}}), -1);
    part->release();
}
