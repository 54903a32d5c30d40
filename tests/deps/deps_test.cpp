// The outside libraries, as deps/build.sh builds them, linked into a Windows program: each one is
// checked on the job the programs give it, on known answers where there are published ones, and
// on the damaged or hostile input it must refuse.

// curl.h brings winsock2.h, which must come before windows.h.
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <json/json.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
// After unzip.h: iowin32.h builds on the declarations of ioapi.h.
#include <minizip/iowin32.h>
// The single-DES calls are deprecated in OpenSSL 3; the programs still speak them.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <tinyxml.h>
#include <zlib.h>
#include <Zydis/Zydis.h>

#include <gtest/gtest.h>

#include "tests/support/http_peer_client.h"

namespace {

// Reads two hex digits per byte, so "4e6f" gives the bytes 0x4e and 0x6f. A trailing odd digit is
// dropped and an empty string gives no bytes, which is how the empty IV fields of the DES tables
// select ECB.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Writes two lower-case digits per byte, high nibble first: 0xA7 becomes "a7". It must be lower
// case because results are compared as strings against the lower-case hex in the vector tables.
std::string ToHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 15]);
  }
  return hex;
}

// Standard padded Base64. Each group of up to three bytes gives four characters, and a short last
// group is padded with '='. For "Ma" the group is 0x4D6100, whose 6-bit indices 19, 22 and 4 give
// "TWE=".
std::string ToBase64(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // left is the number of bytes from i to the end. When it is 1 or 2 on the last group, the
    // missing bytes are read as zero and their characters become '='.
    const size_t left = bytes.size() - i;
    unsigned long group = static_cast<unsigned long>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left > 1) group |= static_cast<unsigned long>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (left > 2) group |= static_cast<unsigned char>(bytes[i + 2]);
    text.push_back(kAlphabet[(group >> 18) & 63]);
    text.push_back(kAlphabet[(group >> 12) & 63]);
    text.push_back(left > 1 ? kAlphabet[(group >> 6) & 63] : '=');
    text.push_back(left > 2 ? kAlphabet[group & 63] : '=');
  }
  return text;
}

// A fixed seed gives the same bytes on every run, so a failure reproduces. Only the low 8 bits of
// each 32-bit draw are kept.
std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Repeats one fixed line and cuts the result at size, so the last line may end mid-way; size 0
// gives an empty string. Unlike RandomBytes, the result compresses well.
std::string RepeatedText(size_t size) {
  static const char kLine[] = "The quick brown fox jumps over the lazy dog. 0123456789\n";
  std::string text;
  while (text.size() < size) text += kLine;
  text.resize(size);
  return text;
}

// ---------------------------------------------------------------------------------------------
// zlib

// windowBits as deflateInit2 takes them: 15 for the zlib format, 15 + 16 for gzip.
std::string Deflate(const std::string& data, int level, int windowBits) {
  // Zero-initialised, so zalloc, zfree and opaque are null and zlib uses its default allocator.
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the worst case for the whole input, and 32 bytes are added as a margin.
  // This lets the single Z_FINISH call below finish the stream at once. If it could not, deflate
  // would return Z_OK and the Z_STREAM_END check would fail.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  // total_out is the real compressed length; trimming to it drops the unused tail of the buffer.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

struct InflateResult {
  int status;  // Z_STREAM_END when the whole stream was read and its checksum matched
  std::string data;
};

// Inflates through a small window, so that the stream is read in many steps.
InflateResult Inflate(const std::string& compressed, int windowBits) {
  z_stream stream{};
  // The init status is stored first. On failure the function returns with that status and empty
  // data, before any input is set.
  InflateResult result{inflateInit2(&stream, windowBits), std::string()};
  if (result.status != Z_OK) return result;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  // A 512-byte window forces many inflate calls on large inputs. For example, 200000 bytes of text
  // need about 391 output rounds.
  char window[512];
  do {
    stream.next_out = reinterpret_cast<Bytef*>(window);
    stream.avail_out = sizeof(window);
    result.status = inflate(&stream, Z_NO_FLUSH);
    // Whatever this call produced is kept, including the last partial window and any output that
    // came before an error.
    result.data.append(window, sizeof(window) - stream.avail_out);
    // Z_BUF_ERROR once the input is used up before the stream's end: it was cut short.
  } while (result.status == Z_OK);
  // inflateEnd runs on every path after a successful init, so the state is freed whether the
  // stream ended or failed.
  inflateEnd(&stream);
  return result;
}

// Compares the version string compiled in from zlib.h with the one the linked library reports, so
// headers and library must come from the same build.
TEST(ZlibTest, HeadersMatchTheLibrary) { EXPECT_STREQ(zlibVersion(), ZLIB_VERSION); }

TEST(ZlibTest, InflateRestoresWhatDeflateWrote) {
  const struct {
    const char* name;
    std::string data;
  } inputs[] = {
      {"empty", std::string()},
      {"short text", "hello, zlib"},
      {"repetitive text", RepeatedText(200000)},
      {"random bytes", RandomBytes(70000, 7)},
      {"zeros", std::string(100000, '\0')},
  };
  const struct {
    const char* name;
    int windowBits;
  } formats[] = {{"zlib", 15}, {"gzip", 15 + 16}};
  // 5 inputs × 2 formats × 3 levels make 30 round trips. Level 0 writes stored blocks, while 1 and
  // 9 are the fastest and the strongest compression. Even the empty input must produce a complete
  // stream with a header and a checksum.
  for (const auto& input : inputs) {
    for (const auto& format : formats) {
      for (int level : {0, 1, 9}) {
        // SCOPED_TRACE names the input, format and level in any failure message from this
        // iteration.
        SCOPED_TRACE(std::string(input.name) + ", " + format.name + ", level " + std::to_string(level));
        const std::string compressed = Deflate(input.data, level, format.windowBits);
        // 15 + 32 recognises either format by its header.
        const InflateResult result = Inflate(compressed, 15 + 32);
        EXPECT_EQ(result.status, Z_STREAM_END);
        // Comparing with == inside EXPECT_TRUE prints no string contents on failure. This keeps
        // the log short for inputs up to 200000 bytes.
        EXPECT_TRUE(result.data == input.data);
      }
    }
  }
}

TEST(ZlibTest, DamagedStreamIsRejected) {
  // Mixing text with random bytes gives the stream both compressible and incompressible stretches.
  const std::string original = RepeatedText(5000) + RandomBytes(3000, 11);
  // With windowBits 15 the stream is in zlib format: two header bytes, the deflate data, then a
  // 4-byte Adler-32 trailer. The cases below cut and alter these parts.
  const std::string good = Deflate(original, 6, 15);
  // Input that is cut short leaves inflate waiting for more and gives Z_BUF_ERROR. A broken header
  // check or trailer fails verification with Z_DATA_ERROR. A byte flipped in the middle may fail
  // in the block codes, the lengths or the checksum, so for that case only "not Z_STREAM_END" is
  // required.
  const struct {
    const char* name;
    std::string stream;
    int want;  // 0: any failure
  } cases[] = {
      {"cut in half", good.substr(0, good.size() / 2), Z_BUF_ERROR},
      {"checksum cut off", good.substr(0, good.size() - 4), Z_BUF_ERROR},
      {"checksum changed", good.substr(0, good.size() - 1) + static_cast<char>(good.back() ^ 1), Z_DATA_ERROR},
      {"header check broken", good.substr(0, 1) + static_cast<char>(good[1] ^ 1) + good.substr(2), Z_DATA_ERROR},
      {"byte in the middle changed",
       good.substr(0, good.size() / 2) + static_cast<char>(good[good.size() / 2] ^ 0x55) +
           good.substr(good.size() / 2 + 1),
       0},
      {"not a deflate stream", "this is plain text, not zlib", Z_DATA_ERROR},
      {"empty", std::string(), Z_BUF_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // windowBits 15 accepts only a zlib header, so the plain-text case already fails at the header
    // check.
    const InflateResult result = Inflate(c.stream, 15);
    // No case may reach a verified end. The exact code is checked only when want is non-zero.
    EXPECT_NE(result.status, Z_STREAM_END);
    if (c.want != 0) {
      EXPECT_EQ(result.status, c.want);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// JsonCpp

bool ParseJson(const std::string& text, Json::Value* value, std::string* errors) {
  // Each call builds a fresh reader with the builder's default settings.
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  // parse takes a [begin, end) range, so NUL bytes inside the text count as input. On bad text it
  // returns false and writes a message to errors.
  return reader->parse(text.data(), text.data() + text.size(), value, errors);
}

Json::Value SampleJson() {
  // The sample holds values every writer must keep exactly: non-ASCII text including a character
  // beyond the BMP, control characters and a NUL inside a string, the extremes of signed and
  // unsigned 64-bit integers, a double with no exact binary form, empty containers and a null.
  Json::Value root(Json::objectValue);
  root["ascii"] = "plain";
  root["utf8"] = u8"Gr\u00fc\u00dfe \u2013 \u4e16\u754c \U0001F600";
  // The explicit length keeps the embedded NUL and the bytes after it. A constructor taking a
  // plain char pointer would stop at the NUL.
  root["escapes"] = Json::Value(std::string("quote\" backslash\\ tab\t newline\n nul\0end", 40));
  root["int_min"] = Json::Int64(INT64_MIN);
  root["uint_max"] = Json::UInt64(UINT64_MAX);
  root["fraction"] = 0.1;
  root["huge"] = -1.5e300;
  root["yes"] = true;
  root["nothing"] = Json::nullValue;
  root["empty_object"] = Json::objectValue;
  root["empty_array"] = Json::arrayValue;
  // Non-const operator[] turns a null value into an object, and append turns a null into an array.
  // So "tags" and "items" need no setup before they are filled.
  Json::Value item;
  item["id"] = 7;
  item["tags"].append(u8"\u00e9t\u00e9");
  item["tags"].append("");
  root["items"].append(item);
  // Appending arrayValue adds an empty array as the second element of items.
  root["items"].append(Json::arrayValue);
  return root;
}

TEST(JsonCppTest, WrittenTextParsesBackToTheSameValue) {
  const Json::Value original = SampleJson();
  const struct {
    const char* name;
    const char* indentation;
    bool emitUTF8;
  } writers[] = {{"compact, escaped", "", false}, {"indented, raw UTF-8", "\t", true}};
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    Json::StreamWriterBuilder builder;
    builder["indentation"] = w.indentation;
    builder["emitUTF8"] = w.emitUTF8;
    const std::string text = Json::writeString(builder, original);
    if (w.emitUTF8) {
      // Raw mode must leave the multi-byte characters unescaped in the output.
      EXPECT_NE(text.find(u8"\u4e16\u754c \U0001F600"), std::string::npos);
    } else {
      // Characters beyond the BMP are escaped as a surrogate pair.
      EXPECT_NE(text.find("\\ud83d\\ude00"), std::string::npos) << text;
      // ASSERT stops the whole test at the first byte of 0x80 or above, so escaped output must be
      // pure ASCII.
      for (unsigned char c : text) ASSERT_LT(c, 0x80) << text;
    }
    Json::Value parsed;
    std::string errors;
    ASSERT_TRUE(ParseJson(text, &parsed, &errors)) << errors;
    // Value equality compares type and content recursively. The 64-bit extremes and 0.1 must
    // therefore come back exactly, not merely close.
    EXPECT_EQ(parsed, original);
  }
}

TEST(JsonCppTest, EscapesDecodeToUtf8) {
  Json::Value value;
  std::string errors;
  // In the raw string literal JSON sees the escapes itself. The surrogate pair must join into one
  // four-byte UTF-8 character, and \/ must decode to a plain '/'.
  ASSERT_TRUE(ParseJson(R"(["\u00fc\u4e16\ud83d\ude00", "a\/b\"\\"])", &value, &errors)) << errors;
  EXPECT_EQ(value[0].asString(), u8"\u00fc\u4e16\U0001F600");
  EXPECT_EQ(value[1].asString(), "a/b\"\\");
}

TEST(JsonCppTest, MalformedTextIsRejected) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"unclosed object", "{"},
      {"missing value", R"({"a":})"},
      {"missing colon", R"({"a" 1})"},
      {"missing comma", "[1 2]"},
      {"cut literal", "tru"},
      {"unterminated string", "\"open"},
      {"lone high surrogate", R"(["\ud800"])"},
      {"bad escape", R"(["\x41"])"},
      {"nesting beyond any limit", std::string(100000, '[')},
  };
  // Each case must be refused. Either parse returns false with a message, or the reader throws;
  // both count as refusal.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value value;
    std::string errors;
    bool accepted = true;
    try {
      accepted = ParseJson(c.text, &value, &errors);
      // Checked whatever parse returned: a refusal by return value must leave a message in errors.
      EXPECT_FALSE(errors.empty());
    } catch (const Json::Exception&) {
      accepted = false;
    }
    EXPECT_FALSE(accepted);
  }
}

// ---------------------------------------------------------------------------------------------
// OpenSSL libcrypto: DES and triple DES

// A cipher of OpenSSL's EVP interface run in one go, without padding; empty on failure.
std::string EvpCrypt(OSSL_LIB_CTX* context, const char* cipherName, const std::string& key, const std::string& iv,
                     const std::string& input, bool encrypt) {
  // The cipher is fetched from the given library context, so only providers loaded there can serve
  // it. If none has the algorithm, the fetch yields null and the function returns an empty string.
  std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher(EVP_CIPHER_fetch(context, cipherName, nullptr),
                                                                 &EVP_CIPHER_free);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!cipher || !ctx) return std::string();
  const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.data());
  // ECB modes take no IV, so an empty iv is passed as null.
  const auto* ivBytes = iv.empty() ? nullptr : reinterpret_cast<const unsigned char*>(iv.data());
  if (EVP_CipherInit_ex2(ctx.get(), cipher.get(), keyBytes, ivBytes, encrypt ? 1 : 0, nullptr) != 1)
    return std::string();
  // Padding is off, so the input must be whole 8-byte blocks. A partial block makes
  // EVP_CipherFinal_ex fail, and the function then returns empty.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  // One spare block of room covers anything EVP_CipherFinal_ex might write after the update.
  std::string out(input.size() + 16, '\0');
  int written = 0;
  int last = 0;
  auto* outBytes = reinterpret_cast<unsigned char*>(&out[0]);
  if (EVP_CipherUpdate(ctx.get(), outBytes, &written, reinterpret_cast<const unsigned char*>(input.data()),
                       static_cast<int>(input.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), outBytes + written, &last) != 1) {
    return std::string();
  }
  // The result length is the bytes written by the update plus those written by the final call.
  out.resize(static_cast<size_t>(written + last));
  return out;
}

// Single DES is served by the legacy provider, which the static libcrypto carries built in.
class OpenSslDesTest : public ::testing::Test {
 protected:
  // Runs once before the suite's first test. A private library context keeps these providers out
  // of the default one. Loading a provider explicitly stops the default provider from loading on
  // its own in this context, so it is loaded too; triple DES is taken from it.
  static void SetUpTestSuite() {
    s_context = OSSL_LIB_CTX_new();
    s_legacy = OSSL_PROVIDER_load(s_context, "legacy");
    s_default = OSSL_PROVIDER_load(s_context, "default");
  }
  // Providers are unloaded before the context they belong to is freed; the null checks cover loads
  // that failed.
  static void TearDownTestSuite() {
    if (s_legacy) OSSL_PROVIDER_unload(s_legacy);
    if (s_default) OSSL_PROVIDER_unload(s_default);
    OSSL_LIB_CTX_free(s_context);
  }
  // Static members are shared by every test of the suite and live from SetUpTestSuite to
  // TearDownTestSuite.
  static OSSL_LIB_CTX* s_context;
  static OSSL_PROVIDER* s_legacy;
  static OSSL_PROVIDER* s_default;
};
OSSL_LIB_CTX* OpenSslDesTest::s_context = nullptr;
OSSL_PROVIDER* OpenSslDesTest::s_legacy = nullptr;
OSSL_PROVIDER* OpenSslDesTest::s_default = nullptr;

// Copies exactly 8 bytes. An ASSERT in a void helper returns only from the helper, so a wrong size
// fails the test while the caller goes on with an unfilled block.
void ToBlock(const std::string& bytes, DES_cblock* block) {
  ASSERT_EQ(bytes.size(), sizeof(*block));
  std::memcpy(*block, bytes.data(), sizeof(*block));
}

// Runs `cipher` over each 8-byte block of `input` (a multiple of 8 bytes long).
template <typename BlockCipher>
std::string EachBlock(const std::string& input, BlockCipher cipher) {
  std::string output(input.size(), '\0');
  // The loop stops before a trailing partial block, whose bytes stay zero in the output.
  for (size_t i = 0; i + 8 <= input.size(); i += 8) {
    DES_cblock in, out;
    std::memcpy(in, input.data() + i, 8);
    cipher(&in, &out);
    std::memcpy(&output[i], out, 8);
  }
  return output;
}

// Published DES vectors: FIPS 81 (ECB and CBC), the textbook worked example, and the classic
// all-zero, all-one and near-zero key vectors from the SSLeay/OpenSSL DES test set.
const struct DesCase {
  const char* name;
  const char* key;
  const char* iv;  // empty for ECB
  const char* plain;
  const char* cipher;
} kDesCases[] = {
    {"FIPS 81 ECB", "0123456789abcdef", "", "4e6f772069732074", "3fa40e8a984d4815"},
    {"worked example", "133457799bbcdff1", "", "0123456789abcdef", "85e813540f0ab405"},
    {"zero key and block", "0000000000000000", "", "0000000000000000", "8ca64de9c1b123a7"},
    {"all-one key and block", "ffffffffffffffff", "", "ffffffffffffffff", "7359b2163e4edc58"},
    {"near-zero key", "3000000000000000", "", "1000000000000001", "958e6e627a05557b"},
    {"FIPS 81 CBC", "0123456789abcdef", "1234567890abcdef", "4e6f77206973207468652074696d6520666f7220616c6c20",
     "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6"},
};

TEST_F(OpenSslDesTest, DesMatchesPublishedVectors) {
  // Only the legacy provider is required here, because single DES in EVP comes from it.
  ASSERT_NE(s_legacy, nullptr) << "the legacy provider is not built into libcrypto";
  for (const DesCase& c : kDesCases) {
    SCOPED_TRACE(c.name);
    // FromHex of an empty iv field gives an empty string, which selects the ECB branch below.
    const std::string key = FromHex(c.key), iv = FromHex(c.iv), plain = FromHex(c.plain);
    const std::string want = FromHex(c.cipher);

    DES_cblock keyBlock;
    ToBlock(key, &keyBlock);
    DES_key_schedule schedule;
    // The unchecked variant skips parity and weak-key rejection, so each table key is used as
    // given.
    DES_set_key_unchecked(&keyBlock, &schedule);
    // Both strings are pre-sized because DES_ncbc_encrypt writes into them; the ECB branch
    // replaces them whole.
    std::string encrypted(plain.size(), '\0'), decrypted(plain.size(), '\0');
    if (iv.empty()) {
      // Decryption starts from the expected ciphertext, not from encrypted, so each direction is
      // checked against the table on its own.
      encrypted =
          EachBlock(plain, [&](DES_cblock* in, DES_cblock* out) { DES_ecb_encrypt(in, out, &schedule, DES_ENCRYPT); });
      decrypted =
          EachBlock(want, [&](DES_cblock* in, DES_cblock* out) { DES_ecb_encrypt(in, out, &schedule, DES_DECRYPT); });
    } else {
      DES_cblock ivBlock;
      ToBlock(iv, &ivBlock);
      DES_ncbc_encrypt(reinterpret_cast<const unsigned char*>(plain.data()),
                       reinterpret_cast<unsigned char*>(&encrypted[0]), static_cast<long>(plain.size()), &schedule,
                       &ivBlock, DES_ENCRYPT);
      // DES_ncbc_encrypt writes the last ciphertext block back into ivBlock, so the IV is loaded
      // again before decrypting.
      ToBlock(iv, &ivBlock);
      DES_ncbc_encrypt(reinterpret_cast<const unsigned char*>(want.data()),
                       reinterpret_cast<unsigned char*>(&decrypted[0]), static_cast<long>(want.size()), &schedule,
                       &ivBlock, DES_DECRYPT);
    }
    EXPECT_EQ(ToHex(encrypted), c.cipher);
    EXPECT_EQ(ToHex(decrypted), c.plain);

    // The same vectors go through EVP under OpenSSL's cipher names. Both paths must give the same
    // answers.
    const char* evpName = iv.empty() ? "DES-ECB" : "DES-CBC";
    EXPECT_EQ(ToHex(EvpCrypt(s_context, evpName, key, iv, plain, true)), c.cipher);
    EXPECT_EQ(ToHex(EvpCrypt(s_context, evpName, key, iv, want, false)), c.plain);
  }
}

TEST_F(OpenSslDesTest, TripleDesMatchesPublishedVectors) {
  const struct {
    const char* name;
    const char* keys[3];
    const char* plain;
    const char* cipher;
  } cases[] = {
      // NIST SP 800-67, the three-key TDEA example ("The qufck brown fox jump").
      {"SP 800-67 example",
       {"0123456789abcdef", "23456789abcdef01", "456789abcdef0123"},
       "54686520717566636b2062726f776e20666f78206a756d70",
       "a826fd8ce53b855fcce21c8112256fe668d5c05dd9b6b900"},
      // Three equal keys make triple DES single DES: the FIPS 81 ECB answer again.
      {"equal keys",
       {"0123456789abcdef", "0123456789abcdef", "0123456789abcdef"},
       "4e6f772069732074",
       "3fa40e8a984d4815"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string plain = FromHex(c.plain), want = FromHex(c.cipher);
    // Each of the three keys gets its own schedule.
    DES_key_schedule schedules[3];
    // EVP takes triple DES as one 24-byte key: the three 8-byte keys in order.
    std::string key;
    for (int k = 0; k < 3; ++k) {
      key += FromHex(c.keys[k]);
      DES_cblock keyBlock;
      ToBlock(FromHex(c.keys[k]), &keyBlock);
      DES_set_key_unchecked(&keyBlock, &schedules[k]);
    }
    const std::string encrypted = EachBlock(plain, [&](DES_cblock* in, DES_cblock* out) {
      // DES_ecb3_encrypt runs encrypt, decrypt, encrypt with keys 1, 2 and 3; for DES_DECRYPT it
      // runs the reverse.
      DES_ecb3_encrypt(in, out, &schedules[0], &schedules[1], &schedules[2], DES_ENCRYPT);
    });
    const std::string decrypted = EachBlock(want, [&](DES_cblock* in, DES_cblock* out) {
      DES_ecb3_encrypt(in, out, &schedules[0], &schedules[1], &schedules[2], DES_DECRYPT);
    });
    EXPECT_EQ(ToHex(encrypted), c.cipher);
    EXPECT_EQ(ToHex(decrypted), c.plain);
    // DES-EDE3-ECB on the EVP side needs no IV, hence the empty string.
    EXPECT_EQ(ToHex(EvpCrypt(s_context, "DES-EDE3-ECB", key, "", plain, true)), c.cipher);
    EXPECT_EQ(ToHex(EvpCrypt(s_context, "DES-EDE3-ECB", key, "", want, false)), c.plain);
  }
}

// ---------------------------------------------------------------------------------------------
// minizip: password-protected entries, written and read through the Win32 file functions

class CTempFile {
 public:
  // GetTempFileNameW with a unique value of 0 picks a new name and creates an empty file there. If
  // either call fails, m_path stays empty, which the test checks before using it.
  CTempFile() {
    wchar_t dir[MAX_PATH];
    wchar_t path[MAX_PATH];
    if (GetTempPathW(MAX_PATH, dir) && GetTempFileNameW(dir, L"dep", 0, path)) m_path = path;
  }
  // A file is deleted only if one was made. Copying is deleted so that exactly one object owns and
  // deletes the file.
  ~CTempFile() {
    if (!m_path.empty()) DeleteFileW(m_path.c_str());
  }
  CTempFile(const CTempFile&) = delete;
  CTempFile& operator=(const CTempFile&) = delete;

  const std::wstring& Path() const { return m_path; }

 private:
  std::wstring m_path;
};

// Binary mode keeps every byte as it is. A file that cannot be opened gives an empty string.
std::string ReadWholeFile(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ZipEntry {
  const char* name;
  const char* password;  // nullptr: not protected
  int method;            // 0 (stored) or Z_DEFLATED
  std::string content;
};

struct ReadOutcome {
  int open = UNZ_OK;
  int read = 0;  // the last result of unzReadCurrentFile: 0 at the end, < 0 on error
  int close = UNZ_OK;
  bool encrypted = false;
  unsigned long long declared = 0;  // the size the entry's header declares
  std::string data;
};

ReadOutcome ReadEntry(unzFile archive, const char* name, const char* password) {
  ReadOutcome outcome;
  // The 1 asks for a case-sensitive name match. On success the entry becomes the archive's current
  // file for the calls below.
  if ((outcome.open = unzLocateFile(archive, name, 1)) != UNZ_OK) return outcome;
  unz_file_info64 info{};
  outcome.open = unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0);
  if (outcome.open != UNZ_OK) return outcome;
  // Bit 0 of the zip general-purpose flag marks an encrypted entry.
  outcome.encrypted = (info.flag & 1) != 0;
  outcome.declared = info.uncompressed_size;
  // A null password opens the entry without any decryption.
  outcome.open = unzOpenCurrentFilePassword(archive, password);
  if (outcome.open != UNZ_OK) return outcome;
  char buffer[4096];
  // Reads 4096 bytes at a time until unzReadCurrentFile returns 0 at the end or a negative error.
  // read keeps that last value.
  while ((outcome.read = unzReadCurrentFile(archive, buffer, sizeof(buffer))) > 0) {
    outcome.data.append(buffer, static_cast<size_t>(outcome.read));
  }
  // The entry is closed even after a read error. Close reports UNZ_CRCERROR when the entry was
  // read to its end but the CRC does not match.
  outcome.close = unzCloseCurrentFile(archive);
  return outcome;
}

TEST(MinizipTest, PasswordProtectedEntriesRoundTrip) {
  // The entries cover an unprotected one, protected stored and deflated ones, a password with
  // non-ASCII bytes, and a name with a directory part.
  const ZipEntry entries[] = {
      {"plain.txt", nullptr, Z_DEFLATED, "nothing secret here"},
      {"secret-stored.txt", "correct horse", 0, "STORED-SECRET-" + RepeatedText(3000)},
      {"secret-deflated.bin", u8"p\u00e4ssw\u00f6rd", Z_DEFLATED, RandomBytes(20000, 3)},
      {"dir/secret-small.txt", "x", Z_DEFLATED, "tiny"},
  };
  CTempFile file;
  ASSERT_FALSE(file.Path().empty());

  zlib_filefunc64_def files;
  // The wide-character Win32 functions let zipOpen2_64 and unzOpen2_64, which take the path as a
  // void pointer, receive the wchar_t path.
  fill_win32_filefunc64W(&files);
  // APPEND_STATUS_CREATE writes a new archive over the empty temporary file.
  zipFile zip = zipOpen2_64(file.Path().c_str(), APPEND_STATUS_CREATE, nullptr, &files);
  ASSERT_NE(zip, nullptr);
  for (const ZipEntry& entry : entries) {
    SCOPED_TRACE(entry.name);
    zip_fileinfo info{};
    // The plain content's CRC must be known before writing starts. Traditional zip encryption puts
    // part of it into the encryption header, which comes ahead of the data.
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(entry.content.data()), static_cast<uInt>(entry.content.size()));
    // -MAX_WBITS asks for raw deflate without a zlib wrapper, as zip entries hold it. Method 0
    // stores the bytes uncompressed.
    ASSERT_EQ(zipOpenNewFileInZip3_64(zip, entry.name, &info, nullptr, 0, nullptr, 0, nullptr, entry.method,
                                      Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                      entry.password, crc, 0),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zip, entry.content.data(), static_cast<unsigned>(entry.content.size())), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  }
  // The central directory is written at zipClose, and the reader needs it to find entries.
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);

  // A stored entry keeps its bytes as they are unless it was really encrypted.
  EXPECT_EQ(ReadWholeFile(file.Path()).find("STORED-SECRET-"), std::string::npos);

  // Reading uses the same file functions, so the path is passed as a wide string again.
  unzFile archive = unzOpen2_64(file.Path().c_str(), &files);
  ASSERT_NE(archive, nullptr);
  for (const ZipEntry& entry : entries) {
    SCOPED_TRACE(entry.name);
    const ReadOutcome outcome = ReadEntry(archive, entry.name, entry.password);
    // With the right password every step must succeed: the flag matches protection, reading ends
    // at 0, and the CRC check at close passes.
    EXPECT_EQ(outcome.encrypted, entry.password != nullptr);
    EXPECT_EQ(outcome.open, UNZ_OK);
    EXPECT_EQ(outcome.read, 0);
    EXPECT_EQ(outcome.close, UNZ_OK);
    EXPECT_TRUE(outcome.data == entry.content);
  }

  // For a protected entry, an empty password and no password at all count as wrong too.
  const char* const wrongPasswords[] = {"wrong password", "", nullptr};
  for (const ZipEntry& entry : entries) {
    // Unprotected entries open without a password, so they are skipped.
    if (!entry.password) continue;
    for (const char* wrong : wrongPasswords) {
      SCOPED_TRACE(std::string(entry.name) + " with " +
                   (wrong ? "'" + std::string(wrong) + "'" : std::string("no password")));
      const ReadOutcome outcome = ReadEntry(archive, entry.name, wrong);
      // The first failure decides: the password check, a broken stream, the CRC at the end, or
      // a stream that ends early without an error (garbage that inflates to an empty final
      // block: about one read in a thousand without the password), which only falls short of the
      // declared size, as readers check.
      EXPECT_TRUE(outcome.open != UNZ_OK || outcome.read < 0 || outcome.close == UNZ_CRCERROR ||
                  outcome.data.size() != outcome.declared)
          << "open " << outcome.open << ", read " << outcome.read << ", close " << outcome.close << ", "
          << outcome.data.size() << " of " << outcome.declared << " bytes";
      // Whatever the failure path, the bytes read must not equal the content.
      EXPECT_FALSE(outcome.data == entry.content);
    }
  }
  // Entries are closed inside ReadEntry, so closing the archive must succeed.
  EXPECT_EQ(unzClose(archive), UNZ_OK);
}

// ---------------------------------------------------------------------------------------------
// TinyXML

const char kSkinXml[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<skin name=\"Gr\xC3\xBC\xC3\x9F"
    "e &amp; \xE4\xB8\x96\xE7\x95\x8C\" version=\"2\">\n"
    "  <!-- a comment -->\n"
    "  <window id=\"main\" width=\"640\" height=\"480\">\n"
    "    <title>A &lt;b&gt; &quot;quoted&quot; &#x41;&#66;</title>\n"
    "    <button id=\"ok\" text=\"O&amp;K\"/>\n"
    "  </window>\n"
    "</skin>\n";

// Every element, attribute and text of a document, in document order, one line each.
std::vector<std::string> Flatten(const TiXmlNode* node) {
  std::vector<std::string> lines;
  // Walks the children in order and recurses into each element, giving document order. Comments
  // and the declaration add nothing. For example, the button element yields "<button", "@id=ok"
  // and "@text=O&K".
  for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
    if (const TiXmlElement* element = child->ToElement()) {
      lines.push_back("<" + element->ValueStr());
      for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
        lines.push_back("@" + a->NameTStr() + "=" + a->ValueStr());
      }
      const std::vector<std::string> inner = Flatten(element);
      lines.insert(lines.end(), inner.begin(), inner.end());
    } else if (const TiXmlText* text = child->ToText()) {
      lines.push_back("'" + text->ValueStr());
    }
  }
  return lines;
}

TEST(TinyXmlTest, ParsedDocumentWritesAndParsesBackTheSame) {
  TiXmlDocument document;
  // The text is parsed as UTF-8. Error() and ErrorDesc() report the first problem.
  document.Parse(kSkinXml, nullptr, TIXML_ENCODING_UTF8);
  ASSERT_FALSE(document.Error()) << document.ErrorDesc();

  const TiXmlElement* skin = document.RootElement();
  ASSERT_NE(skin, nullptr);
  // The &amp; in the attribute must come back as a single '&' between the raw UTF-8 bytes.
  EXPECT_STREQ(skin->Attribute("name"),
               "Gr\xC3\xBC\xC3\x9F"
               "e & \xE4\xB8\x96\xE7\x95\x8C");
  const TiXmlElement* window = skin->FirstChildElement("window");
  ASSERT_NE(window, nullptr);
  int width = 0;
  EXPECT_EQ(window->QueryIntAttribute("width", &width), TIXML_SUCCESS);
  EXPECT_EQ(width, 640);
  ASSERT_NE(window->FirstChildElement("title"), nullptr);
  // Named entities and both hex and decimal character references must decode in element text.
  EXPECT_STREQ(window->FirstChildElement("title")->GetText(), "A <b> \"quoted\" AB");
  ASSERT_NE(window->FirstChildElement("button"), nullptr);
  EXPECT_STREQ(window->FirstChildElement("button")->Attribute("text"), "O&K");

  // Text that merely looks like a character reference stays text on the way out and back.
  auto* added = new TiXmlElement("item");
  added->SetAttribute("value", "a&b<c>\"d\" &#x41;");
  added->LinkEndChild(new TiXmlText("t &#x42; &amp; <x>"));
  document.RootElement()->LinkEndChild(added);

  TiXmlPrinter printer;
  // The printer writes the whole tree, escaping special characters, and the output is parsed
  // again.
  document.Accept(&printer);
  TiXmlDocument reparsed;
  reparsed.Parse(printer.CStr(), nullptr, TIXML_ENCODING_UTF8);
  ASSERT_FALSE(reparsed.Error()) << reparsed.ErrorDesc() << "\n" << printer.Str();
  // Comparing the flattened lists checks structure, names, attributes and text, but not the
  // whitespace layout the printer chooses.
  EXPECT_EQ(Flatten(&reparsed), Flatten(&document));
  const TiXmlElement* item = reparsed.RootElement()->FirstChildElement("item");
  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(item->Attribute("value"), "a&b<c>\"d\" &#x41;");
  EXPECT_STREQ(item->GetText(), "t &#x42; &amp; <x>");
}

TEST(TinyXmlTest, HostileTextEndsInAnError) {
  const struct {
    const char* name;
    const char* text;
    bool error;  // false: no error is due, but no root element may come out either
  } cases[] = {
      {"empty", "", true},
      {"unclosed element", "<a><b></b>", true},
      {"mismatched end tag", "<a></b>", true},
      {"cut attribute", "<a x=\"1", true},
      {"duplicate attribute", "<a x='1' x='2'/>", true},
      // A three-byte lead with too few bytes behind it once sent the row counter into an endless
      // loop; a declaration ending after whitespace once hit an assertion.
      {"cut UTF-8 sequence",
       "<a>\xEF"
       "A",
       true},
      {"declaration ending after whitespace", "<?xml ", false},
  };
  // Each case either must set the error flag or must at least leave no root element.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TiXmlDocument document;
    document.Parse(c.text, nullptr, TIXML_ENCODING_UTF8);
    if (c.error) {
      EXPECT_TRUE(document.Error());
    } else {
      EXPECT_EQ(document.RootElement(), nullptr);
    }
  }
}

TEST(TinyXmlTest, MutatedDocumentsNeverCrash) {
  // A fixed seed gives the same 2000 mutated documents on every run, so a crash reproduces.
  std::mt19937 random(2024);
  const std::string original = kSkinXml;
  for (int round = 0; round < 2000; ++round) {
    std::string text = original;
    // Each round makes 1 to 8 edits.
    const int edits = 1 + static_cast<int>(random() % 8);
    // The loop stops once the text is empty, because random() % 0 would be undefined.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const size_t at = random() % text.size();
      // The edit is chosen at random: overwrite one byte, erase 1 to 16 bytes, or cut everything
      // from at onward.
      switch (random() % 3) {
        case 0:
          text[at] = static_cast<char>(random() & 0xFF);
          break;
        case 1:
          text.erase(at, 1 + random() % 16);
          break;
        default:
          text.resize(at);
          break;
      }
    }
    TiXmlDocument document;
    // No result is checked. The round passes when Parse and Accept return, whatever errors they
    // record, and Accept also walks any partial tree a failed parse left.
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    TiXmlPrinter printer;
    document.Accept(&printer);
  }
}

// ---------------------------------------------------------------------------------------------
// libcurl against the local peer

TEST(CurlTest, BuiltForPlainHttpWithZlib) {
  // Describes the linked libcurl as it was built.
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(info, nullptr);
  std::vector<std::string> protocols;
  // The protocols array ends with a null pointer.
  for (const char* const* p = info->protocols; *p; ++p) protocols.push_back(*p);
  // The list must hold exactly one protocol, plain http.
  EXPECT_EQ(protocols, std::vector<std::string>{"http"});
  EXPECT_NE(info->features & CURL_VERSION_LIBZ, 0);
  EXPECT_EQ(info->features & CURL_VERSION_SSL, 0);
}

// Body data arrives in pieces of size × count bytes. Returning any other count makes curl stop
// with a write error, so the whole piece is always taken.
size_t AppendToString(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

TEST(CurlTest, GetAgainstThePeer) {
  // Without the peer's port the test is skipped, not failed.
  if (!CHttpPeer::Available()) GTEST_SKIP() << "HTTP_PEER_PORT is not set: no local peer runs";
  CHttpPeer peer;
  ASSERT_TRUE(peer.Reset());

  const std::string hello = "hello from the peer";
  const std::string big = RepeatedText(5000);
  const std::string gzipText = RepeatedText(3000);
  // The body is gzip-wrapped (15 + 16) at level 9, and the route's Content-Encoding header lets
  // curl decode it when asked.
  const std::string gzipped = Deflate(gzipText, 9, 15 + 16);
  auto route = [](const char* path) {
    Json::Value value(Json::objectValue);
    value["path"] = path;
    return value;
  };
  std::vector<Json::Value> routes = {route("/hello"), route("/moved"), route("/chunked"), route("/gzip"),
                                     route("/drop")};
  routes[0]["body"] = hello;
  routes[0]["headers"]["X-Peer"] = "yes";
  routes[1]["redirect"] = "/hello";
  routes[2]["body"] = big;
  routes[2]["chunked"] = true;
  // A JSON string holds text, not arbitrary bytes, so the gzip bytes travel to the peer as Base64.
  routes[3]["body_b64"] = ToBase64(gzipped);
  routes[3]["headers"]["Content-Encoding"] = "gzip";
  routes[4]["drop"] = true;
  for (const Json::Value& route : routes) ASSERT_TRUE(peer.Route(route)) << route.toStyledString();

  // Without FAILONERROR a 404 still returns CURLE_OK with its status and body. With it, curl
  // reports an error and delivers no body. The dropped connection brings no response at all, hence
  // status 0.
  const struct {
    const char* name;
    const char* path;
    bool follow;
    bool failOnError;
    bool acceptEncoding;
    CURLcode code;
    long status;
    std::string body;
    std::vector<std::string> seenPaths;  // what the peer must have received, in order
  } cases[] = {
      {"200 with a body", "/hello", false, false, false, CURLE_OK, 200, hello, {"/hello"}},
      {"404 reported", "/missing", false, false, false, CURLE_OK, 404, "no route\n", {"/missing"}},
      {"404 as an error", "/missing", false, true, false, CURLE_HTTP_RETURNED_ERROR, 404, "", {"/missing"}},
      {"redirect not followed", "/moved", false, false, false, CURLE_OK, 302, "", {"/moved"}},
      {"redirect followed", "/moved", true, false, false, CURLE_OK, 200, hello, {"/moved", "/hello"}},
      {"chunked body", "/chunked", false, false, false, CURLE_OK, 200, big, {"/chunked"}},
      {"gzip body decoded", "/gzip", false, false, true, CURLE_OK, 200, gzipText, {"/gzip"}},
      {"connection dropped", "/drop", false, false, false, CURLE_GOT_NOTHING, 0, "", {"/drop"}},
  };

  // Global init comes before any easy handle. Cleanup comes after the loop, once every handle has
  // been freed at the end of its iteration.
  ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    ASSERT_TRUE(curl);
    const std::string url = peer.BaseUrl() + c.path;
    // This header tags every request of the case, including the one curl sends when following a
    // redirect. The peer's log can then be split by case below.
    const std::string caseHeader = std::string("X-Test-Case: ") + c.name;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(curl_slist_append(nullptr, caseHeader.c_str()),
                                                                        &curl_slist_free_all);
    std::string body;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &AppendToString);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, c.follow ? 1L : 0L);
    curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, c.failOnError ? 1L : 0L);
    // "*" bypasses any proxy configured in the environment for the local peer.
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 60000L);
    // An empty string offers every encoding this curl can decode, and curl decodes the body before
    // it reaches AppendToString.
    if (c.acceptEncoding) curl_easy_setopt(curl.get(), CURLOPT_ACCEPT_ENCODING, "");

    EXPECT_EQ(curl_easy_perform(curl.get()), c.code);
    long status = 0;
    // The response code stays 0 when no response arrived, as in the dropped case.
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    EXPECT_EQ(status, c.status);
    EXPECT_TRUE(body == c.body) << body.substr(0, 200);
    // Only the hello body comes with the X-Peer header: the plain 200 case and the followed
    // redirect.
    if (c.body == hello) {
      // The route's own header came along with its body.
      curl_header* header = nullptr;
      // The header name matches case-insensitively. Index 0, origin CURLH_HEADER and request -1
      // pick the last response, so after a redirect this is the final one.
      ASSERT_EQ(curl_easy_header(curl.get(), "x-peer", 0, CURLH_HEADER, -1, &header), CURLHE_OK);
      EXPECT_STREQ(header->value, "yes");
    }
    if (c.status == 302) {
      const char* location = nullptr;
      // REDIRECT_URL gives the absolute target curl would go to, even when it does not follow.
      curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_URL, &location);
      EXPECT_EQ(std::string(location ? location : ""), peer.BaseUrl() + "/hello");
    }
    if (c.follow) {
      const char* effective = nullptr;
      // After following, the effective URL is the last one fetched, not the one requested.
      curl_easy_getinfo(curl.get(), CURLINFO_EFFECTIVE_URL, &effective);
      EXPECT_EQ(std::string(effective ? effective : ""), peer.BaseUrl() + "/hello");
    }
  }
  curl_global_cleanup();

  // Read once all cases have run; requests are matched to cases by their X-Test-Case header.
  const std::vector<PeerRequest> requests = peer.Requests();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> seen;
    for (const PeerRequest& request : requests) {
      if (request.Header("x-test-case") != c.name) continue;
      EXPECT_EQ(request.method, "GET");
      EXPECT_EQ(request.Header("Host"), peer.BaseUrl().substr(7));
      seen.push_back(request.path);
    }
    // The followed redirect must show two requests in order; every other case shows exactly one.
    EXPECT_EQ(seen, c.seenPaths);
  }
}

// ---------------------------------------------------------------------------------------------
// Zydis: the decoder the inline hooks move instructions with. Both machine modes are decoded on
// any host, so the 32-bit tables are checked here too.

TEST(ZydisTest, DecodesLengthsAndRelativeOperands) {
  struct Case {
    const char* name;
    ZydisMachineMode mode;
    std::string bytes;
    ZyanU8 length;
    bool relative;
    ZyanU8 relativeOffset;  // where the displacement or relative immediate sits
    ZyanU8 relativeSize;    // its size in bits
  };
  const ZydisMachineMode k64 = ZYDIS_MACHINE_MODE_LONG_64;
  const ZydisMachineMode k32 = ZYDIS_MACHINE_MODE_LEGACY_32;
  // For example, the call rel32 case is 5 bytes long, with a 32-bit relative immediate at byte 1
  // after one opcode byte. The rip-relative cases carry a 32-bit displacement instead, and the
  // absolute 32-bit jmp counts as not relative.
  const Case cases[] = {
      {"mov r10, rcx", k64, FromHex("4c8bd1"), 3, false, 0, 0},
      {"mov eax, imm32", k64, FromHex("b801000000"), 5, false, 0, 0},
      {"hot-patch lea rsp, [rsp+0]", k64, FromHex("488da42400000000"), 8, false, 0, 0},
      {"jmp [rip+disp32]", k64, FromHex("ff2510000000"), 6, true, 2, 32},
      {"mov eax, [rip+disp32]", k64, FromHex("8b0510000000"), 6, true, 2, 32},
      {"lea rax, [rip+disp32] with imm-free REX", k64, FromHex("488d0510000000"), 7, true, 3, 32},
      {"cmp byte [rip+disp32], imm8", k64, FromHex("803d1000000001"), 7, true, 2, 32},
      {"call rel32", k64, FromHex("e810000000"), 5, true, 1, 32},
      {"jz rel8", k64, FromHex("7402"), 2, true, 1, 8},
      {"jz rel32", k64, FromHex("0f8410000000"), 6, true, 2, 32},
      {"mov edi, edi", k32, FromHex("8bff"), 2, false, 0, 0},
      {"jmp [abs32]", k32, FromHex("ff2500104000"), 6, false, 0, 0},
      {"push ebp", k32, FromHex("55"), 1, false, 0, 0},
      {"jmp rel16 with operand-size prefix", k32, FromHex("66e91000"), 4, true, 2, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZydisDecoder decoder;
    // The stack width is matched to the machine mode of each case.
    ASSERT_TRUE(ZYAN_SUCCESS(ZydisDecoderInit(&decoder, c.mode,
                                              c.mode == k64 ? ZYDIS_STACK_WIDTH_64 : ZYDIS_STACK_WIDTH_32)));
    ZydisDecodedInstruction instruction;
    ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
    // DecodeFull also decodes the operands, into an array that must hold ZYDIS_MAX_OPERAND_COUNT
    // entries.
    ASSERT_TRUE(ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder, c.bytes.data(), c.bytes.size(), &instruction, operands)));
    EXPECT_EQ(instruction.length, c.length);
    EXPECT_EQ((instruction.attributes & ZYDIS_ATTRIB_IS_RELATIVE) != 0, c.relative);
    if (!c.relative) continue;
    // A relative branch keeps its offset in the first immediate, while rip-relative memory keeps
    // it in the displacement. is_relative on that immediate picks which raw field to check.
    const bool immediate = instruction.raw.imm[0].is_relative;
    EXPECT_EQ(immediate ? instruction.raw.imm[0].offset : instruction.raw.disp.offset, c.relativeOffset);
    EXPECT_EQ(immediate ? instruction.raw.imm[0].size : instruction.raw.disp.size, c.relativeSize);
  }
}

TEST(ZydisTest, RefusesTruncatedAndInvalidInstructions) {
  ZydisDecoder decoder;
  ASSERT_TRUE(ZYAN_SUCCESS(ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64)));
  // Truncated immediate, truncated displacement, an opcode invalid in 64-bit mode, a lone prefix,
  // nothing.
  const std::string cases[] = {FromHex("b80100"), FromHex("ff2510"), FromHex("06"), FromHex("66"), ""};
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(ToHex(bytes));
    ZydisDecodedInstruction instruction;
    // A null context decodes without operands. Every input here must fail.
    EXPECT_FALSE(ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder, nullptr, bytes.data(), bytes.size(), &instruction)));
  }
}

}  // namespace
