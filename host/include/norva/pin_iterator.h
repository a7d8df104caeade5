// The host's answer to createPinIterator: a part's pins by direction and data type, in
// index order, autoduplicated copies included.
#pragma once

#include <utility>
#include <vector>

#include "gmpi/mp_api.h"

namespace norva {

// Counts its own references and deletes itself when the last one is released. The position starts
// at 0, so the getters already read the first pin before first() is called.
class PinListIterator final : public gmpi::IMpPinIterator {
public:
    // (direction, data type) of each pin, in index order. Starts with one reference.
    explicit PinListIterator(std::vector<std::pair<int32_t, int32_t>> pins) : pins_(std::move(pins)) {}

    int32_t queryInterface(const gmpi::MpGuid& iid, void** r) override
    {
        return gmpi::answerInterface(this, iid, r, gmpi::offer<gmpi::IMpPinIterator>(this, gmpi::MP_IID_PIN_ITERATOR, gmpi::MP_IID_UNKNOWN));
    }
    int32_t addRef() override { return ++refs_; }
    int32_t release() override
    {
        // The count is copied into a local before the possible delete, so the value returned never
        // reads a member of a freed object.
        const int32_t r = --refs_;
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
        return valid() ? gmpi::MP_OK : gmpi::MP_FAIL;
    }
    int32_t next() override
    {
        // Moves only while on a pin, so the position stops one past the end and never grows
        // further. With three pins, first() and two next() calls reach index 2 (MP_OK); the next
        // call leaves the position at 3 and fails, and every later call fails too.
        if (valid())
            ++pos_;
        return valid() ? gmpi::MP_OK : gmpi::MP_FAIL;
    }
    int32_t getPinId(int32_t& id) override
    {
        // The id is the position, which is the pin's index, since the list holds every pin in
        // index order. It is written even when out of range; only the MP_FAIL result marks it
        // invalid.
        id = pos_;
        return valid() ? gmpi::MP_OK : gmpi::MP_FAIL;
    }
    int32_t getPinDirection(int32_t& d) override
    {
        if (!valid())
            return gmpi::MP_FAIL;
        d = pins_[static_cast<size_t>(pos_)].first;
        return gmpi::MP_OK;
    }
    int32_t getPinDatatype(int32_t& t) override
    {
        if (!valid())
            return gmpi::MP_FAIL;
        t = pins_[static_cast<size_t>(pos_)].second;
        return gmpi::MP_OK;
    }

private:
    bool valid() const { return pos_ >= 0 && pos_ < static_cast<int32_t>(pins_.size()); }

    std::vector<std::pair<int32_t, int32_t>> pins_;
    int32_t pos_ = 0;
    int32_t refs_ = 1;
};

}  // namespace norva
