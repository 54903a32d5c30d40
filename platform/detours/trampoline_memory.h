#pragma once

// Executable slots for relays and trampolines, placed where a 32-bit displacement reaches them
// from the code they serve. Any thread.

#include <windows.h>

#include <cstddef>

namespace detours {

// Bytes of one slot: a relay, then a trampoline (moved instructions and the jump back).
inline constexpr size_t kSlotSize = 64;

// A fresh slot, filled with int3, writable and executable, whose every byte lies within a 32-bit
// displacement of origin (on 32-bit Windows: anywhere); null when none can be had. Slots are never
// freed: a hook is permanent, and a slot of a failed transaction is simply not used again.
BYTE* AllocateSlotNear(const void* origin);

}  // namespace detours
