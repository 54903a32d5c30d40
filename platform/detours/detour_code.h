#pragma once

// Reading and moving machine code for the inline hooks: which code a call really reaches, and the
// first instructions of a function rewritten to run from another address. Decoding is Zydis'.
// Plain functions over this process's memory; any thread.

#include <windows.h>

#include <cstddef>

namespace detours {

// Length of the jump written over a target: E9 and a 32-bit displacement.
inline constexpr size_t kPatchSize = 5;
// Instructions moved to cover kPatchSize bytes take at most 4 + 15 bytes.
inline constexpr size_t kMaxMovedBytes = kPatchSize - 1 + 15;
// Jump thunks followed in front of a function, at most.
inline constexpr int kMaxThunkHops = 8;

// Bytes readable at address, at most limit: committed memory that is neither guarded nor
// inaccessible, across adjacent regions.
size_t ReadableBytes(const void* address, size_t limit);

// The bytes a call runs or reads on its way through the thunks: each thunk with its hot-patch
// no-op, and the address slot of an indirect jump. Overwriting any of them changes where a call
// goes.
struct ThunkBytes {
  struct Range {
    const BYTE* start;
    size_t length;
  };
  Range ranges[2 * kMaxThunkHops] = {};
  size_t count = 0;

  // Whether [start, start + length) shares a byte with any range.
  bool Overlaps(const BYTE* start, size_t length) const;
};

// The code that a call to code runs: jump thunks at its start (FF 25 indirect, E9, EB, each
// perhaps after a hot-patch no-op) followed for a few hops, the bytes passed over into *passed
// when given. A no-op that no thunk follows belongs to the function and stays.
const BYTE* SkipJumpThunks(const BYTE* code, ThunkBytes* passed = nullptr);

// The first whole instructions of a function, rewritten to run at another address.
struct MovedCode {
  BYTE bytes[kMaxMovedBytes] = {};
  size_t length = 0;  // the bytes of the target they replace, same as the rewritten length
};

// Rewrites the instructions covering at least kPatchSize bytes at code to run at runAt: RIP-relative
// and 32-bit relative operands are fixed for the new address. ERROR_INVALID_BLOCK when they cannot
// be moved: bytes that do not decode or are not readable, a short (8- or 16-bit) branch, a branch
// whose target lies inside the moved bytes, a return, jump or call before kPatchSize bytes (a
// call's return address would lie inside the jump written over them), a branch after them back
// into them, or an operand the new address cannot reach.
LONG MoveInstructions(const BYTE* code, const BYTE* runAt, MovedCode* out);

// Writes into buffer (at least kPatchSize bytes) a jump that, placed at address from, reaches to;
// false when to is out of a 32-bit displacement's reach.
bool WriteNearJump(BYTE* buffer, const BYTE* from, const void* to);

// Writes into buffer (kAbsoluteJumpSize bytes) a jump to any address, position-independent.
#ifdef _WIN64
inline constexpr size_t kAbsoluteJumpSize = 14;  // FF 25 00000000, then the 8-byte address
#else
inline constexpr size_t kAbsoluteJumpSize = 5;  // E9 reaches any address in 32 bits
#endif
void WriteAbsoluteJump(BYTE* buffer, const BYTE* from, const void* to);

}  // namespace detours
