#pragma once

// The RSAREF public-decrypt operation with PKCS #1 v1.5 block type 1, as the maker's signatures
// use it. Any thread.

#include <cstddef>
#include <cstdint>

// RSAREF public-key layout for keys of up to 1024 bits: big-endian, right-aligned arrays.
struct R_RSA_PUBLIC_KEY {
  unsigned short bits;
  unsigned char modulus[128];
  unsigned char exponent[128];
};

// The same layout for the 4096-bit tail-record key.
struct R_RSA_PUBLIC_KEY_4096 {
  unsigned short bits;
  unsigned char modulus[512];
  unsigned char exponent[512];
};

// Decrypts input (not longer than the modulus) and strips the type-1 block; true with the data
// in out (*outLength bytes, at most outCapacity) when the block is well formed.
[[nodiscard]] bool RsaPublicDecrypt(const uint8_t* input, size_t inputLength, const R_RSA_PUBLIC_KEY& key,
                                    uint8_t* out, size_t outCapacity, size_t* outLength);
// The 4096-bit variant: the key must have more than 4088 bits and the input is 512 bytes.
[[nodiscard]] bool RsaPublicDecrypt4096(const uint8_t input[512], const R_RSA_PUBLIC_KEY_4096& key, uint8_t* out,
                                        size_t outCapacity, size_t* outLength);
