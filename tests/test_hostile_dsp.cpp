// Every DSP part of every built plug-in file, driven with seeded random event lists:
// hostile values on every pin, streaming toggles, odd block splits, rates from 8 kHz to
// 192 kHz. Passing means no crash, no hang and no sanitizer report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <random>

#include "fake_host.h"
#include "harness.h"

using namespace norva;

namespace {

// Each DSP part runs three times with different seeds, 24 blocks a run, with six event times drawn
// per block.
constexpr int kSeeds = 3;
constexpr int kBlocks = 24;
constexpr int kEventsPerBlock = 6;

// One value in three is uniform in [-2, 2); the rest come from the list: NaN, both infinities, the
// float limits, denormals, signed zeros and 2147483648, which is 2^31 and one past INT_MAX.
float hostileFloat(std::mt19937& rng)
{
    static const float specials[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, FLT_MAX, -FLT_MAX, 1e-40f, -1e-40f,
                                     0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 10.0f, 1e6f, -1e6f, 2147483648.0f};
    if (rng() % 3 == 0)
        return std::uniform_real_distribution<float>(-2.0f, 2.0f)(rng);
    return specials[rng() % (sizeof specials / sizeof specials[0])];
}

// Builds a value's bytes for the pin's datatype. Integers and enums take extreme or small values,
// bools a single byte of 0 or 1, strings wide characters, and any other type random bytes. One
// time in six the result is then cut or padded to 0 to 9 bytes, so the size no longer matches the
// type.
std::vector<char> hostilePayload(std::mt19937& rng, int datatype)
{
    std::vector<char> bytes;
    // Replaces the whole buffer with the raw bytes of v, sizeof v of them.
    auto put = [&](const auto& v) {
        const char* p = reinterpret_cast<const char*>(&v);
        bytes.assign(p, p + sizeof v);
    };
    switch (datatype) {
    case gmpi::MP_FLOAT32:
        put(hostileFloat(rng));
        break;
    case gmpi::MP_INT32:
    case gmpi::MP_ENUM: {
        static const int32_t specials[] = {INT_MIN, INT_MAX, -1, 0, 1, 2, 3, 7, 8, 31, 32, 33, 100000, -100000};
        put(specials[rng() % (sizeof specials / sizeof specials[0])]);
        break;
    }
    case gmpi::MP_BOOL:
        put(static_cast<char>(rng() % 2));
        break;
    case gmpi::MP_STRING: {
        // One string in eight is 4096 characters long, the rest 0 to 23.
        size_t n = rng() % 8 == 0 ? 4096 : rng() % 24;
        std::wstring s;
        for (size_t i = 0; i < n; ++i)
            s += static_cast<wchar_t>(rng() % 4 == 0 ? rng() % 0x110000 : 32 + rng() % 95);
        // The byte count is the character count times sizeof(wchar_t).
        bytes.assign(reinterpret_cast<const char*>(s.data()), reinterpret_cast<const char*>(s.data() + s.size()));
        break;
    }
    default: {
        // One payload in eight is 65536 bytes, the rest 0 to 39.
        size_t n = rng() % 8 == 0 ? 65536 : rng() % 40;
        bytes.resize(n);
        for (auto& b : bytes)
            b = static_cast<char>(rng());
    }
    }
    // Now and then a value of the wrong size.
    if (rng() % 6 == 0)
        bytes.resize(rng() % 10);
    return bytes;
}

void drive(const PluginFile& file, const std::string& id, const PartDescription& part, uint32_t seed)
{
    std::mt19937 rng(seed);
    static const float rates[] = {8000.0f, 11025.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f};
    test::FakeDspHost host;
    // The 7 matches the length of rates, so any of the seven rates can be drawn.
    host.sampleRate = rates[rng() % 7];
    // Block sizes run from 1 to 300 samples.
    host.blockSize = static_cast<int32_t>(1 + rng() % 300);
    const auto pins = expandPins(part, static_cast<int>(rng() % 4));
    for (const auto& p : pins)
        host.pinList.emplace_back(p.direction, p.datatype);

    gmpi::IMpUnknown* object = file.create(id, gmpi::MP_SUB_TYPE_AUDIO);
    ASSERT_NE(object, nullptr);
    void* p = nullptr;
    ASSERT_EQ(object->queryInterface(gmpi::MP_IID_PLUGIN2, &p), gmpi::MP_OK);
    object->release();
    auto* plugin = static_cast<gmpi::IMpPlugin2*>(p);
    // The host is set before open().
    plugin->setHost(&host);
    plugin->open();

    const size_t block = static_cast<size_t>(host.blockSize);
    std::vector<std::vector<float>> buffers(pins.size());
    // Only audio pins get buffers, one block long, attached once; every block reuses the same
    // storage, inputs refilled below and outputs written by the part.
    for (size_t i = 0; i < pins.size(); ++i)
        if (pins[i].datatype == gmpi::MP_AUDIO) {
            buffers[i].assign(block, 0.0f);
            plugin->setBuffer(static_cast<int32_t>(i), buffers[i].data());
        }

    for (int b = 0; b < kBlocks; ++b) {
        for (size_t i = 0; i < pins.size(); ++i)
            if (pins[i].datatype == gmpi::MP_AUDIO && pins[i].direction == gmpi::MP_IN) {
                // Runs of one hostile value or noise, as constants and signals would arrive.
                float constant = hostileFloat(rng);
                bool noisy = rng() % 2 == 0;
                // A noisy buffer draws each sample anew; otherwise the whole block holds one
                // value.
                for (auto& s : buffers[i])
                    s = noisy ? hostileFloat(rng) : constant;
            }
        test::EventList events;
        std::vector<int32_t> times;
        for (int e = 0; e < kEventsPerBlock; ++e)
            times.push_back(static_cast<int32_t>(rng() % block));
        // Sorting keeps the events of a block in time order.
        std::sort(times.begin(), times.end());
        if (b == 0)
            events.graphStart(0);
        for (int32_t t : times) {
            if (pins.empty())
                break;
            // The pin is drawn from all pins, and outputs are skipped, so a block can carry fewer
            // than six events.
            size_t pin = rng() % pins.size();
            if (pins[pin].direction != gmpi::MP_IN)
                continue;
            if (pins[pin].datatype == gmpi::MP_AUDIO) {
                // Audio inputs get a streaming event, on or off at random, instead of a value.
                events.streaming(t, static_cast<int32_t>(pin), rng() % 2 == 0);
            } else {
                auto bytes = hostilePayload(rng, pins[pin].datatype);
                events.value(t, static_cast<int32_t>(pin), bytes.data(), static_cast<int32_t>(bytes.size()));
            }
        }
        // One block in five also sends a GUI message with a random id and blob-like bytes.
        if (rng() % 5 == 0) {
            auto bytes = hostilePayload(rng, gmpi::MP_BLOB);
            plugin->receiveMessageFromGui(static_cast<int32_t>(rng()), static_cast<int32_t>(bytes.size()),
                                          bytes.data());
        }
        plugin->process(host.blockSize, events.head());
    }
    plugin->release();
}

}  // namespace

TEST(HostileInput, EveryDspPartSurvivesRandomEvents)
{
    for (const auto& name : test::builtPluginNames()) {
        const PluginFile& file = test::plugin(name);
        for (const auto& r : file.registrations()) {
            if (r.subtype != gmpi::MP_SUB_TYPE_AUDIO)
                continue;
            const ModuleDescription* d = file.descriptions().find(r.id);
            if (d == nullptr || !d->dsp.present)
                continue;  // the description test reports it
            for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
                SCOPED_TRACE(name + " " + r.id + " seed " + std::to_string(seed));
                // Each part's seed mixes the seed number with a hash of its id, so parts in one
                // file get different event sequences.
                drive(file, r.id, d->dsp, seed * 7919u + static_cast<uint32_t>(std::hash<std::string>()(r.id)));
            }
        }
    }
}

// A burst of not-a-number and infinite samples on one audio input, the others carrying an
// ordinary signal: once the burst has passed (and a delay line has run it out), every
// audio output of every DSP part is finite again. A recursive state that took in a
// non-finite value must not keep it.
TEST(HostileInput, AudioOutputsRecoverFromNonFiniteBursts)
{
    // The run is 48000 samples long; only the last 9600, from sample 38400 on, are checked.
    constexpr int kLength = 48000, kCheckFrom = kLength - 9600;
    std::vector<float> signal(kLength);
    // The plain signal stays between 0.03 and 0.07 and is finite everywhere.
    for (int i = 0; i < kLength; ++i)
        signal[static_cast<size_t>(i)] = 0.05f + 0.02f * std::sin(static_cast<float>(i) * 0.01f);
    std::vector<float> burst = signal;
    // The non-finite samples all fall between 4800 and 7303, more than 31000 samples before the
    // checked range.
    for (int i : {4800, 4801, 4802, 7300, 7302})
        burst[static_cast<size_t>(i)] = NAN;
    for (int i : {6000, 6001, 7301, 7303})
        burst[static_cast<size_t>(i)] = INFINITY;
    burst[7200] = -INFINITY;

    for (const auto& name : test::builtPluginNames()) {
        const PluginFile& file = test::plugin(name);
        for (const auto& r : file.registrations()) {
            const ModuleDescription* d = file.descriptions().find(r.id);
            if (r.subtype != gmpi::MP_SUB_TYPE_AUDIO || d == nullptr || !d->dsp.present)
                continue;
            // Statistics of every sample since creation (or the last reset) hold the
            // burst by what they are: the running mean, minimum and maximum.
            if (name == "NorvaDspMac" && (r.id == "Averaging" || r.id == "MinMax"))
                continue;
            const auto pins = expandPins(d->dsp, 1);
            std::vector<int> inputs, outputs;
            for (size_t i = 0; i < pins.size(); ++i)
                if (pins[i].datatype == gmpi::MP_AUDIO)
                    (pins[i].direction == gmpi::MP_IN ? inputs : outputs).push_back(static_cast<int>(i));
            if (outputs.empty())
                continue;
            // Each audio input takes its turn carrying the burst while the others carry the plain
            // signal.
            for (int hostile : inputs) {
                SCOPED_TRACE(name + " " + r.id + " input " + pins[static_cast<size_t>(hostile)].name);
                test::ModuleRun run(name, r.id);
                for (int in : inputs)
                    run.feed(in, in == hostile ? burst : signal);
                run.run(kLength);
                for (int out : outputs) {
                    const auto& samples = run.output(out);
                    ASSERT_GE(samples.size(), static_cast<size_t>(kLength));
                    // find_if returns the end of the checked range, index kLength, when every
                    // sample is finite; the check below expects exactly that.
                    const auto bad = std::find_if(samples.begin() + kCheckFrom, samples.begin() + kLength,
                                                  [](float v) { return !std::isfinite(v); });
                    EXPECT_EQ(bad - samples.begin(), kLength) << pins[static_cast<size_t>(out)].name << " not finite";
                }
            }
        }
    }
}
