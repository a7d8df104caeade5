// AND or OR over any number of bool inputs, optionally inverted. The inputs are the
// autoduplicated copies of the last described pin, found in `open` from the host's list.
#include <memory>
#include <vector>

#include "mp_sdk_audio.h"

class ZJ_LogicGate : public MpBase2 {
public:
    int32_t open() override
    {
        initializePin(pinMode);
        initializePin(pinInvert);
        initializePin(pinOut);
        // Every listed pin after the first three is a gate input, whatever the host reports.
        gmpi_sdk::PinIterator it(this);
        if (it.first()) {
            while (it.next()) {
                if (it.position() >= 3) {
                    gates_.push_back(std::make_unique<BoolInPin>());
                    initializePin(*gates_.back());
                }
            }
        }
        return MpBase2::open();
    }

    void onSetPins() override
    {
        if (gates_.empty())
            return;
        // Mode and invert take effect at the next gate value, not on their own.
        bool anyGate = false;
        for (const auto& g : gates_)
            anyGate = anyGate || g->isUpdated();
        if (!anyGate)
            return;

        bool result;
        if (pinMode.getValue() == 0) {
            result = true;
            for (const auto& g : gates_)
                if (!g->getValue()) {
                    result = false;
                    break;
                }
        } else {
            result = false;
            for (const auto& g : gates_)
                if (g->getValue()) {
                    result = true;
                    break;
                }
        }
        pinOut = result != pinInvert.getValue();
    }

private:
    EnumInPin pinMode;
    BoolInPin pinInvert;
    BoolOutPin pinOut;
    std::vector<std::unique_ptr<BoolInPin>> gates_;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<ZJ_LogicGate>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"ZJ_LogicGate");
}
