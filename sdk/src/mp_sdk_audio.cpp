// The DSP engine: block splitting at event times, pin updates, streaming and sleep.
#include "mp_sdk_audio.h"

#include <algorithm>

// --- pins -------------------------------------------------------------------------

void MpPinBase::sendPinUpdate(int32_t blockPosition)
{
    // Without a plugin or host the update is dropped.
    if (plugin_ == nullptr || plugin_->host_ == nullptr)
        return;
    // A negative position stamps the update at the start of the current sub-block.
    int32_t t = blockPosition < 0 ? plugin_->blockPosition_ : blockPosition;
    plugin_->host_->setPin(t, id_, valueSize(), valueData());
}

void MpPinBase::onGraphStart()
{
    // Only output pins announce their value at graph start; input pins wait for events.
    if (getDirection() == gmpi::MP_OUT)
        sendPinUpdate();
}

void AudioOutPin::setStreaming(bool isStreaming, int32_t blockPosition)
{
    // The pin's own state changes even when no plugin or host can be told.
    setStreamingState(isStreaming);
    if (plugin_ == nullptr)
        return;
    if (!isStreaming)
        plugin_->markStopAnnounced();
    if (plugin_->host_ != nullptr) {
        int32_t t = blockPosition < 0 ? plugin_->blockPosition_ : blockPosition;
        plugin_->host_->setPinStreaming(t, id_, isStreaming ? 1 : 0);
    }
}

void AudioOutPin::onGraphStart()
{
    // Audio outputs resend their streaming state at graph start instead of a value.
    if (plugin_ != nullptr && plugin_->host_ != nullptr)
        plugin_->host_->setPinStreaming(plugin_->blockPosition_, id_, streaming_ ? 1 : 0);
}

// --- base -------------------------------------------------------------------------

MpBase2::MpBase2() = default;

MpBase2::~MpBase2()
{
    if (host_ != nullptr)
        host_->release();
}

int32_t MpBase2::queryInterface(const gmpi::MpGuid& iid, void** returnInterface)
{
    return gmpi::answerInterface(this, iid, returnInterface,
                                 gmpi::offer<gmpi::IMpPlugin2>(this, gmpi::MP_IID_PLUGIN2, gmpi::MP_IID_UNKNOWN),
                                 gmpi::offer<gmpi::IMpPinIntrospection>(this, gmpi::MP_IID_PIN_INTROSPECTION));
}

int32_t MpBase2::release()
{
    // The decremented count is kept locally, so returning it after delete this touches no member.
    int32_t r = --refCount_;
    if (r == 0)
        delete this;
    return r;
}

int32_t MpBase2::setHost(gmpi::IMpUnknown* host)
{
    if (sdk::exchangeInterface(host_, host, gmpi::MP_IID_HOST) == nullptr)
        return gmpi::MP_FAIL;
    int32_t bs = 0;
    host_->getBlockSize(bs);
    // A block size of 0 or less from the host becomes 1, so the sleep countdown always moves.
    blockSize_ = std::max<int32_t>(1, bs);
    float rate = 0.0f;
    host_->getSampleRate(rate);
    sampleRate_ = rate;
    sleepCountdown_ = blockSize_;
    return gmpi::MP_OK;
}

void MpBase2::bind(int32_t pinId, MpPinBase& pin)
{
    if (pinId < 0)
        return;
    // pins_ grows to fit the id; skipped ids stay null and fail getPinInfo and setBuffer.
    if (static_cast<size_t>(pinId) >= pins_.size())
        pins_.resize(static_cast<size_t>(pinId) + 1, nullptr);
    MpPinBase*& slot = pins_[static_cast<size_t>(pinId)];
    // counted_ marks a pin whose streaming state is in streamingPins_; rebinding a slot takes the
    // old pin out of the count so no pin is counted twice.
    if (slot != nullptr && slot->counted_) {
        slot->counted_ = false;
        streamingPins_ -= slot->streaming_ ? 1 : 0;
    }
    slot = &pin;
    // Only audio pins are counted toward streamingPins_, which keeps the module awake.
    if (pin.isAudio() && !pin.counted_) {
        pin.counted_ = true;
        streamingPins_ += pin.streaming_ ? 1 : 0;
    }
    pin.id_ = pinId;
    pin.plugin_ = this;
    // Any binding forces buffersReady to check every pin again.
    buffersChecked_ = false;
}

// The automatic id is one past the highest slot so far, not the first gap.
void MpBase2::initializePin(MpPinBase& pin) { bind(static_cast<int32_t>(pins_.size()), pin); }

void MpBase2::initializePin(int32_t pinId, MpPinBase& pin) { bind(pinId, pin); }

int32_t MpBase2::getPinInfo(int32_t index, int32_t& returnDirection, int32_t& returnDatatype)
{
    if (index < 0 || static_cast<size_t>(index) >= pins_.size() || pins_[static_cast<size_t>(index)] == nullptr)
        return gmpi::MP_FAIL;
    returnDirection = pins_[static_cast<size_t>(index)]->getDirection();
    returnDatatype = pins_[static_cast<size_t>(index)]->getDatatype();
    return gmpi::MP_OK;
}

int32_t MpBase2::setBuffer(int32_t pinId, float* buffer)
{
    if (pinId < 0 || static_cast<size_t>(pinId) >= pins_.size() || pins_[static_cast<size_t>(pinId)] == nullptr)
        return gmpi::MP_FAIL;
    pins_[static_cast<size_t>(pinId)]->setBuffer(buffer);
    // A new buffer where there was one keeps the check; a missing one asks again.
    if (buffer == nullptr || !buffersOk_)
        buffersChecked_ = false;
    return gmpi::MP_OK;
}

bool MpBase2::buffersReady()
{
    // The check is cached until a bind or a setBuffer clears buffersChecked_; null slots need no
    // buffer.
    if (!buffersChecked_) {
        buffersOk_ = true;
        for (auto* pin : pins_)
            buffersOk_ = buffersOk_ && (pin == nullptr || pin->hasBuffer());
        buffersChecked_ = true;
    }
    return buffersOk_;
}

void MpBase2::runSubProcess(int32_t sampleFrames) { (this->*subProcess_)(sampleFrames); }

void MpBase2::onGraphStart()
{
    for (auto* pin : pins_)
        if (pin != nullptr)
            pin->onGraphStart();
}

// Applies every event stamped `time`, then runs onSetPins once if any of them was a
// pin value or a streaming change.
void MpBase2::applyEvents(const gmpi::MpEvent*& e, int32_t time, int32_t count)
{
    bool pinsChanged = false;
    // Stamps are clamped into [blockPosition_, count]: with count 512 a late stamp of -5 acts at
    // the current position and 700 acts at 512.
    auto stampOf = [&](const gmpi::MpEvent* ev) { return std::clamp(ev->timeDelta, blockPosition_, count); };
    // Consumes the run of consecutive events sharing this stamp and leaves the caller's pointer on
    // the first later one, so events must arrive in time order.
    while (e != nullptr && stampOf(e) == time) {
        MpPinBase* pin = nullptr;
        if (e->pinId >= 0 && static_cast<size_t>(e->pinId) < pins_.size())
            pin = pins_[static_cast<size_t>(e->pinId)];
        switch (e->eventType) {
        case gmpi::EVENT_PIN_SET:
            // Pin values are taken only by non-audio inputs; other pins ignore the event.
            if (pin != nullptr && pin->getDirection() == gmpi::MP_IN && !pin->isAudio()) {
                pin->setValueRaw(e->size, e->data());
                pin->updated_ = true;
                pinsChanged = true;
            }
            break;
        case gmpi::EVENT_PIN_STREAMING_START:
        case gmpi::EVENT_PIN_STREAMING_STOP:
            if (pin != nullptr && pin->getDirection() == gmpi::MP_IN && pin->isAudio()) {
                pin->onStreamingEvent(e->eventType == gmpi::EVENT_PIN_STREAMING_START);
                pin->updated_ = true;
                pinsChanged = true;
            }
            break;
        case gmpi::EVENT_GRAPH_START:
            // Graph start alone does not trigger onSetPins.
            onGraphStart();
            break;
        default:
            break;  // MIDI: no module has a MIDI pin
        }
        e = e->next;
    }
    // onSetPins runs once per timestamp, and the updated_ flags are cleared afterwards so each
    // call sees only that moment's changes.
    if (pinsChanged) {
        onSetPins();
        for (auto* pin : pins_)
            if (pin != nullptr)
                pin->updated_ = false;
    }
}

void MpBase2::process(int32_t count, const gmpi::MpEvent* events)
{
    // Without every buffer the whole block is skipped, events and sleep accounting included.
    if (count < 0 || !buffersReady())
        return;
    announcedStop_ = false;
    blockPosition_ = 0;
    const gmpi::MpEvent* e = events;
    while (true) {
        // With count 64 and events at 0 and 20: nothing runs before 0, events at 0 apply, 20
        // frames run, events at 20 apply, then the last 44 frames run.
        int32_t next = e != nullptr ? std::clamp(e->timeDelta, blockPosition_, count) : count;
        if (next > blockPosition_) {
            runSubProcess(next - blockPosition_);
            blockPosition_ = next;
        }
        if (e == nullptr)
            break;
        // applyEvents moves e past every event at next, so the loop always advances.
        applyEvents(e, next, count);
    }
    // Between blocks, updates with a negative position are stamped at 0.
    blockPosition_ = 0;
    updateSleep(count);
}

// When no pin streams, the module runs on for one host block, then asks to sleep.
void MpBase2::updateSleep(int32_t count)
{
    // A streaming pin or a stop announced this block restarts the countdown, so the module stays
    // awake.
    if (streamingPins_ > 0 || announcedStop_) {
        sleepCountdown_ = blockSize_;
        return;
    }
    // With blockSize_ 64 and quiet blocks of 32 frames, sleep is requested after the second block
    // and the countdown restarts.
    sleepCountdown_ -= count;
    if (sleepCountdown_ <= 0) {
        sleepCountdown_ = blockSize_;
        if (sleepAllowed_ && host_ != nullptr)
            host_->sleep();
    }
}

// --- pin iterator -------------------------------------------------------------------

namespace gmpi_sdk {

PinIterator::PinIterator(MpBase2* plugin)
{
    // Without a host, it_ stays null and every query reports 0 or false.
    if (plugin != nullptr && plugin->getHost() != nullptr)
        plugin->getHost()->createPinIterator(&it_);
}

PinIterator::~PinIterator()
{
    if (it_ != nullptr)
        it_->release();
}

int32_t PinIterator::count()
{
    int32_t n = 0;
    if (it_ != nullptr)
        it_->getCount(n);
    return n;
}

bool PinIterator::first()
{
    position_ = 0;
    return it_ != nullptr && it_->first() == gmpi::MP_OK;
}

bool PinIterator::next()
{
    // position_ advances even when the host's next fails.
    ++position_;
    return it_ != nullptr && it_->next() == gmpi::MP_OK;
}

int32_t PinIterator::direction()
{
    int32_t d = 0;
    if (it_ != nullptr)
        it_->getPinDirection(d);
    return d;
}

int32_t PinIterator::datatype()
{
    int32_t t = 0;
    if (it_ != nullptr)
        it_->getPinDatatype(t);
    return t;
}

}  // namespace gmpi_sdk
