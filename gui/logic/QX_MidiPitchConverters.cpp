// MIDI note number and pitch in volts (note 69 is 5 volts, a semitone 1/12 volt), both
// ways, in two pin orders.
#include "two_way_converter.h"

namespace {

float noteToPitch(int32_t note) { return static_cast<float>((static_cast<double>(note) - 69.0) / 12.0 + 5.0); }

// Truncates toward zero: 4.999 volts is note 68.
int32_t pitchToNote(float pitch) { return convert::saturatingInt(std::trunc((static_cast<double>(pitch) - 5.0) * 12.0 + 69.0)); }

}  // namespace

class QX_GUI_MIDI2Pitch : public TwoWayConverter<int32_t, float, noteToPitch, pitchToNote> {};
class QX_GUI_Pitch2MIDI : public TwoWayConverter<float, int32_t, pitchToNote, noteToPitch> {};

namespace {

int registerMidiPitchConverters()
{
    gmpi::Register<QX_GUI_MIDI2Pitch>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_GUI_MIDI2Pitch");
    gmpi::Register<QX_GUI_Pitch2MIDI>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_GUI_Pitch2MIDI");
    return 0;
}

[[maybe_unused]] const int registered = registerMidiPitchConverters();

}  // namespace
