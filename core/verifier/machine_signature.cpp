#include "core/verifier/machine_signature.h"

#include <winioctl.h>
#include <ntddndis.h>

#include <cpuid.h>

#include <cstring>
#include <cwchar>
#include <vector>

#include "core/base/scoped_handles.h"
#include "core/digest/md5.h"
#include "core/verifier/rsa_public_decrypt.h"
#include "core/verifier/signature_keys.h"
#include "core/verifier/verifier_error.h"

namespace {

constexpr char kUnit[] = "VyqCheckCertificate";
constexpr wchar_t kCertificateKey[] = L"SOFTWARE\\TzoMachineSignature";
constexpr wchar_t kNetworkCardsKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards";
constexpr size_t kValueBufferSize = 1024;
constexpr size_t kMessageBufferSize = 1024;
constexpr size_t kMaxMachineText = 8191;

bool IsControl(unsigned char c) { return c < 32 || c == 127; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Hex(uint64_t value, int minDigits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value);
  while (static_cast<int>(text.size()) < minDigits) text.insert(text.begin(), '0');
  return text;
}

std::string CpuText() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(0, &a, &b, &c, &d)) return std::string();
  char vendor[13] = {};
  std::memcpy(vendor, &b, 4);
  std::memcpy(vendor + 4, &d, 4);
  std::memcpy(vendor + 8, &c, 4);
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  __get_cpuid(1, &eax, &ebx, &ecx, &edx);
  return std::string(vendor) + ":" + Hex((static_cast<uint64_t>(edx) << 32) | eax, 1);
}

std::string FirstDiskSerial() {
  for (int drive = 0; drive < 16; ++drive) {
    wchar_t name[32];
    _snwprintf(name, std::size(name), L"\\\\.\\PhysicalDrive%d", drive);
    name[std::size(name) - 1] = L'\0';
    tav::unique_hfile device(
        CreateFileW(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!device) continue;
    STORAGE_PROPERTY_QUERY query = {};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    std::vector<char> reply(4096, 0);
    DWORD returned = 0;
    if (!DeviceIoControl(device.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), reply.data(),
                         static_cast<DWORD>(reply.size() - 1), &returned, nullptr)) {
      continue;
    }
    const auto* descriptor = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(reply.data());
    if (returned < sizeof(STORAGE_DEVICE_DESCRIPTOR) || descriptor->SerialNumberOffset == 0 ||
        descriptor->SerialNumberOffset >= returned) {
      continue;
    }
    // The reply is zero-filled one byte past what the driver may write, so the serial ends.
    const char* serial = reply.data() + descriptor->SerialNumberOffset;
    if (static_cast<unsigned char>(serial[0]) < 32 || static_cast<unsigned char>(serial[0]) > 126) continue;
    return DecodeDiskSerial(serial);
  }
  return std::string();
}

std::string GreatestNetworkAddress() {
  tav::unique_hkey cards;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kNetworkCardsKey, 0, KEY_READ | KEY_WOW64_64KEY, cards.put()) !=
      ERROR_SUCCESS) {
    return std::string();
  }
  bool found = false;
  uint64_t greatest = 0;
  for (DWORD index = 0;; ++index) {
    wchar_t subKey[256];
    DWORD subKeyLength = static_cast<DWORD>(std::size(subKey));
    if (RegEnumKeyExW(cards.get(), index, subKey, &subKeyLength, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    wchar_t service[256] = {};
    DWORD type = 0;
    // One character is held back so the value always ends, whatever the registry stored.
    DWORD size = sizeof(service) - sizeof(wchar_t);
    tav::unique_hkey card;
    if (RegOpenKeyExW(cards.get(), subKey, 0, KEY_READ | KEY_WOW64_64KEY, card.put()) != ERROR_SUCCESS ||
        RegQueryValueExW(card.get(), L"ServiceName", nullptr, &type, reinterpret_cast<BYTE*>(service), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
      continue;
    }
    std::wstring deviceName = std::wstring(L"\\\\.\\") + service;
    tav::unique_hfile device(CreateFileW(deviceName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, 0, nullptr));
    if (!device) continue;
    ULONG oid = OID_802_3_PERMANENT_ADDRESS;
    uint8_t address[6] = {};
    DWORD returned = 0;
    if (!DeviceIoControl(device.get(), IOCTL_NDIS_QUERY_GLOBAL_STATS, &oid, sizeof(oid), address, sizeof(address),
                         &returned, nullptr) ||
        returned < sizeof(address)) {
      continue;
    }
    uint64_t value = 0;
    for (uint8_t byte : address) value = (value << 8) | byte;
    if (!found || value > greatest) greatest = value;
    found = true;
  }
  return found ? Hex(greatest, 12) : std::string();
}

struct MachineDigest {
  bool valid = false;
  uint8_t digest[16] = {};
};

MachineDigest ComputeMachineDigest() {
  MachineDigest result;
  std::string text = CpuText();
  const std::string serial = FirstDiskSerial();
  if (!serial.empty()) text += "|ISKID:" + serial;
  const std::string address = GreatestNetworkAddress();
  if (!address.empty()) text += "|AC:" + address;
  if (text.empty()) {
    VerifierAppError(kUnit, __LINE__, 11, L"无法获取机器的ID");
    return result;
  }
  if (text.size() > kMaxMachineText) {
    VerifierAppError(kUnit, __LINE__, 9, L"机器ID太长无法装载");
    return result;
  }
  MD5_CTX md5;
  md5.Update(text.data(), text.size());
  md5.Final(result.digest);
  result.valid = true;
  return result;
}

// Reads an optional REG_SZ into the shared buffer; false when present but unusable.
bool ReadOptionalText(HKEY key, const wchar_t* name, uint8_t* buffer, size_t* used, const wchar_t** text) {
  *text = nullptr;
  const size_t remaining = kValueBufferSize - *used;
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(remaining);
  const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, buffer + *used, &size);
  if (status == ERROR_FILE_NOT_FOUND) return true;
  // A value that fills the rest of the buffer leaves no room for the terminator it needs.
  if (status != ERROR_SUCCESS || type != REG_SZ || size + sizeof(wchar_t) > remaining) return false;
  const size_t characters = (size + 1) / sizeof(wchar_t);
  auto* start = reinterpret_cast<wchar_t*>(buffer + *used);
  start[characters] = L'\0';
  *text = start;
  *used += (characters + 1) * sizeof(wchar_t);
  return true;
}

// Local date text into UTC; false when it is no date.
bool ParseDate(const wchar_t* text, FILETIME* utc) {
  SYSTEMTIME local = {};
  const int fields = swscanf(text, L"%hu-%hu-%hu %hu:%hu:%hu", &local.wYear, &local.wMonth, &local.wDay,
                             &local.wHour, &local.wMinute, &local.wSecond);
  if (fields != 3 && fields != 6) return false;
  FILETIME localTime = {};
  return SystemTimeToFileTime(&local, &localTime) && LocalFileTimeToFileTime(&localTime, utc);
}

}  // namespace

std::string DecodeDiskSerial(const char* serial) {
  std::string decoded;
  bool clean = true;
  for (size_t i = 0; !IsControl(static_cast<unsigned char>(serial[i])); i += 2) {
    if (IsControl(static_cast<unsigned char>(serial[i + 1]))) {
      clean = false;
      break;
    }
    const int high = HexValue(serial[i]);
    const int low = HexValue(serial[i + 1]);
    const int c = high * 16 + low;
    if (high < 0 || low < 0 || c < 32 || c > 126) {
      clean = false;
      break;
    }
    decoded += static_cast<char>(c);
  }
  if (clean) return decoded;
  decoded.clear();
  for (size_t i = 0; !IsControl(static_cast<unsigned char>(serial[i])); ++i) decoded += serial[i];
  return decoded;
}

bool GetMachineSignatureDigest(uint8_t digest[16]) {
  static const MachineDigest cached = ComputeMachineDigest();
  if (!cached.valid) return false;
  std::memcpy(digest, cached.digest, sizeof(cached.digest));
  return true;
}

size_t BuildMachineCertificateMessage(const wchar_t* operatorName, const wchar_t* issueDate,
                                      const wchar_t* expirationDate, const uint8_t digest[16], uint8_t* out,
                                      size_t capacity) {
  size_t used = 0;
  auto append = [&](uint16_t tag, const void* data, size_t length) {
    if (length > 0xFFFF - 4 || used + 4 + length > capacity) return false;
    const uint16_t header[2] = {tag, static_cast<uint16_t>(4 + length)};
    std::memcpy(out + used, header, sizeof(header));
    std::memcpy(out + used + 4, data, length);
    used += 4 + length;
    return true;
  };
  const struct {
    uint16_t tag;
    const wchar_t* text;
  } items[] = {{10, operatorName}, {11, issueDate}, {12, expirationDate}};
  for (const auto& item : items) {
    if (item.text && !append(item.tag, item.text, (wcslen(item.text) + 1) * sizeof(wchar_t))) return 0;
  }
  if (!append(14, digest, 16)) return 0;
  return used;
}

int CheckMachineCertificate() {
  tav::unique_hkey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCertificateKey, 0, KEY_READ | KEY_WOW64_64KEY, key.put()) != ERROR_SUCCESS) {
    return 0;
  }
  alignas(8) uint8_t values[kValueBufferSize + sizeof(wchar_t)] = {};
  size_t used = 0;
  const wchar_t* operatorName = nullptr;
  const wchar_t* issueDate = nullptr;
  const wchar_t* expirationDate = nullptr;
  if (!ReadOptionalText(key.get(), L"Operator", values, &used, &operatorName) ||
      !ReadOptionalText(key.get(), L"IssueDate", values, &used, &issueDate) ||
      !ReadOptionalText(key.get(), L"ExpirationDate", values, &used, &expirationDate)) {
    return 0;
  }
  DWORD type = 0;
  DWORD signSize = static_cast<DWORD>(kValueBufferSize - used);
  uint8_t* signData = values + used;
  if (RegQueryValueExW(key.get(), L"SignData", nullptr, &type, signData, &signSize) != ERROR_SUCCESS ||
      type != REG_BINARY) {
    return 0;
  }
  FILETIME issued = {};
  FILETIME expires = {};
  if (issueDate && !ParseDate(issueDate, &issued)) {
    VerifierAppError(kUnit, __LINE__, 1, L"签发日期格式无效");
    return 1;
  }
  if (expirationDate && !ParseDate(expirationDate, &expires)) {
    VerifierAppError(kUnit, __LINE__, 1, L"过期日期格式无效");
    return 1;
  }
  uint8_t machineDigest[16];
  if (!GetMachineSignatureDigest(machineDigest)) return 1;
  uint8_t message[kMessageBufferSize];
  const size_t messageLength =
      BuildMachineCertificateMessage(operatorName, issueDate, expirationDate, machineDigest, message, sizeof(message));
  if (messageLength == 0) {
    VerifierAppError(kUnit, __LINE__, 5, L"签名信息长度超过签名缓冲区");
    return 1;
  }
  uint8_t expected[16];
  MD5_CTX md5;
  md5.Update(message, messageLength);
  md5.Final(expected);
  uint8_t decrypted[128];
  size_t decryptedLength = 0;
  if (!RsaPublicDecrypt(signData, signSize, kMachineKey, decrypted, sizeof(decrypted), &decryptedLength) ||
      decryptedLength != sizeof(expected) || std::memcmp(decrypted, expected, sizeof(expected)) != 0) {
    return 1;
  }
  if (expirationDate) {
    FILETIME now = {};
    GetSystemTimeAsFileTime(&now);
    if (CompareFileTime(&expires, &now) < 0) return 2;
  }
  return 3;
}
