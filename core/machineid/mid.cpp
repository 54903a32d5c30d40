/*
 * Derives a 32-hex-digit machine identifier and keeps it in the registry. A valid value under the
 * suite's key is used first. Otherwise the processor text, the serial from the first disk source
 * that answers, and a network card address are joined and digested, and the result is stored under
 * the per-user key. A stored value is the identifier followed by its own digest, so ReadStoredMid
 * can reject edited or truncated values. IdentifyText and DecodeSerialText turn raw disk data into
 * serial text.
 */
#include "core/machineid/mid.h"

#include <cctype>
#include <cstring>

#include "core/base/registry_values.h"
#include "core/base/scoped_handles.h"
#include "core/digest/md5.h"
#include "core/product_names.h"

namespace {

// A stored value is twice this: the identifier and then its digest, 64 characters in all.
constexpr int kMidLength = 32;
// Divided by sizeof(wchar_t), this caps a read at 512 characters.
constexpr DWORD kMaxStoredMidBytes = 1024;
constexpr int kMaxCpuText = 127;
constexpr int kMaxSourceText = 99;  // the sources' 100-character buffers
constexpr int kMaxText = 4095;
constexpr char kFailedText[] = "Mid2Failed";

// The zeroed 33-byte buffer holds 32 digits and a terminating zero.
CStringA IdentifierDigest(const char* text) {
  char digest[kMidLength + 1] = {};
  Md5VariantHex(text, digest, sizeof(digest));
  return digest;
}

bool IsHexText(const CStringA& text) {
  for (int i = 0; i < text.GetLength(); ++i) {
    // The cast keeps bytes above 127 from reaching isxdigit as negative values; empty text passes.
    if (!isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// A string value of at most kMaxStoredMidBytes bytes, up to its first zero, in the ANSI code page.
bool ReadTextValue(HKEY key, const wchar_t* name, CStringA& text) {
  // Stored without a terminating zero; the reader supplies one.
  const auto value = tav::ReadRegString(key, nullptr, name, kMaxStoredMidBytes / sizeof(wchar_t),
                                        tav::RegStringTypes::kSzOrExpandSz);
  if (!value) return false;
  text = CString(value->c_str());
  return true;
}

// Written as its characters without a terminating zero, as the suite and earlier versions do.
void WriteTextValue(HKEY key, const wchar_t* name, const CStringA& text) {
  const CString wide(text);
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.GetString()),
                 static_cast<DWORD>(wide.GetLength() * sizeof(wchar_t)));
}

}  // namespace

BOOL ReadStoredMid(const MachineIdKeys& keys, bool suite, CStringA& mid) {
  tav::unique_hkey key;
  if (RegOpenKeyExW(suite ? keys.suiteRoot : keys.userRoot, suite ? keys.suiteKey : keys.userKey, 0, KEY_QUERY_VALUE,
                    key.put()) != ERROR_SUCCESS) {
    return FALSE;
  }
  CStringA value;
  // Exactly 64 characters are required; a value of any other length is rejected outright.
  if (!ReadTextValue(key.get(), kValueMid, value) || value.GetLength() != 2 * kMidLength) return FALSE;
  const CStringA identifier = value.Left(kMidLength);
  // The check alone would let any text through whose digest someone took the trouble to append.
  if (!IsHexText(identifier)) return FALSE;
  // The stored digest is compared case-insensitively, so either letter case is accepted in the
  // check half.
  if (IdentifierDigest(identifier).CompareNoCase(value.Mid(kMidLength)) != 0) return FALSE;
  mid = identifier;
  return TRUE;
}

void StoreMid(const MachineIdKeys& keys, const CStringA& mid) {
  tav::unique_hkey key;
  if (RegCreateKeyExW(keys.userRoot, keys.userKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, key.put(),
                      nullptr) != ERROR_SUCCESS) {
    return;
  }
  CStringA previous;
  // The old value is kept only when one was readable and its first 32 characters differ
  // case-sensitively from mid; an unreadable value is simply overwritten.
  if (ReadTextValue(key.get(), kValueMid, previous) && previous.Left(kMidLength) != mid) {
    WriteTextValue(key.get(), kValueMidOld, previous);
  }
  WriteTextValue(key.get(), kValueMid, mid + IdentifierDigest(mid));
}

CStringA ComputeMid(IMachineIdSources& sources, const MachineIdKeys& keys) {
  CStringA stored;
  // The suite's value is returned without being copied to the per-user key.
  if (ReadStoredMid(keys, true, stored)) return stored;

  CStringA text;
  CStringA part;
  if (sources.GetCpuText(part)) text += part.Left(kMaxCpuText);

  using SerialSource = BOOL (IMachineIdSources::*)(CStringA&);
  // The sources are tried in this order, and the first that returns TRUE ends the search, even
  // when its text is empty.
  static constexpr SerialSource kSerialSources[] = {
      &IMachineIdSources::ReadSerialSmart, &IMachineIdSources::ReadSerialScsi, &IMachineIdSources::ReadSerialStorage,
      &IMachineIdSources::ReadSerialSmartPlain};
  for (SerialSource source : kSerialSources) {
    part.Empty();
    if ((sources.*source)(part)) {
      // Each part is capped, so text is at most 127 + 99 + 99 = 325 characters and the later 4095
      // cap never cuts.
      text += part.Left(kMaxSourceText).TrimRight(' ');
      break;
    }
  }

  part.Empty();
  // NetBIOS is asked only when the lowest network card MAC is unavailable.
  if (sources.GetLowestNetworkCardMac(part)) {
    text += part.Left(kMaxSourceText);
  } else {
    part.Empty();
    if (sources.GetNetbiosMac(part)) text += part.Left(kMaxSourceText);
  }

  if (text.IsEmpty()) text = kFailedText;
  const CStringA mid = IdentifierDigest(text.Left(kMaxText));
  // The failure digest is never stored, so a later call tries the sources again.
  if (text != kFailedText) StoreMid(keys, mid);
  return mid;
}

CStringA IdentifyText(const BYTE (&identify)[512]) {
  char text[21] = {};
  // Each identify word is stored low byte first; taking byte 2w+1 before 2w restores character
  // order, so bytes 'B','A' at offsets 20 and 21 give "AB".
  for (int word = 10; word < 20; ++word) {
    text[(word - 10) * 2] = static_cast<char>(identify[word * 2 + 1]);
    text[(word - 10) * 2 + 1] = static_cast<char>(identify[word * 2]);
  }
  // The loop stops at index 1, so a serial that is all spaces still keeps one character.
  for (int i = 19; i > 0 && text[i] == ' '; --i) text[i] = '\0';
  return CStringA(text, static_cast<int>(strnlen(text, 20)));
}

CStringA DecodeSerialText(const char* text, size_t length) {
  const size_t size = strnlen(text, length);
  char decoded[kMaxSourceText + 1] = {};
  size_t count = 0;

  bool hex = true;
  // Pairs of digits; a single trailing digit is dropped.
  for (size_t i = 0; i + 1 < size && hex; i += 2) {
    int byte = 0;
    for (size_t j = i; j < i + 2 && hex; ++j) {
      const unsigned char c = static_cast<unsigned char>(text[j]);
      // Whitespace counts as '0'. For example, "2041" decodes to 0x20 and 0x41, giving " A", which
      // the pair swap turns into "A ".
      const int digit = isspace(c) ? '0' : tolower(c);
      if (!isxdigit(digit)) hex = false;
      byte = byte * 16 + (isdigit(digit) ? digit - '0' : digit - 'a' + 10);
    }
    // Zero bytes pass, but any other non-printable byte means the text is not hex.
    if (hex && byte != 0 && !isprint(byte)) hex = false;
    // Past 99 bytes, decoding continues without storing, so a later bad pair still switches to the
    // plain path.
    if (hex && count < kMaxSourceText) decoded[count++] = static_cast<char>(byte);
  }
  // Text shorter than two characters never clears hex, so it yields empty.
  if (!hex) {
    count = 0;
    for (size_t i = 0; i < size; ++i) {
      if (!isprint(static_cast<unsigned char>(text[i]))) {
        count = 0;
        break;
      }
      if (count < kMaxSourceText) decoded[count++] = text[i];
    }
  }
  decoded[count] = '\0';
  // A decoded zero byte ends the text.
  count = strnlen(decoded, count);
  for (size_t i = 0; i + 1 < count; i += 2) {
    const char c = decoded[i];
    decoded[i] = decoded[i + 1];
    decoded[i + 1] = c;
  }
  // For example, "ABC" swaps to "BAC" and is cut to "BA".
  if (count % 2 == 1) --count;
  return CStringA(decoded, static_cast<int>(count));
}
