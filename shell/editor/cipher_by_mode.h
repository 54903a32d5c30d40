#pragma once

// The DES family over whole buffers, as the video editor's data file needs it. Plain functions;
// any thread.

#include <string>

// Modes of CipherByMode.
enum CipherMode : int {
  kCipherDesEcb0 = 0,
  kCipherDesEcb = 1,        // single DES, ECB: the editor's data file
  kCipherDesCbc = 2,        // single DES, CBC with the fixed vector
  kCipherDesCfb8 = 3,       // single DES, 8-bit CFB with the fixed vector
  kCipherNone = 4,          // returns the value argument, output untouched
  kCipherTripleDesEcb = 5,  // three-key triple DES, ECB
  kCipherTripleDesCbc = 6,  // three-key triple DES, CBC with the fixed vector
};

// The initialisation vector of the CBC and CFB modes.
inline constexpr unsigned char kCipherVector[8] = {0x5A, 0x3C, 0x96, 0x0F, 0xE1, 0x78, 0x2D, 0xB4};

// Enciphers input with key into output; 1, or value in mode 4 (output untouched), or 0 for a mode
// outside 0 to 6 (output emptied). Keys are zero-padded to 8 bytes (single DES) or 24 (triple DES,
// three keys in order) and used without a parity check. Block modes pad a last partial block with
// zero bytes, so the output is the input's length brought up to a multiple of 8 (empty for empty
// input); 8-bit CFB keeps the input's length.
int CipherByMode(const std::string& input, const std::string& key, std::string& output, int value, int mode);
