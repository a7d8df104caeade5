// Plug-in boundary of the module SDK: plain interfaces, plain types and the one helper
// that answers interface queries.
// Both the plug-in files and the host include this header; nothing else crosses.
//
// Each member says when it may be called. "Audio thread" is the thread that runs
// process; "GUI thread" the one that drives GUI parts. Neither side calls one object from
// two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace gmpi {

// Result codes.
enum : int32_t {
    MP_OK = 0,
    MP_FAIL = -1,        // also "constructor failed", "no pin object", "miss"
    MP_NOT_FOUND = -2,   // unknown identifier / subtype, unsupported interface
    MP_HANDLED = 1,
};

// Subtypes under which a module class registers.
enum : int32_t { MP_SUB_TYPE_AUDIO = 0, MP_SUB_TYPE_GUI2 = 2 };

// Pin data types, by number.
enum MpPinDatatype : int32_t {
    MP_ENUM = 0, MP_STRING = 1, MP_MIDI = 2, MP_BOOL = 4,
    MP_AUDIO = 5, MP_FLOAT32 = 6, MP_INT32 = 8, MP_BLOB = 10,
};

enum MpPinDirection : int32_t { MP_IN = 0, MP_OUT = 1 };

struct MpGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

inline bool operator==(const MpGuid& a, const MpGuid& b) { return std::memcmp(&a, &b, sizeof(MpGuid)) == 0; }
inline bool operator!=(const MpGuid& a, const MpGuid& b) { return !(a == b); }

class IMpUnknown {
public:
    virtual int32_t queryInterface(const MpGuid& iid, void** returnInterface) = 0;
    virtual int32_t addRef() = 0;
    virtual int32_t release() = 0;

protected:
    ~IMpUnknown() = default;
};

// {00000000-0000-C000-0000-000000000046}
inline constexpr MpGuid MP_IID_UNKNOWN = {0x00000000, 0x0000, 0xC000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// --- Answering queryInterface ----------------------------------------------------
//
// Every object on either side answers through answerInterface:
//     return gmpi::answerInterface(this, iid, returnInterface,
//                                  gmpi::offer<IMpPlugin2>(this, MP_IID_PLUGIN2, MP_IID_UNKNOWN),
//                                  gmpi::offer<IMpPinIntrospection>(this, MP_IID_PIN_INTROSPECTION));

// An object seen as one of its interfaces, and the ids that ask for that view.
template <std::size_t N>
struct MpOffer {
    void* pointer;
    MpGuid iids[N];

    bool answers(const MpGuid& iid) const
    {
        for (const auto& known : iids)
            if (known == iid)
                return true;
        return false;
    }
};

template <class Interface, class Object, class... Ids>
MpOffer<sizeof...(Ids)> offer(Object* object, const Ids&... iids)
{
    static_assert(sizeof...(Ids) > 0, "an offer answers at least one id");
    return {static_cast<Interface*>(object), {iids...}};
}

// MP_FAIL for a null out-pointer. Otherwise the out-pointer is cleared, then set from the
// first offer that answers `iid`, which costs `object` one reference (MP_OK); an id no offer
// answers gives MP_NOT_FOUND.
template <class Object, class... Offers>
int32_t answerInterface(Object* object, const MpGuid& iid, void** returnInterface, const Offers&... offers)
{
    if (returnInterface == nullptr)
        return MP_FAIL;
    *returnInterface = nullptr;
    const bool found = ((offers.answers(iid) ? (*returnInterface = offers.pointer, true) : false) || ...);
    if (!found)
        return MP_NOT_FOUND;
    object->addRef();
    return MP_OK;
}

// --- Events handed to a DSP part -------------------------------------------

enum MpEventType : int32_t {
    EVENT_PIN_SET = 100,
    EVENT_PIN_STREAMING_START = 101,
    EVENT_PIN_STREAMING_STOP = 102,
    EVENT_MIDI = 103,
    EVENT_GRAPH_START = 104,
};

// One timed event. Values up to eight bytes travel inline, longer ones by pointer.
struct MpEvent {
    int32_t timeDelta;    // sample offset in the block
    int32_t eventType;    // MpEventType
    int32_t pinId;
    int32_t size;         // value size in bytes
    union {
        char inlineData[8];
        const void* extraData;
    };
    MpEvent* next;        // time-ordered singly linked list

    const void* data() const { return size > 8 ? extraData : static_cast<const void*>(inlineData); }
};

// --- Pin iterator ------------------------------------------------------------

class IMpPinIterator : public IMpUnknown {
public:
    virtual int32_t getCount(int32_t& returnCount) = 0;
    virtual int32_t first() = 0;      // MP_OK when a first pin exists
    virtual int32_t next() = 0;       // MP_OK while a pin remains
    virtual int32_t getPinId(int32_t& returnId) = 0;
    virtual int32_t getPinDirection(int32_t& returnDirection) = 0;
    virtual int32_t getPinDatatype(int32_t& returnDatatype) = 0;
};

// {7C4F5D8E-21B2-4B6A-9C0E-1D9E6B0A5F11}
inline constexpr MpGuid MP_IID_PIN_ITERATOR = {0x7C4F5D8E, 0x21B2, 0x4B6A, {0x9C, 0x0E, 0x1D, 0x9E, 0x6B, 0x0A, 0x5F, 0x11}};

// --- DSP host services --------------------------------------------------------

// The DSP part's host, given to IMpPlugin2::setHost.
class IMpHost : public IMpUnknown {
public:
    // Output values and streaming states, stamped with a sample offset in the current block.
    virtual int32_t setPin(int32_t timeDelta, int32_t pinId, int32_t size, const void* data) = 0;  // audio thread, inside process
    virtual int32_t setPinStreaming(int32_t timeDelta, int32_t pinId, int32_t isStreaming) = 0;  // audio thread, inside process
    virtual int32_t sleep() = 0;                                                 // audio thread, inside process
    virtual int32_t getBlockSize(int32_t& returnBlockSize) = 0;                  // any time after setHost
    virtual int32_t getSampleRate(float& returnSampleRate) = 0;                  // any time after setHost
    virtual int32_t sendMessageToGui(int32_t id, int32_t size, const void* data) = 0;  // audio thread, inside process
    virtual int32_t createPinIterator(IMpPinIterator** returnIterator) = 0;      // in open
    // One block per (name, rate); sampleRate -1 shares one block between all rates. A new
    // block (returnNeedInitialise set) holds zeros.
    virtual int32_t allocateSharedMemory(const wchar_t* tableName, void** returnPointer, float sampleRate,
                                         int32_t sizeBytes, int32_t& returnNeedInitialise) = 0;  // in open, or audio thread
};

// {5B1A7C30-8E64-4F2D-A1B9-3C7D2E905A21}
inline constexpr MpGuid MP_IID_HOST = {0x5B1A7C30, 0x8E64, 0x4F2D, {0xA1, 0xB9, 0x3C, 0x7D, 0x2E, 0x90, 0x5A, 0x21}};

// --- DSP part ----------------------------------------------------------------

class IMpPlugin2 : public IMpUnknown {
public:
    virtual int32_t setHost(IMpUnknown* host) = 0;                  // once, first, before open
    virtual int32_t open() = 0;                                      // once, after setHost, before any buffer
    virtual int32_t setBuffer(int32_t pinId, float* buffer) = 0;     // after open, between process calls
    virtual void process(int32_t count, const MpEvent* events) = 0;  // audio thread, after every audio pin has a buffer
    virtual int32_t receiveMessageFromGui(int32_t id, int32_t size, const void* data) = 0;  // audio thread, between process calls
};

// {3E8D0F52-6A71-4C93-B2E4-90F1A7C6D302}
inline constexpr MpGuid MP_IID_PLUGIN2 = {0x3E8D0F52, 0x6A71, 0x4C93, {0xB2, 0xE4, 0x90, 0xF1, 0xA7, 0xC6, 0xD3, 0x02}};

// The pins a part actually created, for hosts that check module descriptions.
class IMpPinIntrospection : public IMpUnknown {
public:
    virtual int32_t getPinSlotCount() = 0;   // highest pin index + 1
    // MP_OK and the pin's direction and type, or MP_FAIL when no pin has this index.
    virtual int32_t getPinInfo(int32_t index, int32_t& returnDirection, int32_t& returnDatatype) = 0;
};

// {A4C2E1F0-3B5D-4E79-8C61-0F2B9D7E4A53}
inline constexpr MpGuid MP_IID_PIN_INTROSPECTION = {0xA4C2E1F0, 0x3B5D, 0x4E79, {0x8C, 0x61, 0x0F, 0x2B, 0x9D, 0x7E, 0x4A, 0x53}};

// --- Factory -------------------------------------------------------------------

class IMpFactory : public IMpUnknown {
public:
    // MP_OK and a new instance (reference count 1), MP_NOT_FOUND, or MP_FAIL.
    virtual int32_t createInstance(const wchar_t* uniqueId, int32_t subtype, void** returnInterface) = 0;
    // Registered pairs, in registration order, for listing tools.
    virtual int32_t getRegisteredCount() = 0;
    virtual int32_t getRegistered(int32_t index, const wchar_t** returnId, int32_t& returnSubtype) = 0;
};

// {C9E35A17-0D4F-4A8B-B6C2-7E1D58F0A964}
inline constexpr MpGuid MP_IID_FACTORY = {0xC9E35A17, 0x0D4F, 0x4A8B, {0xB6, 0xC2, 0x7E, 0x1D, 0x58, 0xF0, 0xA9, 0x64}};

}  // namespace gmpi

extern "C" {
// The only symbol a plug-in file exports.
typedef int32_t (*MP_GetFactoryFunc)(void** returnInterface);
}
