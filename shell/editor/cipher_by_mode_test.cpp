// The editor's cipher against OpenSSL's own EVP decryption and a published vector.
#include "shell/editor/cipher_by_mode.h"

#include <windows.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include "shell/editor/video_editor.h"

namespace {

// Reads two hex digits per byte; a trailing odd digit is dropped because the loop needs i + 1 <
// size, so "0a1" gives the single byte 0x0A.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// The fixed vector as an 8-byte string, passed to OpenSSL as the IV in the CBC and CFB8 cases.
std::string Vector() { return std::string(reinterpret_cast<const char*>(kCipherVector), sizeof(kCipherVector)); }

// OpenSSL's EVP decryption, without padding; "failed" when it refuses.
class CipherByModeTest : public ::testing::Test {
 protected:
  // One library context for the whole suite. Single DES is fetched from the legacy provider, so
  // each test asserts s_legacy before it decrypts.
  static void SetUpTestSuite() {
    s_context = OSSL_LIB_CTX_new();
    s_legacy = OSSL_PROVIDER_load(s_context, "legacy");
    s_default = OSSL_PROVIDER_load(s_context, "default");
  }
  // The providers are unloaded before the context that holds them is freed.
  static void TearDownTestSuite() {
    if (s_legacy) OSSL_PROVIDER_unload(s_legacy);
    if (s_default) OSSL_PROVIDER_unload(s_default);
    OSSL_LIB_CTX_free(s_context);
  }

  // Decrypts with the cipher fetched by name from s_context. Passing 0 as the direction to
  // EVP_CipherInit_ex2 selects decryption, and an empty iv becomes nullptr, which the ECB ciphers
  // need.
  static std::string Decrypt(const char* cipherName, const std::string& key, const std::string& iv,
                             const std::string& input) {
    std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher(EVP_CIPHER_fetch(s_context, cipherName, nullptr),
                                                                   &EVP_CIPHER_free);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!cipher || !ctx) return "failed";
    const auto* ivBytes = iv.empty() ? nullptr : reinterpret_cast<const unsigned char*>(iv.data());
    if (EVP_CipherInit_ex2(ctx.get(), cipher.get(), reinterpret_cast<const unsigned char*>(key.data()), ivBytes, 0,
                           nullptr) != 1) {
      return "failed";
    }
    // With padding on, the final call would check padding bytes on the last block and refuse the
    // zero-filled blocks CipherByMode writes.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // The 16 spare bytes give room for whatever EVP_CipherFinal_ex writes; the string is cut to
    // written + last afterwards.
    std::string out(input.size() + 16, '\0');
    int written = 0, last = 0;
    auto* outBytes = reinterpret_cast<unsigned char*>(&out[0]);
    if (EVP_CipherUpdate(ctx.get(), outBytes, &written, reinterpret_cast<const unsigned char*>(input.data()),
                         static_cast<int>(input.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), outBytes + written, &last) != 1) {
      return "failed";
    }
    out.resize(static_cast<size_t>(written + last));
    return out;
  }

  static OSSL_LIB_CTX* s_context;
  static OSSL_PROVIDER* s_legacy;
  static OSSL_PROVIDER* s_default;
};
OSSL_LIB_CTX* CipherByModeTest::s_context = nullptr;
OSSL_PROVIDER* CipherByModeTest::s_legacy = nullptr;
OSSL_PROVIDER* CipherByModeTest::s_default = nullptr;

// Each size is the text length rounded up to a multiple of 8. For example, nine characters give 16
// bytes, and empty text gives 0.
TEST_F(CipherByModeTest, TheEditorsDataFileDecryptsToItsText) {
  ASSERT_NE(s_legacy, nullptr);
  const std::string key = GetEditorDataKey();
  const struct {
    const char* name;
    const wchar_t* text;
    size_t size;
  } cases[] = {
      {"empty", L"", 0},
      {"eight bytes", L"12345678", 8},
      {"nine bytes", L"123456789", 16},
      {"a video record", L"{\"url\":\"http://v.example.com/a?b=1\",\"title\":\"x\"}", 48},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = EncipherEditorData(c.text);
    ASSERT_EQ(data.size(), c.size);
    std::string plain;
    // The expected plaintext narrows each wchar_t to a char, which matches only because every case
    // text is ASCII. It is then zero-filled up to the ciphertext size.
    for (const wchar_t* p = c.text; *p; ++p) plain += static_cast<char>(*p);
    plain.resize(c.size, '\0');
    EXPECT_EQ(Decrypt("DES-ECB", key, "", data), plain);
  }
}

// The 29-byte text becomes 32 bytes in the block modes, so their plaintext ends in 3 zero bytes.
// CFB8 keeps all 29. The single DES cases decrypt with only the first 8 key bytes, which checks
// that the 24-byte key is cut.
TEST_F(CipherByModeTest, EachModeMatchesOpenSsl) {
  ASSERT_NE(s_legacy, nullptr);
  const std::string key24 = "0123456789abcdefghijklmn";
  const std::string text = "a text of 29 bytes, not 8-ish";
  const std::string padded = text + std::string(3, '\0');
  const struct {
    const char* name;
    int mode;
    const char* evp;
    std::string key;
    std::string iv;
    std::string plain;  // what decryption gives back
  } cases[] = {
      {"mode 0", kCipherDesEcb0, "DES-ECB", key24.substr(0, 8), "", padded},
      {"mode 1", kCipherDesEcb, "DES-ECB", key24.substr(0, 8), "", padded},
      {"mode 2", kCipherDesCbc, "DES-CBC", key24.substr(0, 8), Vector(), padded},
      {"mode 3", kCipherDesCfb8, "DES-CFB8", key24.substr(0, 8), Vector(), text},
      {"mode 5", kCipherTripleDesEcb, "DES-EDE3-ECB", key24, "", padded},
      {"mode 6", kCipherTripleDesCbc, "DES-EDE3-CBC", key24, Vector(), padded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string output;
    // The value 77 must not leak into the result; every mode listed here returns 1.
    ASSERT_EQ(CipherByMode(text, key24, output, 77, c.mode), 1);
    EXPECT_EQ(Decrypt(c.evp, c.key, c.iv, output), c.plain);
  }
}

TEST_F(CipherByModeTest, KeysAndModesAtTheEdges) {
  // The textbook worked example.
  std::string output;
  ASSERT_EQ(CipherByMode(FromHex("0123456789abcdef"), FromHex("133457799bbcdff1"), output, 0, kCipherDesEcb), 1);
  EXPECT_EQ(output, FromHex("85e813540f0ab405"));

  // A short key is padded with zero bytes; a longer one is cut to 8 bytes.
  std::string shortKey, padded, longer;
  // The key "key" must encipher like the same key zero-padded to 8 bytes. The 16-byte key must
  // match as well, because bytes past 8 are ignored.
  CipherByMode("abcdefgh", "key", shortKey, 0, kCipherDesEcb);
  CipherByMode("abcdefgh", std::string("key\0\0\0\0\0", 8), padded, 0, kCipherDesEcb);
  CipherByMode("abcdefgh", std::string("key\0\0\0\0\0and more", 16), longer, 0, kCipherDesEcb);
  EXPECT_EQ(shortKey, padded);
  EXPECT_EQ(longer, padded);

  // Mode 4 answers the value and leaves the output alone; a mode outside 0 to 6 is refused.
  std::string untouched = "kept";
  EXPECT_EQ(CipherByMode("x", "k", untouched, 1234, kCipherNone), 1234);
  EXPECT_EQ(untouched, "kept");
  // These modes lie below, just above and far above the 0 to 6 range. Each one returns 0 and
  // empties the output string.
  for (int mode : {-1, 7, 1000}) {
    SCOPED_TRACE(mode);
    std::string refused = "old";
    EXPECT_EQ(CipherByMode("x", "k", refused, 5, mode), 0);
    EXPECT_TRUE(refused.empty());
  }
}

}  // namespace
