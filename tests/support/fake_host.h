// Hosts for tests that drive a part directly: they record what the part sends and answer
// the services with fixed values.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gmpi/mp_api.h"
#include "gmpi/mp_gui_api.h"

namespace norva::test {

class FakeDspHost : public gmpi::IMpHost {
public:
    struct Sent {
        int32_t time;
        int32_t pin;
        enum Kind { Value, Streaming } kind;
        std::vector<char> data;  // value bytes
        bool streaming = false;
    };

    float sampleRate = 48000.0f;
    int32_t blockSize = 96;
    int sleepRequests = 0;
    std::vector<Sent> sent;
    std::vector<std::pair<int32_t, std::vector<char>>> messagesToGui;
    // The pin list that createPinIterator reports: (direction, datatype) per index.
    std::vector<std::pair<int32_t, int32_t>> pinList;
    std::map<std::wstring, std::vector<char>> shared;

    int32_t queryInterface(const gmpi::MpGuid& iid, void** r) override
    {
        return gmpi::answerInterface(this, iid, r, gmpi::offer<gmpi::IMpHost>(this, gmpi::MP_IID_HOST, gmpi::MP_IID_UNKNOWN));
    }
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
    int32_t setPin(int32_t t, int32_t pin, int32_t size, const void* data) override
    {
        const char* p = static_cast<const char*>(data);
        sent.push_back({t, pin, Sent::Value, std::vector<char>(p, p + (p ? size : 0))});
        return gmpi::MP_OK;
    }
    int32_t setPinStreaming(int32_t t, int32_t pin, int32_t s) override
    {
        sent.push_back({t, pin, Sent::Streaming, {}, s != 0});
        return gmpi::MP_OK;
    }
    int32_t sleep() override
    {
        ++sleepRequests;
        return gmpi::MP_OK;
    }
    int32_t getBlockSize(int32_t& n) override
    {
        n = blockSize;
        return gmpi::MP_OK;
    }
    int32_t getSampleRate(float& r) override
    {
        r = sampleRate;
        return gmpi::MP_OK;
    }
    int32_t sendMessageToGui(int32_t id, int32_t size, const void* data) override
    {
        const char* p = static_cast<const char*>(data);
        messagesToGui.emplace_back(id, std::vector<char>(p, p + (p ? size : 0)));
        return gmpi::MP_OK;
    }
    int32_t createPinIterator(gmpi::IMpPinIterator** r) override;
    // As the host: one block per name and rate, a later request for more bytes than the
    // block holds is refused with a null pointer.
    int32_t allocateSharedMemory(const wchar_t* name, void** r, float rate, int32_t size, int32_t& init) override
    {
        init = 0;
        if (r != nullptr)
            *r = nullptr;
        if (r == nullptr || name == nullptr || size <= 0)
            return gmpi::MP_FAIL;
        std::wstring key = std::wstring(name) + L"@" + std::to_wstring(rate < 0 ? -1.0f : rate);
        auto it = shared.find(key);
        if (it == shared.end()) {
            it = shared.emplace(key, std::vector<char>(static_cast<size_t>(size))).first;
            init = 1;
        } else if (it->second.size() < static_cast<size_t>(size)) {
            return gmpi::MP_FAIL;
        }
        *r = it->second.data();
        return gmpi::MP_OK;
    }
};

// Builds a time-ordered event list that stays valid while the builder lives.
class EventList {
public:
    EventList& value(int32_t time, int32_t pin, const void* data, int32_t size);
    template <typename T>
    EventList& value(int32_t time, int32_t pin, const T& v)
    {
        return value(time, pin, &v, static_cast<int32_t>(sizeof v));
    }
    EventList& streaming(int32_t time, int32_t pin, bool on);
    EventList& graphStart(int32_t time = 0);
    const gmpi::MpEvent* head();

private:
    std::vector<gmpi::MpEvent> events_;
    std::vector<std::vector<char>> payloads_;
};

// A GUI host with no runtime behind it, for what a host may do and ours never does (set
// only some pins, leave some unnotified, deliver a value in the middle of a send). It
// records transmits without echoing them, and answers getPinCount when `pinCount` >= 0.
class BareGuiHost : public gmpi::IMpUserInterfaceHost2, public gmpi::IMpUserInterfaceHost {
public:
    int32_t pinCount = -1;
    std::vector<std::pair<int, std::vector<char>>> sent;
    std::function<void(int pin)> duringTransmit;

    gmpi::IMpUnknown* unknown() { return static_cast<gmpi::IMpUserInterfaceHost2*>(this); }

    int32_t queryInterface(const gmpi::MpGuid& iid, void** r) override
    {
        return gmpi::answerInterface(this, iid, r,
                                     gmpi::offer<gmpi::IMpUserInterfaceHost2>(this, gmpi::MP_IID_UI_HOST2, gmpi::MP_IID_UNKNOWN),
                                     gmpi::offer<gmpi::IMpUserInterfaceHost>(this, gmpi::MP_IID_UI_HOST));
    }
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
    int32_t pinTransmit(int32_t pin, int32_t size, const void* data, int32_t) override
    {
        const char* b = static_cast<const char*>(data);
        sent.emplace_back(pin, std::vector<char>(b, b + (b ? size : 0)));
        if (duringTransmit)
            duringTransmit(pin);
        return gmpi::MP_OK;
    }
    int32_t sendMessageToAudio(int32_t, int32_t, const void*) override { return gmpi::MP_FAIL; }
    int32_t resolveResourcePath(const char*, const char*, gmpi::IString*) override { return gmpi::MP_FAIL; }
    int32_t resolveFilename(const wchar_t*, int32_t, wchar_t*) override { return gmpi::MP_FAIL; }
    int32_t getPinCount(int32_t& count) override
    {
        count = pinCount;
        return pinCount >= 0 ? gmpi::MP_OK : gmpi::MP_FAIL;
    }
    std::vector<int> sentPins() const
    {
        std::vector<int> out;
        for (const auto& s : sent)
            out.push_back(s.first);
        return out;
    }
};

}  // namespace norva::test
