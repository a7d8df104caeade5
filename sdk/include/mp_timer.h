// The SDK's timer service: clients share one timer per distinct period, process-wide per
// plug-in file; the host's clock drives the ticks.
#pragma once

#include <cstdint>

#include "gmpi/mp_gfx_api.h"

class TimerClient {
public:
    TimerClient() = default;
    virtual ~TimerClient();  // takes the client off its timer
    TimerClient(const TimerClient&) = delete;
    TimerClient& operator=(const TimerClient&) = delete;

    // Returning false takes the client off the timer that ticked.
    virtual bool OnTimer() = 0;

    // Joins the shared timer of that period; a client already on it stays, and the
    // timer is not restarted. A client on another period's timer moves.
    void StartTimer(int periodMs);
    void StartTimer();  // the file's default period
    void StopTimer();
    int timerPeriod() const { return period_; }  // 0 when on no timer

    // One setting per plug-in file, 50 ms at load.
    static void SetDefaultTimerPeriod(int periodMs);
    static int GetDefaultTimerPeriod();

private:
    friend struct TimerService;
    int period_ = 0;
};

namespace sdk {
// The driver the factory hands to the host.
gmpi::IMpTimerDriver* timerDriver();

// A monotonic clock for GUI parts, in nanoseconds: the file's timer clock (the render's
// clock, whole milliseconds) plus a fixed offset, so that, like a machine's monotonic
// clock, it reads far from 0 and nothing measured from a time of 0 looks recent.
int64_t guiClockNanoseconds();
inline constexpr int64_t kGuiClockOffsetNs = 1'000'000'000'000'000'000;  // about 31.7 years
}  // namespace sdk
