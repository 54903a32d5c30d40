#pragma once

// SHA-1 and SHA-256 (FIPS 180) and the 8-bit CRC of the second machine identifier. Any thread.

#include <atlstr.h>

#include <cstddef>
#include <cstdint>

// A SHA-256 computation in progress (C-style, for the signature verifier).
struct SHA256_CTX {
  uint32_t state[8];
  uint64_t bitCount;
  uint8_t buffer[64];
  size_t used;
};

void Sha256Init(SHA256_CTX* context);
void Sha256Update(SHA256_CTX* context, const void* data, size_t count);
// Writes the 32-byte digest; the context must be initialised again before reuse.
void Sha256Final(SHA256_CTX* context, uint8_t digest[32]);

// SHA-1 of the bytes into digest.
void Sha1(const void* data, size_t count, uint8_t digest[20]);
// SHA-1 of the bytes as 40 lower-case hex digits; text is emptied first.
void Sha1Hex(const void* data, size_t count, CString& text);

// CRC-8/MAXIM: reflected polynomial 0x8C, initial value 0, no final exclusive-or.
uint8_t Crc8(const void* data, size_t count);
