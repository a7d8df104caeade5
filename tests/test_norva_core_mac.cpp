// NorvaCoreMac: its registration list, which file a shared identifier comes from, the
// shared DSP sources run against their original files, and the float32 powers of the
// envelope and the velocity scaler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <random>

#include "gmpi/mp_gui_api.h"
#include "harness.h"
#include "norva/patch.h"

using namespace norva;
using norva::test::ModuleRun;

namespace {

// Shorthands for the two registration subtypes used in the expected list and in create().
constexpr int dsp = gmpi::MP_SUB_TYPE_AUDIO, gui = gmpi::MP_SUB_TYPE_GUI2;

const PluginFile& coreMac() { return test::plugin("NorvaCoreMac"); }

}  // namespace

// --- the file --------------------------------------------------------------------------

TEST(NorvaCoreMac, RegistersItsPairsInOrder)
{
    // The expected list is in registration order. ZJ_PC2Trig appears twice, once as a DSP part and
    // once as a GUI part.
    const std::vector<std::pair<std::string, int>> expected = {
        {"ZJ_VelScal", dsp},       {"MorvelFBCtrl", dsp},     {"MorvelVelAt", dsp},      {"MorvelMasterFilter", dsp},
        {"MorvelFilter", dsp},     {"ZJ_GUIFBKnobScaler", gui}, {"ZJ_PC2Trig", dsp},     {"ZJ_PC2Trig", gui},
        {"ZJ_ClipDet", dsp},       {"ZJ_GT2G", dsp},          {"MorvelLFO", dsp},        {"ZJ_StBiquad", dsp},
        {"MorvelEnvVel", dsp},     {"ZJ_GUIIsStrgVoid", gui}, {"ZJ_GUIFloatMul", gui},   {"ZJ_PGM16", dsp},
        {"MorvelNoiseGen", dsp},   {"ZJ_CompareVolts", dsp},  {"Glider8", dsp},          {"ZJ_GUIBoolTrg", gui},
        {"ZJ_SmartADSR", dsp},     {"MorvelScalSqrt", dsp},   {"MorvelPitchCtrl", dsp},  {"XWDistrib", dsp},
    };
    std::vector<std::pair<std::string, int>> registered;
    for (const auto& r : coreMac().registrations())
        registered.emplace_back(r.id, r.subtype);
    EXPECT_EQ(registered, expected);

    for (const auto& [id, subtype] : expected) {
        SCOPED_TRACE(id + " subtype " + std::to_string(subtype));
        // result starts at a value that is not MP_OK, so a create() that never writes it fails the
        // assertion.
        int32_t result = 99;
        gmpi::IMpUnknown* object = coreMac().create(id, subtype, &result);
        ASSERT_EQ(result, gmpi::MP_OK);
        ASSERT_NE(object, nullptr);
        // Each subtype gives its own kind of part, "ZJ_PC2Trig" included.
        void* p = nullptr;
        // Each part must grant only the interface of its own subtype. The queried reference is
        // released, so the final release() must return 0, which proves that create() handed over
        // exactly one reference.
        const gmpi::MpGuid& own = subtype == dsp ? gmpi::MP_IID_PLUGIN2 : gmpi::MP_IID_GUI_PLUGIN2;
        const gmpi::MpGuid& other = subtype == dsp ? gmpi::MP_IID_GUI_PLUGIN2 : gmpi::MP_IID_PLUGIN2;
        ASSERT_EQ(object->queryInterface(own, &p), gmpi::MP_OK);
        static_cast<gmpi::IMpUnknown*>(p)->release();
        EXPECT_EQ(object->queryInterface(other, &p), gmpi::MP_NOT_FOUND);
        EXPECT_EQ(object->release(), 0);
    }
    // Glider8's own create function: one reference, pins in place although no host was given.
    gmpi::IMpUnknown* glider = coreMac().create("Glider8", dsp);
    ASSERT_NE(glider, nullptr);
    void* intro = nullptr;
    ASSERT_EQ(glider->queryInterface(gmpi::MP_IID_PIN_INTROSPECTION, &intro), gmpi::MP_OK);
    EXPECT_EQ(static_cast<gmpi::IMpPinIntrospection*>(intro)->getPinSlotCount(), 27);
    static_cast<gmpi::IMpUnknown*>(intro)->release();
    EXPECT_EQ(glider->release(), 0);

    int32_t result = 0;
    // XW_Glider8 is NorvaCore's name for the part this file calls Glider8. Neither that name nor a
    // GUI Glider8 is registered here.
    EXPECT_EQ(coreMac().create("XW_Glider8", dsp, &result), nullptr);
    EXPECT_EQ(result, gmpi::MP_NOT_FOUND);
    EXPECT_EQ(coreMac().create("Glider8", gui, &result), nullptr);
    EXPECT_EQ(result, gmpi::MP_NOT_FOUND);
    EXPECT_EQ(coreMac().create("ZJ_StereoVCA", dsp, &result), nullptr);  // NorvaCore only
    EXPECT_EQ(result, gmpi::MP_NOT_FOUND);
    // The count stays at 1 after every create() call above.
    EXPECT_EQ(norva::test::gammaTableBuildCount(coreMac()), 1);
}

// An identifier that two loaded files register comes from the first of them in the
// patch's list; a patch without a list loads NorvaCore first.
TEST(NorvaCoreMac, ASharedIdentifierComesFromTheFirstListedFile)
{
    struct Case {
        nlohmann::json plugins;  // null: no list
        size_t mulPins;          // the five-pin form is NorvaCoreMac's
        bool hasGlider8;
    };
    // Without a list, the four-pin form wins, so NorvaCore comes first. The NorvaCore and
    // NorvaVoice pair registers no Glider8, so that parse must throw PatchError.
    const Case cases[] = {
        {nullptr, 4, true},
        {{"NorvaCore", "NorvaCoreMac"}, 4, true},
        {{"NorvaCoreMac", "NorvaCore"}, 5, true},
        {{"NorvaCoreMac"}, 5, true},
        {{"NorvaCore", "NorvaVoice"}, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plugins.dump());
        nlohmann::json doc = {{"duration", 0.01},
                              {"modules", {{{"name", "mul"}, {"type", "ZJ_GUIFloatMul"}}}}};
        if (!c.plugins.is_null())
            doc["plugins"] = c.plugins;
        PatchOptions options;
        options.pluginFolders = {test::pluginDir()};
        auto patch = Patch::parse(doc, "test", ".", options);
        EXPECT_EQ(patch->gui().partPins(patch->guiPart("mul")).size(), c.mulPins);

        // The same document is reused with only the modules replaced, so the plugin list still
        // applies.
        doc["modules"] = {{{"name", "glide"}, {"type", "Glider8"}}};
        if (c.hasGlider8) {
            EXPECT_NO_THROW(Patch::parse(doc, "test", ".", options));
        } else {
            EXPECT_THROW(Patch::parse(doc, "test", ".", options), PatchError);
        }
    }
}

// --- shared DSP sources: the same samples as in their original files ---------------------

namespace {

// Scripted inputs for every input pin of a part, the same for both files: audio inputs
// either fed (piecewise-constant steps, a third of them 0, plus noise on some pins, then
// the feed stops) or held constant with timed changes; control inputs get values at
// times that split blocks.
void script(ModuleRun& run, const std::vector<PinDescription>& pins, uint32_t seed, int64_t length)
{
    // The number of draws depends on each pin's direction and datatype, because the audio check
    // short-circuits for other datatypes. Two parts given the same seed therefore get the same
    // script only if their pin lists match, which the caller asserts by size.
    std::mt19937 rng(seed);
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    for (size_t i = 0; i < pins.size(); ++i) {
        const auto& p = pins[i];
        if (p.direction != gmpi::MP_IN)
            continue;
        const int pin = static_cast<int>(i);
        // Two of every three audio inputs are fed. The rest fall through to timed constant values.
        if (p.datatype == gmpi::MP_AUDIO && rng() % 3 != 0) {
            std::vector<float> samples;
            const bool noisy = rng() % 2 == 0;
            // Samples are added until at least three quarters of the run is filled. The feed stops
            // there, so every stop falls inside the run, and the last segment may overshoot.
            while (static_cast<int64_t>(samples.size()) < length * 3 / 4) {
                // Levels are drawn so that about a third of them are exactly 0, and each segment
                // lasts 1 to 300 samples.
                const float level = rng() % 3 == 0 ? 0.0f : uniform(-0.3f, 1.0f);
                const size_t n = 1 + rng() % 300;
                for (size_t k = 0; k < n; ++k)
                    samples.push_back(level + (noisy ? uniform(-0.05f, 0.05f) : 0.0f));
            }
            run.feed(pin, std::move(samples));
            continue;
        }
        for (int change = 0; change < 5; ++change) {
            // Five changes land at random samples in [0, length). Floats are 0 a quarter of the
            // time and otherwise lie in [-0.2, 1.2). Ints lie in 0..8, enums in 0..4. Other
            // datatypes still draw a time, which keeps the sequence of draws aligned.
            const int64_t at = static_cast<int64_t>(rng() % static_cast<uint32_t>(length));
            switch (p.datatype) {
            case gmpi::MP_AUDIO:
            case gmpi::MP_FLOAT32:
                run.at(at, pin, rng() % 4 == 0 ? 0.0f : uniform(-0.2f, 1.2f));
                break;
            case gmpi::MP_INT32:
                run.at(at, pin, static_cast<int>(rng() % 9));
                break;
            case gmpi::MP_ENUM:
                run.at(at, pin, static_cast<int>(rng() % 5));
                break;
            case gmpi::MP_BOOL:
                run.at(at, pin, rng() % 2 == 0);
                break;
            default:
                break;
            }
        }
    }
}

bool sameSamples(const std::vector<float>& a, const std::vector<float>& b)
{
    // The comparison is bitwise, so NaNs with the same bits count as equal while 0 and -0 differ.
    // The empty check keeps memcmp away from a possibly null data pointer.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

}  // namespace

TEST(NorvaCoreMac, SharedDspModulesMatchTheirOriginalFiles)
{
    struct Case {
        const char* file;
        const char* id;
        const char* macId;
    };
    // Each case pairs the original file and identifier with the NorvaCoreMac identifier. Only
    // Glider8 is renamed.
    const Case cases[] = {
        {"NorvaVoice", "MorvelFBCtrl", "MorvelFBCtrl"},
        {"NorvaVoice", "MorvelVelAt", "MorvelVelAt"},
        {"NorvaVoice", "MorvelMasterFilter", "MorvelMasterFilter"},
        {"NorvaVoice", "MorvelFilter", "MorvelFilter"},
        {"NorvaCore", "ZJ_ClipDet", "ZJ_ClipDet"},
        {"NorvaCore", "ZJ_GT2G", "ZJ_GT2G"},
        {"NorvaVoice", "MorvelLFO", "MorvelLFO"},
        {"NorvaCore", "ZJ_StBiquad", "ZJ_StBiquad"},
        {"NorvaVoice", "MorvelEnvVel", "MorvelEnvVel"},
        {"NorvaCore", "ZJ_PGM16", "ZJ_PGM16"},
        {"NorvaVoice", "MorvelNoiseGen", "MorvelNoiseGen"},
        {"NorvaCore", "ZJ_CompareVolts", "ZJ_CompareVolts"},
        {"NorvaVoice", "MorvelScalSqrt", "MorvelScalSqrt"},
        {"NorvaVoice", "MorvelPitchCtrl", "MorvelPitchCtrl"},
        {"NorvaCore", "XWDistrib", "XWDistrib"},
        {"NorvaCore", "XW_Glider8", "Glider8"},
    };
    constexpr int64_t kLength = 2400;
    for (const auto& c : cases) {
        for (uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(c.macId) + " seed " + std::to_string(seed));
            ModuleRun original(c.file, c.id);
            ModuleRun mac("NorvaCoreMac", c.macId);
            ASSERT_EQ(original.pins().size(), mac.pins().size());
            script(original, original.pins(), seed, kLength);
            script(mac, mac.pins(), seed, kLength);
            original.run(kLength);
            mac.run(kLength);

            // Only audio outputs are compared sample by sample. All other behaviour is checked
            // through the event list below.
            for (size_t i = 0; i < mac.pins().size(); ++i)
                if (mac.pins()[i].datatype == gmpi::MP_AUDIO && mac.pins()[i].direction == gmpi::MP_OUT)
                    EXPECT_TRUE(sameSamples(original.output(static_cast<int>(i)), mac.output(static_cast<int>(i))))
                        << "output " << i;
            // Events must match one for one in sample, pin, kind and payload, in the same order.
            const auto a = original.events(), b = mac.events();
            ASSERT_EQ(a.size(), b.size());
            for (size_t i = 0; i < a.size(); ++i) {
                EXPECT_EQ(a[i].sample, b[i].sample) << i;
                EXPECT_EQ(a[i].pin, b[i].pin) << i;
                EXPECT_EQ(a[i].kind, b[i].kind) << i;
                EXPECT_EQ(a[i].data, b[i].data) << i;
            }
            EXPECT_EQ(original.sleeping(), mac.sleeping());
        }
    }
}

// --- float32 powers ------------------------------------------------------------------------

namespace {

// Units in the last place between two positive floats.
int64_t ulps(float a, float b)
{
    // The bit patterns are copied rather than cast. For positive floats the integer order follows
    // the float order, so the difference counts the representable floats between a and b.
    int32_t ia, ib;
    std::memcpy(&ia, &a, 4);
    std::memcpy(&ib, &b, 4);
    return std::llabs(static_cast<int64_t>(ia) - ib);
}

// The first attack sample of an envelope from rest is the attack increment itself.
float firstAttackSample(const char* file, float v)
{
    ModuleRun run(file, "ZJ_SmartADSR");
    // Pin 3 takes v, pin 7 is set to 1, and pin 1 goes to 1 at sample 100. Output pin 9 is then
    // read at that same sample.
    run.set(3, v).set(7, 1.0f).at(100, 1, 1.0f).run(192);
    return run.output(9)[100];
}

}  // namespace

TEST(NorvaCoreMac, EnvelopeTimeLawInFloat32)
{
    int differing = 0;
    for (float v : {0.0f, 0.1f, 0.2f, 0.25f, 0.6f, 1.0f}) {
        SCOPED_TRACE(v);
        // For v = 0.25 the exponent is −2, giving 1 / (0.01 × 48000) = 1/480. The first line
        // computes the power in float and the second in double before narrowing. The Mac part must
        // match the float form and NorvaCore the double form.
        const float expected = 1.0f / (powf(10.0f, 4.0f * v - 3.0f) * 48000.0f);
        const float windows = 1.0f / (static_cast<float>(pow(10.0, 4.0 * double(v) - 3.0)) * 48000.0f);
        const float mac = firstAttackSample("NorvaCoreMac", v);
        const float core = firstAttackSample("NorvaCore", v);
        EXPECT_EQ(mac, expected);
        EXPECT_EQ(core, windows);
        EXPECT_LE(ulps(mac, core), 4);
        differing += mac != core;
    }
    // The two files must differ for at least one v, or the test would not distinguish the two
    // laws.
    EXPECT_GT(differing, 0);
}

TEST(NorvaCoreMac, EnvelopeKeepsItsNotANumberGuard)
{
    // A not-a-number attack control would leave the level a not-a-number for good.
    ModuleRun run("NorvaCoreMac", "ZJ_SmartADSR");
    // NaN reaches pin 3 at 150 and is replaced by 0 at 200. From 200 onward every sample must be
    // finite, and by 300 the level must have risen above 0.
    run.set(3, 0.0f).set(7, 1.0f).at(100, 1, 1.0f).at(150, 3, NAN).at(200, 3, 0.0f).run(480);
    const auto& out = run.output(9);
    for (size_t i = 200; i < out.size(); ++i)
        ASSERT_TRUE(std::isfinite(out[i])) << i;
    EXPECT_GT(out[300], 0.0f);
}

TEST(NorvaCoreMac, VelocityTableInFloat32)
{
    // The table as the macOS build computes it, written out here.
    auto expectedAt = [](float k, float input) {
        float table[1024];
        // The step is added in float, so accumulated rounding makes entries drift from the exact i
        // / 1023.
        float x = 0.0f;
        for (auto& entry : table) {
            entry = powf(x, k);
            x += 0.0009775171f;
        }
        // For input 0.5, a = 511.5, so i = 511 and f = 0.5, giving the mean of entries 511 and
        // 512. Inputs at or above 1 clamp to a = 1023, where f = 0 and entry 1023 alone is used.
        const float a = std::min(std::max(input, 0.0f), 1.0f) * 1023.0f;
        const int i = static_cast<int>(a);
        const float f = a - static_cast<float>(i);
        return i >= 1023 ? (1.0f - f) * table[1023] : (1.0f - f) * table[i] + f * table[i + 1];
    };
    // 372/1023 lands on a table entry. 1.5 and −0.5 exercise both ends of the clamp.
    const float inputs[] = {372.0f / 1023.0f, 0.5f, 0.1234f, 1.0f, 0.0f, 1.5f, -0.5f};
    int differing = 0;
    for (float k : {0.5f, 0.79f, 1.0f, 3.3f, 10.0f, 12.0f}) {
        ModuleRun mac("NorvaCoreMac", "ZJ_VelScal"), core("NorvaCore", "ZJ_VelScal");
        for (auto* run : {&mac, &core}) {
            run->set(1, k);
            for (size_t n = 0; n < std::size(inputs); ++n)
                run->at(static_cast<int64_t>(n) * 50, 0, inputs[n]);
            run->run(std::size(inputs) * 50);
        }
        for (size_t n = 0; n < std::size(inputs); ++n) {
            SCOPED_TRACE(testing::Message() << "k " << k << " input " << inputs[n]);
            const size_t at = n * 50 + 10;
            // The expected value uses k capped at 10, so k = 12 must give the same output as k =
            // 10.
            EXPECT_EQ(mac.output(2)[at], expectedAt(std::min(k, 10.0f), inputs[n]));
            EXPECT_LE(ulps(mac.output(2)[at], core.output(2)[at]), 4);
            differing += mac.output(2)[at] != core.output(2)[at];
        }
    }
    EXPECT_GT(differing, 0);
}
