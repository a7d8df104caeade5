/*
 * Groups timer clients by period into one shared timer per period, kept in a single process-wide
 * service. Clients join through StartTimer and leave through StopTimer or by returning false from
 * OnTimer. Time never passes by itself: the driver's advanceTo moves a millisecond clock and fires
 * each period that has come due, earliest first. During a tick a leaving client's slot is set to
 * null rather than erased, so the loop's indexes stay valid, and the list is compacted when the
 * tick ends.
 */
#include "mp_timer.h"

#include <algorithm>
#include <map>
#include <vector>

struct TimerService {
    struct SharedTimer {
        std::vector<TimerClient*> clients;  // null marks a client that left during a tick
        int64_t nextDue = 0;
        bool ticking = false;
    };

    std::map<int, SharedTimer> timers;
    int64_t now = 0;
    int defaultPeriod = 50;

    static TimerService& get()
    {
        static TimerService service;  // freed when the file is unloaded
        return service;
    }

    void add(TimerClient* c, int period)
    {
        // Only a new period gets a fresh due time, so a joiner takes on the existing phase:
        // joining period 50 at now=120 while it is due at 150 gives a first tick at 150, not 170.
        auto [it, created] = timers.try_emplace(period);
        if (created)
            it->second.nextDue = now + period;
        it->second.clients.push_back(c);
        c->period_ = period;
    }

    void remove(TimerClient* c)
    {
        auto it = timers.find(c->period_);
        // Cleared before the lookup, so the client reads as stopped even when no list holds it.
        c->period_ = 0;
        if (it == timers.end())
            return;
        auto& list = it->second.clients;
        auto pos = std::find(list.begin(), list.end(), c);
        if (pos == list.end())
            return;
        if (it->second.ticking)
            *pos = nullptr;  // compacted when the tick ends
        else
            list.erase(pos);
        // While ticking, an emptied timer is kept; tick erases it after compacting, because tick
        // still holds the iterator.
        if (!it->second.ticking && list.empty())
            timers.erase(it);
    }

    void tick(int period)
    {
        auto it = timers.find(period);
        if (it == timers.end() || it->second.ticking)
            return;  // a tick that arrives during a tick is dropped
        it->second.ticking = true;
        // Clients that join during the tick wait for the next one.
        const size_t count = it->second.clients.size();
        for (size_t i = 0; i < count; ++i) {
            TimerClient* c = it->second.clients[i];
            if (c == nullptr)
                continue;
            // False asks to leave, but if OnTimer moved the client to another period or stopped
            // it, period_ no longer matches and it stays where it went.
            if (!c->OnTimer() && c->period_ == period) {
                // Still on this timer (it may have moved itself meanwhile): take it off.
                auto& list = it->second.clients;
                if (i < list.size() && list[i] == c) {
                    list[i] = nullptr;
                    c->period_ = 0;
                }
            }
        }
        auto& list = it->second.clients;
        // Drops both the slots that remove nulled during the tick and those of clients that asked
        // to leave.
        list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
        it->second.ticking = false;
        if (list.empty())
            timers.erase(it);
    }

    void advanceTo(int64_t target)
    {
        while (!timers.empty()) {
            // On equal due times min_element keeps the first in map order, so the smaller period
            // fires first: periods 50 and 100 both due at 100 tick 50 then 100.
            auto due = std::min_element(timers.begin(), timers.end(), [](const auto& a, const auto& b) {
                return a.second.nextDue < b.second.nextDue;
            });
            if (due->second.nextDue > target)
                break;
            now = due->second.nextDue;
            int period = due->first;
            // Each next due time comes from the scheduled time, not from target: going from 0 to
            // 200 ticks period 50 at 50, 100, 150 and 200.
            due->second.nextDue += period;
            tick(period);
        }
        // The clock reaches target even when nothing was due, and never moves back for an earlier
        // target.
        now = std::max(now, target);
    }
};

namespace {

// A minimum of 1 keeps a started client apart from period_ 0, which marks a stopped one.
int clampPeriod(int ms) { return std::clamp(ms, 1, 3600 * 1000); }

class Driver final : public gmpi::IMpTimerDriver {
public:
    int32_t queryInterface(const gmpi::MpGuid& iid, void** r) override
    {
        return gmpi::answerInterface(this, iid, r, gmpi::offer<gmpi::IMpTimerDriver>(this, gmpi::MP_IID_TIMER_DRIVER, gmpi::MP_IID_UNKNOWN));
    }
    // The driver is a static object, so its reference count does nothing.
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
    int32_t advanceTo(int64_t nowMs) override
    {
        TimerService::get().advanceTo(nowMs);
        return gmpi::MP_OK;
    }
    int64_t getTime() override { return TimerService::get().now; }
    int32_t getDefaultPeriod() override { return TimerService::get().defaultPeriod; }
    int32_t getTimerCount() override { return static_cast<int32_t>(TimerService::get().timers.size()); }
    int64_t getNextDue() override
    {
        // -1 when no timer exists.
        int64_t due = -1;
        for (const auto& [period, timer] : TimerService::get().timers)
            if (due < 0 || timer.nextDue < due)
                due = timer.nextDue;
        return due;
    }
};

}  // namespace

TimerClient::~TimerClient() { StopTimer(); }

void TimerClient::StartTimer(int periodMs)
{
    int period = clampPeriod(periodMs);
    // Restarting with the same clamped period leaves the timer and its phase untouched.
    if (period_ == period)
        return;
    auto& s = TimerService::get();
    if (period_ != 0)
        s.remove(this);
    s.add(this, period);
}

void TimerClient::StartTimer() { StartTimer(TimerService::get().defaultPeriod); }

void TimerClient::StopTimer()
{
    if (period_ != 0)
        TimerService::get().remove(this);
}

// Affects only later StartTimer calls without an argument; running timers keep their period.
void TimerClient::SetDefaultTimerPeriod(int periodMs) { TimerService::get().defaultPeriod = clampPeriod(periodMs); }

int TimerClient::GetDefaultTimerPeriod() { return TimerService::get().defaultPeriod; }

namespace sdk {

gmpi::IMpTimerDriver* timerDriver()
{
    static Driver driver;
    return &driver;
}

// Milliseconds become nanoseconds past the offset: now=3 gives kGuiClockOffsetNs + 3000000.
int64_t guiClockNanoseconds() { return kGuiClockOffsetNs + TimerService::get().now * 1'000'000; }

}  // namespace sdk
