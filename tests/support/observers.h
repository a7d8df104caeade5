// Test support: GUI graph observers made from functions.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "norva/gui_graph.h"

namespace norva::test {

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
