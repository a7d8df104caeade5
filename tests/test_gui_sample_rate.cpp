// The sample-rate reporter in a patch: the DSP part reports the rate when it opens, the
// host hands the message to the GUI part after the first block, and until then (or for
// good, when no audio runs) the output follows the fallback input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "harness.h"
#include "norva/patch.h"
#include "observers.h"

using namespace norva;

namespace {

struct Sent {
    int64_t sample;
    float value;
};

std::unique_ptr<Patch> patchAt(double rate, const nlohmann::json& guiValues, const nlohmann::json& events)
{
    nlohmann::json doc = {
        {"sampleRate", rate},
        {"blockSize", 96},
        {"duration", 2000.0 / rate},
        {"plugins", {"NorvaGui"}},
        {"modules", {{{"name", "sr"}, {"type", "QX_GUISampleRate"}, {"guiValues", guiValues}}}},
        {"events", events},
    };
    PatchOptions options;
    options.pluginFolders = {test::pluginDir()};
    return Patch::parse(doc, "sample-rate", ".", options);
}

// What the GUI part sends on its output, with the sample where the panel stood.
void recordRate(Patch& patch, std::vector<Sent>* sent)
{
    patch.gui().addListener(norva::test::onTransmit([&patch, sent](int, int pin, const std::vector<char>& bytes) {
        ASSERT_EQ(pin, 1);
        ASSERT_EQ(bytes.size(), 4u);
        float v = 0.0f;
        std::memcpy(&v, bytes.data(), 4);
        sent->push_back({patch.graph().samplePosition(), v});
    }));
}

}  // namespace

TEST(QX_GUISampleRate, TheRateReplacesTheFallbackAfterTheFirstBlock)
{
    for (double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        const nlohmann::json later = {{{"time", 1000.0 / rate}, {"part", "gui"}, {"pin", "sr.Fallback Rate"}, {"value", 8000}}};
        auto patch = patchAt(rate, {{"Fallback Rate", 22050}}, later);
        std::vector<Sent> sent;
        recordRate(*patch, &sent);
        patch->render();
        // The fallback at start, the host's rate once the first block has run, and the
        // fallback's later change ignored.
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].sample, 0);
        EXPECT_EQ(sent[0].value, 22050.0f);
        EXPECT_EQ(sent[1].sample, 96);
        EXPECT_EQ(sent[1].value, static_cast<float>(rate));
    }
}

TEST(QX_GUISampleRate, WithoutAudioTheOutputFollowsTheFallback)
{
    auto patch = patchAt(48000.0, nlohmann::json::object(), nlohmann::json::array());
    std::vector<Sent> sent;
    recordRate(*patch, &sent);
    patch->gui().start();  // and no block ever runs
    const int part = patch->guiPart("sr");
    for (float v : {5.0f, 5.0f, NAN, NAN, 0.0f}) {
        std::vector<char> bytes(4);
        std::memcpy(bytes.data(), &v, 4);
        patch->gui().setPinFromOutside({part, 0}, bytes);
    }
    // The start value 0 equals the output's 0 and an equal value sends nothing; a NaN is
    // never equal.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].value, 5.0f);
    EXPECT_TRUE(std::isnan(sent[1].value));
    EXPECT_TRUE(std::isnan(sent[2].value));
    EXPECT_EQ(sent[3].value, 0.0f);
}
