/*
 * Holds the process-wide capture settings and allocates zero-filled compressor state blocks.
 */
#include "record/CaptureSettings.h"

#include <new>

CaptureSettingsRecord CaptureSettings;

StateBlock AllocStateBlock(std::size_t size)
{
    if (size == 0)
        return nullptr;
    // The trailing () zero-fills the bytes, and nothrow makes a failed allocation return null.
    return StateBlock(new (std::nothrow) std::uint8_t[size]());
}

void CaptureSettingsRecord::Reset()
{
    *this = CaptureSettingsRecord{};
}
