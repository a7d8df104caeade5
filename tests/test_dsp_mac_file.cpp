// NorvaDspMac: what the file registers and in which order, and the large lookup tables its
// modules keep in the host's named shared memory (contents, sharing by name and rate, a
// refused block).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "../mac/dsp/lookup_tables.h"
#include "fake_host.h"
#include "harness.h"
#include "mp_sdk_audio.h"

namespace fs = std::filesystem;
using namespace norva;

namespace {

// ---- the file ---------------------------------------------------------------------------

TEST(NorvaDspMac, RegistersTheModulesWhoseSourcesExistInRunOrder)
{
    // A registration the file may make: its id and subtype, and the name of the source file under
    // mac/ whose presence decides whether the row is expected.
    struct Row {
        const char* id;
        int subtype;
        const char* source;
    };
    // Rows are in the order the file must register them. Ids need not match source names
    // ("Memory/Reset2" comes from MemoryReset2.cpp), and Plotter, Oscilloscope and Oscilloscope2
    // each appear with subtypes 0 and 2.
    const Row table[] = {
        {"Morph2D", 0, "Morph2D"},         {"Plotter", 0, "Plotter"},
        {"Plotter", 2, "Plotter"},         {"MinMaxIndex", 0, "MinMaxIndex"},
        {"NoiseGen", 0, "NoiseGen"},       {"Freezer", 0, "Freezer"},
        {"Derivator", 0, "Derivator"},     {"Averaging", 0, "Averaging"},
        {"Oscilloscope", 0, "Oscilloscope"}, {"Oscilloscope", 2, "Oscilloscope"},
        {"CombFlt", 0, "CombFlt"},         {"Memory/Reset2", 0, "MemoryReset2"},
        {"Glider", 0, "Glider"},           {"Oscilloscope2", 0, "Oscilloscope2"},
        {"Oscilloscope2", 2, "Oscilloscope2"}, {"OFF Delay", 0, "OFFDelay"},
        {"Dirac", 0, "Dirac"},             {"Morph1D", 0, "Morph1D"},
        {"Integrator", 0, "Integrator"},   {"Memory/Reset", 0, "MemoryReset"},
        {"MinMax", 0, "MinMax"},           {"Glider2", 0, "Glider2"},
        {"FracDelay", 0, "FracDelay"},     {"DWG", 0, "DWG"},
        {"Latency", 0, "Latency"},         {"DC_Blocker", 0, "DCBlocker"},
    };
    std::vector<std::pair<std::string, int>> expected;
    // Rows whose source is absent are dropped, so the expected list keeps the table's order among
    // the modules that exist.
    for (const auto& row : table)
        if (fs::exists(fs::path(NORVA_SOURCE_DIR) / "mac" / (std::string(row.source) + ".cpp")))
            expected.push_back({row.id, row.subtype});

    const PluginFile& file = test::plugin("NorvaDspMac");
    std::vector<std::pair<std::string, int>> registered;
    for (const auto& r : file.registrations())
        registered.push_back({r.id, r.subtype});
    EXPECT_EQ(registered, expected);

    // The mixers, the impulse train and the string are DSP parts only.
    for (const char* id : {"Morph2D", "Dirac", "Morph1D", "DWG"}) {
        SCOPED_TRACE(id);
        int32_t result = 0;
        // These ids must give an audio part when asked for the audio subtype.
        gmpi::IMpUnknown* dsp = file.create(id, gmpi::MP_SUB_TYPE_AUDIO, &result);
        ASSERT_NE(dsp, nullptr);
        dsp->release();
        // Asked for a GUI part, the same ids give null and report MP_NOT_FOUND in the result.
        EXPECT_EQ(file.create(id, gmpi::MP_SUB_TYPE_GUI2, &result), nullptr);
        EXPECT_EQ(result, gmpi::MP_NOT_FOUND);
    }
    int32_t result = 0;
    // An unknown id fails, and so does "dwg", which differs from "DWG" only in case: lookup is by
    // the exact id.
    EXPECT_EQ(file.create("Morph3D", 0, &result), nullptr);
    EXPECT_EQ(result, gmpi::MP_NOT_FOUND);
    EXPECT_EQ(file.create("dwg", 0, &result), nullptr);
    EXPECT_EQ(result, gmpi::MP_NOT_FOUND);

    // Every part made once more: the colour tables are never built twice.
    for (const auto& r : file.registrations()) {
        gmpi::IMpUnknown* m = file.create(r.id, r.subtype);
        ASSERT_NE(m, nullptr) << r.id;
        m->release();
    }
    // The count covers this plugin file across every creation above, and it may be 0 or 1.
    EXPECT_LE(norva::test::gammaTableBuildCount(file), 1);
}

// ---- table contents -----------------------------------------------------------------------

TEST(LookupTables, SpotValuesAndInteriorEntries)
{
    // Index i maps to x = i / 16383 and then to (e^(3(x-1)) - e^-3) / (1 - e^-3), which is 0 at
    // the first entry and 1 at the last. For i = 8191, x is about 0.5 and the entry is about
    // (0.2231 - 0.0498) / 0.9502 = 0.182.
    std::vector<float> lin(dsp::kLin2VcaSize);
    dsp::fillLin2VcaTable(lin.data());
    EXPECT_NEAR(lin[0], 0.0f, 1e-6f);
    EXPECT_NEAR(lin[16383], 1.0f, 1e-6f);
    for (int i : {1, 4000, 8191, 12000, 16382}) {
        const double x = i / 16383.0;
        EXPECT_NEAR(lin[i], (std::exp(3.0 * (x - 1.0)) - std::exp(-3.0)) / (1.0 - std::exp(-3.0)), 2e-6) << i;
    }

    // The sine covers one cycle over 262144 entries. The quarter cycle (65536) reads 1, and the
    // half cycle (131072) must be zero with its sign bit set, unlike entry 0.
    std::vector<float> sine(dsp::kDiracSineSize);
    dsp::fillDiracSineTable(sine.data());
    EXPECT_EQ(sine[0], 0.0f);
    EXPECT_FALSE(std::signbit(sine[0]));
    EXPECT_EQ(sine[131072], 0.0f);
    EXPECT_TRUE(std::signbit(sine[131072]));
    EXPECT_NEAR(sine[65536], 1.0f, 1e-7f);
    for (int n : {1, 30000, 100000, 150000, 200001, 262143})
        EXPECT_NEAR(sine[n], std::sin(2.0 * M_PI * n / 262144.0), 1e-7) << n;

    // The correction table is 1024 by 1024. Row i sets the coefficient g = i / 1023, and column j
    // sets the period p = 1 + j * 4999 / 1023, from 1 to 5000. In row 0, g is 0, the atan2 term
    // vanishes and each entry equals p, so entry 0 holds the table's minimum of 1.
    std::vector<float> pcorr(dsp::kDwgTableSize);
    dsp::fillDwgPCorrTable(pcorr.data());
    float lowest = 1e9f;
    for (float v : pcorr)
        lowest = std::min(lowest, v);
    EXPECT_EQ(lowest, 1.0f);
    for (int j = 0; j < dsp::kDwgTableDim; ++j)
        ASSERT_NEAR(pcorr[j], 1.0 + j * 4999.0 / 1023.0, 1e-3) << j;
    for (auto [i, j] : {std::pair{1, 1}, {300, 20}, {511, 700}, {1023, 1023}, {800, 5}}) {
        const double g = i / 1023.0, p = 1.0 + j * 4999.0 / 1023.0, w = 2.0 * M_PI / p;
        // The expected value lowers p by the phase atan2(g sin w, 1 - g cos w) scaled by p / 2π,
        // with w = 2π / p, and is floored at 1.
        const double expected = std::max(1.0, p - p / (2.0 * M_PI) * std::atan2(g * std::sin(w), 1.0 - g * std::cos(w)));
        EXPECT_NEAR(pcorr[i * 1024 + j], expected, 1e-6 * expected) << i << ", " << j;
    }

    // The feedback table uses the same grid, with each entry g raised to a power that grows with p
    // and shrinks as the rate rises. Row 0 has g = 0, so every entry in it is 0.
    std::vector<float> fb(dsp::kDwgTableSize);
    dsp::fillDwgFbScalTable(fb.data(), 48000.0f);
    for (int j = 0; j < dsp::kDwgTableDim; ++j)
        ASSERT_EQ(fb[j], 0.0f) << j;
    for (auto [i, j] : {std::pair{1, 0}, {500, 100}, {1000, 1023}, {1023, 1023}, {900, 400}}) {
        const double g = i / 1023.0, p = 1.0 + j * 4999.0 / 1023.0;
        const double expected = std::pow(g, 261.6529068725 / 48000.0 * p);
        // The 1e-30 term gives the relative tolerance a floor for very small expected values.
        EXPECT_NEAR(fb[i * 1024 + j], expected, 1e-6 * expected + 1e-30) << i << ", " << j;
    }
}

// The running values are accumulated, not computed from the index: where the two give
// different float32 entries, the table holds the accumulated one.
TEST(LookupTables, RunningValuesAreAccumulated)
{
    std::vector<float> sine(dsp::kDiracSineSize);
    dsp::fillDiracSineTable(sine.data());
    // Sine of k times the step is compared with sine of a phase summed k times. Only entries where
    // the two round to different floats are checked, and at least one must exist for the test to
    // tell the two apart.
    const double step = 2.3968449810713143e-05;
    double a = 0.0;
    int differing = 0;
    for (int k = 0; k < 131072; ++k, a += step) {
        const float fromIndex = static_cast<float>(std::sin(k * step));
        const float accumulated = static_cast<float>(std::sin(a));
        if (fromIndex != accumulated) {
            ++differing;
            ASSERT_EQ(sine[k], accumulated) << k;
        }
    }
    EXPECT_GT(differing, 0);

    // PCORR's last row: the coefficient accumulated 1023 times falls just short of 1.
    std::vector<float> pcorr(dsp::kDwgTableSize);
    dsp::fillDwgPCorrTable(pcorr.data());
    double g = 0.0;
    // Summed 1023 times, the coefficient step does not reach exactly 1.0, so the last row's
    // coefficient differs from 1.
    for (int i = 0; i < 1023; ++i)
        g += 0.0009775171065493646;
    ASSERT_NE(g, 1.0);
    const double w = 6.28318530717958;  // P = 1
    // entry recomputes the row's first cell (P = 1) for a given coefficient. Its two results
    // differ, so the table's cell shows which coefficient was used.
    const auto entry = [&](double coefficient) {
        return static_cast<float>(std::max(1.0, 1.0 - 0.15915494309189 * std::atan2(coefficient * std::sin(w), 1.0 - coefficient * std::cos(w))));
    };
    ASSERT_NE(entry(g), entry(1.0));
    EXPECT_EQ(pcorr[1023 * 1024], entry(g));
}

// ---- sharing through the host -----------------------------------------------------------

gmpi::IMpPlugin2* openPart(const char* id, test::FakeDspHost& host, std::vector<std::pair<int32_t, int32_t>> pins = {})
{
    // The part is created, given the host with this pin list, and then opened. Parts opened in
    // turn on one host share its map of shared blocks.
    gmpi::IMpPlugin2* part = test::createDspPart("NorvaDspMac", id);
    host.pinList = std::move(pins);
    part->setHost(&host);
    part->open();
    return part;
}

float* block(test::FakeDspHost& host, const std::wstring& name, float rate)
{
    // Blocks are keyed by the name, "@" and the rate as std::to_wstring prints it, so a rate of -1
    // gives the suffix "@-1.000000". A missing key gives null.
    auto it = host.shared.find(name + L"@" + std::to_wstring(rate));
    return it == host.shared.end() ? nullptr : reinterpret_cast<float*>(it->second.data());
}

// One block of a morph mixer whose inputs all hold `input`, position/angle/radius 0
// (the first input alone at full weight), the gain curve on.
float morphOutput(gmpi::IMpPlugin2* part, int fixedPins, int inputs, float input)
{
    // This runs one 16-sample block. Pin fixedPins - 1 is the output (index 3 in Morph2D's list, 2
    // in Morph1D's), and the value returned is its last sample.
    constexpr int n = 16;
    std::vector<std::vector<float>> buffers(static_cast<size_t>(fixedPins + inputs), std::vector<float>(n, 0.0f));
    for (int k = 0; k < inputs; ++k)
        buffers[static_cast<size_t>(fixedPins + k)].assign(n, input);
    if (fixedPins == 4)
        buffers[1].assign(n, 1.0f);  // Morph2D: radius 1, the edge
    for (size_t i = 0; i < buffers.size(); ++i)
        part->setBuffer(static_cast<int32_t>(i), buffers[i].data());
    test::EventList events;
    // The enum pin, index 2 for Morph2D and 1 for Morph1D, is set to 1 at sample 0 before the
    // graph start.
    events.value(0, fixedPins == 4 ? 2 : 1, int32_t{1}).graphStart(0);
    part->process(n, events.head());
    return buffers[static_cast<size_t>(fixedPins - 1)][n - 1];
}

TEST(SharedTables, MorphMixersShareOneGainCurveFilledOnce)
{
    constexpr int32_t audioIn = 0, audioOut = 1;
    test::FakeDspHost host;
    const std::vector<std::pair<int32_t, int32_t>> pins2d = {{audioIn, gmpi::MP_AUDIO}, {audioIn, gmpi::MP_AUDIO},
                                                             {audioIn, gmpi::MP_ENUM},  {audioOut, gmpi::MP_AUDIO},
                                                             {audioIn, gmpi::MP_AUDIO}, {audioIn, gmpi::MP_AUDIO}};
    gmpi::IMpPlugin2* first = openPart("Morph2D", host, pins2d);
    // The gain curve is not tied to a rate, so it is kept under rate -1.
    float* table = block(host, dsp::kLin2VcaTableName, -1.0f);
    ASSERT_NE(table, nullptr);
    std::vector<float> expected(dsp::kLin2VcaSize);
    dsp::fillLin2VcaTable(expected.data());
    EXPECT_EQ(std::memcmp(table, expected.data(), expected.size() * sizeof(float)), 0);

    // Mark the block: the later instances read it as it is and never fill it again.
    table[16383] = 0.5f;
    gmpi::IMpPlugin2* second = openPart("Morph2D", host, pins2d);
    gmpi::IMpPlugin2* third = openPart("Morph1D", host, {{audioIn, gmpi::MP_AUDIO}, {audioIn, gmpi::MP_ENUM},
                                                          {audioOut, gmpi::MP_AUDIO}, {audioIn, gmpi::MP_AUDIO}});
    // Three instances of two kinds leave a single block in the host.
    EXPECT_EQ(host.shared.size(), 1u);
    EXPECT_EQ(table[16383], 0.5f);
    // The first input alone at full weight reads the curve's last entry, so the output is 0.8
    // times the marked 0.5, which is 0.4. Both kinds of mixer read the shared block as it was
    // left.
    EXPECT_FLOAT_EQ(morphOutput(second, 4, 2, 0.8f), 0.4f);
    EXPECT_FLOAT_EQ(morphOutput(third, 3, 1, 0.8f), 0.4f);
    for (auto* p : {first, second, third})
        p->release();
}

TEST(SharedTables, WaveguidesShareTheCorrectionTableAndGetOneScalingTablePerRate)
{
    test::FakeDspHost host;
    // The correction table is kept under rate -1 and shared. The feedback table is kept per sample
    // rate, so opening at 44100 and then at 48000 makes two of it.
    host.sampleRate = 44100.0f;
    gmpi::IMpPlugin2* a = openPart("DWG", host);
    float* pcorr = block(host, dsp::kDwgPCorrTableName, -1.0f);
    ASSERT_NE(pcorr, nullptr);
    pcorr[0] = 123.0f;  // a second fill would overwrite it
    host.sampleRate = 48000.0f;
    gmpi::IMpPlugin2* b = openPart("DWG", host);
    EXPECT_EQ(pcorr[0], 123.0f);
    EXPECT_EQ(host.shared.size(), 3u);  // one PCORR, two FBSCAL

    // Each new block starts with every row still to compute (the host's zeros); a row
    // computed in one holds that rate's values.
    float* fb441 = block(host, dsp::kDwgFbScalTableName, 44100.0f);
    float* fb48 = block(host, dsp::kDwgFbScalTableName, 48000.0f);
    ASSERT_NE(fb441, nullptr);
    ASSERT_NE(fb48, nullptr);
    for (int row = 0; row < dsp::kDwgTableDim; ++row) {
        ASSERT_TRUE(dsp::dwgRowPending(fb441, row)) << row;
        ASSERT_TRUE(dsp::dwgRowPending(fb48, row)) << row;
        // A zero row reads as pending. The correction table's row 0 reads as computed only because
        // pcorr[0] now holds 123.
        ASSERT_EQ(dsp::dwgRowPending(pcorr, row), row != 0) << row;
    }
    // Filling row 500 in each rate's block gives different values, because the exponent depends on
    // the rate.
    dsp::fillDwgFbScalRow(fb441, 500, 44100.0f);
    dsp::fillDwgFbScalRow(fb48, 500, 48000.0f);
    EXPECT_NE(fb441[500 * 1024 + 500], fb48[500 * 1024 + 500]);
    a->release();
    b->release();
}

// Computed row by row over zeros, both waveguide tables hold exactly what the whole-table
// builders give, at two rates; a row reads as still to compute until it is computed (but
// the feedback table's row 0, which is zeros).
TEST(LookupTables, WaveguideRowsMatchTheWholeTables)
{
    std::vector<float> whole(dsp::kDwgTableSize), rows(dsp::kDwgTableSize);
    // check builds a whole table, then rebuilds it row by row over zeros from the last row down,
    // testing each row before and after it is filled. The feedback table's row 0 is still all
    // zeros once filled, so it keeps reading as pending; hence firstRow is 1.
    auto check = [&](const char* what, int firstRow, auto fillWhole, auto fillRow) {
        fillWhole(whole.data());
        std::fill(rows.begin(), rows.end(), 0.0f);
        for (int row = dsp::kDwgTableDim - 1; row >= 0; --row) {
            ASSERT_TRUE(dsp::dwgRowPending(rows.data(), row)) << what << " " << row;
            fillRow(rows.data(), row);
            ASSERT_EQ(dsp::dwgRowPending(rows.data(), row), row < firstRow) << what << " " << row;
        }
        // Equality is byte by byte, so rows computed alone must give exactly the floats the
        // whole-table builder gives.
        EXPECT_EQ(std::memcmp(whole.data(), rows.data(), whole.size() * sizeof(float)), 0) << what;
    };
    check("PCORR", 0, dsp::fillDwgPCorrTable, dsp::fillDwgPCorrRow);
    for (float rate : {44100.0f, 48000.0f})
        check("FBSCAL", 1, [rate](float* t) { dsp::fillDwgFbScalTable(t, rate); },
              [rate](float* t, int row) { dsp::fillDwgFbScalRow(t, row, rate); });
}

// A string computes only the rows its damping and feedback read: with damping 0.25 at
// 48 kHz (row position 255.75) and feedback 0.5 (511.5), rows 255 and 256 of the
// correction table and 511 and 512 of the feedback table; all others stay as the host's
// zeros.
TEST(SharedTables, WaveguideRowsAreComputedWhereAStringReadsThem)
{
    test::FakeDspHost host;
    host.sampleRate = 48000.0f;
    gmpi::IMpPlugin2* part = openPart("DWG", host);
    constexpr int n = 16;
    std::vector<std::vector<float>> buffers(15, std::vector<float>(n, 0.0f));
    buffers[1][0] = 1.0f;           // excitation
    buffers[2].assign(n, 10.0f);    // pitch: 100 samples
    buffers[5].assign(n, 1.0f);     // gate
    buffers[6].assign(n, 0.5f);     // feedback
    buffers[9].assign(n, 0.25f);    // damping
    for (size_t i = 0; i < buffers.size(); ++i)
        part->setBuffer(static_cast<int32_t>(i), buffers[i].data());
    test::EventList events;
    // Pins 0, 8 and 10 are set true at sample 0, the graph starts, and one 16-sample block runs.
    events.value(0, 0, true).value(0, 8, true).value(0, 10, true).graphStart(0);
    part->process(n, events.head());

    const auto computed = [](const float* t) {
        std::vector<int> rows;
        for (int row = 0; row < dsp::kDwgTableDim; ++row)
            if (!dsp::dwgRowPending(t, row))
                rows.push_back(row);
        return rows;
    };
    float* pcorr = block(host, dsp::kDwgPCorrTableName, -1.0f);
    float* fbscal = block(host, dsp::kDwgFbScalTableName, 48000.0f);
    ASSERT_NE(pcorr, nullptr);
    ASSERT_NE(fbscal, nullptr);
    EXPECT_EQ(computed(pcorr), (std::vector<int>{255, 256}));
    EXPECT_EQ(computed(fbscal), (std::vector<int>{511, 512}));
    std::vector<float> whole(dsp::kDwgTableSize);
    dsp::fillDwgPCorrTable(whole.data());
    // Each check covers two rows of 1024 floats, compared with the same rows of a whole-table
    // build.
    EXPECT_EQ(std::memcmp(pcorr + 255 * 1024, whole.data() + 255 * 1024, 2 * 1024 * sizeof(float)), 0);
    dsp::fillDwgFbScalTable(whole.data(), 48000.0f);
    EXPECT_EQ(std::memcmp(fbscal + 511 * 1024, whole.data() + 511 * 1024, 2 * 1024 * sizeof(float)), 0);
    part->release();
}

// The host gives one block per name and rate, a new one all zeros, and refuses a later
// request for more bytes with a null pointer; the test host answers the same way.
class SharedMemoryProbe : public MpBase2 {
public:
    // block and needInitialise start at sentinels (a non-null pointer and -1), so each answer
    // shows that the host wrote both. zeros records whether a new block came all zeros.
    struct Answer {
        void* block;
        int32_t needInitialise;
        bool zeros = false;
    };
    std::vector<Answer> answers;
    int32_t open() override
    {
        auto ask = [&](const wchar_t* name, float rate, int32_t bytes) {
            Answer a{reinterpret_cast<void*>(1), -1};
            getHost()->allocateSharedMemory(name, &a.block, rate, bytes, a.needInitialise);
            // Only a block the host marks as new is inspected, and it is then filled as a module
            // would fill it.
            if (a.block != nullptr && a.needInitialise != 0) {
                auto* b = static_cast<unsigned char*>(a.block);
                a.zeros = std::all_of(b, b + bytes, [](unsigned char c) { return c == 0; });
                std::fill(b, b + bytes, 0xA5);  // what a filling module leaves
            }
            answers.push_back(a);
        };
        ask(L"T", -1.0f, 64);
        ask(L"T", -1.0f, 64);
        // Same name and rate with more bytes is refused: null, with needInitialise 0. The smaller
        // request after it (16 bytes) gets the first block back.
        ask(L"T", -1.0f, 128);  // larger: refused
        ask(L"T", -1.0f, 16);
        // Each rate is its own key. 44100 and 48000 each get a new zeroed block, and the second
        // 48000 request shares the first.
        ask(L"T", 44100.0f, 64);
        ask(L"T", 48000.0f, 64);
        ask(L"T", 48000.0f, 64);
        return MpBase2::open();
    }
};

void expectSharedMemoryAnswers(const std::vector<SharedMemoryProbe::Answer>& a)
{
    // By index: 0 is new, 1 is the same block, 2 is refused, 3 is the same block again, 4 and 5
    // are new blocks per rate, and 6 is the 48000 block again.
    ASSERT_EQ(a.size(), 7u);
    EXPECT_NE(a[0].block, nullptr);
    EXPECT_EQ(a[0].needInitialise, 1);
    EXPECT_TRUE(a[0].zeros);
    EXPECT_TRUE(a[4].zeros);
    EXPECT_TRUE(a[5].zeros);
    EXPECT_EQ(a[1].block, a[0].block);
    EXPECT_EQ(a[1].needInitialise, 0);
    EXPECT_EQ(a[2].block, nullptr);
    EXPECT_EQ(a[2].needInitialise, 0);
    EXPECT_EQ(a[3].block, a[0].block);
    EXPECT_EQ(a[4].needInitialise, 1);
    EXPECT_EQ(a[5].needInitialise, 1);
    EXPECT_NE(a[4].block, a[5].block);
    EXPECT_NE(a[4].block, a[0].block);
    EXPECT_EQ(a[6].block, a[5].block);
    EXPECT_EQ(a[6].needInitialise, 0);
}

TEST(SharedTables, TestHostAnswersAsTheHostDoes)
{
    // The probe runs once under the graph's host and once under the test host, and both must give
    // the seven answers above.
    auto* inGraph = new SharedMemoryProbe();
    DspGraph graph;
    graph.addNode("probe", inGraph, {});
    graph.open();
    expectSharedMemoryAnswers(inGraph->answers);

    test::FakeDspHost host;
    SharedMemoryProbe alone;
    alone.setHost(&host);
    alone.open();
    expectSharedMemoryAnswers(alone.answers);
}

// A table the host refuses (a smaller block of that name exists) leaves the module silent.
TEST(SharedTables, AModuleWithoutItsTableIsSilent)
{
    // Each case names a module, the table to occupy in advance, its pin list (empty for the part's
    // own), values sent as raw bytes per pin, and the output pin that is checked.
    struct Case {
        const char* id;
        const wchar_t* table;
        std::vector<std::pair<int32_t, int32_t>> pins;
        std::vector<std::pair<int, std::vector<char>>> values;
        int out;
    };
    // Turns a value into its raw bytes for a value event.
    auto b = [](auto v) { return std::vector<char>(reinterpret_cast<char*>(&v), reinterpret_cast<char*>(&v) + sizeof v); };
    const Case cases[] = {
        {"Morph1D", dsp::kLin2VcaTableName, {{0, 5}, {0, 0}, {1, 5}, {0, 5}}, {{1, b(int32_t{0})}}, 2},
        {"Morph2D", dsp::kLin2VcaTableName, {{0, 5}, {0, 5}, {0, 0}, {1, 5}, {0, 5}}, {{2, b(int32_t{0})}}, 3},
        {"Dirac", dsp::kDiracSineTableName, {}, {{0, b(true)}, {5, b(true)}}, 7},
        {"DWG", dsp::kDwgPCorrTableName, {}, {{0, b(true)}}, 14},
        {"DWG", dsp::kDwgFbScalTableName, {}, {{0, b(true)}}, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        test::FakeDspHost host;
        host.sampleRate = 48000.0f;
        // The feedback table is keyed by the host rate and the others by -1, the keys these
        // modules ask for.
        const float rate = std::wstring(c.table) == dsp::kDwgFbScalTableName ? 48000.0f : -1.0f;
        // A 16-byte block already under the key makes the module's larger request come back null.
        host.shared[std::wstring(c.table) + L"@" + std::to_wstring(rate)] = std::vector<char>(16);
        gmpi::IMpPlugin2* part = openPart(c.id, host, c.pins);
        const size_t pinCount = c.pins.empty() ? static_cast<size_t>(c.out + 1) : c.pins.size();
        // Every buffer holds 0.5 and is 32 samples long, so the output passes only if the module
        // wrote exact zeros over all of it.
        std::vector<std::vector<float>> buffers(pinCount, std::vector<float>(32, 0.5f));
        for (size_t i = 0; i < buffers.size(); ++i)
            part->setBuffer(static_cast<int32_t>(i), buffers[i].data());
        test::EventList events;
        for (const auto& [pin, bytes] : c.values)
            events.value(0, pin, bytes.data(), static_cast<int32_t>(bytes.size()));
        events.graphStart(0);
        part->process(32, events.head());
        for (float s : buffers[static_cast<size_t>(c.out)])
            ASSERT_EQ(s, 0.0f);
        part->release();
    }
}

}  // namespace
