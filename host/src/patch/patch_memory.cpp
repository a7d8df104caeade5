/*
 * Holds one stored value per parameter that a DSP node and a GUI part share, and keeps the tied
 * pins in step. addModule builds parameters from the pin descriptions of one node/part pair and
 * indexes them by GUI pin. seed gives each parameter its starting value and writes it to every
 * tied pin. As a GUI listener, valueSent records new values and schedules them on the DSP inputs.
 * valueDelivered then copies the stored value to the sibling GUI pins.
 */
#include "norva/patch_memory.h"

namespace norva {

namespace {

std::string q(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

// The listener registration lasts exactly as long as this object, because the destructor removes
// it.
PatchMemory::PatchMemory(DspGraph& dsp, GuiGraph& gui) : dsp_(dsp), gui_(gui) { gui_.addListener(this); }

PatchMemory::~PatchMemory() { gui_.removeListener(this); }

void PatchMemory::addModule(int dspNode, int guiPart)
{
    // A negative index means the module has no node or part on that side, so an empty pin list
    // gives parameterTies nothing from it.
    static const std::vector<PinDescription> none;
    const auto& dspPins = dspNode >= 0 ? dsp_.nodePins(dspNode) : none;
    const auto& guiPins = guiPart >= 0 ? gui_.partPins(guiPart) : none;
    for (auto& tie : parameterTies(dspPins, guiPins)) {
        for (int pin : tie.guiPins)
            byGuiPin_[{guiPart, pin}] = parameters_.size();
        parameters_.push_back({std::move(tie), guiPart, dspNode, {}, false});
    }
}

std::string PatchMemory::pinName(const Parameter& p, bool gui, int pin) const
{
    if (gui)
        return gui_.pinName(PinAddress{p.guiPart, pin});
    // DSP pin names are built as "node.pin" from the node's pin description.
    return dsp_.nodeName(p.dspNode) + "." + dsp_.nodePins(p.dspNode)[static_cast<size_t>(pin)].name;
}

void PatchMemory::seed()
{
    for (auto& p : parameters_) {
        // The patch's value, from whichever tied pin has one: all must agree.
        const std::vector<char>* given = nullptr;
        std::string givenBy;
        // A null value means the pin has none. The first non-null value is kept along with its pin
        // name for the error. A later unequal value, e.g. {1} on a GUI pin then {2} on a DSP pin,
        // throws GraphError.
        auto consider = [&](const std::vector<char>* v, bool gui, int pin) {
            if (v == nullptr)
                return;
            if (given != nullptr && *given != *v)
                throw GraphError("pins " + q(givenBy) + " and " + q(pinName(p, gui, pin)) + " share parameter " +
                                 q(p.tie.parameter) + " but are given different values");
            if (given == nullptr) {
                given = v;
                givenBy = pinName(p, gui, pin);
            }
        };
        for (int pin : p.tie.guiPins)
            consider(gui_.givenValue(PinAddress{p.guiPart, pin}), true, pin);
        for (int pin : p.tie.dspPins)
            consider(dsp_.givenValue(PinAddress{p.dspNode, pin}), false, pin);
        if (given != nullptr) {
            p.value = *given;
        } else {
            // The description's default of the first tied pin that has one.
            const PinDescription* withDefault = nullptr;
            // GUI pins are searched before DSP pins, each in tie order.
            for (int pin : p.tie.guiPins)
                if (withDefault == nullptr && gui_.partPins(p.guiPart)[static_cast<size_t>(pin)].defaultValue)
                    withDefault = &gui_.partPins(p.guiPart)[static_cast<size_t>(pin)];
            for (int pin : p.tie.dspPins)
                if (withDefault == nullptr && dsp_.nodePins(p.dspNode)[static_cast<size_t>(pin)].defaultValue)
                    withDefault = &dsp_.nodePins(p.dspNode)[static_cast<size_t>(pin)];
            if (withDefault != nullptr) {
                p.value = *withDefault->defaultValue;
            } else {
                // Requires the tie to list at least one pin; the first GUI pin's datatype wins
                // over the DSP side.
                const int type = !p.tie.guiPins.empty() ? gui_.partPins(p.guiPart)[static_cast<size_t>(p.tie.guiPins[0])].datatype
                                                        : dsp_.nodePins(p.dspNode)[static_cast<size_t>(p.tie.dspPins[0])].datatype;
                p.value = zeroValue(type);
            }
        }
        // A patch value seeds the nets of the tied GUI pins too; a default does not.
        for (int pin : p.tie.guiPins)
            gui_.setInitialValue(PinAddress{p.guiPart, pin}, p.value, given != nullptr);
        for (int pin : p.tie.dspPins)
            dsp_.setInitialValue(PinAddress{p.dspNode, pin}, p.value);
    }
}

PatchMemory::Parameter* PatchMemory::tiedTo(PinAddress pin)
{
    auto it = byGuiPin_.find({pin.node, pin.pin});
    if (it == byGuiPin_.end())
        return nullptr;
    Parameter& p = parameters_[it->second];
    // While busy, valueDelivered is writing to this parameter's own GUI pins, so those
    // notifications are ignored rather than echoed.
    return p.busy ? nullptr : &p;  // busy: one of its own pins, set from here
}

void PatchMemory::valueSent(PinAddress pin, const std::vector<char>& bytes)
{
    Parameter* p = tiedTo(pin);
    if (p == nullptr)
        return;
    p->value = bytes;
    // Each tied DSP input gets the value at the current sample position.
    for (int input : p->tie.dspPins)
        dsp_.scheduleValue(dsp_.samplePosition(), PinAddress{p->dspNode, input}, bytes);
}

void PatchMemory::valueDelivered(PinAddress pin, const std::vector<char>& /*bytes*/)
{
    Parameter* p = tiedTo(pin);
    if (p == nullptr)
        return;
    // The stored value: a value written back while this one was delivered came later.
    const std::vector<char> value = p->value;
    p->busy = true;
    for (int other : p->tie.guiPins)
        if (other != pin.pin)
            gui_.setPinFromOutside(PinAddress{p->guiPart, other}, value);
    p->busy = false;
}

const std::vector<char>* PatchMemory::stored(int guiPart, int dspNode, const std::string& parameter) const
{
    // Linear search. The returned pointer points into parameters_ and is invalidated if addModule
    // later grows it; null means no match.
    for (const auto& p : parameters_)
        if (p.guiPart == guiPart && p.dspNode == dspNode && p.tie.parameter == parameter)
            return &p.value;
    return nullptr;
}

}  // namespace norva
