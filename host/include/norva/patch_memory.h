// Patch memory: the pins of one module (GUI and DSP) that name the same parameter in the
// module description share one stored value per module instance.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "norva/description.h"
#include "norva/dsp_graph.h"
#include "norva/gui_graph.h"

namespace norva {

class PatchMemory final : public GuiListener {
public:
    // Listens to the GUI graph's values for as long as it lives.
    PatchMemory(DspGraph& dsp, GuiGraph& gui);
    ~PatchMemory() override;
    PatchMemory(const PatchMemory&) = delete;
    PatchMemory& operator=(const PatchMemory&) = delete;

    // Ties the pins of one module instance; a part that does not exist is -1.
    void addModule(int dspNode, int guiPart);

    // Before anything starts: each parameter's value is the patch's value of a tied pin
    // (a value given to a GUI pin's net counts), else the default of its first tied pin
    // that has one, and every tied pin starts with it. Throws GraphError naming both pins
    // when the patch gives two tied pins different values.
    void seed();

    // A value is sent on a GUI pin (a transmit, or from outside). On a tied pin it is
    // stored and reaches the tied DSP inputs as a value event at the next block, before
    // the GUI graph looks for a loop: cutting a bouncing value does not cut the tie.
    void valueSent(PinAddress pin, const std::vector<char>& bytes) override;
    // The value has reached its pin and the pin's net: the other tied GUI pins are set to
    // it and notified.
    void valueDelivered(PinAddress pin, const std::vector<char>& bytes) override;

    // The stored value of a module's parameter, or null (tests).
    const std::vector<char>* stored(int guiPart, int dspNode, const std::string& parameter) const;

private:
    struct Parameter {
        ParameterTie tie;
        int guiPart = -1;
        int dspNode = -1;
        std::vector<char> value;
        bool busy = false;  // setting its own pins
    };
    std::string pinName(const Parameter& p, bool gui, int pin) const;
    Parameter* tiedTo(PinAddress pin);

    DspGraph& dsp_;
    GuiGraph& gui_;
    std::vector<Parameter> parameters_;
    std::map<std::pair<int, int>, size_t> byGuiPin_;  // (part, pin) -> parameter
};

}  // namespace norva
