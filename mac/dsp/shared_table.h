// A lookup table in the host's named shared memory: every caller of one name (and rate)
// gets the same block, and the caller the host tells to initialise it fills it at once.
#pragma once

#include <cstdint>

#include "gmpi/mp_api.h"

namespace dsp {

// The block of `floats` float32 values, filled by `fill(float*)` when the host asks for
// it; null when the host has no block for us (a later, larger request is refused), and
// the caller must then do without.
template <typename Fill>
float* sharedTable(gmpi::IMpHost* host, const wchar_t* name, float sampleRate, int32_t floats, Fill fill)
{
    if (host == nullptr)
        return nullptr;
    void* block = nullptr;
    int32_t needInitialise = 0;
    host->allocateSharedMemory(name, &block, sampleRate, floats * static_cast<int32_t>(sizeof(float)),
                               needInitialise);
    if (block == nullptr)
        return nullptr;
    auto* table = static_cast<float*>(block);
    if (needInitialise != 0)
        fill(table);
    return table;
}

}  // namespace dsp
