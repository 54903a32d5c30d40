#include "core/verifier/rsa_public_decrypt.h"

#include <vector>

#include "core/verifier/modular_power.h"

namespace {

bool Decrypt(const uint8_t* input, size_t inputLength, unsigned bits, const uint8_t* modulus,
             const uint8_t* exponent, size_t keyBytes, uint8_t* out, size_t outCapacity, size_t* outLength) {
  *outLength = 0;
  const size_t modulusLength = (static_cast<size_t>(bits) + 7) / 8;
  // A type-1 block needs 00 01, eight FF and 00 around at least no data.
  if (modulusLength < 11 || modulusLength > keyBytes) return false;
  // A longer input could only decode to a value the modulus reduces, so it is refused outright.
  if (inputLength > modulusLength) return false;
  // Refused there too: a zero (or even) modulus, an input not below it, a result longer than the
  // block.
  std::vector<uint8_t> block(modulusLength);
  if (!ModularPower(input, inputLength, exponent, keyBytes, modulus, keyBytes, block.data(), block.size()))
    return false;
  if (block[0] != 0x00 || block[1] != 0x01) return false;
  size_t i = 2;
  while (i < block.size() && block[i] == 0xFF) ++i;
  if (i - 2 < 8 || i >= block.size() || block[i] != 0x00) return false;
  ++i;
  const size_t dataLength = block.size() - i;
  if (dataLength > outCapacity) return false;
  for (size_t k = 0; k < dataLength; ++k) out[k] = block[i + k];
  *outLength = dataLength;
  return true;
}

}  // namespace

bool RsaPublicDecrypt(const uint8_t* input, size_t inputLength, const R_RSA_PUBLIC_KEY& key, uint8_t* out,
                      size_t outCapacity, size_t* outLength) {
  return Decrypt(input, inputLength, key.bits, key.modulus, key.exponent, sizeof(key.modulus), out, outCapacity,
                 outLength);
}

bool RsaPublicDecrypt4096(const uint8_t input[512], const R_RSA_PUBLIC_KEY_4096& key, uint8_t* out,
                          size_t outCapacity, size_t* outLength) {
  *outLength = 0;
  if (key.bits <= 4088) return false;
  return Decrypt(input, 512, key.bits, key.modulus, key.exponent, sizeof(key.modulus), out, outCapacity, outLength);
}
