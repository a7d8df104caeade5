// A MIDI note number as a note name and an octave (note 69 is A of octave 5), both ways.
#include "note_name_converter.h"

namespace {

struct MidiNames {
    // Remainder and quotient truncate toward zero: note 0 is index -9 of octave 0.
    static void toParts(int32_t note, int32_t& index, int32_t& octave)
    {
        const int64_t k = static_cast<int64_t>(note) - 9;
        index = static_cast<int32_t>(k % 12);
        octave = static_cast<int32_t>(k / 12);
    }
    static int32_t fromParts(int32_t index, int32_t octave)
    {
        return convert::saturatingInt(static_cast<int64_t>(octave) * 12 + 9 + index);
    }
};

}  // namespace

class QX_MIDI2Note : public NoteNameConverter<int32_t, MidiNames> {};

namespace {

int registerMIDI2Note()
{
    gmpi::Register<QX_MIDI2Note>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_MIDI2Note");
    return 0;
}

[[maybe_unused]] const int registered = registerMIDI2Note();

}  // namespace
