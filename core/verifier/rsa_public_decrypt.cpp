#include "core/verifier/rsa_public_decrypt.h"

#include <openssl/bn.h>

#include <memory>
#include <vector>

namespace {

struct BnDeleter {
  void operator()(BIGNUM* n) const { BN_free(n); }
};
struct BnCtxDeleter {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using unique_bn = std::unique_ptr<BIGNUM, BnDeleter>;

bool Decrypt(const uint8_t* input, size_t inputLength, unsigned bits, const uint8_t* modulus,
             const uint8_t* exponent, size_t keyBytes, uint8_t* out, size_t outCapacity, size_t* outLength) {
  *outLength = 0;
  const size_t modulusLength = (static_cast<size_t>(bits) + 7) / 8;
  // A type-1 block needs 00 01, eight FF and 00 around at least no data.
  if (modulusLength < 11 || modulusLength > keyBytes) return false;
  // A longer input could only decode to a value the modulus reduces, so it is refused outright.
  if (inputLength > modulusLength) return false;
  unique_bn n(BN_bin2bn(modulus, static_cast<int>(keyBytes), nullptr));
  unique_bn e(BN_bin2bn(exponent, static_cast<int>(keyBytes), nullptr));
  unique_bn c(BN_bin2bn(input, static_cast<int>(inputLength), nullptr));
  unique_bn m(BN_new());
  std::unique_ptr<BN_CTX, BnCtxDeleter> context(BN_CTX_new());
  if (!n || !e || !c || !m || !context || BN_is_zero(n.get())) return false;
  if (BN_cmp(c.get(), n.get()) >= 0) return false;
  if (!BN_mod_exp(m.get(), c.get(), e.get(), n.get(), context.get())) return false;
  std::vector<uint8_t> block(modulusLength);
  if (BN_bn2binpad(m.get(), block.data(), static_cast<int>(block.size())) < 0) return false;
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
