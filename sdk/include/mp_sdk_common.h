// Module SDK: registration, shared value types and text helpers.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "gmpi/mp_api.h"
#include "gmpi/mp_text.h"

namespace gmpi {

typedef IMpUnknown* (*MP_CreateFunc2)();

// Registers a create function under (subtype, identifier). A pair already present keeps
// its first create function. Safe to call from static initialisers of any order.
int32_t RegisterPlugin(int32_t subtype, const wchar_t* uniqueId, MP_CreateFunc2 create);

namespace detail {
// Every module base offers asUnknown(): the interface a create function hands out.
template <class T> IMpUnknown* toUnknown(T* object) { return object->asUnknown(); }
}

// The create function of module class T: a new instance with reference count 1,
// or null when the constructor throws.
template <class T>
struct Register {
    static IMpUnknown* create()
    {
        try {
            return detail::toUnknown(new T());
        } catch (...) {
            return nullptr;
        }
    }
    static int32_t withId(int32_t subtype, const wchar_t* uniqueId) { return RegisterPlugin(subtype, uniqueId, &create); }
    // The same, the file's colour tables built first, as a module that converts colours
    // registers: the tables then exist before any part of the file is made.
    static int32_t withColourTables(int32_t subtype, const wchar_t* uniqueId);
};

}  // namespace gmpi

// An owned block of bytes, compared by size and content.
class MpBlob {
public:
    MpBlob() = default;
    MpBlob(int32_t size, const void* data) { setValueRaw(size, data); }

    void setValueRaw(int32_t size, const void* data)
    {
        if (size <= 0 || data == nullptr) {
            bytes_.clear();
            return;
        }
        const auto* p = static_cast<const char*>(data);
        bytes_.assign(p, p + size);
    }
    int32_t getSize() const { return static_cast<int32_t>(bytes_.size()); }
    const char* getData() const { return bytes_.data(); }
    char* getData() { return bytes_.data(); }
    bool empty() const { return bytes_.empty(); }
    void resize(int32_t size) { bytes_.resize(size > 0 ? size : 0); }

    bool operator==(const MpBlob& other) const { return bytes_ == other.bytes_; }
    bool operator!=(const MpBlob& other) const { return !(*this == other); }

private:
    std::vector<char> bytes_;
};

#pragma pack(push, 1)
// One oscilloscope point; a frame is a packed array of them carried as a blob.
struct MsgPt {
    float x;
    float y;
};
#pragma pack(pop)

namespace sdk {

// A number as int32, truncated toward zero: beyond int32 it stops at the bounds and NaN
// counts as 0, so no input (a wild pointer, a size, a pin value) makes the conversion
// undefined.
inline int32_t saturatingInt(double v)
{
    if (v != v)
        return 0;
    if (v <= -2147483648.0)
        return INT32_MIN;
    if (v >= 2147483648.0)
        return INT32_MAX;
    return static_cast<int32_t>(v);
}

// Colour tables, process-wide per plug-in file.
struct GammaTables {
    float toLinear[256];      // sRGB byte -> linear light
    float toLinearHalf[256];  // same curve at half steps below each byte, for the byte search back
};

// Builds the tables once under the file's guard; later calls return the same tables.
const GammaTables& gammaLookupTables();
// How many times the tables were built in this plug-in file (0 or 1).
int gammaTableBuildCount();

// Points `slot` at `from`'s interface `iid` (one reference of its own) after releasing
// what it held; null when `from` is null or lacks the interface.
template <class I>
I* exchangeInterface(I*& slot, gmpi::IMpUnknown* from, const gmpi::MpGuid& iid)
{
    if (slot != nullptr) {
        slot->release();
        slot = nullptr;
    }
    void* p = nullptr;
    if (from != nullptr && from->queryInterface(iid, &p) == gmpi::MP_OK)
        slot = static_cast<I*>(p);
    return slot;
}

}  // namespace sdk

template <class T>
int32_t gmpi::Register<T>::withColourTables(int32_t subtype, const wchar_t* uniqueId)
{
    sdk::gammaLookupTables();
    return withId(subtype, uniqueId);
}
