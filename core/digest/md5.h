#pragma once

// MD5 (RFC 1321) with the program's hexadecimal forms, and the identifier digest that the machine
// identifiers use. Plain functions over plain records; any thread.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

class MD5_CTX {
 public:
  MD5_CTX();
  virtual ~MD5_CTX() = default;

  // Adds bytes to the message.
  void Update(const void* data, size_t count);
  // Pads, writes the 16-byte digest and starts a new message.
  void Final(uint8_t digest[16]);
  // Digest of data as 32 lower-case hex digits into text (at most textSize - 1 characters).
  void HexDigest(const void* data, size_t count, wchar_t* text, size_t textSize);

 private:
  friend void Md5VariantHex(const char* text, char* out, size_t outSize);

  void Reset();
  // The identifier digest's finalisation: pads through Update to 56 bytes modulo 64, then
  // transforms the buffer's 56 bytes and the remembered bit count without counting those 8 bytes,
  // so the count and buffer run on into a second finalisation.
  void FinaliseKeepingCount();

  uint32_t m_state[4];
  uint32_t m_count[2];  // bits, low word first
  uint8_t m_buffer[64];
  uint8_t m_padding[64];
};

// One MD5 block transform of state over 64 bytes (shared with the identifier digest).
void Md5Transform(uint32_t state[4], const uint8_t block[64]);

// MD5 of the text's bytes as 32 lower-case hex digits.
std::string Md5HexOfString(const std::string& text);

// The identifier digest of text (MD5 finalised twice; at most the first 259 bytes count) as 32
// lower-case hex digits into out; out receives an empty text when outSize is below 33.
void Md5VariantHex(const char* text, char* out, size_t outSize);
