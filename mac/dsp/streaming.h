// The settling sleep of the NorvaDspMac modules whose output runs on after their input stops.
#pragma once

#include <cstdint>

#include "dsp/dsp.h"
#include "mp_sdk_audio.h"

namespace dsp {

// The sleep of modules whose output runs on after their main input stops (slew limiters,
// integrator, DC blocker): running while the main input streams; settling once it stops,
// the output still streaming until it is steady; asleep, the output announced not
// streaming and held constant, until the main input's next streaming event.
class SettleSleep {
public:
    enum State { Running = 0, Settling = 1, Asleep = 2 };
    // How a wake announces the output: "streaming" at every wake (the slew limiters), or
    // only when the output is not streaming (the integrator and the DC blocker).
    enum class Announce { EveryWake, WhenStopped };

    explicit SettleSleep(Announce announce) : announce_(announce) {}

    State state() const { return state_; }
    bool settling() const { return state_ == Settling; }
    bool asleep() const { return state_ == Asleep; }

    // The main input started or stopped streaming (or the first onSetPins). A stop while
    // running only starts the settling; the output streams on meanwhile.
    void mainInput(MpBase2& module, AudioOutPin& out, bool streams)
    {
        if (!streams && state_ == Running) {
            state_ = Settling;
            return;
        }
        wakeAs(module, out, streams ? Running : Settling);
    }

    // Another input woke an asleep module: it settles again.
    void wake(MpBase2& module, AudioOutPin& out)
    {
        if (state_ == Asleep)
            wakeAs(module, out, Settling);
    }

    // The block that starts at `blockPosition` ran quiet from sample `quietAt` on (or
    // kSounding): the output is steady from there.
    void settle(MpBase2& module, AudioOutPin& out, int32_t blockPosition, int quietAt)
    {
        if (quietAt == kSounding)
            return;
        state_ = Asleep;
        out.setStreaming(false, blockPosition + quietAt);
        module.setSleep(true);
    }

private:
    void wakeAs(MpBase2& module, AudioOutPin& out, State state)
    {
        module.setSleep(false);
        if (announce_ == Announce::EveryWake || !out.isStreaming())
            out.setStreaming(true);
        state_ = state;
    }

    Announce announce_;
    State state_ = Running;
};

}  // namespace dsp
