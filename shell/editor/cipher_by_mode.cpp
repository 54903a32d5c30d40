/*
 * Encrypts a string with single or triple DES in the mode chosen by mode, using OpenSSL's DES
 * calls. Each 8-byte piece of key becomes one schedule. The ECB and CBC modes zero-pad the input
 * to a multiple of 8, so 13 bytes give 16, while 8-bit CFB keeps the input length. CBC and CFB
 * start from a per-call copy of kCipherVector. The result is 1 after encrypting, value unchanged
 * with output untouched for kCipherNone, and 0 with a cleared output for unknown modes.
 */
#include "shell/editor/cipher_by_mode.h"

#include <algorithm>
#include <cstring>

// The single-DES calls are deprecated in OpenSSL 3; the editor's data file is single DES.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

namespace {

// key's first 8 * count bytes, zero-padded, as count key schedules (no parity check).
void MakeSchedules(const std::string& key, DES_key_schedule* schedules, size_t count) {
  // For example, a 20-byte key with count 3 gives schedules from bytes 0–7, 8–15, and 16–19
  // followed by four zero bytes.
  for (size_t i = 0; i < count; ++i) {
    DES_cblock block = {};
    if (key.size() > i * 8) std::memcpy(block, key.data() + i * 8, std::min<size_t>(8, key.size() - i * 8));
    DES_set_key_unchecked(&block, &schedules[i]);
  }
}

// input zero-padded to a multiple of 8.
std::string PadToBlocks(const std::string& input) {
  std::string padded = input;
  // For example, 13 bytes pad to (13+7)/8*8 = 16; an empty input stays empty.
  padded.resize((input.size() + 7) / 8 * 8, '\0');
  return padded;
}

template <typename BlockCipher>
std::string EachBlock(const std::string& input, BlockCipher cipher) {
  std::string blocks = PadToBlocks(input);
  // In ECB each 8-byte block is encrypted on its own and written back in place.
  for (size_t i = 0; i < blocks.size(); i += 8) {
    DES_cblock in, out;
    std::memcpy(in, blocks.data() + i, 8);
    cipher(&in, &out);
    std::memcpy(&blocks[i], out, 8);
  }
  return blocks;
}

unsigned char* Bytes(std::string& text) { return reinterpret_cast<unsigned char*>(&text[0]); }
const unsigned char* Bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

int CipherByMode(const std::string& input, const std::string& key, std::string& output, int value, int mode) {
  DES_key_schedule schedules[3];
  DES_cblock vector;
  // The CBC and CFB calls advance the vector they are given, so each call works on a fresh local
  // copy.
  std::memcpy(vector, kCipherVector, sizeof(vector));
  switch (mode) {
    case kCipherDesEcb0:
    case kCipherDesEcb:
      MakeSchedules(key, schedules, 1);
      output = EachBlock(
          input, [&](DES_cblock* in, DES_cblock* out) { DES_ecb_encrypt(in, out, &schedules[0], DES_ENCRYPT); });
      return 1;
    case kCipherDesCbc: {
      MakeSchedules(key, schedules, 1);
      const std::string blocks = PadToBlocks(input);
      output.assign(blocks.size(), '\0');
      // An empty input skips the OpenSSL call and gives an empty output.
      if (!blocks.empty()) {
        DES_ncbc_encrypt(Bytes(blocks), Bytes(output), static_cast<long>(blocks.size()), &schedules[0], &vector,
                         DES_ENCRYPT);
      }
      return 1;
    }
    case kCipherDesCfb8:
      MakeSchedules(key, schedules, 1);
      output.assign(input.size(), '\0');
      if (!input.empty()) {
        // With 8 bits per step, every input byte gives one output byte, so no padding is needed.
        DES_cfb_encrypt(Bytes(input), Bytes(output), 8, static_cast<long>(input.size()), &schedules[0], &vector,
                        DES_ENCRYPT);
      }
      return 1;
    case kCipherNone:
      return value;
    case kCipherTripleDesEcb:
      MakeSchedules(key, schedules, 3);
      output = EachBlock(input, [&](DES_cblock* in, DES_cblock* out) {
        DES_ecb3_encrypt(in, out, &schedules[0], &schedules[1], &schedules[2], DES_ENCRYPT);
      });
      return 1;
    case kCipherTripleDesCbc: {
      MakeSchedules(key, schedules, 3);
      const std::string blocks = PadToBlocks(input);
      output.assign(blocks.size(), '\0');
      if (!blocks.empty()) {
        DES_ede3_cbc_encrypt(Bytes(blocks), Bytes(output), static_cast<long>(blocks.size()), &schedules[0],
                             &schedules[1], &schedules[2], &vector, DES_ENCRYPT);
      }
      return 1;
    }
    default:
      output.clear();
      return 0;
  }
}
