// The patch-change trigger as a patch runs it: numbers arrive at the GUI part from the
// panel (the host's echo on), its messages start pulses in the DSP part, and the pulse is
// recorded to a WAV file with every streaming announcement of the output.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "harness.h"
#include "norva/patch.h"
#include "norva/wav.h"

namespace fs = std::filesystem;
using namespace norva;

namespace {

// One scheduled input: the sample it lands on, the pin it goes to, and the value sent there.
struct Event {
    int64_t sample;
    const char* pin;  // "Patch Change" (GUI), "Length ms" or "Invert" (DSP)
    nlohmann::json value;
};

// One scenario. The module starts with lengthMs and invert; events arrive later, and levels and
// streaming hold the expected output.
struct Case {
    const char* name;
    double rate;
    float lengthMs;
    bool invert;
    std::vector<Event> events;
    std::vector<std::pair<int64_t, float>> levels;     // the output from each sample on
    std::vector<std::pair<int64_t, bool>> streaming;   // announcements after sample 0
};

// Every case renders 2400 samples, so the duration below is kLength / rate seconds.
constexpr int64_t kLength = 2400;

// Renders the case's patch; returns the output samples and the announcements.
std::pair<std::vector<float>, std::vector<std::pair<int64_t, bool>>> render(const Case& c)
{
    // Each sample index becomes a time in seconds. At 48 kHz, sample 200 is 200 / 48000 s, which
    // the patch maps back to sample 200.
    nlohmann::json events = nlohmann::json::array();
    for (const auto& e : c.events) {
        nlohmann::json j = {{"time", static_cast<double>(e.sample) / c.rate},
                            {"pin", std::string("trig.") + e.pin},
                            {"value", e.value}};
        // Only "Patch Change" events go to the GUI part, so they reach the DSP part as messages;
        // the other pins are set on the DSP part directly.
        if (std::string(e.pin) == "Patch Change")
            j["part"] = "gui";
        events.push_back(j);
    }
    nlohmann::json doc = {
        {"sampleRate", c.rate},
        {"blockSize", 96},
        {"duration", static_cast<double>(kLength) / c.rate},
        {"plugins", {"NorvaCoreMac"}},
        {"modules",
         {{{"name", "trig"}, {"type", "ZJ_PC2Trig"}, {"values", {{"Length ms", c.lengthMs}, {"Invert", c.invert}}}},
          {{"name", "out"}, {"type", "wav-out"}, {"file", "trig.wav"}, {"channels", 1}}}},
        {"wires", nlohmann::json::array({nlohmann::json::array({"trig.Trigger Out", "out.1"})})},
        {"events", events},
    };
    // The folder name includes the process id, so runs in separate processes do not share output
    // files.
    const fs::path dir = fs::temp_directory_path() / ("norva-pc2trig-" + std::to_string(::getpid()));
    PatchOptions options;
    options.pluginFolders = {test::pluginDir()};
    options.outputDir = dir.string();
    auto patch = Patch::parse(doc, c.name, ".", options);
    const int node = patch->dspNode("trig");
    // Recording has to be switched on before render(), or the trigger's output announcements are
    // not captured.
    patch->graph().recordOutputs(node);
    const auto written = patch->render();
    // render() returns the written files; the first one is trig.wav from the "out" module.
    AudioData audio = readAudioFile(written.at(0));
    fs::remove_all(dir);

    std::vector<std::pair<int64_t, bool>> streaming;
    for (const auto& e : patch->graph().recordedOutputs(node))
        if (e.kind != OutputEvent::Value && e.sample > 0)
            streaming.emplace_back(e.sample, e.kind == OutputEvent::StreamingStart);
    return {audio.channels.at(0), streaming};
}

}  // namespace

TEST(ZJ_PC2Trig, PulsesFromPanelNumbers)
{
    // Across the cases the pulse ends one sample short of the length: 5 ms at 48 kHz is 240
    // samples, so a restart at 300 ends at 539.
    const float inf = INFINITY;
    // The panel's change ends the running block, so its message starts the pulse at the
    // change's own sample.
    const Case cases[] = {
        {"10 ms at 44.1 kHz: 440 active samples", 44100, 10.0f, false, {{200, "Patch Change", 3}},
         {{0, 0.0f}, {200, 1.0f}, {640, 0.0f}},
         {{200, true}, {640, false}}},
        {"a length of 1 sample has no active sample", 48000, 0.025f, false, {{200, "Patch Change", 3}},
         {{0, 0.0f}},
         {{200, true}, {200, false}}},
        {"a length of 0 streams on until the next pin event", 48000, 0.0f, false,
         {{200, "Patch Change", 3}, {700, "Invert", false}},
         {{0, 0.0f}},
         {{200, true}, {700, false}}},
        {"a negative length is 0", 48000, -5.0f, false, {{200, "Patch Change", 3}},
         {{0, 0.0f}},
         {{200, true}}},
        {"invert rests at 1 and drops for the pulse", 48000, 2.0f, true, {{200, "Patch Change", 3}},
         {{0, 1.0f}, {200, 0.0f}, {295, 1.0f}},
         {{200, true}, {295, false}}},
        {"a message during a pulse restarts it", 48000, 5.0f, false,
         {{200, "Patch Change", 3}, {300, "Patch Change", 4}},
         {{0, 0.0f}, {200, 1.0f}, {539, 0.0f}},
         {{200, true}, {300, true}, {539, false}}},
        {"a repeated number fires again", 48000, 1.0f, false,
         {{100, "Patch Change", 5}, {1000, "Patch Change", 5}},
         {{0, 0.0f}, {100, 1.0f}, {147, 0.0f}, {1000, 1.0f}, {1047, 0.0f}},
         {{100, true}, {147, false}, {1000, true}, {1047, false}}},
        {"invert swaps the levels mid-pulse without ending it", 48000, 10.0f, false,
         {{200, "Patch Change", 3}, {300, "Invert", true}},
         {{0, 0.0f}, {200, 1.0f}, {300, 0.0f}, {679, 1.0f}},
         {{200, true}, {679, false}}},
        {"a length change during a pulse ends it on time", 44100, 10.0f, false,
         {{200, "Patch Change", 3}, {300, "Length ms", 20.0f}, {1000, "Patch Change", 6}},
         {{0, 0.0f}, {200, 1.0f}, {640, 0.0f}, {1000, 1.0f}, {1881, 0.0f}},
         {{200, true}, {640, false}, {1000, true}, {1881, false}}},
        {"any pin event during a pulse leaves it running", 48000, 20.0f, false,
         {{200, "Patch Change", 3}, {200, "Invert", false}, {400, "Invert", false}},
         {{0, 0.0f}, {200, 1.0f}, {1159, 0.0f}},
         {{200, true}, {1159, false}}},
        {"a huge length runs to the end", 48000, 1e30f, false, {{200, "Patch Change", 3}},
         {{0, 0.0f}, {200, 1.0f}},
         {{200, true}}},
        {"an infinite length runs to the end", 48000, inf, false, {{200, "Patch Change", 3}},
         {{0, 0.0f}, {200, 1.0f}},
         {{200, true}}},
        {"a not-a-number length is 0", 48000, 10.0f, false,
         {{100, "Length ms", NAN}, {200, "Patch Change", 3}},
         {{0, 0.0f}},
         {{100, false}, {200, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [out, streaming] = render(c);
        ASSERT_EQ(out.size(), static_cast<size_t>(kLength));
        // segment is the index of the last entry in levels that starts at or before sample i;
        // levels must be sorted by sample.
        size_t segment = 0;
        for (int64_t i = 0; i < kLength; ++i) {
            while (segment + 1 < c.levels.size() && c.levels[segment + 1].first <= i)
                ++segment;
            // The comparison is exact, since every expected level is exactly 0 or 1.
            if (out[static_cast<size_t>(i)] != c.levels[segment].second) {
                ADD_FAILURE() << "sample " << i << " is " << out[static_cast<size_t>(i)] << ", expected "
                              << c.levels[segment].second;
                // Only the first mismatching sample is reported per case, not every sample after
                // it.
                break;
            }
        }
        EXPECT_EQ(streaming, c.streaming);
    }
}

namespace {

// Stands in for the DSP part and keeps the messages it receives.
class MessageLog : public MpBase2 {
public:
    // Records the id, the size and whether a data pointer came, then accepts the message.
    int32_t receiveMessageFromGui(int32_t id, int32_t size, const void* data) override
    {
        received.push_back({id, size, data != nullptr});
        return gmpi::MP_OK;
    }
    struct Message {
        int32_t id;
        int32_t size;
        bool data;
        // Equality lets EXPECT_EQ compare whole vectors of messages.
        bool operator==(const Message& o) const { return id == o.id && size == o.size && data == o.data; }
    };
    std::vector<Message> received;
};

}  // namespace

TEST(ZJ_PC2Trig, EveryNotificationSendsTheNumberAsTheMessageId)
{
    const PluginFile& file = test::plugin("NorvaCoreMac");
    const ModuleDescription* d = file.descriptions().find("ZJ_PC2Trig");
    ASSERT_NE(d, nullptr);
    DspGraph dsp;
    auto* log = new MessageLog();
    // The test holds its own reference and drops it at the end, after the graph has used the log.
    log->addRef();
    const int node = dsp.addNode("log", log, {});
    {
        GuiGraph gui(&dsp);
        gmpi::IMpUnknown* object = file.create("ZJ_PC2Trig", gmpi::MP_SUB_TYPE_GUI2);
        ASSERT_NE(object, nullptr);
        void* p = nullptr;
        ASSERT_EQ(object->queryInterface(gmpi::MP_IID_GUI_PLUGIN2, &p), gmpi::MP_OK);
        // The interface from queryInterface carries its own reference, so the creation reference
        // is released here.
        object->release();
        const int part = gui.addPart("trig", static_cast<gmpi::IMpUserInterface2*>(p), expandPins(d->gui, 1), node);
        // The initial number 9 is given as four little-endian bytes; start() turns it into the
        // first message.
        gui.setInitialValue({part, 0}, {9, 0, 0, 0});
        gui.start();
        // Sending 42 twice checks that a repeated number still produces a message, and -1 checks
        // that a negative number does too.
        for (int32_t n : {42, 42, -1})
            gui.setPinFromOutside({part, 0}, {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                                              static_cast<char>(n >> 24)});
        // Running a block delivers the queued GUI messages to the log.
        dsp.runBlock();
    }
    // Each number becomes the message id, with size 0 and no data, in the order it was set.
    const std::vector<MessageLog::Message> expected = {{9, 0, false}, {42, 0, false}, {42, 0, false}, {-1, 0, false}};
    EXPECT_EQ(log->received, expected);
    log->release();
}
