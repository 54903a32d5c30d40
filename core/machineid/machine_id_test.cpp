/*
 * Unit tests for the two machine identifiers. The mid is an MD5-variant digest of processor, disk
 * and network text, stored with its own check digest. The m2 is a SHA-1 hash or GUID form with
 * flags and a CRC-8. CFakeSources answers every hardware query from fields set per case and
 * records whether hardware was asked, so each row of a case table fixes the inputs and checks both
 * the returned identifier and the raw registry values. MachineIdTest wipes the test registry tree
 * before and after each test. The last two tests use the real Windows sources and the process-wide
 * GetMidAndM2.
 */
#include "core/machineid/machine_id.h"

#include <cctype>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/scoped_handles.h"
#include "core/digest/md5.h"
#include "core/digest/sha.h"
#include "core/machineid/m2.h"
#include "core/machineid/machine_id_sources.h"
#include "core/machineid/mid.h"

namespace {

// Root of every key the tests write; deleting this tree in SetUp, TearDown and at the start of
// each table row isolates cases from one another.
constexpr wchar_t kTestRoot[] = L"Software\\TavMachineIdTest";
// Suite and user locations both live under kTestRoot in HKEY_CURRENT_USER, so the code under test
// reads and writes only throwaway keys here.
const MachineIdKeys kTestKeys = {HKEY_CURRENT_USER, L"Software\\TavMachineIdTest\\Suite", HKEY_CURRENT_USER,
                                 L"Software\\TavMachineIdTest\\User"};

// Chosen computer texts; a null text is a source that fails.
class CFakeSources final : public IMachineIdSources {
 public:
  const char* cpu = "GenuineIntel:bfebfbff";
  const char* serials[4] = {};  // SMART, SCSI, storage, plain SMART
  const char* ndisMac = nullptr;
  const char* netbiosMac = nullptr;

  const char* m2Card = nullptr;
  const char* m2AdapterCard = nullptr;
  const char* m2Disk = nullptr;
  const char* m2DiskAfterWait = nullptr;  // the disk as it answers once time has passed
  const char* m2Cpu = "GenuineIntel,906ea,Intel(R) Core(TM)";
  DWORD elevated = 1;
  bool guidMade = true;
  GUID guid = {0x04030201, 0x0605, 0x0807, {0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10}};

  // Set by every hardware query through Answer or Text, but not by IsProcessElevated, CreateGuid
  // or Wait, so a test can tell whether a stored value was returned without reading hardware.
  bool hardwareAsked = false;
  // Set by Wait; once true, GetM2DiskText switches to m2DiskAfterWait when that is non-null,
  // modelling a disk that answers only after a delay.
  bool waited = false;

  BOOL GetCpuText(CStringA& text) override { return Answer(cpu, text); }
  BOOL ReadSerialSmart(CStringA& serial) override { return Answer(serials[0], serial); }
  BOOL ReadSerialScsi(CStringA& serial) override { return Answer(serials[1], serial); }
  BOOL ReadSerialStorage(CStringA& serial) override { return Answer(serials[2], serial); }
  BOOL ReadSerialSmartPlain(CStringA& serial) override { return Answer(serials[3], serial); }
  BOOL GetLowestNetworkCardMac(CStringA& mac) override { return Answer(ndisMac, mac); }
  BOOL GetNetbiosMac(CStringA& mac) override { return Answer(netbiosMac, mac); }
  CStringA GetM2NetworkCardMac() override { return Text(m2Card); }
  CStringA GetM2AdapterInfoMac() override { return Text(m2AdapterCard); }
  CStringA GetM2DiskText() override { return Text(waited && m2DiskAfterWait ? m2DiskAfterWait : m2Disk); }
  CStringA GetM2CpuText() override { return Text(m2Cpu); }
  BOOL IsProcessElevated(DWORD* answer) override {
    *answer = elevated;
    return TRUE;
  }
  BOOL CreateGuid(GUID* out) override {
    *out = guid;
    return guidMade;
  }
  void Wait(DWORD) override { waited = true; }

 private:
  // A null value makes the query fail and leaves out untouched; either way the query counts as
  // hardware asked.
  BOOL Answer(const char* value, CStringA& out) {
    hardwareAsked = true;
    if (!value) return FALSE;
    out = value;
    return TRUE;
  }
  // Text-returning queries have no failure flag, so a null value is reported as an empty string.
  CStringA Text(const char* value) {
    hardwareAsked = true;
    return value ? CStringA(value) : CStringA();
  }
};

void DeleteTestKeys() { RegDeleteTreeW(HKEY_CURRENT_USER, kTestRoot); }

// ASSERT in a void helper only returns from the helper; the calling test continues, but the
// failure is still recorded.
void WriteRaw(const wchar_t* subKey, const wchar_t* name, DWORD type, const void* data, DWORD size) {
  tav::unique_hkey key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, subKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key.get(), name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
}

// Writes text as REG_SZ, with its terminating zero or without.
void WriteText(const wchar_t* subKey, const wchar_t* name, const std::wstring& text, bool terminated) {
  // With terminated false the size covers the characters only, giving a REG_SZ with no stored
  // zero, which the readers must reject or handle.
  WriteRaw(subKey, name, REG_SZ, text.c_str(),
           static_cast<DWORD>((text.size() + (terminated ? 1 : 0)) * sizeof(wchar_t)));
}

// The raw bytes of a value as text; "<none>" when it is missing.
std::wstring ReadRaw(const wchar_t* subKey, const wchar_t* name) {
  tav::unique_hkey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, subKey, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return L"<none>";
  // The byte limit is one character smaller than the buffer, so the last wchar_t stays zero
  // whatever the system writes; wcsnlen then stops at the first zero or at the byte count, even
  // for unterminated data.
  wchar_t data[2048] = {};
  DWORD bytes = sizeof(data) - sizeof(wchar_t);
  if (RegQueryValueExW(key.get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &bytes) != ERROR_SUCCESS) {
    return L"<none>";
  }
  return std::wstring(data, wcsnlen(data, bytes / sizeof(wchar_t)));
}

std::string Digest(const std::string& text) {
  char out[33] = {};
  // The 33-byte buffer holds the 32 hex digits plus a terminator.
  Md5VariantHex(text.c_str(), out, sizeof(out));
  return out;
}

// Widens byte by byte, which is exact for the ASCII hex digests compared here.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// m2 with its flags and CRC appended, as an identifier made elsewhere would carry them.
std::wstring WithCheck(const std::wstring& hashPart, unsigned flags) {
  wchar_t tail[8] = {};
  // The buffer is zeroed and the count leaves room, so tail stays terminated; for flags 0x2b it
  // holds "2b".
  _snwprintf(tail, 7, L"%02x", flags);
  // The CRC is computed over narrow text: hash digits followed by the two flag digits.
  const std::string checked(hashPart.begin(), hashPart.end());
  const std::string withFlags = checked + std::string(tail, tail + 2);
  // Rewrites tail as flag digits then CRC digits, so a 40-digit hash becomes a 44-character m2.
  _snwprintf(tail, 7, L"%02x%02x", flags, Crc8(withFlags.data(), withFlags.size()));
  return hashPart + tail;
}

// An empty string counts as lower hex; callers check length separately.
bool IsLowerHex(const CString& text) {
  for (int i = 0; i < text.GetLength(); ++i) {
    if (!iswxdigit(text[i]) || iswupper(text[i])) return false;
  }
  return true;
}

class MachineIdTest : public ::testing::Test {
 protected:
  // Clearing before each test undoes leftovers from a run that stopped mid-test.
  void SetUp() override { DeleteTestKeys(); }
  void TearDown() override { DeleteTestKeys(); }
};

// --- mid ---------------------------------------------------------------------------------------

TEST_F(MachineIdTest, MidDigestsProcessorSerialAndAddressInOrder) {
  struct Case {
    const char* name;
    const char* cpu;
    std::vector<const char*> serials;  // SMART, SCSI, storage, plain SMART
    const char* ndisMac;
    const char* netbiosMac;
    std::string text;  // what the digest covers
    bool stored;
  };
  // Expected texts show the order processor, disk serial, card address. Trailing spaces of "WD-123
  // " are dropped. The first serial source that answers ends the search even if blank, and the
  // NDIS address is preferred over NetBIOS. With every source failing, the constant text is
  // digested and nothing is stored.
  const Case kCases[] = {
      {"all sources",
       "GenuineIntel:bfebfbff",
       {"WD-123   ", "SCSI", nullptr, nullptr},
       "001122334455",
       "AABBCCDDEEFF",
       "GenuineIntel:bfebfbffWD-123001122334455",
       true},
      {"a blank serial still ends the search",
       "C",
       {nullptr, " ", "STORAGE", "PLAIN"},
       "001122334455",
       nullptr,
       "C001122334455",
       true},
      {"last disk source and NetBIOS",
       "C",
       {nullptr, nullptr, nullptr, "PLAIN"},
       nullptr,
       "AABBCCDDEEFF",
       "CPLAINAABBCCDDEEFF",
       true},
      {"no disk and no card: the processor alone",
       "C",
       {nullptr, nullptr, nullptr, nullptr},
       nullptr,
       nullptr,
       "C",
       true},
      {"nothing at all", nullptr, {nullptr, nullptr, nullptr, nullptr}, nullptr, nullptr, "Mid2Failed", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // All rows share one user key, so each row clears it before comparing the stored value.
    DeleteTestKeys();
    CFakeSources sources;
    sources.cpu = c.cpu;
    for (int i = 0; i < 4; ++i) sources.serials[i] = c.serials[i];
    sources.ndisMac = c.ndisMac;
    sources.netbiosMac = c.netbiosMac;
    const std::string mid = Digest(c.text);
    EXPECT_EQ(std::string(ComputeMid(sources, kTestKeys).GetString()), mid);
    // A stored mid is the 32-digit identifier followed by the digest of that identifier, 64
    // characters in all.
    EXPECT_EQ(ReadRaw(kTestKeys.userKey, L"mid"), c.stored ? Wide(mid + Digest(mid)) : L"<none>");
  }
}

TEST_F(MachineIdTest, SuiteMidIsTakenOnlyWhenWellFormed) {
  const std::string id = "0123456789abcdef0123456789abcdef";
  // Upper-casing the check digest tests that the check comparison ignores case while the
  // identifier must stay lower-case hex.
  std::string upperCheck = Digest(id);
  for (char& ch : upperCheck) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  const std::string notHex = "0123456789abcdef0123456789abcdeg";
  struct Case {
    const char* name;
    DWORD type;
    std::wstring value;
    bool taken;
  };
  const Case kCases[] = {
      {"identifier and its check", REG_SZ, Wide(id + Digest(id)), true},
      {"check in upper case", REG_SZ, Wide(id + upperCheck), true},
      {"wrong check", REG_SZ, Wide(id + Digest("other")), false},
      {"one character short", REG_SZ, Wide((id + Digest(id)).substr(1)), false},
      {"one character more", REG_SZ, Wide(id + Digest(id) + "0"), false},
      {"not hex, yet with its check", REG_SZ, Wide(notHex + Digest(notHex)), false},
      {"binary value", REG_BINARY, Wide(id + Digest(id)), false},
      {"oversized value", REG_SZ, std::wstring(4000, L'a'), false},
      {"empty value", REG_SZ, L"", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DeleteTestKeys();
    // Written without a terminating zero; the size is in bytes, two per wchar_t.
    WriteRaw(kTestKeys.suiteKey, L"mid", c.type, c.value.c_str(), static_cast<DWORD>(c.value.size() * 2));
    CFakeSources sources;
    const CStringA mid = ComputeMid(sources, kTestKeys);
    if (c.taken) {
      EXPECT_EQ(std::string(mid.GetString()), id);
      EXPECT_EQ(ReadRaw(kTestKeys.userKey, L"mid"), L"<none>");
    } else {
      // A rejected suite value falls back to computing: the fake's default processor text is its
      // only answering source, so the mid is that text's digest.
      EXPECT_EQ(std::string(mid.GetString()), Digest(sources.cpu));
      // Only a computed mid is written to the user key; a taken suite mid leaves it absent.
      EXPECT_EQ(ReadRaw(kTestKeys.userKey, L"mid"), Wide(Digest(sources.cpu) + Digest(Digest(sources.cpu))));
    }
  }
}

TEST_F(MachineIdTest, StoreMidKeepsADifferentEarlierValueAsMidOld) {
  const std::string mid = Digest("C");
  const std::string stored = mid + Digest(mid);
  const std::string other = Digest("older");
  struct Case {
    const char* name;
    const wchar_t* previous;  // null: none
    const wchar_t* midOld;
  };
  const std::wstring otherValue = Wide(other + Digest(other));
  // Same 32-digit identifier with a bad check: the rows expect no mid_old, so only the identifier
  // part is compared when deciding whether the value changed.
  const std::wstring sameIdJunkCheck = Wide(mid + "junk");
  const Case kCases[] = {
      {"first run", nullptr, L"<none>"},
      {"same identifier", sameIdJunkCheck.c_str(), L"<none>"},
      {"changed identifier", otherValue.c_str(), otherValue.c_str()},
      {"unreadable junk", L"x", L"x"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DeleteTestKeys();
    // The earlier value is written unterminated, so reading it must not rely on a stored zero.
    if (c.previous) WriteText(kTestKeys.userKey, L"mid", c.previous, false);
    StoreMid(kTestKeys, mid.c_str());
    EXPECT_EQ(ReadRaw(kTestKeys.userKey, L"mid"), Wide(stored));
    EXPECT_EQ(ReadRaw(kTestKeys.userKey, L"mid_old"), c.midOld);
    CStringA readBack;
    // ReadStoredMid returns the identifier without its 32-digit check.
    ASSERT_TRUE(ReadStoredMid(kTestKeys, false, readBack));
    EXPECT_EQ(std::string(readBack.GetString()), mid);
  }
}

TEST(MidSerialTextTest, IdentifyDataAndStorageDescriptors) {
  struct IdentifyCase {
    const char* ataOrder;  // words 10 to 19 as the drive stores them (bytes of each word swapped)
    const char* serial;
  };
  const IdentifyCase kIdentifyCases[] = {
      {"2S1J0N9XA1B2C3D4E5F6", "S2J1N0X91A2B3C4D5E6F"},
      {"DW1C3254            ", "WDC12345"},
      {"                    ", " "},
  };
  for (const IdentifyCase& c : kIdentifyCases) {
    SCOPED_TRACE(c.ataOrder);
    BYTE identify[512] = {};
    // Offset 20 is word 10 of the 512-byte IDENTIFY block; 20 bytes cover words 10 to 19.
    std::memcpy(identify + 20, c.ataOrder, 20);
    // Each byte pair is swapped and trailing spaces dropped, e.g. "DW1C3254" becomes "WDC12345";
    // an all-space field yields a single space.
    EXPECT_STREQ(IdentifyText(identify).GetString(), c.serial);
  }

  struct DecodeCase {
    const char* text;
    const char* serial;
  };
  // Text that reads as hex pairs of printable bytes is turned into those bytes, then each pair of
  // bytes is swapped: "41424" gives bytes 0x41, 0x42, loses the lone digit, and swaps to "BA".
  // Other text is swapped character pairs with an odd last character dropped, and a control
  // character yields an empty result.
  const DecodeCase kDecodeCases[] = {
      {"42414443464548474A494C4B4E4D504F52515453", "ABCDEFGHIJKLMNOPQRST"},  // 40 hex digits
      {"2 41", "A "},                                                        // white space is a zero digit
      {"41424", "BA"},                                                       // a lone last digit is dropped
      {"414243", "BA"},                                                      // odd count: the last drops out
      {"1234ABCD", "2143BADC"},                                              // 0x12 is no printable byte: taken as text
      {"WD-WMC1", "DWW-CM"},                                                 // not hex
      {"AB\x01"
       "CD",
       ""},  // a control character
      {"", ""},
  };
  for (const DecodeCase& c : kDecodeCases) {
    SCOPED_TRACE(c.text);
    EXPECT_STREQ(DecodeSerialText(c.text, strlen(c.text)).GetString(), c.serial);
  }
  // Unterminated input is read no further than its length.
  const char unterminated[4] = {'4', '1', '4', '2'};
  // Only sizeof bytes are passed, so the decoder must stop at the length instead of a terminator.
  EXPECT_STREQ(DecodeSerialText(unterminated, sizeof(unterminated)).GetString(), "BA");
}

// --- m2 ----------------------------------------------------------------------------------------

const wchar_t kSha1OfAbc[] = L"a9993e364706816aba3e25717850c26c9cd0d89d";

TEST(ComposeM2Test, FormsOfTheSecondIdentifier) {
  struct Case {
    const char* name;
    const char* card;
    const char* disk;
    const char* cpu;
    bool guidMade;
    BOOL elevated;
    BOOL answer;
    std::wstring expected;
  };
  const std::wstring sha = kSha1OfAbc;
  const std::wstring guidPart = L"ffffffff0102030405060708090a0b0c0d0e0f10";
  // Card "abc" alone hashes like card "a", disk "b", processor "c", so the hash covers their
  // concatenation. Not elevated replaces the first 8 digits with "eeeeeeee", except in the GUID
  // form. Without card or disk the answer is FALSE and the hash is "ffffffff" plus the GUID bytes,
  // or 40 zeros when no GUID is made.
  const Case kCases[] = {
      {"card, disk and processor", "a", "b", "c", true, TRUE, TRUE, WithCheck(sha, 0x2b)},
      {"card alone", "abc", nullptr, nullptr, true, TRUE, TRUE, WithCheck(sha, 0x21)},
      {"not elevated", "a", "bc", nullptr, true, FALSE, TRUE, WithCheck(L"eeeeeeee" + sha.substr(8), 0x23)},
      {"neither card nor disk: GUID form", nullptr, nullptr, "c", true, TRUE, FALSE, WithCheck(guidPart, 0x10)},
      {"the GUID form is never marked", nullptr, nullptr, "c", true, FALSE, FALSE, WithCheck(guidPart, 0x10)},
      {"no GUID either", nullptr, nullptr, "c", false, TRUE, FALSE, WithCheck(std::wstring(40, L'0'), 0x08)},
      {"zeros marked when not elevated", nullptr, nullptr, nullptr, false, FALSE, FALSE,
       WithCheck(L"eeeeeeee" + std::wstring(32, L'0'), 0x00)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CFakeSources sources;
    sources.m2Card = c.card;
    sources.m2Disk = c.disk;
    sources.m2Cpu = c.cpu;
    sources.guidMade = c.guidMade;
    CM2Sources found;
    found.Collect(sources);
    CString out;
    EXPECT_EQ(ComposeM2(sources, found, out, c.elevated), c.answer);
    EXPECT_EQ(std::wstring(out.GetString()), c.expected);
    // Every composed form, marked or not, must pass the same validity check used on stored values.
    EXPECT_TRUE(IsWellFormedM2(out));
  }
}

TEST(CM2SourcesTest, AdapterListStandsInForTheCardAndMissingPartsAreCollectedLater) {
  CFakeSources sources;
  sources.m2AdapterCard = "001122334455";
  sources.m2Cpu = nullptr;
  CM2Sources found;
  // With no card address, the adapter-list address fills the card part and the card flag; the
  // processor part is absent since m2Cpu is null.
  found.Collect(sources);
  EXPECT_EQ(found.m_flags, static_cast<DWORD>(kM2NetworkCard));
  EXPECT_STREQ(found.m_networkCardMac.GetString(), "001122334455");

  sources.m2Card = "AABBCCDDEEFF";
  sources.m2Disk = "DISK";
  // A second Collect adds only parts still missing: the disk is added while the already found card
  // address is not replaced by the new one.
  found.Collect(sources);
  EXPECT_EQ(found.m_flags, static_cast<DWORD>(kM2NetworkCard | kM2Disk));
  EXPECT_STREQ(found.m_networkCardMac.GetString(), "001122334455");  // a found part is kept
}

TEST_F(MachineIdTest, StoredM2IsUsedOnlyWhenWellFormed) {
  const std::wstring good = WithCheck(kSha1OfAbc, 0x2b);
  std::wstring badCrc = good;
  // Flips the final CRC digit between '0' and '1' so it can never equal the original.
  badCrc[43] = badCrc[43] == L'0' ? L'1' : L'0';
  // Right length and a CRC over its own text, but no hex: a CRC alone proves nothing.
  const std::wstring notHex = WithCheck(L"zzzzzzzz" + std::wstring(kSha1OfAbc).substr(8), 0x2b);
  // Keeps the 40 hash digits and the flag digits but puts a non-hex character in the CRC position.
  std::wstring nonHexCrc = good.substr(0, 42) + L"g0";
  struct Case {
    const char* name;
    DWORD type;
    std::wstring value;
    bool terminated;
    bool accepted;
  };
  const Case kCases[] = {
      {"well formed", REG_SZ, good, true, true},
      {"expandable string", REG_EXPAND_SZ, good, true, true},
      {"wrong CRC", REG_SZ, badCrc, true, false},
      {"without its terminating zero", REG_SZ, good, false, false},
      {"hash part not hex", REG_SZ, notHex, true, false},
      {"CRC digits not hex", REG_SZ, nonHexCrc, true, false},
      {"one character short", REG_SZ, good.substr(1), true, false},
      {"oversized", REG_SZ, std::wstring(300, L'f'), true, false},
      {"binary", REG_BINARY, good, true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DeleteTestKeys();
    // The system completes a string whose next character is a zero; an unterminated one needs another.
    const std::wstring data = c.value + (c.terminated ? std::wstring(1, L'\0') : std::wstring(L"x"));
    // The size excludes the extra "x", so the unterminated case stores exactly the 44 characters
    // and nothing after them.
    WriteRaw(kTestKeys.userKey, L"m2", c.type, data.c_str(),
             static_cast<DWORD>((c.value.size() + (c.terminated ? 1 : 0)) * sizeof(wchar_t)));
    CString out;
    bool guid = true;
    // guid starts true so the test proves ReadStoredM2 clears it for a hashed form.
    EXPECT_EQ(ReadStoredM2(kTestKeys, false, out, &guid) != FALSE, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(std::wstring(out.GetString()), good);
      EXPECT_FALSE(guid);
    }
  }
}

TEST_F(MachineIdTest, ComputeM2KeepsOrReplacesTheStoredValue) {
  const std::wstring composed = WithCheck(kSha1OfAbc, 0x2b);  // card "a", disk "b", processor "c"
  const std::wstring otherHash = WithCheck(L"1111111111111111111111111111111111111111", 0x2b);
  const std::wstring storedGuid = WithCheck(L"ffffffff00000000000000000000000000000001", 0x10);
  const std::wstring freshGuid = WithCheck(L"ffffffff0102030405060708090a0b0c0d0e0f10", 0x10);
  const std::wstring none = L"<none>";
  struct Case {
    const char* name;
    std::wstring suite;  // empty: none
    std::wstring user;   // empty: none
    bool elevated;
    const char* card;
    const char* disk;
    const char* diskAfterWait;
    bool guidMade;
    std::wstring result;
    std::wstring userAfter;
    std::wstring userOldAfter;
    bool hardwareAsked;
  };
  // Not elevated returns a stored value without asking hardware, preferring the suite's. Elevated
  // always composes: a differing user value moves to m2_old, and a stored GUID form survives when
  // no card or disk is found. A disk answering only after Wait still counts. An elevated run with
  // a suite value writes nothing to the user key.
  const Case kCases[] = {
      {"not elevated takes the stored value unseen", L"", otherHash, false, "a", "b", nullptr, true, otherHash,
       otherHash, none, false},
      {"first run stores what it composed", L"", L"", true, "a", "b", nullptr, true, composed, composed, none, true},
      {"a changed hash replaces the stored one", L"", otherHash, true, "a", "b", nullptr, true, composed, composed,
       otherHash, true},
      {"the same value is left alone", L"", composed, true, "a", "b", nullptr, true, composed, composed, none, true},
      {"a stored GUID form stays while nothing can be read", L"", storedGuid, true, nullptr, nullptr, nullptr, true,
       storedGuid, storedGuid, none, true},
      {"a GUID form is made and stored", L"", L"", true, nullptr, nullptr, nullptr, true, freshGuid, freshGuid, none,
       true},
      {"a disk found after waiting counts", L"", L"", true, "a", nullptr, "b", true, composed, composed, none, true},
      {"nothing at all stores the zero form", L"", L"", true, nullptr, nullptr, nullptr, false,
       WithCheck(std::wstring(40, L'0'), 0x08), WithCheck(std::wstring(40, L'0'), 0x08), none, true},
      {"not elevated, nothing stored: marked and stored", L"", L"", false, "a", "b", nullptr, true,
       WithCheck(L"eeeeeeee" + std::wstring(kSha1OfAbc).substr(8), 0x2b),
       WithCheck(L"eeeeeeee" + std::wstring(kSha1OfAbc).substr(8), 0x2b), none, true},
      {"the suite's value when not elevated", otherHash, storedGuid, false, "a", "b", nullptr, true, otherHash,
       storedGuid, none, false},
      {"own value over the suite's, nothing written", otherHash, L"", true, "a", "b", nullptr, true, composed, none,
       none, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DeleteTestKeys();
    if (!c.suite.empty()) WriteText(kTestKeys.suiteKey, L"m2", c.suite, true);
    if (!c.user.empty()) WriteText(kTestKeys.userKey, L"m2", c.user, true);
    CFakeSources sources;
    sources.elevated = c.elevated ? 1 : 0;
    sources.m2Card = c.card;
    sources.m2Disk = c.disk;
    sources.m2DiskAfterWait = c.diskAfterWait;
    sources.m2Cpu = "c";
    sources.guidMade = c.guidMade;
    EXPECT_EQ(std::wstring(ComputeM2(sources, kTestKeys).GetString()), c.result);
    EXPECT_EQ(ReadRaw(kTestKeys.userKey, L"m2"), c.userAfter);
    EXPECT_EQ(ReadRaw(kTestKeys.userKey, L"m2_old"), c.userOldAfter);
    // Distinguishes rows that return a stored value untouched from rows that compose from
    // hardware.
    EXPECT_EQ(sources.hardwareAsked, c.hardwareAsked);
  }
}

TEST_F(MachineIdTest, AGuidFormOnceStoredIsKeptAcrossRuns) {
  CFakeSources first;
  first.guid.Data1 = 0x11111111;
  // No card or disk is set, so the first run stores a GUID form built from Data1 0x11111111.
  const CString stored = ComputeM2(first, kTestKeys);
  CFakeSources second;
  second.guid.Data1 = 0x22222222;
  // The second run makes a different GUID yet must return the stored form, so a GUID identifier
  // stays stable across runs.
  EXPECT_EQ(ComputeM2(second, kTestKeys), stored);
  EXPECT_EQ(stored.Left(8), CString(L"ffffffff"));
}

TEST(M2SerialTextTest, AtaFieldsAndStorageSerials) {
  struct SwapCase {
    const char* field;
    const char* swapped;
  };
  // Leading spaces move to the end first, then character pairs are swapped; an odd last character
  // after that move stays in place.
  const SwapCase kSwapCases[] = {
      {"BADC", "ABCD"},
      {"  BADC", "ABCD  "},  // leading spaces move to the end
      {" BADCE", "BADCE "},  // odd remainder: not swapped
  };
  for (const SwapCase& c : kSwapCases) {
    SCOPED_TRACE(c.field);
    std::string field = c.field;
    SwapAtaText(&field[0], field.size());
    EXPECT_EQ(field, c.swapped);
  }

  struct NormalizeCase {
    const char* text;
    bool swap;
    const char* serial;
  };
  // Hex input is decoded to bytes and pair-swapped only when swap is true; other text is trimmed
  // and, with swap, swapped by character pairs. Inputs of 3 or 41 characters fall outside the
  // accepted length and give an empty serial.
  const NormalizeCase kNormalizeCases[] = {
      {"42414443464548474A494C4B4E4D504F52515453", true, "ABCDEFGHIJKLMNOPQRST"},
      {"42414443464548474A494C4B4E4D504F52515453", false, "BADCFEHGJILKNMPORQTS"},
      {"  WD-WMC123 ", false, "WD-WMC123"},
      {"DW1C", true, "WDC1"},
      {"ABC", true, ""},                                         // too short
      {"12345678901234567890123456789012345678901", false, ""},  // too long
  };
  for (const NormalizeCase& c : kNormalizeCases) {
    SCOPED_TRACE(c.text);
    EXPECT_STREQ(NormalizeStorageSerial(c.text, c.swap).GetString(), c.serial);
  }
}

// --- the real computer -------------------------------------------------------------------------

TEST_F(MachineIdTest, WinesRealSourcesGiveStableIdentifiers) {
  IMachineIdSources& real = WindowsMachineIdSources();
  CStringA cpu;
  ASSERT_TRUE(real.GetCpuText(cpu));
  // The processor text must be a non-empty part, a colon, then exactly 8 characters.
  const int colon = cpu.Find(':');
  ASSERT_GT(colon, 0);
  EXPECT_EQ(cpu.GetLength() - colon - 1, 8);
  CStringA mac;
  // A machine may lack a network card, so the address is checked only when one is found: 12
  // upper-case hex digits.
  if (real.GetLowestNetworkCardMac(mac)) {
    EXPECT_EQ(mac.GetLength(), 12);
    EXPECT_EQ(mac.SpanIncluding("0123456789ABCDEF"), mac);
  }
  const CStringA m2Cpu = real.GetM2CpuText();
  EXPECT_GE(m2Cpu.Find(','), 1);
  const CStringA adapterMac = real.GetM2AdapterInfoMac();
  if (!adapterMac.IsEmpty()) {
    EXPECT_EQ(adapterMac.SpanIncluding("0123456789ABCDEF"), adapterMac);
  }

  const CStringA mid = ComputeMid(real, kTestKeys);
  EXPECT_EQ(mid.GetLength(), 32);
  EXPECT_TRUE(IsLowerHex(CString(mid)));
  // A second computation against the same keys must give the same mid, whether read back or
  // recomputed.
  EXPECT_EQ(ComputeMid(real, kTestKeys), mid);
  CStringA storedMid;
  EXPECT_TRUE(ReadStoredMid(kTestKeys, false, storedMid));
  EXPECT_EQ(storedMid, mid);

  const CString m2 = ComputeM2(real, kTestKeys);
  EXPECT_TRUE(IsWellFormedM2(m2)) << m2.GetString();
  EXPECT_EQ(ComputeM2(real, kTestKeys), m2);
}

TEST(GetMidAndM2Test, OnePairForTheWholeProcessFromAnyThread) {
  constexpr int kThreads = 8;
  std::vector<CString> mids(kThreads), m2s(kThreads);
  std::vector<int> answers(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Each thread writes only its own slots; the vectors are sized before any thread starts, so no
    // reallocation races with the writes.
    threads.emplace_back([&, i] { answers[i] = GetMidAndM2(mids[i], m2s[i]) ? 1 : 0; });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(answers[i], 1);
    EXPECT_EQ(mids[i].GetLength(), 32);
    EXPECT_TRUE(IsLowerHex(mids[i]));
    EXPECT_TRUE(IsWellFormedM2(m2s[i]));
    // All threads, including any that computed concurrently, must see the first thread's pair, so
    // a single pair is published per process.
    EXPECT_EQ(mids[i], mids[0]);
    EXPECT_EQ(m2s[i], m2s[0]);
  }
  // Later calls and a recomputed mid leave the published pair as it is.
  EXPECT_TRUE(GetMid());
  CString mid, m2;
  EXPECT_TRUE(GetMidAndM2(mid, m2));
  EXPECT_EQ(mid, mids[0]);
  EXPECT_EQ(m2, m2s[0]);
}

}  // namespace
