/*
 * Builds, checks and stores the 44-character m2 identifier. Collect gathers the network card
 * address, disk and processor texts into a CM2Sources. ComposeM2 hashes them, or falls back to a
 * GUID or zeros, and appends a flags byte and a CRC-8. ComputeM2 compares the result with a value
 * ReadStoredM2 finds and IsWellFormedM2 accepts, recollects the hardware once after a short wait,
 * and saves a new result per user through WriteM2. SwapAtaText and NormalizeStorageSerial put disk
 * serial texts in order for the hardware sources.
 */
#include "core/machineid/m2.h"

#include <cctype>
#include <cstring>
#include <cwctype>

#include "core/base/scoped_handles.h"
#include "core/digest/sha.h"
#include "core/product_names.h"

namespace {

constexpr int kHashLength = 40;
constexpr DWORD kMaxStoredM2Chars = 50;
constexpr wchar_t kGuidPrefix[] = L"ffffffff";
constexpr wchar_t kNotElevatedPrefix[] = L"eeeeeeee";
constexpr DWORD kRecollectDelayMs = 500;

bool BeginsWithGuidPrefix(const CString& text) { return _wcsnicmp(text.GetString(), kGuidPrefix, 8) == 0; }

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

}  // namespace

// Parts already flagged are kept, so a second call after a wait asks only for what is still
// missing. When the card query is empty, the IP helper's address is used instead.
void CM2Sources::Collect(IMachineIdSources& sources) {
  if (!(m_flags & kM2NetworkCard)) {
    m_networkCardMac = sources.GetM2NetworkCardMac();
    if (m_networkCardMac.IsEmpty()) m_networkCardMac = sources.GetM2AdapterInfoMac();
    if (!m_networkCardMac.IsEmpty()) m_flags |= kM2NetworkCard;
  }
  if (!(m_flags & kM2Disk)) {
    m_diskText = sources.GetM2DiskText();
    if (!m_diskText.IsEmpty()) m_flags |= kM2Disk;
  }
  if (!(m_flags & kM2Cpu)) {
    m_cpuText = sources.GetM2CpuText();
    if (!m_cpuText.IsEmpty()) m_flags |= kM2Cpu;
  }
}

// Layout, traced: 40 hex digits, then the flags byte and the CRC as two hex digits each, 44 =
// kM2Length. With card, disk and processor hashed, flags is 0x01|0x02|0x08|0x20 = 0x2b. The GUID
// form is "ffffffff" plus 16 bytes as 32 digits, with flags 0x10.
BOOL ComposeM2(IMachineIdSources& sources, const CM2Sources& found, CString& out, BOOL elevated) {
  DWORD flags = found.m_flags & (kM2NetworkCard | kM2Disk | kM2Cpu);
  BOOL answer = TRUE;
  out.Empty();
  // The processor text alone never makes a hash, and the found texts are joined with no separator.
  if (flags & (kM2NetworkCard | kM2Disk)) {
    CStringA text;
    if (flags & kM2NetworkCard) text += found.m_networkCardMac;
    if (flags & kM2Disk) text += found.m_diskText;
    if (flags & kM2Cpu) text += found.m_cpuText;
    Sha1Hex(text.GetString(), static_cast<size_t>(text.GetLength()), out);
    flags |= kM2Hash;
  } else {
    answer = FALSE;
    GUID guid = {};
    if (sources.CreateGuid(&guid)) {
      out = kGuidPrefix;
      const auto* bytes = reinterpret_cast<const BYTE*>(&guid);
      for (size_t i = 0; i < sizeof(guid); ++i) out.AppendFormat(L"%02x", bytes[i]);
      flags = kM2Guid;
    }
  }
  // Reached when CreateGuid fails or the hash came back empty. flags keeps the bits it had, so the
  // zero form carries them into the flags byte.
  if (out.IsEmpty()) {
    out = CString(L'0', kHashLength);
    answer = FALSE;
  }
  // Mid(8) drops the first eight digits, so the length stays 40; the GUID form is left as it is.
  if (!elevated && !BeginsWithGuidPrefix(out)) out = kNotElevatedPrefix + out.Mid(8);

  // The CRC covers the 40 digits plus the flags' two, the same 42 characters IsWellFormedM2
  // checks.
  CStringA checked(out);
  checked.AppendFormat("%02x", static_cast<unsigned>(flags & 0xFF));
  const uint8_t crc = Crc8(checked.GetString(), static_cast<size_t>(checked.GetLength()));
  out.AppendFormat(L"%02x%02x", static_cast<unsigned>(flags & 0xFF), static_cast<unsigned>(crc));
  return answer;
}

bool IsWellFormedM2(const CString& value) {
  if (value.GetLength() != kM2Length) return false;
  char narrow[kM2Length] = {};
  for (int i = 0; i < kM2Length; ++i) {
    if (HexValue(value[i]) < 0) return false;
    narrow[i] = static_cast<char>(value[i]);
  }
  // The last two digits are read back as a byte, for example "3f" gives 3*16+15 = 63.
  const int stored = HexValue(value[kM2Length - 2]) * 16 + HexValue(value[kM2Length - 1]);
  return Crc8(narrow, kM2Length - 2) == stored;
}

BOOL ReadStoredM2(const MachineIdKeys& keys, bool suite, CString& out, bool* guidForm) {
  tav::unique_hkey key;
  const REGSAM access = KEY_QUERY_VALUE | (suite ? KEY_WOW64_32KEY : 0);
  if (RegOpenKeyExW(suite ? keys.suiteRoot : keys.userRoot, suite ? keys.suiteKey : keys.userKey, 0, access,
                    key.put()) != ERROR_SUCCESS) {
    return FALSE;
  }
  wchar_t data[kMaxStoredM2Chars] = {};
  DWORD type = 0;
  DWORD size = sizeof(data);
  if (RegQueryValueExW(key.get(), kValueM2, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS)
    return FALSE;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return FALSE;
  // Exactly 44 characters plus a terminating zero, 90 bytes. A longer value already fails the
  // query, since data holds only 50 characters.
  if (size != (kM2Length + 1) * sizeof(wchar_t) || data[kM2Length] != L'\0') return FALSE;
  const CString value(data, kM2Length);
  // A CRC that happens to match is no proof of form: the text goes out in requests as it is.
  if (!IsWellFormedM2(value)) return FALSE;
  out = value;
  if (guidForm) *guidForm = BeginsWithGuidPrefix(value);
  return TRUE;
}

void WriteM2(const MachineIdKeys& keys, const CString& newValue, const CString& oldValue) {
  tav::unique_hkey key;
  if (RegCreateKeyExW(keys.userRoot, keys.userKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  if (RegSetValueExW(key.get(), kValueM2, 0, REG_SZ, reinterpret_cast<const BYTE*>(newValue.GetString()),
                     static_cast<DWORD>((newValue.GetLength() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS) {
    return;
  }
  if (!oldValue.IsEmpty() && oldValue.CompareNoCase(newValue) != 0) {
    RegSetValueExW(key.get(), kValueM2Old, 0, REG_SZ, reinterpret_cast<const BYTE*>(oldValue.GetString()),
                   static_cast<DWORD>(oldValue.GetLength() * sizeof(wchar_t)));
  }
}

CString ComputeM2(IMachineIdSources& sources, const MachineIdKeys& keys) {
  // Starts at 1, so the process counts as elevated when IsProcessElevated leaves the answer
  // untouched.
  DWORD elevatedAnswer = 1;
  sources.IsProcessElevated(&elevatedAnswer);
  const BOOL elevated = elevatedAnswer != 0;

  CString stored;
  bool storedGuid = false;
  const bool fromSuite = ReadStoredM2(keys, true, stored, &storedGuid) != FALSE;
  if (!fromSuite && !ReadStoredM2(keys, false, stored, &storedGuid)) {
    stored.Empty();
    storedGuid = false;
  }
  // Without elevation the disk cannot be asked, so a stored value is better than a weaker one.
  if (!stored.IsEmpty() && !elevated) return stored;

  CM2Sources found;
  found.Collect(sources);
  CString result;
  bool composed = false;
  // With neither card nor disk, a GUID-form stored value is kept. A stored hash is not kept, and
  // the code goes on to recollect.
  if (!(found.m_flags & (kM2NetworkCard | kM2Disk))) {
    if (storedGuid) return stored;
  } else if (!stored.IsEmpty()) {
    composed = true;
    // FALSE here only when the hash part came out empty, and then the stored value wins. An equal
    // result needs no write.
    if (!ComposeM2(sources, found, result, elevated)) return stored;
    if (result.CompareNoCase(stored) == 0) return result;
  }

  const DWORD before = found.m_flags;
  if ((found.m_flags & (kM2NetworkCard | kM2Disk)) != (kM2NetworkCard | kM2Disk)) {
    // Devices can still be arriving early in a session.
    sources.Wait(kRecollectDelayMs);
    found.Collect(sources);
  }
  // Composes again only when the second pass added a part or nothing was composed yet.
  if (found.m_flags != before || !composed) {
    if (!ComposeM2(sources, found, result, elevated) && storedGuid) return stored;
  }

  // A value read from the suite's key is never written over. The per-user key gets the new value
  // and keeps the replaced one as m2_old.
  if (!fromSuite) WriteM2(keys, result, stored);
  return result;
}

// Example: "  ABCD" with length 6 becomes "ABCD  " and then "BADC  "; the moved spaces are not
// swapped.
void SwapAtaText(char* field, size_t length) {
  size_t leading = 0;
  while (leading < length && field[leading] == ' ') ++leading;
  if (leading > 0) {
    std::memmove(field, field + leading, length - leading);
    std::memset(field + length - leading, ' ', leading);
  }
  const size_t remaining = length - leading;
  if (remaining % 2 != 0) return;
  for (size_t i = 0; i + 1 < remaining; i += 2) {
    const char c = field[i];
    field[i] = field[i + 1];
    field[i + 1] = c;
  }
}

// A text of exactly 40 hex digits is decoded two digits per byte, so "4a" gives 0x4a and 20 bytes
// result in all. Any other text of 4 to 40 characters is used as it stands.
CStringA NormalizeStorageSerial(const char* text, bool swap) {
  const size_t length = strnlen(text, kHashLength + 1);
  if (length < 4 || length > static_cast<size_t>(kHashLength)) return CStringA();
  char field[kHashLength + 1] = {};
  size_t count = length;
  bool allHex = length == static_cast<size_t>(kHashLength);
  for (size_t i = 0; i < length && allHex; ++i) allHex = isxdigit(static_cast<unsigned char>(text[i])) != 0;
  if (allHex) {
    count = length / 2;
    for (size_t i = 0; i < count; ++i) {
      field[i] = static_cast<char>(HexValue(text[i * 2]) * 16 + HexValue(text[i * 2 + 1]));
    }
  } else {
    std::memcpy(field, text, length);
  }
  if (swap && count > 1) SwapAtaText(field, count);
  // strnlen stops at the first zero byte, so a decoded zero ends the serial early.
  CStringA result(field, static_cast<int>(strnlen(field, count)));
  return result.Trim();
}
