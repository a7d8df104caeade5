#include "fake_host.h"

#include <algorithm>
#include <cstring>

namespace norva::test {

namespace {

class ListIterator final : public gmpi::IMpPinIterator {
public:
    explicit ListIterator(std::vector<std::pair<int32_t, int32_t>> pins) : pins_(std::move(pins)) {}
    int32_t queryInterface(const gmpi::MpGuid&, void** r) override
    {
        if (r)
            *r = nullptr;
        return gmpi::MP_NOT_FOUND;
    }
    int32_t addRef() override { return ++refs_; }
    int32_t release() override
    {
        int32_t r = --refs_;
        if (r == 0)
            delete this;
        return r;
    }
    int32_t getCount(int32_t& n) override
    {
        n = static_cast<int32_t>(pins_.size());
        return gmpi::MP_OK;
    }
    int32_t first() override
    {
        pos_ = 0;
        return pins_.empty() ? gmpi::MP_FAIL : gmpi::MP_OK;
    }
    int32_t next() override
    {
        ++pos_;
        return pos_ < static_cast<int32_t>(pins_.size()) ? gmpi::MP_OK : gmpi::MP_FAIL;
    }
    int32_t getPinId(int32_t& id) override
    {
        id = pos_;
        return gmpi::MP_OK;
    }
    int32_t getPinDirection(int32_t& d) override
    {
        if (pos_ >= static_cast<int32_t>(pins_.size()))
            return gmpi::MP_FAIL;
        d = pins_[static_cast<size_t>(pos_)].first;
        return gmpi::MP_OK;
    }
    int32_t getPinDatatype(int32_t& t) override
    {
        if (pos_ >= static_cast<int32_t>(pins_.size()))
            return gmpi::MP_FAIL;
        t = pins_[static_cast<size_t>(pos_)].second;
        return gmpi::MP_OK;
    }

private:
    std::vector<std::pair<int32_t, int32_t>> pins_;
    int32_t pos_ = 0;
    int32_t refs_ = 1;
};

}  // namespace

int32_t FakeDspHost::createPinIterator(gmpi::IMpPinIterator** r)
{
    if (r == nullptr)
        return gmpi::MP_FAIL;
    *r = new ListIterator(pinList);
    return gmpi::MP_OK;
}

EventList& EventList::value(int32_t time, int32_t pin, const void* data, int32_t size)
{
    gmpi::MpEvent e{};
    e.timeDelta = time;
    e.eventType = gmpi::EVENT_PIN_SET;
    e.pinId = pin;
    e.size = size;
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
