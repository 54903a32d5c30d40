/*
 * Implements MD5 over 64-byte blocks. Update counts bits and buffers partial blocks, handing each
 * full block to Md5Transform, and Final pads, appends the bit count and resets the context. The
 * hex helpers wrap one Update and one Final. Md5VariantHex instead runs FinaliseKeepingCount twice
 * and reads the state directly, since that finalisation leaves the count and buffer in place.
 */
#include "core/digest/md5.h"

#include <cstring>

namespace {

// Starting chaining values, copied into m_state by every Reset.
constexpr uint32_t kInitialState[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// Per-round shift amounts and the sine-derived constants of RFC 1321.
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void Store32(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
  out[2] = static_cast<uint8_t>(v >> 16);
  out[3] = static_cast<uint8_t>(v >> 24);
}

// out must hold count * 2 + 1 characters; 16 bytes need 33.
void ToHex(const uint8_t* bytes, size_t count, char* out) {
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < count; ++i) {
    out[i * 2] = kDigits[bytes[i] >> 4];
    out[i * 2 + 1] = kDigits[bytes[i] & 0xF];
  }
  out[count * 2] = '\0';
}

}  // namespace

void Md5Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    x[i] = static_cast<uint32_t>(block[i * 4]) | (static_cast<uint32_t>(block[i * 4 + 1]) << 8) |
           (static_cast<uint32_t>(block[i * 4 + 2]) << 16) | (static_cast<uint32_t>(block[i * 4 + 3]) << 24);
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  // One step of a round; the rounds are unrolled so that word indices, shifts and constants are
  // known to the compiler at every step.
  const auto step = [&](int i, uint32_t f, int g) {
    const uint32_t next = b + RotateLeft(a + f + kSine[i] + x[g], kShift[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  };
#pragma GCC unroll 16
  // The first round's function takes c's bit where b has a 1 and d's bit elsewhere, written with
  // one fewer operation.
  for (int i = 0; i < 16; ++i) step(i, d ^ (b & (c ^ d)), i);
#pragma GCC unroll 16
  for (int i = 16; i < 32; ++i) step(i, c ^ (d & (b ^ c)), (5 * i + 1) % 16);
#pragma GCC unroll 16
  for (int i = 32; i < 48; ++i) step(i, b ^ c ^ d, (3 * i + 5) % 16);
#pragma GCC unroll 16
  for (int i = 48; i < 64; ++i) step(i, c ^ (b | ~d), (7 * i) % 16);
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

MD5_CTX::MD5_CTX() { Reset(); }

void MD5_CTX::Reset() {
  std::memcpy(m_state, kInitialState, sizeof(m_state));
  m_count[0] = m_count[1] = 0;
  std::memset(m_buffer, 0, sizeof(m_buffer));
  std::memset(m_padding, 0, sizeof(m_padding));
  m_padding[0] = 0x80;
}

void MD5_CTX::Update(const void* data, size_t count) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t index = (m_count[0] >> 3) & 0x3F;
  const uint32_t bits = static_cast<uint32_t>(count << 3);
  // The bit count is 64 bits kept in two words. A carry out of the low word goes to the high word,
  // and count >> 29 adds the bits that count << 3 pushes past 32. For example, 2^29 bytes add 0 to
  // the low word and 1 to the high word.
  if ((m_count[0] += bits) < bits) ++m_count[1];
  m_count[1] += static_cast<uint32_t>(static_cast<uint64_t>(count) >> 29);
  const size_t partLength = 64 - index;
  size_t i = 0;
  // Worked case: index 60 and count 70 fill the buffer with 4 bytes and transform it, then
  // transform input bytes 4 to 67 in place, then copy the last 2 bytes to the start of the buffer.
  if (count >= partLength) {
    std::memcpy(&m_buffer[index], bytes, partLength);
    Md5Transform(m_state, m_buffer);
    for (i = partLength; i + 63 < count; i += 64) Md5Transform(m_state, bytes + i);
    index = 0;
  }
  std::memcpy(&m_buffer[index], bytes + i, count - i);
}

void MD5_CTX::Final(uint8_t digest[16]) {
  uint8_t bitCount[8];
  // The length is taken before padding, since the padding Update also raises the count.
  Store32(bitCount, m_count[0]);
  Store32(bitCount + 4, m_count[1]);
  const size_t index = (m_count[0] >> 3) & 0x3F;
  // Pads so the held bytes reach 56 modulo 64. Index 10 takes 46 bytes; index 60 takes 60, which
  // ends a block and leaves 56 in the next. The 8 length bytes then complete the block.
  Update(m_padding, index < 56 ? 56 - index : 120 - index);
  Update(bitCount, 8);
  for (int i = 0; i < 4; ++i) Store32(digest + i * 4, m_state[i]);
  // Reset readies the context for a new message, which a second HexDigest call on the same object
  // relies on.
  Reset();
}

void MD5_CTX::FinaliseKeepingCount() {
  uint8_t bitCount[8];
  Store32(bitCount, m_count[0]);
  Store32(bitCount + 4, m_count[1]);
  const size_t index = (m_count[0] >> 3) & 0x3F;
  static const uint8_t kPadding[64] = {0x80};
  // Unlike Final, the length block is transformed from a copy, so m_count ends up counting the
  // padding but not those 8 bytes, and m_buffer keeps its 56 bytes. A second call therefore starts
  // at index 56 and pads 64 more.
  Update(kPadding, index < 56 ? 56 - index : 120 - index);
  uint8_t block[64];
  std::memcpy(block, m_buffer, 56);
  std::memcpy(block + 56, bitCount, 8);
  Md5Transform(m_state, block);
}

void MD5_CTX::HexDigest(const void* data, size_t count, wchar_t* text, size_t textSize) {
  // With a null or zero-size buffer nothing is written and the data is not hashed at all.
  if (!text || textSize == 0) return;
  uint8_t digest[16];
  Update(data, count);
  Final(digest);
  char hex[33];
  ToHex(digest, 16, hex);
  size_t i = 0;
  for (; i < 32 && i + 1 < textSize; ++i) text[i] = static_cast<wchar_t>(hex[i]);
  text[i] = L'\0';
}

std::string Md5HexOfString(const std::string& text) {
  MD5_CTX context;
  uint8_t digest[16];
  context.Update(text.data(), text.size());
  context.Final(digest);
  char hex[33];
  ToHex(digest, 16, hex);
  return hex;
}

void Md5VariantHex(const char* text, char* out, size_t outSize) {
  if (!out || outSize == 0) return;
  out[0] = '\0';
  if (outSize < 33) return;
  // The zeroed 260-character copy, taking at most 259 characters, keeps the text terminated and
  // caps what is hashed; a null text hashes as empty.
  char copy[260] = {};
  if (text) std::strncpy(copy, text, sizeof(copy) - 1);
  MD5_CTX context;
  context.Update(copy, std::strlen(copy));
  context.FinaliseKeepingCount();
  context.FinaliseKeepingCount();
  uint8_t digest[16];
  // The state is read directly because no Final runs; words are stored little-endian, as Final
  // does.
  for (int i = 0; i < 4; ++i) Store32(digest + i * 4, context.m_state[i]);
  ToHex(digest, 16, out);
}
