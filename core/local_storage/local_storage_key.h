#pragma once

// The storage key every program of the system scrambles local-storage values with: byte i of a
// value file is byte i of the value's UTF-16LE text XOR kLocalStorageKey[i % 10]. Stored files
// depend on it; it never changes.

inline constexpr unsigned char kLocalStorageKey[10] = {0x5A, 0x3C, 0x91, 0x07, 0xE4, 0x6B, 0x2D, 0xB8, 0x73, 0xC6};
