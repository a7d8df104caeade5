// Tests name a module's pins as its description does, so a test cannot drift from the
// description it drives: an unknown or shared name throws, which fails the test.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "norva/description.h"

namespace norva::test {

// The index of the pin called `name`. Autoduplicated copies after the first are called
// as the host calls them: "Input 2", "Input 3", ...
inline int pinIndex(const std::vector<PinDescription>& pins, const std::string& name)
{
    int found = -1;
    for (size_t i = 0; i < pins.size(); ++i)
        if (pins[i].name == name) {
            if (found >= 0)
                throw std::logic_error("more than one pin is named \"" + name + "\"");
            found = static_cast<int>(i);
        }
    if (found < 0) {
        std::string known;
        for (const auto& p : pins)
            known += (known.empty() ? "\"" : ", \"") + p.name + "\"";
        throw std::out_of_range("no pin is named \"" + name + "\"; the pins are " + known);
    }
    return found;
}

// A pin given by its described name, or by index where a test makes its own pins.
class PinKey {
public:
    PinKey(int index) : index_(index) {}
    PinKey(const char* name) : name_(name) {}
    PinKey(std::string name) : name_(std::move(name)) {}

    int in(const std::vector<PinDescription>& pins) const { return name_.empty() ? index_ : pinIndex(pins, name_); }

private:
    int index_ = -1;
    std::string name_;
};

}  // namespace norva::test
