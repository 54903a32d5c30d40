/*
 * Checks the digest functions against published vectors and against the program's own rules. MD5
 * is checked through both hex helpers and a reused context, SHA-1 as hex text, and SHA-256 fed in
 * growing pieces. The identifier digest is checked for its length rules and buffer handling, and
 * the 8-bit CRC on short inputs.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/digest/md5.h"
#include "core/digest/sha.h"

namespace {

struct Vector {
  std::string input;
  const char* md5;
  const char* sha1;
  const char* sha256;
};

// 56 bytes, so the padding of all three hashes needs a second block.
const std::string kTwoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

const Vector kVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {kTwoBlocks, "8215ef0796a20bcaaae116d3876c664a", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21", "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

// Lower-case two-digit hex of each byte, the form the vectors use; pair holds two digits and the
// terminator.
std::string Hex(const uint8_t* bytes, size_t count) {
  std::string text;
  char pair[3];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

TEST(DigestTest, PublishedVectors) {
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.input.substr(0, 20));
    EXPECT_EQ(Md5HexOfString(v.input), v.md5);

    wchar_t wide[260];
    MD5_CTX context;
    context.HexDigest(v.input.data(), v.input.size(), wide, 260);
    EXPECT_EQ(CString(wide), CString(v.md5));
    // The context starts afresh after each digest.
    context.HexDigest(v.input.data(), v.input.size(), wide, 260);
    EXPECT_EQ(CString(wide), CString(v.md5));

    CString sha1;
    Sha1Hex(v.input.data(), v.input.size(), sha1);
    EXPECT_EQ(sha1, CString(v.sha1));

    // Fed in uneven pieces, so partial blocks are carried across calls.
    SHA256_CTX sha256;
    Sha256Init(&sha256);
    size_t offset = 0;
    // Piece sizes run 1, 4, 13, 40, 121 and so on, capped by what is left, so chunks straddle the
    // 64-byte block edges; for the empty input the loop never runs.
    for (size_t piece = 1; offset < v.input.size(); piece = piece * 3 + 1) {
      const size_t take = std::min(piece, v.input.size() - offset);
      Sha256Update(&sha256, v.input.data() + offset, take);
      offset += take;
    }
    uint8_t digest[32];
    Sha256Final(&sha256, digest);
    EXPECT_EQ(Hex(digest, 32), v.sha256);
  }
}

TEST(DigestTest, Md5HexDigestIsCutToTheCallersBuffer) {
  wchar_t text[9];
  wmemset(text, L'#', 9);
  MD5_CTX context;
  // A textSize of 9 leaves room for eight digits and the terminator, so only the first eight of
  // the 32 are written.
  context.HexDigest("abc", 3, text, 9);
  EXPECT_STREQ(text, L"90015098");
}

TEST(DigestTest, IdentifierDigest) {
  char out[33];
  Md5VariantHex("abc", out, sizeof(out));
  EXPECT_STREQ(out, "ab32b7d610b8276088dc6cdcfe9adbf3");

  // Lengths around both padding lengths of the two finalisations: always 32 lower-case digits,
  // never the ordinary digest.
  for (size_t length : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 259u}) {
    SCOPED_TRACE(length);
    const std::string text(length, 'x');
    Md5VariantHex(text.c_str(), out, sizeof(out));
    ASSERT_EQ(std::strlen(out), 32u);
    EXPECT_EQ(std::string(out).find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(std::string(out), Md5HexOfString(text));
  }

  // Only the first 259 characters count.
  char longer[33];
  // The 400 characters are cut to the first 259 before hashing, so they match 259 'q's, while 258
  // differs because the last counted character is gone.
  Md5VariantHex(std::string(400, 'q').c_str(), longer, sizeof(longer));
  Md5VariantHex(std::string(259, 'q').c_str(), out, sizeof(out));
  EXPECT_STREQ(longer, out);
  Md5VariantHex(std::string(258, 'q').c_str(), out, sizeof(out));
  EXPECT_STRNE(longer, out);

  // Too small a buffer receives an empty text.
  char small[32];
  std::memset(small, '#', sizeof(small));
  Md5VariantHex("abc", small, sizeof(small));
  EXPECT_EQ(small[0], '\0');
}

TEST(DigestTest, Crc8) {
  // An empty input returns the initial value 0 untouched.
  EXPECT_EQ(Crc8("123456789", 9), 0xA1);
  EXPECT_EQ(Crc8("", 0), 0x00);
  const uint8_t one[] = {0x01};
  EXPECT_EQ(Crc8(one, 1), 0x5E);
}

}  // namespace
