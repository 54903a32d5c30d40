#include "core/verifier/signature_verifier.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

#include "core/base/scoped_handles.h"
#include "core/digest/md5.h"
#include "core/digest/sha.h"
#include "core/verifier/machine_signature.h"
#include "core/verifier/rsa_public_decrypt.h"
#include "core/verifier/signature_keys.h"
#include "core/verifier/verifier_error.h"

namespace {

constexpr char kUnitCertificate[] = "VyqCheckCertificate";
constexpr char kUnitImage[] = "VyqImageHlp";

// Values shared with the signing tool.
constexpr uint32_t kTailMagicHead = 0x7E5A7153;
constexpr uint32_t kTailMagicEnd = 0x3571A5E7;
constexpr uint32_t kStubMarker = 0x6B72614D;

constexpr DWORD kBlockSize = 32768;
constexpr DWORD kDefaultBufferSize = 8192;
constexpr uint32_t kMaxEntries = 255;
constexpr uint32_t kMaxSections = 819;
constexpr uint32_t kMaxResourceEntries = 4096;
constexpr uint16_t kEntryType = 0xF000;
constexpr uint16_t kEntryRevision = 0x0100;
constexpr uint32_t kTailRecordSize = 664;
constexpr uint32_t kTailSignatureOffset = 144;
constexpr uint32_t kTailSignatureSize = 512;
constexpr uint32_t kTailKeyIdOffset = 132;
constexpr uint32_t kStubSize = 144;
constexpr uint32_t kLegacySignatureSize = 128;
constexpr uint32_t kLegacyResourceId = 864;
constexpr uint32_t kRcData = 10;
constexpr uint8_t kTailDigestPrefix[15] = {0x30, 0x2D, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                           0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x20};

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

struct CERT_ENTRY {
  uint32_t offset;  // within the table
  uint32_t length;
  uint16_t type;
  uint32_t index;
};

struct DIGEST_REGION {
  uint64_t offset;
  uint64_t length;
  bool zeroFill;
  bool noRead;
};

// The standard PE image checksum, fed by file offset so skipped bytes count as zero.
struct PE_CHECKSUM {
  uint64_t sum = 0;
  void Add(uint64_t offset, const uint8_t* data, size_t count) {
    if (count > 0 && (offset & 1)) {
      sum += static_cast<uint64_t>(data[0]) << 8;
      ++data;
      --count;
    }
    // Whole little-endian words from here on.
    uint64_t words = 0;
    size_t i = 0;
    for (; i + 1 < count; i += 2) words += static_cast<uint32_t>(data[i]) | (static_cast<uint32_t>(data[i + 1]) << 8);
    if (i < count) words += data[i];
    sum += words;
  }
  uint32_t Finish(uint64_t fileSize) const {
    // A ones'-complement sum of words is zero only when every word is.
    const uint64_t folded = sum == 0 ? 0 : ((sum - 1) % 0xFFFF) + 1;
    return static_cast<uint32_t>(folded + fileSize);
  }
};

struct PE_VIEW {
  HANDLE file;
  uint64_t fileSize;
  uint64_t checksumOffset;
  uint64_t certDirectoryOffset;
  uint64_t certTableOffset;
  uint32_t certTableSize;
  uint32_t checksum;
  bool pe32plus;
  bool native;
  uint32_t stubOffset;
  bool initSection;
  bool hasLegacy;
  uint8_t legacySignature[kLegacySignatureSize];
  uint64_t resourceOffset;
  uint64_t headersEnd;
  // The certificate table lies elsewhere than at the end, after the headers and every section's
  // raw data: its entries could be mapped as code, or unsigned bytes could follow it.
  bool tableMisplaced;
  CERT_ENTRY entries[kMaxEntries];
  uint32_t entryCount;
  bool hasTail;
  uint64_t tailSignatureOffset;
  uint32_t tailSignatureLength;
  uint64_t tailEnd;
  uint8_t tailSignature[kTailSignatureSize];
  uint8_t buffer[kBlockSize];
  PE_CHECKSUM running;
};

BOOL Fail(const char* unit, int line, int code, const wchar_t* message) {
  VerifierAppError(unit, line, code, message);
  return FALSE;
}
BOOL FailSystem(const char* unit, int line, const wchar_t* message) {
  VerifierSystemError(unit, line, message);
  return FALSE;
}

// Reads size bytes at offset; every read is checked against the file size first.
BOOL ReadAt(PE_VIEW* view, uint64_t offset, uint64_t size, void* out) {
  if (offset > view->fileSize || size > view->fileSize - offset) {
    return Fail(kUnitImage, __LINE__, 1, L"文件缺失");
  }
  uint8_t* target = static_cast<uint8_t*>(out);
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<uint64_t>(size, kBlockSize));
    OVERLAPPED position = {};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (!ReadFile(view->file, target, chunk, &read, &position)) {
      return FailSystem(kUnitImage, __LINE__, L"ReadFile()失败");
    }
    if (read != chunk) return Fail(kUnitImage, __LINE__, 1, L"文件长度不足");
    target += chunk;
    offset += chunk;
    size -= chunk;
  }
  return TRUE;
}

// Finds the file offset of [rva, rva + size) through the section that holds rva.
enum class SectionLookup { Found, NoSection, TooLong };
SectionLookup RvaToOffset(const uint8_t* sections, uint32_t count, uint32_t rva, uint32_t size, uint64_t* offset) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* s = sections + 40 * i;
    const uint32_t virtualSize = U32(s + 8);
    const uint32_t address = U32(s + 12);
    const uint32_t rawSize = U32(s + 16);
    const uint32_t rawPointer = U32(s + 20);
    const uint64_t extent = virtualSize ? virtualSize : rawSize;
    if (rva < address || rva >= address + extent) continue;
    const uint64_t within = static_cast<uint64_t>(rva) - address;
    if (within + size > extent || within + size > rawSize) return SectionLookup::TooLong;
    *offset = static_cast<uint64_t>(rawPointer) + within;
    return SectionLookup::Found;
  }
  return SectionLookup::NoSection;
}

// Walks RT_RCDATA -> 864 -> first language; a 128-byte data entry is the legacy signature.
BOOL ReadLegacySignature(PE_VIEW* view, const uint8_t* sections, uint32_t sectionCount, uint32_t resourceSize) {
  uint32_t directory = 0;
  const uint32_t wanted[3] = {kRcData, kLegacyResourceId, 0};
  for (int level = 0; level < 3; ++level) {
    uint8_t header[16];
    if (static_cast<uint64_t>(directory) + sizeof(header) > resourceSize) return TRUE;
    if (!ReadAt(view, view->resourceOffset + directory, sizeof(header), header)) return FALSE;
    const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(U16(header + 12)) + U16(header + 14),
                                              kMaxResourceEntries);
    const uint64_t entriesAt = static_cast<uint64_t>(directory) + sizeof(header);
    const uint64_t entriesSize = std::min<uint64_t>(static_cast<uint64_t>(count) * 8, resourceSize - entriesAt);
    if (!ReadAt(view, view->resourceOffset + entriesAt, entriesSize & ~7ull, view->buffer)) return FALSE;
    bool found = false;
    for (uint32_t i = 0; i < entriesSize / 8; ++i) {
      const uint32_t name = U32(view->buffer + 8 * i);
      const uint32_t child = U32(view->buffer + 8 * i + 4);
      if (name & 0x80000000) continue;  // named entries carry no identifier
      if (level < 2 && name != wanted[level]) continue;
      const bool isDirectory = (child & 0x80000000) != 0;
      if (isDirectory != (level < 2)) return TRUE;
      directory = child & 0x7FFFFFFF;
      found = true;
      break;
    }
    if (!found) return TRUE;
  }
  uint8_t data[16];
  if (static_cast<uint64_t>(directory) + sizeof(data) > resourceSize) return TRUE;
  if (!ReadAt(view, view->resourceOffset + directory, sizeof(data), data)) return FALSE;
  if (U32(data + 4) != kLegacySignatureSize) return TRUE;
  uint64_t offset = 0;
  if (RvaToOffset(sections, sectionCount, U32(data), kLegacySignatureSize, &offset) != SectionLookup::Found) {
    return TRUE;
  }
  if (!ReadAt(view, offset, kLegacySignatureSize, view->legacySignature)) return FALSE;
  view->hasLegacy = true;
  return TRUE;
}

// The end of what the loader maps from the file: the headers and every section's raw data, the
// latter rounded up to the file alignment as the loader reads it.
BOOL FindImageEnd(PE_VIEW* view, uint64_t sectionsAt, uint32_t sectionCount, uint32_t sizeOfHeaders,
                  uint32_t fileAlignment, uint64_t* end) {
  const uint64_t alignment =
      (fileAlignment >= 0x200 && fileAlignment <= 0x10000 && (fileAlignment & (fileAlignment - 1)) == 0)
          ? fileAlignment
          : 0x200;
  *end = std::max<uint64_t>(sizeOfHeaders, sectionsAt + static_cast<uint64_t>(sectionCount) * 40);
  for (uint32_t first = 0; first < sectionCount; first += kMaxSections) {
    const uint32_t count = std::min(sectionCount - first, kMaxSections);
    if (!ReadAt(view, sectionsAt + static_cast<uint64_t>(first) * 40, static_cast<uint64_t>(count) * 40,
                view->buffer)) {
      return FALSE;
    }
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* s = view->buffer + 40 * i;
      const uint64_t rawSize = U32(s + 16);
      if (rawSize == 0) continue;
      const uint64_t rawEnd = U32(s + 20) + ((rawSize + alignment - 1) & ~(alignment - 1));
      *end = std::max(*end, rawEnd);
    }
  }
  return TRUE;
}

BOOL ReadCertificateTable(PE_VIEW* view) {
  if (view->certTableOffset == 0 || view->certTableSize == 0 || view->tableMisplaced) return TRUE;
  uint64_t position = 0;
  while (position < view->certTableSize) {
    if (view->entryCount == kMaxEntries) {
      wchar_t message[64];
      _snwprintf(message, std::size(message), L"签名数量超过系统支持的最大值: %lu",
                 static_cast<unsigned long>(view->entryCount + 1));
      message[std::size(message) - 1] = L'\0';
      return Fail(kUnitImage, __LINE__, 16, message);
    }
    uint8_t header[8];
    if (position + sizeof(header) > view->certTableSize) break;
    if (!ReadAt(view, view->certTableOffset + position, sizeof(header), header)) return FALSE;
    const uint32_t length = U32(header);
    // An entry shorter than its own header could never advance the walk.
    if (length < sizeof(header)) break;
    view->entries[view->entryCount] = {static_cast<uint32_t>(position), length, U16(header + 6), view->entryCount};
    ++view->entryCount;
    position += (static_cast<uint64_t>(length) + 7) & ~7ull;
  }
  if (position != view->certTableSize) {
    return Fail(kUnitImage, __LINE__, 1, L"Certificate Table大小与PE目录不符合");
  }
  return TRUE;
}

BOOL ReadTailRecord(PE_VIEW* view) {
  if (view->tableMisplaced) return TRUE;
  const uint64_t tableSize = view->certTableSize;
  if (view->fileSize < tableSize + kTailRecordSize) return TRUE;
  const uint64_t start = view->fileSize - tableSize - kTailRecordSize;
  if (start < view->headersEnd) return TRUE;
  uint8_t* record = view->buffer;
  if (!ReadAt(view, start, kTailRecordSize, record)) return FALSE;
  if (U32(record) != kTailMagicHead || U32(record + kTailRecordSize - 4) != kTailMagicEnd ||
      U16(record + kTailKeyIdOffset) != kTailKeyId) {
    return TRUE;
  }
  view->hasTail = true;
  view->tailSignatureOffset = start + kTailSignatureOffset;
  view->tailSignatureLength = kTailSignatureSize;
  view->tailEnd = start + kTailRecordSize;
  std::memcpy(view->tailSignature, record + kTailSignatureOffset, kTailSignatureSize);
  return TRUE;
}

BOOL OpenPeView(PE_VIEW* view) {
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(view->file, &size)) return FailSystem(kUnitImage, __LINE__, L"GetFileSizeEx()失败");
  view->fileSize = static_cast<uint64_t>(size.QuadPart);
  uint8_t dos[64];
  if (!ReadAt(view, 0, sizeof(dos), dos)) return FALSE;
  const uint32_t lfanew = U32(dos + 0x3C);
  if (dos[0] != 'M' || dos[1] != 'Z' || lfanew < 1) {
    return Fail(kUnitImage, __LINE__, 1, L"不是一个有效的PE文件");
  }
  uint8_t signature[4];
  if (!ReadAt(view, lfanew, sizeof(signature), signature)) return FALSE;
  if (std::memcmp(signature, "PE\0\0", 4) != 0) return Fail(kUnitImage, __LINE__, 1, L"不是一个有效的PE文件");
  if (lfanew > 271) {
    uint8_t stub[kStubSize];
    if (!ReadAt(view, 128, sizeof(stub), stub)) return FALSE;
    if (U32(stub) == kStubMarker) view->stubOffset = 128;
  }
  uint8_t fileHeader[20];
  if (!ReadAt(view, static_cast<uint64_t>(lfanew) + 4, sizeof(fileHeader), fileHeader)) return FALSE;
  const uint32_t sectionCount = U16(fileHeader + 2);
  const uint32_t optionalSize = U16(fileHeader + 16);
  const uint64_t optionalAt = static_cast<uint64_t>(lfanew) + 24;
  uint8_t optional[240] = {};
  if (!ReadAt(view, optionalAt, 2, optional)) return FALSE;
  const uint16_t magic = U16(optional);
  if (magic != 0x10B && magic != 0x20B) return Fail(kUnitImage, __LINE__, 1, L"不支持的PE文件格式");
  view->pe32plus = magic == 0x20B;
  const uint32_t directories = view->pe32plus ? 112 : 96;
  if (optionalSize < directories + 24) return Fail(kUnitImage, __LINE__, 1, L"PE文件目录不足");
  const uint32_t optionalRead = std::min<uint32_t>(optionalSize, view->pe32plus ? 240 : 224);
  if (!ReadAt(view, optionalAt, optionalRead, optional)) return FALSE;
  view->headersEnd = optionalAt + optionalRead;
  view->checksumOffset = static_cast<uint64_t>(lfanew) + 88;
  view->certDirectoryOffset = static_cast<uint64_t>(lfanew) + (view->pe32plus ? 168 : 152);
  view->checksum = U32(optional + 64);
  view->native = U16(optional + 68) == 1;
  const uint32_t resourceRva = U32(optional + directories + 16);
  const uint32_t resourceSize = U32(optional + directories + 20);
  // A short optional header has no certificate entry: the table is absent. So is a table at
  // offset 0, whatever its size: that size must not move the tail record off the file's end.
  if (optionalRead >= directories + 40 && U32(optional + directories + 32) != 0) {
    view->certTableOffset = U32(optional + directories + 32);
    view->certTableSize = U32(optional + directories + 36);
  }
  if (view->certTableSize == 0) view->certTableOffset = 0;
  if (view->certTableOffset != 0) {
    if (view->certTableOffset > view->fileSize || view->certTableSize > view->fileSize - view->certTableOffset) {
      return Fail(kUnitImage, __LINE__, 1, L"文件缺失");
    }
    uint64_t imageEnd = 0;
    if (!FindImageEnd(view, optionalAt + optionalSize, sectionCount, U32(optional + 60), U32(optional + 36),
                      &imageEnd)) {
      return FALSE;
    }
    view->tableMisplaced = view->certTableOffset < imageEnd || view->certTableOffset % 8 != 0 ||
                           view->certTableOffset + view->certTableSize != view->fileSize;
  }
  const bool hasResources = resourceRva != 0 && resourceSize != 0;
  const bool nativeWithStub = !view->pe32plus && view->native && view->stubOffset != 0;
  if (hasResources || nativeWithStub) {
    const uint32_t count = std::min(sectionCount, kMaxSections);
    uint8_t* sections = view->buffer;
    const uint64_t sectionsAt = optionalAt + optionalSize;
    if (!ReadAt(view, sectionsAt, static_cast<uint64_t>(count) * 40, sections)) return FALSE;
    view->headersEnd = sectionsAt + static_cast<uint64_t>(count) * 40;
    if (nativeWithStub) {
      for (uint32_t i = 0; i < count; ++i) {
        if (std::memcmp(sections + 40 * i, "INIT\0\0\0\0", 8) == 0) view->initSection = true;
      }
    }
    if (hasResources) {
      switch (RvaToOffset(sections, count, resourceRva, resourceSize, &view->resourceOffset)) {
        case SectionLookup::NoSection:
          SetLastError(ERROR_INVALID_DATA);
          return FailSystem(kUnitImage, __LINE__, L"资源数据超出了节范围");
        case SectionLookup::TooLong:
          SetLastError(ERROR_INVALID_DATA);
          return FailSystem(kUnitImage, __LINE__, L"资源长度超出了节尺寸");
        case SectionLookup::Found:
          break;
      }
      // The walk reuses the buffer, so it gets its own copy of the section table.
      std::unique_ptr<uint8_t[]> table(new (std::nothrow) uint8_t[static_cast<size_t>(count) * 40 + 1]);
      if (!table) return FailSystem(kUnitImage, __LINE__, L"申请内存失败");
      std::memcpy(table.get(), sections, static_cast<size_t>(count) * 40);
      if (!ReadLegacySignature(view, table.get(), count, resourceSize)) return FALSE;
    }
  }
  if (!ReadCertificateTable(view)) return FALSE;
  return ReadTailRecord(view);
}

// Digests the file through regions sorted by offset; onBytes receives what is digested.
template <typename Sink>
BOOL DigestRegions(PE_VIEW* view, DIGEST_REGION* regions, size_t count, bool feedChecksum, Sink&& onBytes) {
  std::sort(regions, regions + count,
            [](const DIGEST_REGION& a, const DIGEST_REGION& b) { return a.offset < b.offset; });
  uint64_t end = view->fileSize;
  auto digestRange = [&](uint64_t from, uint64_t to, bool digest) -> BOOL {
    while (from < to) {
      const uint64_t chunk = std::min<uint64_t>(to - from, kBlockSize);
      if (!ReadAt(view, from, chunk, view->buffer)) return FALSE;
      if (feedChecksum) view->running.Add(from, view->buffer, static_cast<size_t>(chunk));
      if (digest) onBytes(view->buffer, static_cast<size_t>(chunk));
      from += chunk;
    }
    return TRUE;
  };
  uint64_t position = 0;
  for (size_t i = 0; i < count; ++i) {
    const DIGEST_REGION& region = regions[i];
    if (region.length == 0) {
      end = region.offset;
      break;
    }
    if (region.offset > view->fileSize || region.length > view->fileSize - region.offset) {
      return Fail(kUnitImage, __LINE__, 1, L"文件缺失");
    }
    if (region.offset < position) return Fail(kUnitImage, __LINE__, 1, L"不是一个有效的PE文件");
    if (!digestRange(position, region.offset, true)) return FALSE;
    if (region.zeroFill) {
      if (region.length > kBlockSize) return Fail(kUnitImage, __LINE__, 8, L"跳过块的长度超过缓冲区大小");
      static const uint8_t kZeros[kBlockSize] = {};
      onBytes(kZeros, static_cast<size_t>(region.length));
      if (!region.noRead && feedChecksum && !digestRange(region.offset, region.offset + region.length, false)) {
        return FALSE;
      }
    } else if (!region.noRead && !digestRange(region.offset, region.offset + region.length, false)) {
      return FALSE;
    }
    position = region.offset + region.length;
  }
  if (end > view->fileSize) return Fail(kUnitImage, __LINE__, 1, L"文件缺失");
  return position <= end ? digestRange(position, end, true) : TRUE;
}

int CheckTail(PE_VIEW* view, BOOL* ok) {
  DIGEST_REGION regions[5];
  size_t count = 0;
  if (!view->pe32plus && view->native && view->stubOffset && view->initSection) {
    regions[count++] = {view->stubOffset, kStubSize, true, false};
  }
  regions[count++] = {view->checksumOffset, 4, true, false};
  regions[count++] = {view->certDirectoryOffset, 8, true, false};
  regions[count++] = {view->tailSignatureOffset, view->tailSignatureLength, true, false};
  regions[count++] = {view->tailEnd, 0, false, false};
  SHA256_CTX sha;
  Sha256Init(&sha);
  *ok = DigestRegions(view, regions, count, false,
                      [&](const uint8_t* data, size_t size) { Sha256Update(&sha, data, size); });
  if (!*ok) return kSignatureInvalid;
  uint8_t expected[sizeof(kTailDigestPrefix) + 32];
  std::memcpy(expected, kTailDigestPrefix, sizeof(kTailDigestPrefix));
  Sha256Final(&sha, expected + sizeof(kTailDigestPrefix));
  uint8_t decrypted[kTailSignatureSize];
  size_t length = 0;
  if (!RsaPublicDecrypt4096(view->tailSignature, kTailKey, decrypted, sizeof(decrypted), &length) ||
      length != sizeof(expected) || std::memcmp(decrypted, expected, sizeof(expected)) != 0) {
    return kSignatureInvalid;
  }
  return kSignatureValid;
}

int CheckLegacy(PE_VIEW* view, BOOL* ok) {
  DIGEST_REGION regions[3] = {{view->checksumOffset, 4, true, false},
                              {view->certDirectoryOffset, 8, true, false},
                              {view->resourceOffset, 0, false, false}};
  MD5_CTX md5;
  *ok = DigestRegions(view, regions, std::size(regions), false,
                      [&](const uint8_t* data, size_t size) { md5.Update(data, size); });
  if (!*ok) return kSignatureInvalid;
  uint8_t digest[16];
  md5.Final(digest);
  uint8_t decrypted[128];
  size_t length = 0;
  if (!RsaPublicDecrypt(view->legacySignature, sizeof(view->legacySignature), kLegacyKey, decrypted,
                        sizeof(decrypted), &length) ||
      length != sizeof(digest) || std::memcmp(decrypted, digest, sizeof(digest)) != 0) {
    return kSignatureInvalid;
  }
  return kSignatureValid;
}

// The parsed certificate entry.
struct SIGNATURE_ENTRY {
  uint16_t format;
  const uint8_t* signature;
  uint32_t signatureLength;
  const uint8_t* items;
  uint32_t itemsLength;
};

BOOL ParseEntry(const uint8_t* entry, uint32_t bytesRead, SIGNATURE_ENTRY* parsed, VYQ_SIGNATURE_INFO* info) {
  const uint32_t total = U32(entry);
  if (total < 12 || total > bytesRead) return Fail(kUnitCertificate, __LINE__, 1, L"签名长度不匹配");
  if (U16(entry + 4) != kEntryRevision) return Fail(kUnitCertificate, __LINE__, 1, L"签名版本无效");
  const uint16_t format = U16(entry + 8);
  const uint32_t length = U16(entry + 10);
  if (length > total - 8 || format < 1 || format > 3 || length < 5) {
    return Fail(kUnitCertificate, __LINE__, 1, L"签名格式无效");
  }
  parsed->format = format;
  parsed->signature = entry + 12;
  parsed->signatureLength = length - 4;
  parsed->items = entry + 8 + length;
  parsed->itemsLength = total - 8 - length;
  uint32_t position = 8 + length;
  while (position < total) {
    if (total - position < 4) return Fail(kUnitCertificate, __LINE__, 1, L"签名长度无效");
    const uint16_t type = U16(entry + position);
    const uint32_t itemLength = U16(entry + position + 2);
    if (itemLength < 5 || itemLength > total - position) return Fail(kUnitCertificate, __LINE__, 1, L"签名长度无效");
    const uint8_t* data = entry + position + 4;
    const uint32_t dataLength = itemLength - 4;
    if (type >= 4 && type <= 7) {
      if (dataLength < 2 || dataLength % 2 != 0 || data[dataLength - 1] != 0 || data[dataLength - 2] != 0) {
        return Fail(kUnitCertificate, __LINE__, 1, L"签名格式无效");
      }
      info->texts[type - 4] = reinterpret_cast<const wchar_t*>(data);
    } else if (type == 8 || type == 9) {
      if (itemLength != 12) return Fail(kUnitCertificate, __LINE__, 1, L"签名格式无效");
      if (type == 8) {
        info->values[0] = U32(data);
        info->values[1] = U32(data + 4);
      } else {
        info->expiry.dwLowDateTime = U32(data);
        info->expiry.dwHighDateTime = U32(data + 4);
      }
    }
    position += itemLength;
  }
  return TRUE;
}

// Checks the file's one 0xF000 entry; FALSE only for I/O failures and a buffer too small.
BOOL CheckEntry(PE_VIEW* view, const CERT_ENTRY& entry, int* result, VYQ_SIGNATURE_INFO* info) {
  if (info->bufferSize < entry.length) {
    info->status = kSignatureInfoBufferTooSmall;
    info->size = entry.length;
    return Fail(kUnitCertificate, __LINE__, 5, L"缓冲区不足");
  }
  const uint64_t at = view->certTableOffset + entry.offset;
  if (!ReadAt(view, at, entry.length, info->buffer)) return FALSE;
  uint8_t padding[8] = {};
  const uint32_t paddingLength = ((entry.length + 7) & ~7u) - entry.length;
  if (!ReadAt(view, at + entry.length, paddingLength, padding)) return FALSE;
  SIGNATURE_ENTRY parsed = {};
  if (!ParseEntry(info->buffer, entry.length, &parsed, info)) {
    if (result) *result = kSignatureInvalid;
    return TRUE;
  }
  info->status = kSignatureInfoRead;
  info->form = kSignatureFormEntry1 + (parsed.format - 1);
  info->size = entry.length;
  if (!result) return TRUE;
  *result = kSignatureInvalid;
  for (uint32_t i = 0; i < paddingLength; ++i) {
    if (padding[i] != 0) return TRUE;
  }
  const R_RSA_PUBLIC_KEY* key = &kReleaseKey;
  if (parsed.format == 1) {
    if (CheckMachineCertificate() != kSignatureValid) {
      *result = kSignatureAbsent;
      return TRUE;
    }
    key = &kDevelopmentKey;
  }
  DIGEST_REGION regions[2 + kMaxEntries];
  size_t count = 0;
  regions[count++] = {view->checksumOffset, 4, false, true};
  regions[count++] = {view->certDirectoryOffset, 8, false, false};
  for (uint32_t i = 0; i < view->entryCount; ++i) {
    if (view->entries[i].type != kEntryType) continue;
    regions[count++] = {view->certTableOffset + view->entries[i].offset, (view->entries[i].length + 7ull) & ~7ull,
                        false, false};
  }
  MD5_CTX md5;
  view->running = {};
  if (!DigestRegions(view, regions, count, true, [&](const uint8_t* data, size_t size) { md5.Update(data, size); })) {
    return FALSE;
  }
  md5.Update(parsed.items, parsed.itemsLength);
  uint8_t digest[16];
  md5.Final(digest);
  if (view->running.Finish(view->fileSize) != view->checksum) return TRUE;
  uint8_t decrypted[128];
  size_t length = 0;
  if (!RsaPublicDecrypt(parsed.signature, parsed.signatureLength, *key, decrypted, sizeof(decrypted), &length) ||
      length != sizeof(digest) || std::memcmp(decrypted, digest, sizeof(digest)) != 0) {
    return TRUE;
  }
  *result = kSignatureValid;
  if (info->expiry.dwLowDateTime || info->expiry.dwHighDateTime) {
    FILETIME now = {};
    GetSystemTimeAsFileTime(&now);
    if (CompareFileTime(&info->expiry, &now) < 0) *result = kSignatureExpired;
  }
  return TRUE;
}

}  // namespace

BOOL VerifyImageSignature(HANDLE file, int* result, VYQ_SIGNATURE_INFO* callerInfo) {
  std::unique_ptr<uint8_t[]> ownBuffer;
  VYQ_SIGNATURE_INFO ownInfo = {};
  VYQ_SIGNATURE_INFO* info = callerInfo;
  if (info) {
    info->status = kSignatureInfoStarted;
    info->size = 0;
    if (!info->buffer) {
      info->status = kSignatureInfoNoBuffer;
      return FALSE;
    }
  } else {
    ownBuffer.reset(new (std::nothrow) uint8_t[kDefaultBufferSize]);
    if (!ownBuffer) return FailSystem(kUnitImage, __LINE__, L"申请内存失败");
    ownInfo.status = kSignatureInfoStarted;
    ownInfo.buffer = ownBuffer.get();
    ownInfo.bufferSize = kDefaultBufferSize;
    info = &ownInfo;
  }
  info->form = 0;
  std::fill(std::begin(info->texts), std::end(info->texts), nullptr);
  info->values[0] = info->values[1] = 0;
  info->expiry = {};

  std::unique_ptr<PE_VIEW> view(new (std::nothrow) PE_VIEW());
  if (!view) return FailSystem(kUnitImage, __LINE__, L"申请内存失败");
  view->file = file;
  if (!OpenPeView(view.get())) return FALSE;
  if (view->tableMisplaced) {
    VerifierAppError(kUnitImage, __LINE__, 1, L"Certificate Table位置无效");
    if (result) *result = kSignatureInvalid;
    return TRUE;
  }
  const CERT_ENTRY* first = nullptr;
  uint32_t makerEntries = 0;
  for (uint32_t i = 0; i < view->entryCount; ++i) {
    if (view->entries[i].type != kEntryType) continue;
    if (!first) first = &view->entries[i];
    ++makerEntries;
  }
  // Every maker entry is left out of the digest, but only the first is checked: a second could
  // carry any bytes.
  if (makerEntries > 1) {
    VerifierAppError(kUnitCertificate, __LINE__, 1, L"签名条目重复");
    if (result) *result = kSignatureInvalid;
    return TRUE;
  }

  int verdict = kSignatureAbsent;
  BOOL ok = TRUE;
  if (view->hasTail) {
    verdict = CheckTail(view.get(), &ok);
    if (!ok) return FALSE;
    info->form = kSignatureFormTail;
    info->status = kSignatureInfoRead;
  } else {
    if (first) {
      if (!CheckEntry(view.get(), *first, result, info)) return FALSE;
      return TRUE;
    }
    if (view->hasLegacy) {
      verdict = CheckLegacy(view.get(), &ok);
      if (!ok) return FALSE;
      info->form = kSignatureFormLegacy;
      info->status = kSignatureInfoRead;
    }
  }
  if (result) *result = verdict;
  return TRUE;
}

BOOL VerifyModuleSignature(const wchar_t* path, int* result, VYQ_SIGNATURE_INFO* info) {
  tav::unique_hfile file(
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    if (info) info->status = kSignatureInfoStarted;
    return FailSystem(kUnitImage, __LINE__, L"CreateFile()失败");
  }
  return VerifyImageSignature(file.get(), result, info);
}
