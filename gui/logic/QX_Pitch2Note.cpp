// A pitch in volts as a note name and an octave (5 volts is A of octave 5), both ways.
#include "note_name_converter.h"

namespace {

struct PitchNames {
    // Truncated, not rounded: 4.2 volts is index 2 (B), since 12 x 4.2 truncates to 50.
    static void toParts(float pitch, int32_t& index, int32_t& octave)
    {
        const int32_t k = convert::saturatingInt(static_cast<double>(std::trunc(12.0f * pitch)));
        index = k % 12;
        octave = convert::saturatingInt(static_cast<double>(std::trunc(pitch)));
    }
    static float fromParts(int32_t index, int32_t octave)
    {
        return static_cast<float>(index) / 12.0f + static_cast<float>(octave);
    }
};

}  // namespace

class QX_Pitch2Note : public NoteNameConverter<float, PitchNames> {};

namespace {

int registerPitch2Note()
{
    gmpi::Register<QX_Pitch2Note>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_Pitch2Note");
    return 0;
}

[[maybe_unused]] const int registered = registerPitch2Note();

}  // namespace
