// A random value in a range for each true on a next pin; every value given is kept, so a
// back pin steps through earlier values and next replays them before drawing new ones.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/xorshift.h"
#include "mp_sdk_gui2.h"

// For tests only: starts a random module's generator from a known state, since its own
// seed is where the instance lies in memory.
class IRandomSeed : public gmpi::IMpUnknown {
public:
    virtual void setSeed(uint32_t seed) = 0;
};
inline constexpr gmpi::MpGuid MP_IID_RANDOM_SEED = {0x3B7E51A0, 0x94C2, 0x4D1F, {0xA6, 0x08, 0x5E, 0x21, 0xC7, 0x3D, 0x90, 0x4B}};

// T: the value type; Draw: T draw(uint32_t x, T min, T max).
template <typename T, class Draw>
class RandomHistory : public SeGuiInvisibleBase, public IRandomSeed {
public:
    RandomHistory()
    {
        initializePin(pinMinimum_);
        initializePin(pinMaximum_);
        initializePin(pinValue_);
        initializePin(pinNext_, &RandomHistory::onNext);
        initializePin(pinBack_, &RandomHistory::onBack);
        setSeed(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&state_)));
    }

    // A zero state would stay zero and every value would be the minimum.
    void setSeed(uint32_t seed) override { state_ = seed != 0 ? seed : 2463534242u; }

    int32_t queryInterface(const gmpi::MpGuid& iid, void** returnInterface) override
    {
        const int32_t r = gmpi::answerInterface(this, iid, returnInterface, gmpi::offer<IRandomSeed>(this, MP_IID_RANDOM_SEED));
        return r == gmpi::MP_NOT_FOUND ? SeGuiInvisibleBase::queryInterface(iid, returnInterface) : r;
    }
    int32_t addRef() override { return SeGuiInvisibleBase::addRef(); }
    int32_t release() override { return SeGuiInvisibleBase::release(); }

private:
    void onNext()
    {
        if (!pinNext_.getValue())
            return;
        ++position_;
        if (position_ == static_cast<int32_t>(history_.size())) {
            state_ = dsp::xorshift32(state_);
            // Drawn with the range of now: replayed later, it keeps that range.
            history_.push_back(Draw::draw(state_, pinMinimum_.getValue(), pinMaximum_.getValue()));
        }
        pinValue_ = history_[static_cast<size_t>(position_)];
    }

    void onBack()
    {
        if (!pinBack_.getValue() || position_ == -1)
            return;
        if (position_ > 0)
            --position_;
        pinValue_ = history_[static_cast<size_t>(position_)];
    }

    MpGuiPin<T> pinMinimum_;
    MpGuiPin<T> pinMaximum_;
    MpGuiPin<T> pinValue_;
    MpGuiPin<bool> pinNext_;
    MpGuiPin<bool> pinBack_;
    std::vector<T> history_;
    int32_t position_ = -1;  // the entry last given
    uint32_t state_ = 0;
};
