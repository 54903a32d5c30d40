/*
 * Implements SHA-1 and SHA-256 on one shared block feeder and padder. FeedBlocks buffers input and
 * calls the block transform for each full 64 bytes, and PadBlocks appends the end marker and the
 * big-endian bit count. SHA-256 keeps that state in a SHA256_CTX across Init, Update and Final,
 * while SHA-1 runs both steps at once on locals. Crc8 stands apart, reading bytes one bit at a
 * time.
 */
#include "core/digest/sha.h"

#include <algorithm>
#include <cstring>

namespace {

// Every count passed to either rotation here lies between 1 and 30, so neither shift reaches 32.
uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
uint32_t RotateRight(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

uint32_t LoadBigEndian(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

void StoreBigEndian(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Feeds bytes to a 64-byte block function, keeping the partial block and the bit count; shared by
// both hashes, whose padding and length field are alike.
template <typename State, typename Transform>
void FeedBlocks(State* state, uint8_t buffer[64], size_t& used, uint64_t& bitCount, const uint8_t* data,
                size_t count, Transform transform) {
  // The count wraps modulo 2 to the 64, the width of the length field; used must be below 64 on
  // entry.
  bitCount += static_cast<uint64_t>(count) * 8;
  while (count > 0) {
    // Each pass fills the buffer as far as it can, so input longer than a block is copied through
    // it in 64-byte pieces.
    const size_t take = std::min(count, 64 - used);
    std::memcpy(buffer + used, data, take);
    used += take;
    data += take;
    count -= take;
    if (used == 64) {
      transform(state, buffer);
      used = 0;
    }
  }
}

template <typename State, typename Transform>
void PadBlocks(State* state, uint8_t buffer[64], size_t& used, uint64_t bitCount, Transform transform) {
  // Worked case: with 55 bytes held, the marker makes 56, the length fits in the same block and
  // one transform ends it. With 60 held, the marker makes 61, so the rest of that block is zeroed
  // and transformed, and the length goes into a fresh block of zeros.
  buffer[used++] = 0x80;
  if (used > 56) {
    std::memset(buffer + used, 0, 64 - used);
    transform(state, buffer);
    used = 0;
  }
  std::memset(buffer + used, 0, 56 - used);
  StoreBigEndian(buffer + 56, static_cast<uint32_t>(bitCount >> 32));
  StoreBigEndian(buffer + 60, static_cast<uint32_t>(bitCount));
  transform(state, buffer);
  used = 0;
}

void Sha1Transform(uint32_t* state, const uint8_t* block) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = LoadBigEndian(block + i * 4);
  // Each further schedule word is the rotated exclusive-or of four earlier ones, so all 80 come
  // from the block's 16.
  for (int i = 16; i < 80; ++i) w[i] = RotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      // Majority: each bit takes the value held by at least two of b, c and d.
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const uint32_t t = RotateLeft(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = RotateLeft(b, 30);
    b = a;
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

constexpr uint32_t kSha256Constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

void Sha256Transform(uint32_t* state, const uint8_t* block) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) w[i] = LoadBigEndian(block + i * 4);
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = RotateRight(w[i - 15], 7) ^ RotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = RotateRight(w[i - 2], 17) ^ RotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t s1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
    // choose takes f's bit where e has a 1 and g's bit where e has a 0.
    const uint32_t choose = (e & f) ^ (~e & g);
    const uint32_t t1 = h + s1 + choose + kSha256Constants[i] + w[i];
    const uint32_t s0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
    const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const uint32_t t2 = s0 + majority;
    h = g;
    g = f;
    f = e;
    // Only e and a take new values; the other six registers just move down one place.
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

}  // namespace

void Sha256Init(SHA256_CTX* context) {
  static const uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::memcpy(context->state, kInitial, sizeof(kInitial));
  context->bitCount = 0;
  context->used = 0;
}

void Sha256Update(SHA256_CTX* context, const void* data, size_t count) {
  FeedBlocks(context->state, context->buffer, context->used, context->bitCount, static_cast<const uint8_t*>(data),
             count, Sha256Transform);
}

void Sha256Final(SHA256_CTX* context, uint8_t digest[32]) {
  PadBlocks(context->state, context->buffer, context->used, context->bitCount, Sha256Transform);
  for (int i = 0; i < 8; ++i) StoreBigEndian(digest + i * 4, context->state[i]);
}

void Sha1(const void* data, size_t count, uint8_t digest[20]) {
  uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  uint8_t buffer[64];
  size_t used = 0;
  uint64_t bitCount = 0;
  // A buffer on the stack suffices because FeedBlocks and PadBlocks write every byte before a
  // transform reads it.
  FeedBlocks(state, buffer, used, bitCount, static_cast<const uint8_t*>(data), count, Sha1Transform);
  PadBlocks(state, buffer, used, bitCount, Sha1Transform);
  for (int i = 0; i < 5; ++i) StoreBigEndian(digest + i * 4, state[i]);
}

void Sha1Hex(const void* data, size_t count, CString& text) {
  uint8_t digest[20];
  Sha1(data, count, digest);
  text.Empty();
  // Two lower-case digits per byte, 40 for the 20-byte digest.
  for (uint8_t byte : digest) text.AppendFormat(L"%02x", byte);
}

uint8_t Crc8(const void* data, size_t count) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint8_t crc = 0;
  for (size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    // Worked case for the single byte 0x01: the eight shifts give 0x8C, 0x46, 0x23, 0x9D, 0xC2,
    // 0x61, 0xBC and finally 0x5E.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint8_t>((crc >> 1) ^ 0x8C) : (crc >> 1);
  }
  return crc;
}
