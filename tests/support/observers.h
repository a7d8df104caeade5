// Test support: what watches a GUI graph from outside: observers made from functions, and
// panel pins wired to a part's pins.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "mp_sdk_gui2.h"
#include "norva/gui_graph.h"

namespace norva::test {

// A panel pin wired to one of a part's pins: records what arrives and can answer at once,
// inside the sender's transmit, as a wired module does.
template <typename T>
class PanelPin : public SeGuiInvisibleBase {
public:
    MpGuiPin<T> value;
    std::vector<T> received;
    std::function<void(PanelPin&)> reply;
    PanelPin() { initializePin(value, &PanelPin::onValue); }
    void onValue()
    {
        received.push_back(value.getValue());
        if (reply)
            reply(*this);
    }
};

// Hands every transmit of the graph's parts to `f`: (part, pin, bytes).
inline std::unique_ptr<GraphObserver> onTransmit(std::function<void(int, int, const std::vector<char>&)> f)
{
    class Observer final : public GraphObserver {
    public:
        explicit Observer(std::function<void(int, int, const std::vector<char>&)> f) : f_(std::move(f)) {}
        void transmitted(int part, int pin, const std::vector<char>& bytes) override { f_(part, pin, bytes); }

    private:
        std::function<void(int, int, const std::vector<char>&)> f_;
    };
    return std::make_unique<Observer>(std::move(f));
}

}  // namespace norva::test
