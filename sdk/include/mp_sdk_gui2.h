// Module SDK, GUI side: the GUI module base, its invisible form and the GUI pins.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gmpi/mp_gui_api.h"
#include "mp_sdk_audio.h"  // sdk::PinCodec, MpBlob
#include "mp_sdk_common.h"

class MpGuiBase2;

namespace sdk {

// Set for as long as a part writes its own pins: the host echoes every write back to the
// writer (and a wired net may answer inside the write), so what arrives meanwhile is the
// part's own value coming back, not a new request. Cleared when the guard goes.
class EchoGuard {
public:
    explicit EchoGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~EchoGuard() { flag_ = false; }
    EchoGuard(const EchoGuard&) = delete;
    EchoGuard& operator=(const EchoGuard&) = delete;

private:
    bool& flag_;
};

}  // namespace sdk

class MpGuiPinBase {
public:
    virtual ~MpGuiPinBase() = default;
    MpGuiPinBase() = default;
    MpGuiPinBase(const MpGuiPinBase&) = delete;
    MpGuiPinBase& operator=(const MpGuiPinBase&) = delete;

    int32_t getId() const { return id_; }
    virtual int32_t getDatatype() const = 0;

protected:
    friend class GuiPinOwner;
    friend class MpGuiBase2;
    virtual void setValueRaw(int32_t size, const void* data) = 0;
    virtual int32_t valueSize() const = 0;
    virtual const void* valueData() const = 0;
    bool transmit();  // false when the host refused the value

    int32_t id_ = -1;
    MpGuiBase2* owner_ = nullptr;
    std::function<void()> callback_;
};

template <typename T, int pinDatatype>
class MpGuiPinOf : public MpGuiPinBase {
public:
    MpGuiPinOf() : value_{} {}

    const T& getValue() const { return value_; }
    operator const T&() const { return value_; }

    // Stores and transmits the value, only when it changed. A value the host refuses (one
    // past what a value or the render's pins may hold) is not kept: the pin holds what it
    // held, as every other pin of its net does.
    MpGuiPinOf& operator=(const T& value)
    {
        if (sdk::PinCodec<T>::changed(value_, value)) {
            T before = std::move(value_);
            value_ = value;
            if (!transmit())
                value_ = std::move(before);
        }
        return *this;
    }
    int32_t getDatatype() const override { return pinDatatype; }

protected:
    void setValueRaw(int32_t size, const void* data) override { sdk::PinCodec<T>::assign(value_, size, data); }
    int32_t valueSize() const override { return sdk::PinCodec<T>::size(value_); }
    const void* valueData() const override { return sdk::PinCodec<T>::data(value_); }

private:
    T value_;
};

template <typename T> struct GuiPinDatatype;
template <> struct GuiPinDatatype<int32_t> { static constexpr int value = gmpi::MP_INT32; };
template <> struct GuiPinDatatype<float> { static constexpr int value = gmpi::MP_FLOAT32; };
template <> struct GuiPinDatatype<bool> { static constexpr int value = gmpi::MP_BOOL; };
template <> struct GuiPinDatatype<std::wstring> { static constexpr int value = gmpi::MP_STRING; };
template <> struct GuiPinDatatype<MpBlob> { static constexpr int value = gmpi::MP_BLOB; };

template <typename T>
using MpGuiPin = MpGuiPinOf<T, GuiPinDatatype<T>::value>;
using MpGuiEnumPin = MpGuiPinOf<int32_t, gmpi::MP_ENUM>;  // an int32 chosen from a list
using StringGuiPin = MpGuiPin<std::wstring>;

// The pin objects of a GUI part, by index.
class GuiPinOwner {
public:
    // Stores into the pin object: 0, or -1 when no pin object has that index. Runs no callback.
    int32_t setPin(int32_t pinIndex, int32_t voice, int32_t size, const void* data);
    // Runs the pin's callback on every notification.
    int32_t notifyPin(int32_t pinIndex, int32_t voice);
    int32_t pinSlotCount() const { return static_cast<int32_t>(pins_.size()); }
    MpGuiPinBase* pinAt(int32_t index) const;

protected:
    std::vector<MpGuiPinBase*> pins_;
};

class MpGuiBase2 : public gmpi::IMpUserInterface2, public gmpi::IMpPinIntrospection, public GuiPinOwner {
public:
    MpGuiBase2() = default;
    virtual ~MpGuiBase2();

    int32_t queryInterface(const gmpi::MpGuid& iid, void** returnInterface) override;
    int32_t addRef() override { return ++refCount_; }
    int32_t release() override;

    int32_t setHost(gmpi::IMpUnknown* host) override;
    int32_t initialize() override { return gmpi::MP_OK; }
    int32_t setPin(int32_t pinIndex, int32_t voice, int32_t size, const void* data) override
    {
        return GuiPinOwner::setPin(pinIndex, voice, size, data);
    }
    int32_t notifyPin(int32_t pinIndex, int32_t voice) override { return GuiPinOwner::notifyPin(pinIndex, voice); }
    int32_t receiveMessageFromAudio(int32_t, int32_t, const void*) override { return gmpi::MP_FAIL; }
    int32_t getToolTip(float /*x*/, float /*y*/, gmpi::IMpUnknown* /*returnString*/) override { return gmpi::MP_FAIL; }

    int32_t getPinSlotCount() override { return pinSlotCount(); }
    int32_t getPinInfo(int32_t index, int32_t& returnDirection, int32_t& returnDatatype) override;

    // Pins take the next index, or an explicit one; the callback runs on each notification.
    void initializePin(MpGuiPinBase& pin) { bind(static_cast<int32_t>(pins_.size()), pin, nullptr); }
    template <class T>
    void initializePin(MpGuiPinBase& pin, void (T::*callback)())
    {
        T* self = static_cast<T*>(this);
        bind(static_cast<int32_t>(pins_.size()), pin, [self, callback] { (self->*callback)(); });
    }
    template <class T>
    void initializePin(int32_t index, MpGuiPinBase& pin, void (T::*callback)())
    {
        T* self = static_cast<T*>(this);
        bind(index, pin, [self, callback] { (self->*callback)(); });
    }

    // Raw transmit: the pin object's stored value stays as it is.
    int32_t pinTransmit(int32_t pinId, int32_t size, const void* data, int32_t voice = 0);
    int32_t sendMessageToAudio(int32_t id, int32_t size, const void* data);

    gmpi::IMpUserInterfaceHost2* getHost() const { return host_; }
    gmpi::IMpUnknown* asUnknown() { return static_cast<gmpi::IMpUserInterface2*>(this); }

private:
    void bind(int32_t index, MpGuiPinBase& pin, std::function<void()> callback);

    gmpi::IMpUserInterfaceHost2* host_ = nullptr;
    int32_t refCount_ = 1;
};

// The invisible form: no drawing, no pointer.
class SeGuiInvisibleBase : public MpGuiBase2 {};
