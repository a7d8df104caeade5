// The SDK's timer service on the host's clock: shared timers per period, leaving by
// returning false, changes inside a tick, dropped nested ticks, the per-file default.
#include <gtest/gtest.h>

#include <functional>

#include "harness.h"
#include "mp_timer.h"

namespace {

struct Client : TimerClient {
    std::vector<int64_t> ticks;
    std::function<bool()> onTick;
    bool OnTimer() override
    {
        ticks.push_back(sdk::timerDriver()->getTime());
        return onTick ? onTick() : true;
    }
};

struct Clock {
    gmpi::IMpTimerDriver* driver = sdk::timerDriver();
    int64_t base = driver->getTime();
    void to(int64_t ms) { driver->advanceTo(base + ms); }
    std::vector<int64_t> rel(const std::vector<int64_t>& ticks) const
    {
        std::vector<int64_t> out;
        for (auto t : ticks)
            out.push_back(t - base);
        return out;
    }
};

}  // namespace

TEST(Timers, ClientsShareOneTimerPerPeriod)
{
    Clock clock;
    Client a, b, c;
    a.StartTimer(10);
    clock.to(5);
    b.StartTimer(10);  // joins the running timer: ticks with a
    c.StartTimer(20);
    EXPECT_EQ(clock.driver->getTimerCount(), 2);
    clock.to(41);
    EXPECT_EQ(clock.rel(a.ticks), (std::vector<int64_t>{10, 20, 30, 40}));
    EXPECT_EQ(clock.rel(b.ticks), (std::vector<int64_t>{10, 20, 30, 40}));
    EXPECT_EQ(clock.rel(c.ticks), (std::vector<int64_t>{25}));  // started at 5
    a.StartTimer(10);  // already on it: not restarted
    clock.to(50);
    EXPECT_EQ(clock.rel(a.ticks).back(), 50);
}

TEST(Timers, ReturningFalseLeavesAndStopTakesOff)
{
    Clock clock;
    Client a, b;
    a.onTick = [&] { return a.ticks.size() < 2; };
    a.StartTimer(10);
    b.StartTimer(10);
    clock.to(50);
    EXPECT_EQ(a.ticks.size(), 2u);
    EXPECT_EQ(a.timerPeriod(), 0);
    EXPECT_EQ(b.ticks.size(), 5u);
    b.StopTimer();
    clock.to(100);
    EXPECT_EQ(b.ticks.size(), 5u);
    EXPECT_EQ(clock.driver->getTimerCount(), 0);
}

TEST(Timers, ChangesInsideATick)
{
    Clock clock;
    Client mover, stopper, other;
    // Moves itself to another period during its tick and stays there.
    mover.onTick = [&] {
        mover.StopTimer();
        mover.StartTimer(25);
        return true;
    };
    // Takes another client off during the tick; that client is not called again.
    stopper.onTick = [&] {
        other.StopTimer();
        return true;
    };
    mover.StartTimer(10);
    stopper.StartTimer(10);
    other.StartTimer(10);
    clock.to(60);
    EXPECT_EQ(clock.rel(mover.ticks), (std::vector<int64_t>{10, 35, 60}));
    EXPECT_EQ(other.ticks.size(), 0u);
    EXPECT_EQ(stopper.ticks.size(), 6u);
    mover.StopTimer();
    stopper.StopTimer();
}

TEST(Timers, TickArrivingDuringATickIsDropped)
{
    Clock clock;
    Client a;
    int nested = 0;
    a.onTick = [&] {
        if (a.ticks.size() == 1)
            clock.driver->advanceTo(clock.driver->getTime() + 5);  // no tick of this timer can run inside
        ++nested;
        return true;
    };
    a.StartTimer(1);
    clock.to(1);
    EXPECT_EQ(a.ticks.size(), 1u);
    a.StopTimer();
}

TEST(Timers, DestroyingAClientTakesItOff)
{
    Clock clock;
    {
        Client a;
        a.StartTimer(10);
    }
    EXPECT_EQ(clock.driver->getTimerCount(), 0);
    clock.to(100);  // nothing left to call
}

TEST(Timers, DefaultPeriodIsOneSettingPerPluginFile)
{
    const auto& gui = norva::test::plugin("NorvaGui");
    const auto& core = norva::test::plugin("NorvaCore");
    EXPECT_EQ(core.defaultTimerPeriod(), 50);
    gmpi::IMpUnknown* bar = gui.create("QX_ScrollBar", gmpi::MP_SUB_TYPE_GUI2);  // sets 10 ms for its file
    ASSERT_NE(bar, nullptr);
    bar->release();
    EXPECT_EQ(gui.defaultTimerPeriod(), 10);
    EXPECT_EQ(core.defaultTimerPeriod(), 50);
    EXPECT_EQ(TimerClient::GetDefaultTimerPeriod(), 50);  // the host's own copy of the SDK
}
