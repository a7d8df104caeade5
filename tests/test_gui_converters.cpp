// The note-name, pitch, frequency and level converters in the host's GUI runtime, whose
// echo hands every write back to the writer's own pin.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "gui_rig.h"

using norva::test::GuiRig;
using norva::test::valueOf;

namespace {

enum class Unit { Note, Pitch, Hz, Volts, Db };

struct Pair {
    const char* forward;  // unit x on pin 0
    const char* mirrored; // unit x on pin 1
    Unit x, y;
};

const Pair kPairs[] = {
    {"QX_GUI_MIDI2Pitch", "QX_GUI_Pitch2MIDI", Unit::Note, Unit::Pitch},
    {"QX_Oct2Hz", "QX_Hz2Oct", Unit::Pitch, Unit::Hz},
    {"QX_V2dB", "QX_dB2V", Unit::Volts, Unit::Db},
};

struct Conversion {
    Unit from, to;
    double in, out;
};

std::vector<char> bytesIn(Unit u, double v)
{
    if (u == Unit::Note)
        return norva::test::bytesOf(static_cast<int32_t>(v));
    return norva::test::bytesOf(static_cast<float>(v));
}

double valueIn(Unit u, const std::vector<char>& bytes)
{
    return u == Unit::Note ? valueOf<int32_t>(bytes) : valueOf<float>(bytes);
}

bool same(double got, double want)
{
    if (std::isnan(want))
        return std::isnan(got);
    if (std::isinf(want) || want == 0.0)
        return got == want;
    return std::fabs(got - want) <= std::fabs(want) * 2e-7;
}

// Sets `value` on `pin` after the start; returns what the part sent.
std::vector<GuiRig::Sent> convert(GuiRig& rig, int pin, const std::vector<char>& value)
{
    rig.sent.clear();
    rig.graph.setPinFromOutside({rig.module, pin}, value);
    return rig.sent;
}

const float kInt32MaxPitch = static_cast<float>((2147483647.0 - 69.0) / 12.0 + 5.0);
const float kInt32MinPitch = static_cast<float>((-2147483648.0 - 69.0) / 12.0 + 5.0);

}  // namespace

TEST(Converters, ValueTablesBothWaysInBothPinOrders)
{
    const Conversion table[] = {
        {Unit::Note, Unit::Pitch, 69, 5.0},
        {Unit::Note, Unit::Pitch, 60, 4.25},
        {Unit::Note, Unit::Pitch, 0, -0.75},
        {Unit::Note, Unit::Pitch, INT_MAX, kInt32MaxPitch},
        {Unit::Note, Unit::Pitch, INT_MIN, kInt32MinPitch},
        {Unit::Pitch, Unit::Note, 4.25, 60},
        {Unit::Pitch, Unit::Note, 4.999, 68},  // truncated, not rounded
        {Unit::Pitch, Unit::Note, 4.0, 57},
        {Unit::Pitch, Unit::Note, -1.0, -3},
        {Unit::Pitch, Unit::Note, NAN, 0},  // beyond int32 the note saturates
        {Unit::Pitch, Unit::Note, INFINITY, INT_MAX},
        {Unit::Pitch, Unit::Note, -INFINITY, INT_MIN},
        {Unit::Pitch, Unit::Note, 2e8, INT_MAX},
        {Unit::Pitch, Unit::Note, -1e30, INT_MIN},
        {Unit::Pitch, Unit::Hz, 5.0, 440.0},
        {Unit::Pitch, Unit::Hz, 6.0, 880.0},
        {Unit::Pitch, Unit::Hz, 0.0, 13.75},
        {Unit::Pitch, Unit::Hz, -INFINITY, 0.0},
        {Unit::Hz, Unit::Pitch, 220.0, 4.0},
        {Unit::Hz, Unit::Pitch, 0.0, -INFINITY},
        {Unit::Hz, Unit::Pitch, -1.0, NAN},
        {Unit::Hz, Unit::Pitch, INFINITY, INFINITY},
        {Unit::Volts, Unit::Db, 10.0, 0.0},
        {Unit::Volts, Unit::Db, 1.0, -20.0},
        {Unit::Volts, Unit::Db, 0.0, -INFINITY},
        {Unit::Volts, Unit::Db, -1.0, NAN},
        {Unit::Db, Unit::Volts, -6.0, 5.0118723},
        {Unit::Db, Unit::Volts, 0.0, 10.0},
        {Unit::Db, Unit::Volts, -INFINITY, 0.0},
        {Unit::Db, Unit::Volts, NAN, NAN},
    };
    for (const auto& c : table) {
        for (const auto& pair : kPairs) {
            const bool forward = pair.x == c.from && pair.y == c.to;
            if (!forward && !(pair.y == c.from && pair.x == c.to))
                continue;
            // In the module with `from` on pin 0 the conversion runs forward, in its mirror
            // it runs from pin 1 to pin 0.
            for (const char* id : {pair.forward, pair.mirrored}) {
                const int in = (id == pair.forward) == forward ? 0 : 1;
                SCOPED_TRACE(testing::Message() << id << " pin " << in << " <- " << c.in);
                GuiRig rig(id);
                rig.startKeepingLog();
                convert(rig, in, bytesIn(c.from, 3.0));  // unlike any input
                for (int round = 0; round < 2; ++round) {
                    auto sent = convert(rig, in, bytesIn(c.from, c.in));
                    // The echo of the part's own write is not answered: one value, on the
                    // other pin; the same input again sends nothing, unless it gives NaN.
                    if (round == 1 && !std::isnan(c.out)) {
                        EXPECT_TRUE(sent.empty());
                        continue;
                    }
                    ASSERT_EQ(sent.size(), 1u);
                    EXPECT_EQ(sent[0].pin, 1 - in);
                    const double got = valueIn(c.to, sent[0].bytes);
                    EXPECT_TRUE(same(got, c.out)) << "got " << got << ", want " << c.out;
                }
            }
        }
    }
}

TEST(Converters, NoteAndPitchKeepTheirValueUnderTheEcho)
{
    // Every note comes back as itself: the pitch it gives is not converted back to a note
    // (62 would give 4.4166665 and come back as 61).
    for (const char* id : {"QX_GUI_MIDI2Pitch", "QX_GUI_Pitch2MIDI"}) {
        SCOPED_TRACE(id);
        const int note = std::string(id) == "QX_GUI_MIDI2Pitch" ? 0 : 1;
        GuiRig rig(id);
        auto* notes = rig.wire<int32_t>(note);
        auto* pitches = rig.wire<float>(1 - note);
        rig.startKeepingLog();
        for (int32_t n = 0; n < 128; ++n) {
            auto sent = convert(rig, note, norva::test::bytesOf(n));
            EXPECT_EQ(notes->received.back(), n);
            for (const auto& s : sent) {
                EXPECT_EQ(s.pin, 1 - note) << "note " << n;
            }
        }
        // A pitch between two notes stays where it was set.
        rig.graph.setPinFromOutside({rig.module, 1 - note}, norva::test::bytesOf(4.999f));
        EXPECT_EQ(pitches->received.back(), 4.999f);
        EXPECT_EQ(notes->received.back(), 68);
    }
}

TEST(Converters, AnAnswerDuringTheWriteIsNotSentBack)
{
    // A part wired to the note pin answers while the converter writes it; the converter
    // does not convert that answer back to the pitch pin.
    GuiRig rig("QX_GUI_MIDI2Pitch");
    auto* notes = rig.wire<int32_t>(0);
    rig.startKeepingLog();
    notes->reply = [](norva::test::PanelPin<int32_t>& p) {
        if (p.value.getValue() == 60)
            p.value = 61;
    };
    auto sent = convert(rig, 1, norva::test::bytesOf(4.25f));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].pin, 0);
    EXPECT_EQ(valueOf<int32_t>(sent[0].bytes), 60);
}

TEST(Converters, FrequencyAndLevelSweepsSettleAtOnce)
{
    // Both pins of every pair, values over their useful ranges: each set sends one value on
    // the other pin and leaves the set value as it was.
    struct Sweep {
        const char* id;
        int pin;
        float from, to;
    };
    const Sweep sweeps[] = {
        {"QX_Oct2Hz", 0, -5.0f, 15.0f}, {"QX_Oct2Hz", 1, 1.0f, 20000.0f},
        {"QX_Hz2Oct", 0, 1.0f, 20000.0f}, {"QX_Hz2Oct", 1, -5.0f, 15.0f},
        {"QX_V2dB", 0, 0.001f, 100.0f}, {"QX_V2dB", 1, -100.0f, 40.0f},
        {"QX_dB2V", 0, -100.0f, 40.0f}, {"QX_dB2V", 1, 0.001f, 100.0f},
    };
    for (const auto& s : sweeps) {
        SCOPED_TRACE(testing::Message() << s.id << " pin " << s.pin);
        GuiRig rig(s.id);
        auto* set = rig.wire<float>(s.pin);
        rig.startKeepingLog();
        for (int i = 0; i <= 2000; ++i) {
            const float v = s.from + (s.to - s.from) * static_cast<float>(i) / 2000.0f;
            auto sent = convert(rig, s.pin, norva::test::bytesOf(v));
            ASSERT_LE(sent.size(), 1u) << v;
            if (!sent.empty()) {
                EXPECT_EQ(sent[0].pin, 1 - s.pin);
            }
            ASSERT_EQ(set->received.back(), v);
        }
    }
}

// --- Note names ---

struct NoteCase {
    double note;
    int32_t index, octave;
};

template <typename Note>
void checkNoteNames(const char* id, const std::vector<NoteCase>& toParts, const std::vector<NoteCase>& fromParts)
{
    GuiRig rig(id);
    auto* note = rig.wire<Note>(0);
    auto* name = rig.wire<int32_t>(1);
    auto* octave = rig.wire<int32_t>(3);
    rig.startKeepingLog();
    EXPECT_EQ(rig.sentOn<std::wstring>(2), std::vector<std::wstring>{L"A,A#,B,C,C#,D,D#,E,F,F#,G,G#"});
    EXPECT_EQ(rig.sentOn<std::wstring>(4), std::vector<std::wstring>{L"range 0,9"});
    for (const auto& c : toParts) {
        SCOPED_TRACE(testing::Message() << id << " note " << c.note);
        auto sent = convert(rig, 0, norva::test::bytesOf(static_cast<Note>(c.note)));
        EXPECT_EQ(name->received.back(), c.index);
        EXPECT_EQ(octave->received.back(), c.octave);
        // The note pin is not rewritten on the way (no passing note from the new name and
        // the old octave, no pitch snapped to its note).
        for (const auto& s : sent) {
            EXPECT_NE(s.pin, 0);
        }
        if (!std::isnan(c.note)) {
            EXPECT_EQ(note->received.back(), static_cast<Note>(c.note));
        }
        // The same note again sends nothing.
        EXPECT_TRUE(convert(rig, 0, norva::test::bytesOf(static_cast<Note>(c.note))).empty() || std::isnan(c.note));
    }
    for (const auto& c : fromParts) {
        SCOPED_TRACE(testing::Message() << id << " index " << c.index << " octave " << c.octave);
        rig.set(1, c.index);
        rig.set(3, c.octave);
        EXPECT_EQ(note->received.back(), static_cast<Note>(c.note));
        EXPECT_EQ(name->received.back(), c.index);
        EXPECT_EQ(octave->received.back(), c.octave);
    }
}

TEST(NoteNames, MidiNotesSplitAndJoin)
{
    checkNoteNames<int32_t>("QX_MIDI2Note",
                            {{60, 3, 4}, {69, 0, 5}, {0, -9, 0}, {127, 10, 9}, {-13, -10, -1},
                             {INT_MAX, 2147483638 % 12, 2147483638 / 12},
                             {INT_MIN, static_cast<int32_t>((-2147483648LL - 9) % 12), static_cast<int32_t>((-2147483648LL - 9) / 12)}},
                            {{60, 3, 4}, {0, -9, 0}, {69, 0, 5}, {INT_MAX, 0, INT_MAX}, {INT_MIN, 0, INT_MIN}, {INT_MAX, INT_MAX, 0}});
}

TEST(NoteNames, PitchesSplitAndJoin)
{
    checkNoteNames<float>("QX_Pitch2Note",
                          {{4.25, 3, 4}, {4.2, 2, 4}, {5.0, 0, 5}, {-0.5, -6, 0}, {NAN, 0, 0},
                           {1e30, INT_MAX % 12, INT_MAX}, {-INFINITY, INT_MIN % 12, INT_MIN}},
                          {{4.25, 3, 4}, {5.0, 0, 5}, {-0.5, -6, 0}, {static_cast<double>(1.0f / 12.0f + 9.0f), 1, 9}});
}
