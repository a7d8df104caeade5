// Module SDK, DSP side: the DSP module base and its typed pins.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mp_sdk_common.h"

class MpBase2;

namespace sdk {

// How a pin value travels as bytes, and when a write counts as a change.
template <typename T> struct PinCodec;

template <> struct PinCodec<int32_t> {
    static int32_t size(const int32_t&) { return 4; }
    static const void* data(const int32_t& v) { return &v; }
    // A shorter value replaces only the low-order bytes.
    static void assign(int32_t& v, int32_t size, const void* data)
    {
        if (size > 0 && data)
            std::memcpy(&v, data, static_cast<size_t>(size < 4 ? size : 4));
    }
    static bool changed(const int32_t& a, const int32_t& b) { return a != b; }
};

template <> struct PinCodec<float> {
    static int32_t size(const float&) { return 4; }
    static const void* data(const float& v) { return &v; }
    static void assign(float& v, int32_t size, const void* data)
    {
        if (size > 0 && data)
            std::memcpy(&v, data, static_cast<size_t>(size < 4 ? size : 4));
    }
    // Not-a-number always counts as changed; 0.0 and -0.0 are equal.
    static bool changed(const float& a, const float& b) { return !(a == b); }
};

template <> struct PinCodec<bool> {
    static int32_t size(const bool&) { return 1; }
    static const void* data(const bool& v) { return &v; }
    // One byte, or a 4-byte int32 where any non-zero value means true.
    static void assign(bool& v, int32_t size, const void* data)
    {
        if (size <= 0 || !data) {
            v = false;
            return;
        }
        const auto* p = static_cast<const unsigned char*>(data);
        bool any = false;
        for (int32_t i = 0; i < size && i < 4; ++i)
            any = any || p[i] != 0;
        v = any;
    }
    static bool changed(const bool& a, const bool& b) { return a != b; }
};

template <> struct PinCodec<std::wstring> {
    static int32_t size(const std::wstring& v) { return static_cast<int32_t>(v.size() * sizeof(wchar_t)); }
    static const void* data(const std::wstring& v) { return v.data(); }
    static void assign(std::wstring& v, int32_t size, const void* data)
    {
        if (size <= 0 || !data) {
            v.clear();
            return;
        }
        v.assign(static_cast<const wchar_t*>(data), static_cast<size_t>(size) / sizeof(wchar_t));
    }
    static bool changed(const std::wstring& a, const std::wstring& b) { return a != b; }
};

template <> struct PinCodec<MpBlob> {
    static int32_t size(const MpBlob& v) { return v.getSize(); }
    static const void* data(const MpBlob& v) { return v.getData(); }
    static void assign(MpBlob& v, int32_t size, const void* data) { v.setValueRaw(size, data); }
    static bool changed(const MpBlob& a, const MpBlob& b) { return a != b; }
};

}  // namespace sdk

class MpPinBase {
public:
    virtual ~MpPinBase() = default;
    MpPinBase() = default;
    MpPinBase(const MpPinBase&) = delete;
    MpPinBase& operator=(const MpPinBase&) = delete;

    int32_t getId() const { return id_; }
    // Received something at the current time stamp (a value, or for audio inputs a
    // streaming change; an audio input counts as updated until its first event).
    virtual bool isUpdated() const { return updated_; }
    virtual int32_t getDatatype() const = 0;
    virtual int32_t getDirection() const = 0;

    // Sends the stored value without the change test; -1 means the current block position.
    void sendPinUpdate(int32_t blockPosition = -1);

protected:
    friend class MpBase2;
    virtual void setValueRaw(int32_t /*size*/, const void* /*data*/) {}
    virtual void onStreamingEvent(bool /*isStreaming*/) {}
    virtual void setBuffer(float* /*buffer*/) {}
    virtual int32_t valueSize() const { return 0; }
    virtual const void* valueData() const { return nullptr; }
    virtual bool isAudio() const { return false; }
    virtual bool hasBuffer() const { return true; }
    virtual void onGraphStart();
    // Audio pins: keeps the module's count of streaming pins with the pin's state.
    inline void setStreamingState(bool isStreaming);

    int32_t id_ = -1;
    MpBase2* plugin_ = nullptr;
    bool updated_ = false;
    bool streaming_ = false;  // audio pins: the state of the last streaming event or announcement
    bool counted_ = false;    // audio pins: in the module's count of streaming pins
};

template <typename T, int pinDirection, int pinDatatype>
class MpControlPin : public MpPinBase {
public:
    MpControlPin() : value_{} {}
    explicit MpControlPin(const T& initialValue) : value_(initialValue) {}

    const T& getValue() const { return value_; }
    operator const T&() const { return value_; }

    // Stores the value and sends it only when it changed.
    MpControlPin& operator=(const T& value)
    {
        setValue(value);
        return *this;
    }
    void setValue(const T& value, int32_t blockPosition = -1)
    {
        if (sdk::PinCodec<T>::changed(value_, value)) {
            value_ = value;
            sendPinUpdate(blockPosition);
        }
    }
    // Stores without sending (send later with sendPinUpdate).
    void storeValue(const T& value) { value_ = value; }

    int32_t getDatatype() const override { return pinDatatype; }
    int32_t getDirection() const override { return pinDirection; }

protected:
    void setValueRaw(int32_t size, const void* data) override { sdk::PinCodec<T>::assign(value_, size, data); }
    int32_t valueSize() const override { return sdk::PinCodec<T>::size(value_); }
    const void* valueData() const override { return sdk::PinCodec<T>::data(value_); }

private:
    T value_;
};

using FloatInPin = MpControlPin<float, gmpi::MP_IN, gmpi::MP_FLOAT32>;
using FloatOutPin = MpControlPin<float, gmpi::MP_OUT, gmpi::MP_FLOAT32>;
using IntInPin = MpControlPin<int32_t, gmpi::MP_IN, gmpi::MP_INT32>;
using IntOutPin = MpControlPin<int32_t, gmpi::MP_OUT, gmpi::MP_INT32>;
using EnumInPin = MpControlPin<int32_t, gmpi::MP_IN, gmpi::MP_ENUM>;
using EnumOutPin = MpControlPin<int32_t, gmpi::MP_OUT, gmpi::MP_ENUM>;
using BoolInPin = MpControlPin<bool, gmpi::MP_IN, gmpi::MP_BOOL>;
using BoolOutPin = MpControlPin<bool, gmpi::MP_OUT, gmpi::MP_BOOL>;
using StringInPin = MpControlPin<std::wstring, gmpi::MP_IN, gmpi::MP_STRING>;
using StringOutPin = MpControlPin<std::wstring, gmpi::MP_OUT, gmpi::MP_STRING>;
using BlobInPin = MpControlPin<MpBlob, gmpi::MP_IN, gmpi::MP_BLOB>;
using BlobOutPin = MpControlPin<MpBlob, gmpi::MP_OUT, gmpi::MP_BLOB>;

class AudioInPin : public MpPinBase {
public:
    // Samples of the current sub-block (sample 0 is at the block position).
    inline const float* getBuffer() const;
    // The sample at the current position.
    float getValue() const { return *getBuffer(); }
    bool isStreaming() const { return streaming_; }
    bool isUpdated() const override { return updated_ || !everReceived_; }
    int32_t getDatatype() const override { return gmpi::MP_AUDIO; }
    int32_t getDirection() const override { return gmpi::MP_IN; }

protected:
    void onStreamingEvent(bool isStreaming) override
    {
        setStreamingState(isStreaming);
        everReceived_ = true;
    }
    void setBuffer(float* buffer) override { buffer_ = buffer; }
    bool isAudio() const override { return true; }
    bool hasBuffer() const override { return buffer_ != nullptr; }
    void onGraphStart() override {}

private:
    float* buffer_ = nullptr;
    bool everReceived_ = false;
};

class AudioOutPin : public MpPinBase {
public:
    AudioOutPin() { streaming_ = true; }  // outputs stream from graph start
    inline float* getBuffer() const;
    // Announces the output's state from that sample on; never deduplicated, since a new
    // constant must be announced too. -1 means the current block position.
    void setStreaming(bool isStreaming, int32_t blockPosition = -1);
    bool isStreaming() const { return streaming_; }
    int32_t getDatatype() const override { return gmpi::MP_AUDIO; }
    int32_t getDirection() const override { return gmpi::MP_OUT; }

protected:
    void setBuffer(float* buffer) override { buffer_ = buffer; }
    bool isAudio() const override { return true; }
    bool hasBuffer() const override { return buffer_ != nullptr; }
    void onGraphStart() override;

private:
    float* buffer_ = nullptr;
};

// The DSP module base.
class MpBase2 : public gmpi::IMpPlugin2, public gmpi::IMpPinIntrospection {
public:
    typedef void (MpBase2::*SubProcessPtr)(int sampleFrames);

    MpBase2();
    virtual ~MpBase2();

    // IMpUnknown
    int32_t queryInterface(const gmpi::MpGuid& iid, void** returnInterface) override;
    int32_t addRef() override { return ++refCount_; }
    int32_t release() override;

    // IMpPlugin2
    int32_t setHost(gmpi::IMpUnknown* host) override;
    int32_t open() override { return gmpi::MP_OK; }
    int32_t setBuffer(int32_t pinId, float* buffer) override;
    void process(int32_t count, const gmpi::MpEvent* events) override;
    int32_t receiveMessageFromGui(int32_t /*id*/, int32_t /*size*/, const void* /*data*/) override { return gmpi::MP_OK; }

    // IMpPinIntrospection
    int32_t getPinSlotCount() override { return static_cast<int32_t>(pins_.size()); }
    int32_t getPinInfo(int32_t index, int32_t& returnDirection, int32_t& returnDatatype) override;

    // Pins take the next index (largest bound index + 1), or an explicit one.
    void initializePin(MpPinBase& pin);
    void initializePin(int32_t pinId, MpPinBase& pin);

    virtual void onSetPins() {}

    template <class T>
    void setSubProcess(void (T::*member)(int))
    {
        subProcess_ = static_cast<SubProcessPtr>(member);
    }
    // The SDK's empty member: processes nothing.
    void subProcessNothing(int /*sampleFrames*/) {}

    // false keeps the module awake; true lets the automatic sleep rule decide again.
    void setSleep(bool allowSleep) { sleepAllowed_ = allowSleep; }

    int32_t getBlockPosition() const { return blockPosition_; }
    // The host's rate, asked once when the host is set: it does not change while the
    // module runs.
    float getSampleRate() const { return sampleRate_; }
    gmpi::IMpHost* getHost() { return host_; }
    gmpi::IMpUnknown* asUnknown() { return static_cast<gmpi::IMpPlugin2*>(this); }

protected:
    virtual void onGraphStart();

private:
    friend class MpPinBase;
    friend class AudioOutPin;

    void bind(int32_t pinId, MpPinBase& pin);
    void runSubProcess(int32_t sampleFrames);
    void applyEvents(const gmpi::MpEvent*& e, int32_t time, int32_t count);
    void updateSleep(int32_t count);
    void markStopAnnounced() { announcedStop_ = true; }
    bool buffersReady();

    gmpi::IMpHost* host_ = nullptr;
    std::vector<MpPinBase*> pins_;
    int32_t streamingPins_ = 0;  // bound audio pins streaming now: none lets the module sleep
    float sampleRate_ = 0.0f;
    SubProcessPtr subProcess_ = &MpBase2::subProcessNothing;
    int32_t blockPosition_ = 0;
    int32_t blockSize_ = 1;
    int32_t sleepCountdown_ = 1;
    int32_t refCount_ = 1;
    bool sleepAllowed_ = true;
    bool announcedStop_ = false;
    bool buffersChecked_ = false;
    bool buffersOk_ = false;
};

// Inline: every module asks for its buffers once per sub-block.
inline const float* AudioInPin::getBuffer() const { return buffer_ + plugin_->getBlockPosition(); }

inline float* AudioOutPin::getBuffer() const { return buffer_ + plugin_->getBlockPosition(); }

inline void MpPinBase::setStreamingState(bool isStreaming)
{
    if (isStreaming != streaming_ && counted_)
        plugin_->streamingPins_ += isStreaming ? 1 : -1;
    streaming_ = isStreaming;
}

namespace gmpi_sdk {

// Walks the host's list of a DSP part's pins, autoduplicated copies included.
class PinIterator {
public:
    explicit PinIterator(MpBase2* plugin);
    ~PinIterator();
    PinIterator(const PinIterator&) = delete;
    PinIterator& operator=(const PinIterator&) = delete;

    int32_t count();
    bool first();  // true when a first pin exists
    bool next();   // true while a pin remains
    int32_t position() const { return position_; }
    int32_t direction();
    int32_t datatype();

private:
    gmpi::IMpPinIterator* it_ = nullptr;
    int32_t position_ = -1;
};

}  // namespace gmpi_sdk
