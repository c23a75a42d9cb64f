#pragma once

#include <cstdint>

namespace platform {

// Milliseconds on a steady clock, wrapping at 2^32 like the tick count it stands in for.
std::uint32_t GetTickCount();

}  // namespace platform
