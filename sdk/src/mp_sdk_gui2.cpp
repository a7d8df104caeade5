/*
 * GUI-side pins tie host calls to plug-in values. GuiPinOwner maps pin indexes to pins: the host's
 * setPin stores a raw value and notifyPin then runs that pin's callback, while transmit sends the
 * pin's value back out through the owner's pinTransmit. MpGuiBase2 binds pins to indexes, holds a
 * reference to the UI host and forwards pinTransmit and sendMessageToAudio to it, returning
 * MP_FAIL when there is no host. Pins must be bound before the host addresses their index, or its
 * calls fail.
 */
#include "mp_sdk_gui2.h"

bool MpGuiPinBase::transmit()
{
    // Without a host there is no one to refuse it: the value stays, as before setHost.
    if (owner_ == nullptr || owner_->getHost() == nullptr)
        return true;
    // Only MP_FAIL counts as a refusal; any other code reports success.
    return owner_->pinTransmit(id_, valueSize(), valueData()) != gmpi::MP_FAIL;
}

MpGuiPinBase* GuiPinOwner::pinAt(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= pins_.size())
        return nullptr;
    return pins_[static_cast<size_t>(index)];
}

int32_t GuiPinOwner::setPin(int32_t pinIndex, int32_t /*voice*/, int32_t size, const void* data)
{
    MpGuiPinBase* pin = pinAt(pinIndex);
    if (pin == nullptr)
        return gmpi::MP_FAIL;
    // A negative size, or a positive size with null data, stores an empty value.
    if (size < 0 || (size > 0 && data == nullptr))
        size = 0;
    pin->setValueRaw(size, data);
    return gmpi::MP_OK;
}

int32_t GuiPinOwner::notifyPin(int32_t pinIndex, int32_t /*voice*/)
{
    MpGuiPinBase* pin = pinAt(pinIndex);
    if (pin == nullptr)
        return gmpi::MP_FAIL;
    // A pin bound without a callback is notified silently.
    if (pin->callback_)
        pin->callback_();
    return gmpi::MP_OK;
}

MpGuiBase2::~MpGuiBase2()
{
    if (host_ != nullptr)
        host_->release();
}

int32_t MpGuiBase2::queryInterface(const gmpi::MpGuid& iid, void** returnInterface)
{
    return gmpi::answerInterface(this, iid, returnInterface,
                                 gmpi::offer<gmpi::IMpUserInterface2>(this, gmpi::MP_IID_GUI_PLUGIN2, gmpi::MP_IID_UNKNOWN),
                                 gmpi::offer<gmpi::IMpPinIntrospection>(this, gmpi::MP_IID_PIN_INTROSPECTION));
}

int32_t MpGuiBase2::release()
{
    int32_t r = --refCount_;
    if (r == 0)
        delete this;
    return r;
}

int32_t MpGuiBase2::setHost(gmpi::IMpUnknown* host)
{
    return sdk::exchangeInterface(host_, host, gmpi::MP_IID_UI_HOST2) != nullptr ? gmpi::MP_OK : gmpi::MP_FAIL;
}

int32_t MpGuiBase2::getPinInfo(int32_t index, int32_t& returnDirection, int32_t& returnDatatype)
{
    MpGuiPinBase* pin = pinAt(index);
    if (pin == nullptr)
        return gmpi::MP_FAIL;
    returnDirection = -1;  // a GUI pin's direction is the description's business
    returnDatatype = pin->getDatatype();
    return gmpi::MP_OK;
}

void MpGuiBase2::bind(int32_t index, MpGuiPinBase& pin, std::function<void()> callback)
{
    if (index < 0)
        return;
    // pins_ grows to fit the index; gaps stay null, so host calls on them fail.
    if (static_cast<size_t>(index) >= pins_.size())
        pins_.resize(static_cast<size_t>(index) + 1, nullptr);
    // Rebinding an index replaces the pin; the old pin keeps its id_ and owner_.
    pins_[static_cast<size_t>(index)] = &pin;
    pin.id_ = index;
    pin.owner_ = this;
    pin.callback_ = std::move(callback);
}

int32_t MpGuiBase2::pinTransmit(int32_t pinId, int32_t size, const void* data, int32_t voice)
{
    if (host_ == nullptr)
        return gmpi::MP_FAIL;
    return host_->pinTransmit(pinId, size, data, voice);
}

int32_t MpGuiBase2::sendMessageToAudio(int32_t id, int32_t size, const void* data)
{
    if (host_ == nullptr)
        return gmpi::MP_FAIL;
    return host_->sendMessageToAudio(id, size, data);
}

