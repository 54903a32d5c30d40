#pragma once

// The RSA public operation, base^exponent mod modulus, on big-endian numbers. It only ever sees
// public values (a signature block and a public key), so it need not run in constant time.
// Any thread.

#include <cstddef>
#include <cstdint>

// Writes base^exponent mod modulus big-endian to out, padded with zeros to outLength bytes. Every
// number may carry leading zero bytes. False (out undefined) when the modulus is zero or even, as
// no RSA modulus is, when base is not below the modulus, or when the result needs more than
// outLength bytes.
[[nodiscard]] bool ModularPower(const uint8_t* base, size_t baseLength, const uint8_t* exponent, size_t exponentLength,
                                const uint8_t* modulus, size_t modulusLength, uint8_t* out, size_t outLength);
