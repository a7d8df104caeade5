// A note split into a note-name index (A = 0) and an octave, and joined again; the two
// name lists are published for panels that show the indices as named choices.
#pragma once

#include <string>

#include "two_way_converter.h"

// Note: the note pin's type; Names: toParts(note, index, octave) and fromParts(index, octave).
template <typename Note, class Names>
class NoteNameConverter : public SeGuiInvisibleBase {
public:
    NoteNameConverter()
    {
        initializePin(pinNote_, &NoteNameConverter::onNote);
        initializePin(pinName_, &NoteNameConverter::onNameOrOctave);
        initializePin(pinNameList_);
        initializePin(pinOctave_, &NoteNameConverter::onNameOrOctave);
        initializePin(pinOctaveList_);
    }

    int32_t initialize() override
    {
        pinNameList_ = L"A,A#,B,C,C#,D,D#,E,F,F#,G,G#";
        pinOctaveList_ = L"range 0,9";
        return SeGuiInvisibleBase::initialize();
    }

private:
    // Neither direction answers the host's echo of its own writes: the new name with the
    // old octave would send a passing note of its own, and a pitch between two notes
    // would come back as the note's pitch.
    void onNote()
    {
        if (busy_)
            return;
        int32_t index = 0, octave = 0;
        Names::toParts(pinNote_.getValue(), index, octave);
        const sdk::EchoGuard echo(busy_);
        pinName_ = index;
        pinOctave_ = octave;
    }

    void onNameOrOctave()
    {
        if (busy_)
            return;
        const sdk::EchoGuard echo(busy_);
        pinNote_ = Names::fromParts(pinName_.getValue(), pinOctave_.getValue());
    }

    MpGuiPin<Note> pinNote_;
    MpGuiPin<int32_t> pinName_;
    StringGuiPin pinNameList_;
    MpGuiPin<int32_t> pinOctave_;
    StringGuiPin pinOctaveList_;
    bool busy_ = false;  // while one side is written from the other
};
