/*
 * Builds pin iterators over the fake host's pin list, and event lists whose events are chained
 * together and point into their own payload copies.
 */
#include "fake_host.h"

#include <algorithm>
#include <cstring>

#include "norva/pin_iterator.h"

namespace norva::test {

int32_t FakeDspHost::createPinIterator(gmpi::IMpPinIterator** r)
{
    if (r == nullptr)
        return gmpi::MP_FAIL;
    *r = new PinListIterator(pinList);
    return gmpi::MP_OK;
}

EventList& EventList::value(int32_t time, int32_t pin, const void* data, int32_t size)
{
    gmpi::MpEvent e{};
    e.timeDelta = time;
    e.eventType = gmpi::EVENT_PIN_SET;
    e.pinId = pin;
    e.size = size;
    // payloads_ stays index-aligned with events_, which is why streaming and graphStart push an
    // empty payload.
    payloads_.emplace_back(static_cast<const char*>(data), static_cast<const char*>(data) + size);
    events_.push_back(e);
    return *this;
}

EventList& EventList::streaming(int32_t time, int32_t pin, bool on)
{
    gmpi::MpEvent e{};
    e.timeDelta = time;
    e.eventType = on ? gmpi::EVENT_PIN_STREAMING_START : gmpi::EVENT_PIN_STREAMING_STOP;
    e.pinId = pin;
    events_.push_back(e);
    payloads_.emplace_back();
    return *this;
}

EventList& EventList::graphStart(int32_t time)
{
    gmpi::MpEvent e{};
    e.timeDelta = time;
    e.eventType = gmpi::EVENT_GRAPH_START;
    e.pinId = -1;
    events_.push_back(e);
    payloads_.emplace_back();
    return *this;
}

const gmpi::MpEvent* EventList::head()
{
    if (events_.empty())
        return nullptr;
    // Pointers are wired only here, because later push_backs may move events_ and payloads, so
    // call head after the last event is added. More than 8 bytes are passed through extraData and
    // up to 8 are copied inline: a 4-byte float goes inline, a 12-byte value by pointer.
    for (size_t i = 0; i < events_.size(); ++i) {
        auto& e = events_[i];
        if (e.size > 8)
            e.extraData = payloads_[i].data();
        else if (e.size > 0)
            std::memcpy(e.inlineData, payloads_[i].data(), static_cast<size_t>(e.size));
        e.next = i + 1 < events_.size() ? &events_[i + 1] : nullptr;
    }
    return events_.data();
}

}  // namespace norva::test
