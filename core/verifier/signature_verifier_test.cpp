// Tests of the file-signature verifier over PE32 and PE32+ files signed at build time by the
// signing tool with the generated test keys.
#include "core/verifier/signature_verifier.h"

#include <openssl/bn.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/digest/md5.h"
#include "core/verifier/machine_signature.h"
#include "core/verifier/modular_power.h"
#include "core/verifier/verifier_error.h"
#include "tests/support/test_process.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::wstring SigningDir() {
  std::wstring dir = L"Z:";
  for (const char* p = TAV_SIGNING_DIR_UNIX; *p; ++p) dir += (*p == '/') ? L'\\' : static_cast<wchar_t>(*p);
  return dir;
}

Bytes ReadAll(const std::wstring& path) {
  Bytes content;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return content;
  LARGE_INTEGER size = {};
  DWORD read = 0;
  if (GetFileSizeEx(file, &size) && size.QuadPart < (1 << 24)) {
    content.resize(static_cast<size_t>(size.QuadPart));
    if (!ReadFile(file, content.data(), static_cast<DWORD>(content.size()), &read, nullptr)) read = 0;
    content.resize(read);
  }
  CloseHandle(file);
  return content;
}

Bytes Load(const std::wstring& name) { return ReadAll(SigningDir() + L"\\fixtures\\" + name); }

uint32_t Get32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Where the fields the tests forge sit.
struct Layout {
  size_t lfanew, optional, directories, checksum, certDirectory;
  explicit Layout(const Bytes& b) {
    lfanew = Get32(b, 0x3C);
    optional = lfanew + 24;
    const bool plus = b[optional] == 0x0B && b[optional + 1] == 0x02;
    directories = optional + (plus ? 112 : 96);
    checksum = lfanew + 88;
    certDirectory = directories + 32;
  }
};

// The standard PE checksum, as a signer would write it after a change.
void UpdateChecksum(Bytes& b, size_t checksumOffset) {
  Put32(b, checksumOffset, 0);
  uint64_t sum = 0;
  for (size_t i = 0; i < b.size(); i += 2) {
    sum += b[i] | (i + 1 < b.size() ? b[i + 1] << 8 : 0);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  Put32(b, checksumOffset, static_cast<uint32_t>(sum + b.size()));
}
void UpdateChecksum(Bytes& b) { UpdateChecksum(b, Layout(b).checksum); }

struct Outcome {
  BOOL ok;
  int result;
  VYQ_SIGNATURE_INFO info;
};

class SignatureVerifierTest : public ::testing::Test {
 protected:
  Outcome Verify(const Bytes& content, DWORD bufferSize = 8192) {
    const std::wstring path = m_dir.Path() + L"\\image.dll";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
    CloseHandle(file);
    m_buffer.assign(bufferSize, 0);
    Outcome outcome = {};
    outcome.result = -1;
    outcome.info.buffer = bufferSize ? m_buffer.data() : nullptr;
    outcome.info.bufferSize = bufferSize;
    ClearVerifierError();
    outcome.ok = VerifyModuleSignature(path.c_str(), &outcome.result, &outcome.info);
    return outcome;
  }

  tavtest::CTempDir m_dir{L"sig"};
  Bytes m_buffer;
};

const wchar_t* const kBitness[] = {L"pe32", L"pe32plus"};

std::wstring Fixture(const wchar_t* name, const wchar_t* bits) { return std::wstring(name) + L"_" + bits + L".dll"; }

TEST_F(SignatureVerifierTest, VerdictsOnSignedFiles) {
  const struct {
    const wchar_t* name;
    int result;
    int form;  // -1: no form read
  } kCases[] = {
      {L"unsigned", kSignatureAbsent, -1},
      {L"authenticode_only", kSignatureAbsent, -1},
      {L"format1", kSignatureAbsent, kSignatureFormEntry1},  // no machine certificate here
      {L"format2", kSignatureValid, kSignatureFormEntry2},
      {L"format3", kSignatureValid, kSignatureFormEntry3},
      {L"format2_expired", kSignatureExpired, kSignatureFormEntry2},
      {L"format2_bad_padding", kSignatureInvalid, kSignatureFormEntry2},
      {L"format2_then_authenticode", kSignatureInvalid, kSignatureFormEntry2},
      {L"authenticode_then_format2", kSignatureValid, kSignatureFormEntry2},
      {L"tail", kSignatureValid, kSignatureFormTail},
      {L"tail_then_authenticode", kSignatureValid, kSignatureFormTail},
      {L"legacy", kSignatureValid, kSignatureFormLegacy},
  };
  for (const wchar_t* bits : kBitness) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(Fixture(c.name, bits));
      const Bytes file = Load(Fixture(c.name, bits));
      ASSERT_FALSE(file.empty());
      const Outcome outcome = Verify(file);
      ASSERT_TRUE(outcome.ok) << LastVerifierError().message;
      EXPECT_EQ(c.result, outcome.result);
      EXPECT_EQ(c.form < 0 ? kSignatureInfoStarted : kSignatureInfoRead, outcome.info.status);
      if (c.form >= 0) {
        EXPECT_EQ(c.form, outcome.info.form);
      }
    }
  }
  // A native image with the stub marker and an INIT section leaves the stub out of the digest.
  EXPECT_EQ(kSignatureValid, Verify(Load(L"tail_native_pe32.dll")).result);
}

// Certificate tables the loader could map as code or that leave unsigned bytes behind the signed
// ones: a table is accepted only after the headers and every section's raw data, 8-aligned and
// ending the file. "spliced" needs no key: the signed table moved into .text and followed by a
// second 0xF000 entry keeps the digest as it was.
TEST_F(SignatureVerifierTest, CertificateTableOutsideTheFileEndIsInvalid) {
  const struct {
    const wchar_t* name;
    int result;
  } kCases[] = {
      {L"spliced", kSignatureInvalid},
      {L"table_in_section", kSignatureInvalid},
      {L"table_before_overlay", kSignatureInvalid},
      {L"table_unaligned", kSignatureInvalid},
      {L"tail_table_in_section", kSignatureInvalid},
      // Offset 0 names no table: its size does not move the tail record, so none is found.
      {L"tail_overlay_offset_zero", kSignatureAbsent},
  };
  for (const wchar_t* bits : kBitness) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(Fixture(c.name, bits));
      const Bytes file = Load(Fixture(c.name, bits));
      ASSERT_FALSE(file.empty());
      const Outcome outcome = Verify(file);
      ASSERT_TRUE(outcome.ok) << LastVerifierError().message;
      EXPECT_EQ(c.result, outcome.result);
    }
    // The directory's size cut short leaves the table's last entry behind it, unsigned.
    SCOPED_TRACE("table size short");
    Bytes file = Load(Fixture(L"authenticode_then_format2", bits));
    const Layout layout(file);
    Put32(file, layout.certDirectory + 4, Get32(file, layout.certDirectory + 4) - 8);
    UpdateChecksum(file);
    const Outcome outcome = Verify(file);
    ASSERT_TRUE(outcome.ok) << LastVerifierError().message;
    EXPECT_EQ(kSignatureInvalid, outcome.result);
  }
}

// Every maker entry is left out of the digest: one beside the signed entry could carry any bytes,
// a program among them, and the file would keep its signature.
TEST_F(SignatureVerifierTest, ASecondMakerEntryIsInvalid) {
  // A second entry of the maker's type holding an unsigned payload.
  Bytes payload = {0, 0, 0, 0, 0x00, 0x01, 0x00, 0xF0, 'M', 'Z'};
  payload.resize(4096, 0x90);
  Put32(payload, 0, static_cast<uint32_t>(payload.size()));
  const struct {
    const wchar_t* name;
    bool copyOfSigned;  // the second entry repeats the signed one instead of the payload
  } kCases[] = {
      {L"format2", false},
      {L"format3", false},
      {L"authenticode_then_format2", false},
      {L"format2", true},
  };
  for (const wchar_t* bits : kBitness) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(Fixture(c.name, bits) + (c.copyOfSigned ? L" + copy of its entry" : L" + payload entry"));
      Bytes file = Load(Fixture(c.name, bits));
      ASSERT_FALSE(file.empty());
      const Layout layout(file);
      const uint32_t tableAt = Get32(file, layout.certDirectory);
      const uint32_t tableSize = Get32(file, layout.certDirectory + 4);
      ASSERT_EQ(file.size(), static_cast<size_t>(tableAt) + tableSize);
      Bytes entry = payload;
      if (c.copyOfSigned) {
        // The signed entry is the table's last.
        size_t at = tableAt;
        while (at + ((Get32(file, at) + 7) & ~7u) < file.size()) at += (Get32(file, at) + 7) & ~7u;
        entry.assign(file.begin() + at, file.end());
      }
      entry.resize((entry.size() + 7) & ~size_t{7}, 0);
      file.insert(file.end(), entry.begin(), entry.end());
      Put32(file, layout.certDirectory + 4, static_cast<uint32_t>(tableSize + entry.size()));
      UpdateChecksum(file);
      const Outcome outcome = Verify(file);
      ASSERT_TRUE(outcome.ok) << LastVerifierError().message;
      EXPECT_EQ(kSignatureInvalid, outcome.result);
    }
  }
}

TEST_F(SignatureVerifierTest, EntryItemsReachTheRecord) {
  const Outcome outcome = Verify(Load(L"format2_pe32plus.dll"));
  ASSERT_TRUE(outcome.ok);
  ASSERT_NE(nullptr, outcome.info.texts[0]);
  EXPECT_STREQ(L"Maker", outcome.info.texts[0]);
  EXPECT_STREQ(L"build", outcome.info.texts[3]);
  EXPECT_EQ(1u, outcome.info.values[0]);
  EXPECT_EQ(2u, outcome.info.values[1]);
  EXPECT_NE(0u, outcome.info.expiry.dwHighDateTime);
}

TEST_F(SignatureVerifierTest, ChangedByteInvalidatesEveryForm) {
  for (const wchar_t* bits : kBitness) {
    for (const wchar_t* name : {L"format2", L"tail", L"legacy"}) {
      for (bool fixChecksum : {false, true}) {
        SCOPED_TRACE(Fixture(name, bits) + (fixChecksum ? L" checksum updated" : L" checksum stale"));
        Bytes file = Load(Fixture(name, bits));
        file[0x450] ^= 0x5A;  // inside .text
        if (fixChecksum) UpdateChecksum(file);
        const Outcome outcome = Verify(file);
        ASSERT_TRUE(outcome.ok);
        EXPECT_EQ(kSignatureInvalid, outcome.result);
      }
    }
  }
}

TEST_F(SignatureVerifierTest, BufferTooSmallReportsTheSizeNeeded) {
  const Bytes file = Load(L"format2_pe32.dll");
  const Outcome small = Verify(file, 64);
  EXPECT_FALSE(small.ok);
  EXPECT_EQ(kSignatureInfoBufferTooSmall, small.info.status);
  EXPECT_STREQ(L"缓冲区不足", LastVerifierError().message);
  ASSERT_GT(small.info.size, 64u);
  EXPECT_TRUE(Verify(file, small.info.size).ok);

  const Outcome none = Verify(file, 0);
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(kSignatureInfoNoBuffer, none.info.status);
}

TEST_F(SignatureVerifierTest, MissingFileIsAnError) {
  int result = -1;
  EXPECT_FALSE(VerifyModuleSignature((m_dir.Path() + L"\\absent.dll").c_str(), &result, nullptr));
  EXPECT_STREQ(L"CreateFile()失败", LastVerifierError().message);
  EXPECT_TRUE(LastVerifierError().system);
}

// Each broken PE structure, forged on an unsigned and an Authenticode-only file.
TEST_F(SignatureVerifierTest, MalformedStructureFailsWithItsMessage) {
  using Forge = void (*)(Bytes&);
  const struct {
    const char* name;
    const wchar_t* base;
    Forge forge;
    const wchar_t* message;
  } kCases[] = {
      {"no MZ", L"unsigned", [](Bytes& b) { b[1] = 'X'; }, L"不是一个有效的PE文件"},
      {"e_lfanew zero", L"unsigned", [](Bytes& b) { Put32(b, 0x3C, 0); }, L"不是一个有效的PE文件"},
      {"no PE signature", L"unsigned", [](Bytes& b) { b[Layout(b).lfanew + 1] = 'X'; }, L"不是一个有效的PE文件"},
      {"e_lfanew beyond file", L"unsigned", [](Bytes& b) { Put32(b, 0x3C, 0xFFFFFFF0u); }, L"文件缺失"},
      {"optional magic", L"unsigned", [](Bytes& b) { Put16(b, Layout(b).optional, 0x107); }, L"不支持的PE文件格式"},
      {"optional header short", L"unsigned", [](Bytes& b) { Put16(b, Layout(b).lfanew + 20, 100); },
       L"PE文件目录不足"},
      {"truncated", L"unsigned", [](Bytes& b) { b.resize(0x100); }, L"文件缺失"},
      {"resource outside sections", L"unsigned", [](Bytes& b) { Put32(b, Layout(b).directories + 16, 0x9000); },
       L"资源数据超出了节范围"},
      {"resource longer than section", L"unsigned",
       [](Bytes& b) { Put32(b, Layout(b).directories + 20, 0x10000); }, L"资源长度超出了节尺寸"},
      {"table size off", L"authenticode_only",
       [](Bytes& b) { Put32(b, Layout(b).certDirectory + 4, Get32(b, Layout(b).certDirectory + 4) + 8); },
       L"文件缺失"},
      {"entry longer than the table", L"authenticode_only",
       [](Bytes& b) {
         const size_t table = Get32(b, Layout(b).certDirectory);
         Put32(b, table, Get32(b, Layout(b).certDirectory + 4) + 8);
       },
       L"Certificate Table大小与PE目录不符合"},
      {"entry of length zero", L"authenticode_only",
       [](Bytes& b) { Put32(b, Get32(b, Layout(b).certDirectory), 0); }, L"Certificate Table大小与PE目录不符合"},
      {"table offset beyond file", L"authenticode_only",
       [](Bytes& b) { Put32(b, Layout(b).certDirectory, 0x7FFFFFF8); }, L"文件缺失"},
      {"256 entries", L"authenticode_only",
       [](Bytes& b) {
         const size_t table = Get32(b, Layout(b).certDirectory);
         b.resize(table);
         for (int i = 0; i < 256; ++i) {
           const uint8_t entry[8] = {8, 0, 0, 0, 0, 2, 2, 0};
           b.insert(b.end(), entry, entry + 8);
         }
         Put32(b, Layout(b).certDirectory + 4, 256 * 8);
       },
       L"签名数量超过系统支持的最大值: 256"},
  };
  for (const wchar_t* bits : kBitness) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (bits[2] == L'3' && bits[4] ? " PE32+" : " PE32"));
      Bytes file = Load(Fixture(c.base, bits));
      c.forge(file);
      const Outcome outcome = Verify(file);
      EXPECT_FALSE(outcome.ok);
      EXPECT_STREQ(c.message, LastVerifierError().message);
    }
  }
}

// Malformed signature entries give an invalid verdict, not an error.
TEST_F(SignatureVerifierTest, MalformedEntryIsInvalid) {
  const struct {
    const char* name;
    size_t at;  // within the entry
    uint16_t value;
    const wchar_t* message;
  } kCases[] = {
      {"revision", 4, 0x0200, L"签名版本无效"},
      {"format 4", 8, 4, L"签名格式无效"},
      {"signature length beyond entry", 10, 0x7FFF, L"签名格式无效"},
      {"signature length below 5", 10, 4, L"签名格式无效"},
      {"item length beyond entry", 12 + 128 + 2, 0x7FFF, L"签名长度无效"},
      {"item length 4", 12 + 128 + 2, 4, L"签名长度无效"},
  };
  for (const wchar_t* bits : kBitness) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.name);
      Bytes file = Load(Fixture(L"format2", bits));
      Put16(file, Get32(file, Layout(file).certDirectory) + c.at, c.value);
      UpdateChecksum(file);
      const Outcome outcome = Verify(file);
      ASSERT_TRUE(outcome.ok);
      EXPECT_EQ(kSignatureInvalid, outcome.result);
      EXPECT_STREQ(c.message, LastVerifierError().message);
    }
  }
}

// The private exponent of a key from the build's key file.
std::string KeyField(const std::string& keys, const char* key, const char* field) {
  size_t at = keys.find(std::string("\"") + key + "\"");
  at = keys.find(std::string("\"") + field + "\"", at);
  at = keys.find('"', keys.find(':', at)) + 1;
  return keys.substr(at, keys.find('"', at) - at);
}

// PKCS #1 type-1 signature of data with the machine-certificate test key.
Bytes SignWithMachineKey(const uint8_t* data, size_t length) {
  const Bytes raw = ReadAll(SigningDir() + L"\\test_keys.json");
  const std::string text(raw.begin(), raw.end());
  BIGNUM* n = nullptr;
  BIGNUM* d = nullptr;
  BN_hex2bn(&n, KeyField(text, "machine", "n").c_str());
  BN_hex2bn(&d, KeyField(text, "machine", "d").c_str());
  Bytes block(128, 0xFF);
  block[0] = 0;
  block[1] = 1;
  block[128 - length - 1] = 0;
  std::memcpy(&block[128 - length], data, length);
  BIGNUM* m = BN_bin2bn(block.data(), 128, nullptr);
  BIGNUM* s = BN_new();
  BN_CTX* context = BN_CTX_new();
  BN_mod_exp(s, m, d, n, context);
  Bytes signature(128);
  BN_bn2binpad(s, signature.data(), 128);
  BN_CTX_free(context);
  for (BIGNUM* x : {n, d, m, s}) BN_free(x);
  return signature;
}

class MachineCertificateTest : public SignatureVerifierTest {
 protected:
  static constexpr wchar_t kKey[] = L"SOFTWARE\\TzoMachineSignature";
  void TearDown() override { RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kKey, KEY_WOW64_64KEY, 0); }

  void Install(const wchar_t* issue, const wchar_t* expiration, bool tamper) {
    uint8_t digest[16];
    ASSERT_TRUE(GetMachineSignatureDigest(digest));
    uint8_t message[1024];
    const size_t length =
        BuildMachineCertificateMessage(L"Developer", issue, expiration, digest, message, sizeof(message));
    ASSERT_NE(0u, length);
    uint8_t hash[16];
    MD5_CTX md5;
    md5.Update(message, length);
    md5.Final(hash);
    if (tamper) hash[0] ^= 1;
    const Bytes signature = SignWithMachineKey(hash, sizeof(hash));
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY,
                                             nullptr, &key, nullptr));
    auto text = [&](const wchar_t* name, const wchar_t* value) {
      if (value) {
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                       static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
      }
    };
    text(L"Operator", L"Developer");
    text(L"IssueDate", issue);
    text(L"ExpirationDate", expiration);
    RegSetValueExW(key, L"SignData", 0, REG_BINARY, signature.data(), static_cast<DWORD>(signature.size()));
    RegCloseKey(key);
  }
};

TEST_F(MachineCertificateTest, AdmitsDevelopmentSignaturesOnlyWithAValidCertificate) {
  const struct {
    const char* name;
    const wchar_t* issue;
    const wchar_t* expiration;
    bool tamper;
    int certificate;
    int result;
  } kCases[] = {
      {"valid", L"2020-01-01", L"2099-12-31 23:59:59", false, 3, kSignatureValid},
      {"no expiry", nullptr, nullptr, false, 3, kSignatureValid},
      {"expired", L"2010-01-01", L"2011-01-01 00:00:00", false, 2, kSignatureAbsent},
      {"forged", L"2020-01-01", L"2099-12-31", true, 1, kSignatureAbsent},
      {"bad date", L"2020-01", nullptr, false, 1, kSignatureAbsent},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Install(c.issue, c.expiration, c.tamper);
    EXPECT_EQ(c.certificate, CheckMachineCertificate());
    for (const wchar_t* bits : kBitness) {
      const Outcome outcome = Verify(Load(Fixture(L"format1", bits)));
      ASSERT_TRUE(outcome.ok);
      EXPECT_EQ(c.result, outcome.result);
    }
    TearDown();
  }
  // A signature longer than the modulus is refused before any arithmetic.
  Install(nullptr, nullptr, false);
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key));
  BYTE longer[129] = {};
  DWORD size = 128;
  RegQueryValueExW(key, L"SignData", nullptr, nullptr, longer + 1, &size);
  RegSetValueExW(key, L"SignData", 0, REG_BINARY, longer, sizeof(longer));
  RegCloseKey(key);
  EXPECT_EQ(1, CheckMachineCertificate());
}

TEST(DecodeDiskSerialTest, HexPairsOrPlainText) {
  const struct {
    const char* serial;
    const char* decoded;
  } kCases[] = {
      {"5758443132", "WXD12"},
      {"575844\x01" "31", "WXD"},
      {"57584", "57584"},          // a last character without its partner
      {"WD-123\x02xyz", "WD-123"},  // not hex
      {"0a41", "0a41"},             // a pair outside 32 to 126
  };
  for (const auto& c : kCases) EXPECT_EQ(c.decoded, DecodeDiskSerial(c.serial)) << c.serial;
}

// The file with what its signature does not cover (CheckSum, certificate directory entry, the
// entry's 12-byte header) zeroed.
Bytes SignedPart(Bytes file, const Bytes& original) {
  const Layout layout(original);
  const size_t entry = Get32(original, layout.certDirectory);
  for (auto [at, length] : {std::pair<size_t, size_t>{layout.checksum, 4}, {layout.certDirectory, 8}, {entry, 12}}) {
    if (at + length <= file.size()) std::fill(file.begin() + at, file.begin() + at + length, 0);
  }
  return file;
}

// Random byte changes within the signed part of a format-2 file: no crash, no hang, and never a
// valid or expired verdict. The entry's own 12-byte header is outside what the signature covers.
TEST_F(SignatureVerifierTest, MutantsOfSignedFilesNeverVerify) {
  std::mt19937 random(0x5167);
  const uint32_t kForged[] = {0, 7, 8, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
  for (const wchar_t* bits : kBitness) {
    const Bytes original = Load(Fixture(L"format2", bits));
    const size_t entry = Get32(original, Layout(original).certDirectory);
    for (int mutant = 0; mutant < 10000; ++mutant) {
      Bytes file = original;
      const int changes = 1 + static_cast<int>(random() % 3);
      for (int i = 0; i < changes; ++i) {
        size_t at = random() % (file.size() - 4);
        // The entry's header is not signed: a format 2 read as 3 takes the same key.
        if (at + 4 > entry && at < entry + 12) at = entry + 12 + random() % (file.size() - entry - 16);
        if (random() % 4 == 0) {
          Put32(file, at, kForged[random() % std::size(kForged)]);
        } else {
          file[at] ^= static_cast<uint8_t>(1 + random() % 255);
        }
      }
      if (random() % 2) UpdateChecksum(file, Layout(original).checksum);
      if (SignedPart(file, original) == SignedPart(original, original)) continue;
      const Outcome outcome = Verify(file);
      if (outcome.ok) {
        ASSERT_NE(kSignatureValid, outcome.result) << "mutant " << mutant;
        ASSERT_NE(kSignatureExpired, outcome.result) << "mutant " << mutant;
      }
    }
  }
}

// The RSA public operation against OpenSSL's, on random numbers of the keys' sizes and of odd
// sizes, with and without the top bit, exponents short and long and padded like the keys'.
TEST(ModularPowerTest, AgreesWithOpenSsl) {
  std::mt19937 random(0x70D);
  const auto randomBytes = [&random](size_t count) {
    Bytes bytes(count);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
  };
  struct Case {
    size_t modulusBytes;
    size_t exponentBytes;
    size_t exponentPadding;
  };
  const Case kCases[] = {{1, 1, 0}, {3, 2, 0}, {4, 3, 1}, {5, 1, 0}, {17, 4, 0},  {64, 3, 61},
                         {128, 3, 125}, {128, 128, 0}, {256, 3, 0}, {512, 3, 509}, {512, 9, 0}};
  BN_CTX* context = BN_CTX_new();
  for (const Case& c : kCases) {
    for (int round = 0; round < 12; ++round) {
      Bytes modulus = randomBytes(c.modulusBytes);
      modulus[0] = round % 2 ? static_cast<uint8_t>(modulus[0] | 0x80) : static_cast<uint8_t>(modulus[0] >> 3);
      modulus.back() |= 1;
      if (c.modulusBytes == 1 && modulus[0] < 3) modulus[0] = 3;
      Bytes exponent(c.exponentPadding, 0);
      const Bytes digits = randomBytes(c.exponentBytes);
      exponent.insert(exponent.end(), digits.begin(), digits.end());
      BIGNUM* n = BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr);
      BIGNUM* e = BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr);
      BIGNUM* x = BN_bin2bn(randomBytes(c.modulusBytes + 4).data(), static_cast<int>(c.modulusBytes + 4), nullptr);
      BN_mod(x, x, n, context);
      Bytes base(c.modulusBytes);
      BN_bn2binpad(x, base.data(), static_cast<int>(base.size()));
      BIGNUM* expected = BN_new();
      BN_mod_exp(expected, x, e, n, context);
      Bytes want(c.modulusBytes);
      BN_bn2binpad(expected, want.data(), static_cast<int>(want.size()));
      for (BIGNUM* number : {n, e, x, expected}) BN_free(number);

      Bytes got(c.modulusBytes, 0xCC);
      ASSERT_TRUE(ModularPower(base.data(), base.size(), exponent.data(), exponent.size(), modulus.data(),
                               modulus.size(), got.data(), got.size()))
          << c.modulusBytes << " bytes, round " << round;
      EXPECT_EQ(want, got) << c.modulusBytes << " bytes, round " << round;
    }
  }
  BN_CTX_free(context);
}

TEST(ModularPowerTest, EdgeCases) {
  const auto power = [](Bytes base, Bytes exponent, Bytes modulus, size_t outLength, Bytes* out) {
    out->assign(outLength, 0xCC);
    return ModularPower(base.data(), base.size(), exponent.data(), exponent.size(), modulus.data(), modulus.size(),
                        out->data(), out->size());
  };
  Bytes out;
  // No RSA modulus is zero or even.
  EXPECT_FALSE(power({2}, {3}, {0, 0}, 2, &out));
  EXPECT_FALSE(power({2}, {3}, {0x01, 0x00}, 2, &out));
  // The base must lie below the modulus, leading zeros or not.
  EXPECT_FALSE(power({0x01, 0x01}, {3}, {0x01, 0x01}, 2, &out));
  EXPECT_FALSE(power({0, 0x02, 0x00}, {3}, {0x01, 0x01}, 2, &out));
  // 2^10 mod 1001 = 23, padded to the output's length.
  ASSERT_TRUE(power({0, 0, 2}, {0, 10}, {0, 0x03, 0xE9}, 4, &out));
  EXPECT_EQ((Bytes{0, 0, 0, 23}), out);
  // A zero exponent gives 1; everything is 0 modulo 1.
  ASSERT_TRUE(power({7}, {}, {0x0B}, 1, &out));
  EXPECT_EQ(Bytes{1}, out);
  ASSERT_TRUE(power({0}, {5}, {0x01}, 2, &out));
  EXPECT_EQ((Bytes{0, 0}), out);
  // 3^5 mod 1001 = 243 fits one byte, 6^5 mod 1001 = 769 does not.
  ASSERT_TRUE(power({3}, {5}, {0x03, 0xE9}, 1, &out));
  EXPECT_EQ(Bytes{243}, out);
  EXPECT_FALSE(power({6}, {5}, {0x03, 0xE9}, 1, &out));
}

}  // namespace
