/*
 * Reads the computer's texts for mid and m2 from Windows. Disk serials come from SMART, SCSI
 * miniport and storage property queries on PhysicalDriveN and ScsiN: devices. Network card
 * addresses come from NDIS queries on the cards the registry lists, from NetBIOS and from the IP
 * helper, and processor texts come from CPUID. CWindowsMachineIdSources implements
 * IMachineIdSources with these calls; its two processor texts are cached under their own critical
 * sections, and everything else is asked afresh on each call. WindowsMachineIdSources hands out
 * one instance that is never destroyed, and ProductMachineIdKeys names the keys the identifiers
 * are stored under.
 */
#include "core/machineid/machine_id_sources.h"

#include <winioctl.h>
#include <ntddscsi.h>
#include <ntddndis.h>
#include <iphlpapi.h>
#include <nb30.h>
#include <objbase.h>

#include <cpuid.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "core/base/registry_values.h"
#include "core/base/scoped_handles.h"
#include "core/machineid/m2.h"
#include "core/machineid/mid.h"
#include "core/os/os_version_check.h"
#include "core/product_names.h"

namespace {

// The ATA request and reply records are packed and pointer-free: one layout on both targets.
static_assert(sizeof(GETVERSIONINPARAMS) == 24, "SMART version record");
static_assert(sizeof(SENDCMDINPARAMS) == 33, "SMART command record");
static_assert(sizeof(SENDCMDOUTPARAMS) == 17, "SMART reply record");
static_assert(sizeof(SRB_IO_CONTROL) == 28, "miniport request header");

// Drive and port numbers 0 to 15 are tried by every disk loop.
constexpr int kDriveCount = 16;
constexpr DWORD kIdentifySize = 512;
constexpr BYTE kIdentifyDevice = 0xEC;
constexpr BYTE kIdentifyPacketDevice = 0xA1;
constexpr DWORD kScsiMiniportIdentify = 0x1B0501;
constexpr DWORD kMidStorageOutputSize = 10000;
constexpr DWORD kM2StorageOutputSize = 1000;
// Serials from ATA identify data are cut to 99 characters, the bound the mid sources promise.
constexpr int kMaxSerial = 99;
constexpr DWORD kMaxServiceNameChars = 260;
// Only the first 100 entries of the registry's card list are looked at for m2; mid's
// lowest-address walk has no such bound.
constexpr DWORD kMaxM2NetworkCards = 100;
constexpr DWORD kMaxClassSubkeys = 256;
constexpr DWORD kPciBus = 5;
constexpr wchar_t kNetworkCardsKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards";
constexpr wchar_t kNetworkClassKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";

using IdentifyData = BYTE[kIdentifySize];

// Formats number into a device path of at most 63 characters and opens an existing device; callers
// test the returned wrapper before using it.
tav::unique_hfile OpenDevice(const wchar_t* format, int number, DWORD access, DWORD share) {
  wchar_t path[64] = {};
  _snwprintf(path, 63, format, number);
  return tav::unique_hfile(CreateFileW(path, access, share, nullptr, OPEN_EXISTING, 0, nullptr));
}

tav::unique_hfile OpenNamedDevice(const CString& name, DWORD access) {
  const CString path = L"\\\\.\\" + name;
  return tav::unique_hfile(
      CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
}

// Clears returned first so a failed call never leaves a stale count. The const_cast is needed only
// because DeviceIoControl takes a non-const input pointer.
bool Control(const tav::unique_hfile& device, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
             DWORD* returned) {
  *returned = 0;
  return DeviceIoControl(device.get(), code, const_cast<void*>(in), inSize, out, outSize, returned, nullptr) != FALSE;
}

// A string value of at most maxChars characters (without a terminating zero); empty when missing.
CString ReadRegText(HKEY key, const wchar_t* subKey, const wchar_t* name, DWORD maxChars) {
  const auto value = tav::ReadRegString(key, subKey, name, maxChars, tav::RegStringTypes::kSzOrExpandSz);
  return value ? CString(value->c_str()) : CString();
}

bool ContainsNoCase(CStringA text, CStringA part) { return text.MakeLower().Find(part.MakeLower()) >= 0; }
bool ContainsNoCase(CString text, CString part) { return text.MakeLower().Find(part.MakeLower()) >= 0; }

// Six bytes become twelve upper-case hex digits, so for texts of this fixed width strcmp order
// matches numeric order; for example "00A0" sorts before "0A00".
CStringA MacText(const BYTE* address) {
  CStringA text;
  text.Format("%02X%02X%02X%02X%02X%02X", address[0], address[1], address[2], address[3], address[4], address[5]);
  return text;
}

// A zero-terminated text inside a reply of size bytes, cut at the reply's end when unterminated.
CStringA TextAt(const BYTE* reply, DWORD size, DWORD offset) {
  // An offset of zero marks an absent text, as does one at or past the reply's end.
  if (offset == 0 || offset >= size) return CStringA();
  const char* text = reinterpret_cast<const char*>(reply + offset);
  return CStringA(text, static_cast<int>(strnlen(text, size - offset)));
}

// Vendor text of CPUID leaf 0, or empty when the processor has no CPUID.
CStringA CpuVendor(unsigned* maxLeaf) {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  *maxLeaf = __get_cpuid_max(0, nullptr);
  if (*maxLeaf == 0 && !__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return CStringA();
  __cpuid(0, eax, ebx, ecx, edx);
  char vendor[13] = {};
  std::memcpy(vendor, &ebx, 4);
  std::memcpy(vendor + 4, &edx, 4);
  std::memcpy(vendor + 8, &ecx, 4);
  // The 12 vendor bytes come from ebx, edx and ecx in that order; strnlen stops early if they hold
  // a zero byte.
  CStringA text(vendor, static_cast<int>(strnlen(vendor, 12)));
  // Some processors misspell their vendor; the identifiers have always counted them as Intel.
  if (text == "GenuineIotel") text = "GenuineIntel";
  return text;
}

class CWindowsMachineIdSources final : public IMachineIdSources {
 public:
  CWindowsMachineIdSources() {
    InitializeCriticalSection(&m_cpuLock);
    InitializeCriticalSection(&m_m2CpuLock);
  }
  CWindowsMachineIdSources(const CWindowsMachineIdSources&) = delete;
  CWindowsMachineIdSources& operator=(const CWindowsMachineIdSources&) = delete;
  ~CWindowsMachineIdSources() override {
    DeleteCriticalSection(&m_cpuLock);
    DeleteCriticalSection(&m_m2CpuLock);
  }

  // Only a successful result is cached, so a processor without CPUID is asked again on each call.
  // The text is the vendor, a colon, and edx of leaf 1 as eight hex digits, cut to 127 characters.
  BOOL GetCpuText(CStringA& text) override {
    EnterCriticalSection(&m_cpuLock);
    tav::scope_exit leave([this] { LeaveCriticalSection(&m_cpuLock); });
    if (m_cpuText.IsEmpty()) {
      unsigned maxLeaf = 0;
      const CStringA vendor = CpuVendor(&maxLeaf);
      if (vendor.IsEmpty()) return FALSE;
      unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
      if (maxLeaf >= 1) __cpuid(1, eax, ebx, ecx, edx);
      m_cpuText.Format("%s:%08x", vendor.GetString(), edx);
      m_cpuText = m_cpuText.Left(127);
    }
    text = m_cpuText;
    return TRUE;
  }

  // The first drive that answers IDENTIFY wins, even with a blank serial. Drives whose SMART
  // version reports an empty device map are passed over.
  BOOL ReadSerialSmart(CStringA& serial) override {
    for (int n = 0; n < kDriveCount; ++n) {
      auto drive =
          OpenDevice(L"\\\\.\\PhysicalDrive%d", n, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
      if (!drive) continue;
      GETVERSIONINPARAMS version = {};
      DWORD returned = 0;
      if (!Control(drive, SMART_GET_VERSION, nullptr, 0, &version, sizeof(version), &returned)) continue;
      if (version.bIDEDeviceMap == 0) continue;
      SENDCMDINPARAMS in = {};
      in.cBufferSize = kIdentifySize;
      in.irDriveRegs.bSectorCountReg = 1;
      in.irDriveRegs.bSectorNumberReg = 1;
      in.irDriveRegs.bDriveHeadReg = (n & 1) ? 0xB0 : 0xA0;
      // Bit n+4 of the device map chooses the packet form of IDENTIFY; for example, drive 1 reads
      // bit 5.
      in.irDriveRegs.bCommandReg = ((version.bIDEDeviceMap >> (n + 4)) & 1) ? kIdentifyPacketDevice : kIdentifyDevice;
      in.bDriveNumber = static_cast<BYTE>(n);
      // Room for the reply header up to its data, plus the 512 identify bytes.
      BYTE out[offsetof(SENDCMDOUTPARAMS, bBuffer) + kIdentifySize] = {};
      // The input length leaves out the one-byte bBuffer that ends SENDCMDINPARAMS: 33 - 1 = 32
      // bytes.
      if (!Control(drive, SMART_RCV_DRIVE_DATA, &in, sizeof(in) - 1, out, sizeof(out), &returned)) continue;
      serial = Identify(out + offsetof(SENDCMDOUTPARAMS, bBuffer));
      return TRUE;
    }
    return FALSE;
  }

  BOOL ReadSerialScsi(CStringA& serial) override {
    // Request and reply share one buffer. The SRB header comes first, then the input parameters;
    // the reply overwrites them with SENDCMDOUTPARAMS, whose identify data starts at
    // kIdentifyOffset.
    constexpr size_t kReplyOffset = sizeof(SRB_IO_CONTROL);
    constexpr size_t kIdentifyOffset = kReplyOffset + offsetof(SENDCMDOUTPARAMS, bBuffer);
    for (int n = 0; n < kDriveCount; ++n) {
      auto port = OpenDevice(L"\\\\.\\Scsi%d:", n, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
      if (!port) continue;
      // Two targets are asked on each port that opens.
      for (BYTE target = 0; target < 2; ++target) {
        alignas(8) BYTE buffer[sizeof(SRB_IO_CONTROL) + sizeof(SENDCMDOUTPARAMS) + kIdentifySize] = {};
        auto* header = reinterpret_cast<SRB_IO_CONTROL*>(buffer);
        header->HeaderLength = sizeof(SRB_IO_CONTROL);
        std::memcpy(header->Signature, "SCSIDISK", 8);
        header->Timeout = 10000;
        header->ControlCode = kScsiMiniportIdentify;
        header->Length = sizeof(SENDCMDOUTPARAMS) + kIdentifySize;
        auto* in = reinterpret_cast<SENDCMDINPARAMS*>(buffer + sizeof(SRB_IO_CONTROL));
        in->irDriveRegs.bCommandReg = kIdentifyDevice;
        in->bDriveNumber = target;
        DWORD returned = 0;
        // Sends the header and the input parameters without their trailing byte; the reply may
        // fill the whole buffer.
        if (!Control(port, IOCTL_SCSI_MINIPORT, buffer, sizeof(SRB_IO_CONTROL) + sizeof(SENDCMDINPARAMS) - 1, buffer,
                     sizeof(buffer), &returned)) {
          continue;
        }
        // An answer without a model number came from no drive.
        if (buffer[kIdentifyOffset + 54] == 0) continue;
        serial = Identify(buffer + kIdentifyOffset);
        return TRUE;
      }
    }
    return FALSE;
  }

  // The drive is opened with no read or write access. The method returns TRUE once any drive
  // answers, with an empty serial when the reply is too short to hold the serial offset or the
  // offset is zero.
  BOOL ReadSerialStorage(CStringA& serial) override {
    for (int n = 0; n < kDriveCount; ++n) {
      auto drive = OpenDevice(L"\\\\.\\PhysicalDrive%d", n, 0, FILE_SHARE_READ | FILE_SHARE_WRITE);
      if (!drive) continue;
      STORAGE_PROPERTY_QUERY query = {};
      query.PropertyId = StorageDeviceProperty;
      query.QueryType = PropertyStandardQuery;
      std::vector<BYTE> reply(kMidStorageOutputSize);
      DWORD returned = 0;
      if (!Control(drive, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), reply.data(), kMidStorageOutputSize,
                   &returned)) {
        continue;
      }
      serial.Empty();
      // returned is clamped to the buffer before any offset is read.
      const DWORD size = returned < kMidStorageOutputSize ? returned : kMidStorageOutputSize;
      if (size >= offsetof(STORAGE_DEVICE_DESCRIPTOR, SerialNumberOffset) + sizeof(DWORD)) {
        const auto* descriptor = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(reply.data());
        const CStringA text = TextAt(reply.data(), size, descriptor->SerialNumberOffset);
        serial = DecodeSerialText(text.GetString(), static_cast<size_t>(text.GetLength()));
      }
      return TRUE;
    }
    return FALSE;
  }

  // A second SMART attempt that differs from ReadSerialSmart. It adds FILE_SHARE_DELETE, skips the
  // device map check, sets only the command register and sends the full input record.
  BOOL ReadSerialSmartPlain(CStringA& serial) override {
    for (int n = 0; n < kDriveCount; ++n) {
      auto drive = OpenDevice(L"\\\\.\\PhysicalDrive%d", n, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
      if (!drive) continue;
      GETVERSIONINPARAMS version = {};
      DWORD returned = 0;
      if (!Control(drive, SMART_GET_VERSION, nullptr, 0, &version, sizeof(version), &returned)) continue;
      SENDCMDINPARAMS in = {};
      in.irDriveRegs.bCommandReg = kIdentifyDevice;
      // Room for the reply header, the identify data and a spare header's worth.
      BYTE out[sizeof(SENDCMDOUTPARAMS) + kIdentifySize + 16] = {};
      if (!Control(drive, SMART_RCV_DRIVE_DATA, &in, sizeof(in), out, sizeof(out), &returned)) continue;
      serial = Identify(out + offsetof(SENDCMDOUTPARAMS, bBuffer));
      return TRUE;
    }
    return FALSE;
  }

  // MAXDWORD lets the walk run to the end of the registry's list. The lowest address by lstrcmpA
  // wins, and cards whose query fails or returns nothing are skipped. Only the first six of the
  // 260 bytes are read.
  BOOL GetLowestNetworkCardMac(CStringA& mac) override {
    CStringA lowest;
    ForEachNetworkCardService(MAXDWORD, [&](const CString& service) {
      auto device = OpenNamedDevice(service, GENERIC_READ | GENERIC_WRITE);
      if (!device) return;
      ULONG oid = OID_802_3_PERMANENT_ADDRESS;
      BYTE address[260] = {};
      DWORD returned = 0;
      if (!Control(device, IOCTL_NDIS_QUERY_GLOBAL_STATS, &oid, sizeof(oid), address, sizeof(address), &returned) ||
          returned == 0) {
        return;
      }
      const CStringA text = MacText(address);
      if (lowest.IsEmpty() || lstrcmpA(text, lowest) < 0) lowest = text;
    });
    if (lowest.IsEmpty()) return FALSE;
    mac = lowest;
    return TRUE;
  }

  // Takes the first LANA that NCBENUM lists and resets it, without checking the result. It then
  // asks for that LANA's adapter status using the name "*", padded with spaces to NCBNAMSZ.
  BOOL GetNetbiosMac(CStringA& mac) override {
    LANA_ENUM lanas = {};
    NCB ncb = {};
    ncb.ncb_command = NCBENUM;
    ncb.ncb_buffer = reinterpret_cast<PUCHAR>(&lanas);
    ncb.ncb_length = sizeof(lanas);
    if (Netbios(&ncb) != NRC_GOODRET || lanas.length == 0) return FALSE;
    const UCHAR lana = lanas.lana[0];

    ncb = NCB{};
    ncb.ncb_command = NCBRESET;
    ncb.ncb_lana_num = lana;
    Netbios(&ncb);

    struct {
      ADAPTER_STATUS status;
      NAME_BUFFER names[30];
    } adapter = {};
    ncb = NCB{};
    ncb.ncb_command = NCBASTAT;
    ncb.ncb_lana_num = lana;
    std::memset(ncb.ncb_callname, ' ', NCBNAMSZ);
    ncb.ncb_callname[0] = '*';
    ncb.ncb_buffer = reinterpret_cast<PUCHAR>(&adapter);
    ncb.ncb_length = sizeof(adapter);
    if (Netbios(&ncb) != NRC_GOODRET) return FALSE;
    mac = MacText(adapter.status.adapter_address);
    return TRUE;
  }

  // Both ReadCardClass and QueryAdapterMac may set isWireless. A card is kept when its class entry
  // says PCI, or when the class key cannot be opened at all. A wired address always wins over a
  // wireless one.
  CStringA GetM2NetworkCardMac() override {
    CStringA wired;
    CStringA wireless;
    ForEachNetworkCardService(kMaxM2NetworkCards, [&](const CString& service) {
      bool pci = false;
      bool isWireless = false;
      // Cards the class key does not describe are virtual; a missing class key tells nothing.
      if (ReadCardClass(service, &pci, &isWireless) && !pci) return;
      CStringA mac;
      if (!QueryAdapterMac(service, &mac, &isWireless)) return;
      CStringA& lowest = isWireless ? wireless : wired;
      if (lowest.IsEmpty() || lstrcmpA(mac, lowest) < 0) lowest = mac;
    });
    return wired.IsEmpty() ? wireless : wired;
  }

  // Works in two steps. It first gathers the NetCfgInstanceId of each PCI class subkey; the
  // visitor answers false so every subkey is seen. It then chooses among the IP helper's six-byte
  // adapters whose name matches one of those ids.
  CStringA GetM2AdapterInfoMac() override {
    std::vector<CString> pciIds;
    ForEachNetworkClassKey([&](HKEY subKey) {
      if (BusType(subKey) == kPciBus) {
        const CString id = ReadRegText(subKey, nullptr, L"NetCfgInstanceId", kMaxServiceNameChars);
        if (!id.IsEmpty()) pciIds.push_back(id);
      }
      return false;
    });
    if (pciIds.empty()) return CStringA();

    // Starts with room for one adapter. On ERROR_BUFFER_OVERFLOW, GetAdaptersInfo writes the size
    // it needs into size for the next round.
    ULONG size = sizeof(IP_ADAPTER_INFO);
    std::vector<BYTE> buffer;
    DWORD result = ERROR_BUFFER_OVERFLOW;
    // The adapter list can grow between the size query and the read; a few rounds are enough.
    for (int round = 0; round < 4 && result == ERROR_BUFFER_OVERFLOW; ++round) {
      buffer.assign(size, 0);
      result = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
    }
    if (result != ERROR_SUCCESS) return CStringA();

    CStringA wired;
    CStringA wireless;
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()); adapter; adapter = adapter->Next) {
      if (adapter->AddressLength != 6) continue;
      const CString adapterName(adapter->AdapterName);
      bool onPci = false;
      for (const CString& id : pciIds) onPci = onPci || id.CompareNoCase(adapterName) == 0;
      if (!onPci) continue;
      bool isWireless = false;
      // Wireless LAN adapters count as wireless, and Ethernet ones do when their description
      // mentions wifi or wireless. Any other type is skipped.
      if (adapter->Type == IF_TYPE_IEEE80211) {
        isWireless = true;
      } else if (adapter->Type == MIB_IF_TYPE_ETHERNET) {
        isWireless = ContainsNoCase(CStringA(adapter->Description), "wifi") ||
                     ContainsNoCase(CStringA(adapter->Description), "wireless");
      } else {
        continue;
      }
      const CStringA text = MacText(adapter->Address);
      CStringA& lowest = isWireless ? wireless : wired;
      if (lowest.IsEmpty() || std::strcmp(text, lowest) < 0) lowest = text;
    }
    return wired.IsEmpty() ? wireless : wired;
  }

  // Each fixed disk on a bus not excluded below is tried first through SMART's serial and model,
  // then through the storage descriptor's texts. The first disk that yields a text, or whose
  // descriptor passes the checks, decides the result.
  CStringA GetM2DiskText() override {
    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    COSVersionCheck::GetVersionInfo(&version);
    // From Windows 8 the storage query reports the serial in reading order.
    const bool swap = version.dwMajorVersion * 10 + version.dwMinorVersion < 62;

    for (int n = 0; n < kDriveCount; ++n) {
      std::vector<BYTE> reply(kM2StorageOutputSize);
      DWORD returned = 0;
      {
        auto drive = OpenDevice(L"\\\\.\\PhysicalDrive%d", n, 0, FILE_SHARE_READ | FILE_SHARE_WRITE);
        if (!drive) continue;
        STORAGE_PROPERTY_QUERY query = {};
        query.PropertyId = StorageDeviceProperty;
        query.QueryType = PropertyStandardQuery;
        if (!Control(drive, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), reply.data(), kM2StorageOutputSize,
                     &returned)) {
          continue;
        }
      }
      // The descriptor must be complete except for its final one-byte raw-properties array.
      if (returned < sizeof(STORAGE_DEVICE_DESCRIPTOR) - 1) continue;
      const auto* descriptor = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(reply.data());
      if (descriptor->RemovableMedia) continue;
      switch (descriptor->BusType) {
        case BusTypeScsi:
        case BusType1394:
        case BusTypeUsb:
        case BusTypeSas:
        case BusTypeVirtual:
        case BusTypeFileBackedVirtual:
          continue;
        default:
          break;
      }
      CStringA text = SmartReadSerialAndModel(n);
      if (!text.IsEmpty()) return text;

      // Offsets are checked against the smaller of the descriptor's own size and the bytes
      // returned.
      const DWORD size = descriptor->Size < returned ? descriptor->Size : returned;
      if (descriptor->SerialNumberOffset >= size || descriptor->VendorIdOffset >= size ||
          descriptor->ProductIdOffset >= size) {
        continue;
      }
      // A zero serial offset means no serial, so the result is the model alone. A serial that
      // NormalizeStorageSerial rejects skips the disk.
      if (descriptor->SerialNumberOffset != 0) {
        text = NormalizeStorageSerial(TextAt(reply.data(), size, descriptor->SerialNumberOffset), swap);
        if (text.IsEmpty()) continue;
      }
      // The vendor is trimmed, the product id appended and the whole trimmed again, then placed
      // after the serial with no separator.
      CStringA model = TextAt(reply.data(), size, descriptor->VendorIdOffset);
      model.Trim(' ');
      model += TextAt(reply.data(), size, descriptor->ProductIdOffset);
      model.Trim(' ');
      return text + model;
    }
    return CStringA();
  }

  // m_m2CpuDone is set before any work, so every later call returns the first call's answer, even
  // an empty one from a processor without CPUID. The text is the vendor, the leaf-1 signature in
  // lower-case hex and the brand, each trimmed of spaces.
  CStringA GetM2CpuText() override {
    EnterCriticalSection(&m_m2CpuLock);
    tav::scope_exit leave([this] { LeaveCriticalSection(&m_m2CpuLock); });
    if (!m_m2CpuDone) {
      m_m2CpuDone = true;
      unsigned maxLeaf = 0;
      CStringA vendor = CpuVendor(&maxLeaf);
      if (vendor.IsEmpty()) return CStringA();
      unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
      unsigned signature = 0;
      if (maxLeaf >= 1) {
        __cpuid(1, eax, ebx, ecx, edx);
        signature = eax;
      }
      char brand[49] = {};
      // The brand's 48 bytes come from leaves 0x80000002 to 0x80000004, 16 per leaf. When the
      // extended range stops short of them, the brand stays empty.
      if (__get_cpuid_max(0x80000000, nullptr) >= 0x80000004) {
        for (unsigned leaf = 0; leaf < 3; ++leaf) {
          __cpuid(0x80000002 + leaf, eax, ebx, ecx, edx);
          std::memcpy(brand + leaf * 16, &eax, 4);
          std::memcpy(brand + leaf * 16 + 4, &ebx, 4);
          std::memcpy(brand + leaf * 16 + 8, &ecx, 4);
          std::memcpy(brand + leaf * 16 + 12, &edx, 4);
        }
      }
      CStringA brandText(brand, static_cast<int>(strnlen(brand, 48)));
      m_m2CpuText.Format("%s,%x,%s", vendor.Trim(' ').GetString(), signature, brandText.Trim(' ').GetString());
      m_m2CpuText = m_m2CpuText.Left(127);
    }
    return m_m2CpuText;
  }

  BOOL IsProcessElevated(DWORD* elevated) override { return ::IsProcessElevated(elevated); }

  BOOL CreateGuid(GUID* guid) override { return CoCreateGuid(guid) == S_OK; }

  void Wait(DWORD milliseconds) override { Sleep(milliseconds); }

 private:
  // Copies the 512 identify bytes out of the reply into an IdentifyData array before IdentifyText
  // reads them, then keeps at most kMaxSerial characters.
  static CStringA Identify(const BYTE* data) {
    IdentifyData identify;
    std::memcpy(identify, data, kIdentifySize);
    return IdentifyText(identify).Left(kMaxSerial);
  }

  // Parses the class key's BusType value as decimal. A missing or unparseable value gives 0, which
  // never equals kPciBus.
  static DWORD BusType(HKEY key) {
    return static_cast<DWORD>(wcstoul(ReadRegText(key, nullptr, L"BusType", 32).GetString(), nullptr, 10));
  }

  // Calls visit with the service name of each of the first `limit` network cards the registry
  // lists; cards without a service name are passed over. Nothing is visited when the list
  // cannot be opened.
  template <typename Visit>
  static void ForEachNetworkCardService(DWORD limit, Visit visit) {
    tav::unique_hkey cards;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kNetworkCardsKey, 0, KEY_READ, cards.put()) != ERROR_SUCCESS) return;
    wchar_t name[256];
    for (DWORD i = 0; i < limit; ++i) {
      DWORD nameChars = 256;
      const LONG result = RegEnumKeyExW(cards.get(), i, name, &nameChars, nullptr, nullptr, nullptr, nullptr);
      // Only ERROR_NO_MORE_ITEMS ends the walk; an index that cannot be read is skipped.
      if (result == ERROR_NO_MORE_ITEMS) break;
      if (result != ERROR_SUCCESS) continue;
      const CString service = ReadRegText(cards.get(), name, L"ServiceName", kMaxServiceNameChars);
      if (!service.IsEmpty()) visit(service);
    }
  }

  // Calls visit on each network class subkey (at most 256) until it answers true; false when
  // the class key cannot be opened.
  template <typename Visit>
  static bool ForEachNetworkClassKey(Visit visit) {
    tav::unique_hkey classKey;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kNetworkClassKey, 0, KEY_READ, classKey.put()) != ERROR_SUCCESS) return false;
    wchar_t name[256];
    for (DWORD i = 0; i < kMaxClassSubkeys; ++i) {
      DWORD nameChars = 256;
      const LONG result = RegEnumKeyExW(classKey.get(), i, name, &nameChars, nullptr, nullptr, nullptr, nullptr);
      if (result == ERROR_NO_MORE_ITEMS) break;
      if (result != ERROR_SUCCESS) continue;
      tav::unique_hkey subKey;
      if (RegOpenKeyExW(classKey.get(), name, 0, KEY_READ, subKey.put()) != ERROR_SUCCESS) continue;
      if (visit(subKey.get())) break;
    }
    return true;
  }

  // Looks the card up in the network class key; false when that key cannot be opened.
  static bool ReadCardClass(const CString& service, bool* pci, bool* wireless) {
    // Stops at the first subkey whose NetCfgInstanceId matches the service name, ignoring case.
    // pci and wireless are set only when that entry's BusType is PCI; otherwise they stay as the
    // caller set them.
    return ForEachNetworkClassKey([&](HKEY subKey) {
      if (ReadRegText(subKey, nullptr, L"NetCfgInstanceId", kMaxServiceNameChars).CompareNoCase(service) != 0)
        return false;
      if (BusType(subKey) == kPciBus) {
        *pci = true;
        // The card counts as wireless when DriverDesc mentions Wireless or LowerRange names wlan
        // or vwifi.
        const CString lowerRange = ReadRegText(subKey, L"Ndi\\Interfaces", L"LowerRange", 1024);
        *wireless = ContainsNoCase(ReadRegText(subKey, nullptr, L"DriverDesc", 1024), L"Wireless") ||
                    ContainsNoCase(lowerRange, L"wlan") || ContainsNoCase(lowerRange, L"vwifi");
      }
      return true;
    });
  }

  // The card's permanent address when its medium is Ethernet or wireless LAN; wireless is set
  // from what the medium says.
  static bool QueryAdapterMac(const CString& service, CStringA* mac, bool* wireless) {
    // The extended medium query decides first. When it fails or reports 0, the older medium query
    // is tried; when that fails too, the card is still accepted and wireless is left as it was.
    auto device = OpenNamedDevice(service, GENERIC_READ);
    if (!device) return false;
    auto query = [&](ULONG oid, void* out, DWORD size) {
      DWORD returned = 0;
      return Control(device, IOCTL_NDIS_QUERY_GLOBAL_STATS, &oid, sizeof(oid), out, size, &returned) && returned != 0;
    };
    ULONG medium = 0;
    bool known = false;
    if (query(OID_GEN_PHYSICAL_MEDIUM_EX, &medium, sizeof(medium)) && medium != 0) {
      if (medium == NdisPhysicalMedium802_3) {
        known = true;
      } else if (medium == NdisPhysicalMediumWirelessLan || medium == NdisPhysicalMediumNative802_11) {
        *wireless = true;
        known = true;
      } else {
        // A known extended medium that is neither Ethernet nor wireless LAN rejects the card.
        return false;
      }
    }
    if (!known) {
      medium = 0;
      if (query(OID_GEN_PHYSICAL_MEDIUM, &medium, sizeof(medium))) {
        switch (medium) {
          case 2:
          case 3:
          case 7:
          case 8:
          case 10:
          case 12:
          case 16:
          case 17:
          case 18:
            return false;  // modems, phone lines, power lines, DSL, Bluetooth, WiMAX, mobile broadband...
          // Media not rejected above count as wired unless they are wireless LAN, and wireless is
          // overwritten either way.
          default:
            *wireless = medium == NdisPhysicalMediumWirelessLan || medium == NdisPhysicalMediumNative802_11;
        }
      }
    }
    BYTE address[6] = {};
    // Six bytes are asked for; a failing or empty answer rejects the card.
    if (!query(OID_802_3_PERMANENT_ADDRESS, address, sizeof(address))) return false;
    *mac = MacText(address);
    return true;
  }

  // Serial and model from the drive's ATA identify data; empty without a serial.
  static CStringA SmartReadSerialAndModel(int n) {
    // Sends the same IDENTIFY request as ReadSerialSmartPlain, but without FILE_SHARE_DELETE and
    // without the input record's last byte.
    auto drive =
        OpenDevice(L"\\\\.\\PhysicalDrive%d", n, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (!drive) return CStringA();
    GETVERSIONINPARAMS version = {};
    DWORD returned = 0;
    if (!Control(drive, SMART_GET_VERSION, nullptr, 0, &version, sizeof(version), &returned)) return CStringA();
    SENDCMDINPARAMS in = {};
    in.irDriveRegs.bCommandReg = kIdentifyDevice;
    BYTE out[sizeof(SENDCMDOUTPARAMS) + kIdentifySize] = {};
    if (!Control(drive, SMART_RCV_DRIVE_DATA, &in, sizeof(in) - 1, out, sizeof(out), &returned)) return CStringA();
    const BYTE* identify = out + offsetof(SENDCMDOUTPARAMS, bBuffer);
    // Each field is copied into a zeroed 41-byte buffer, put into order by SwapAtaText and
    // trimmed. The serial is 20 bytes at offset 20, and the model is 40 bytes at offset 54.
    auto field = [&](size_t first, size_t length) {
      char text[41] = {};
      std::memcpy(text, identify + first, length);
      SwapAtaText(text, length);
      return CStringA(text, static_cast<int>(strnlen(text, length))).Trim();
    };
    const CStringA serial = field(20, 20);
    if (serial.IsEmpty()) return CStringA();
    return serial + field(54, 40);
  }

  // Guards m_cpuText for GetCpuText across threads.
  CRITICAL_SECTION m_cpuLock;
  CStringA m_cpuText;  // cached after the first success
  // Guards m_m2CpuText and m_m2CpuDone for GetM2CpuText.
  CRITICAL_SECTION m_m2CpuLock;
  CStringA m_m2CpuText;  // cached after the first use
  bool m_m2CpuDone = false;
};

}  // namespace

IMachineIdSources& WindowsMachineIdSources() {
  // Never destroyed: statistics threads may still ask while the process exits.
  static auto* sources = new CWindowsMachineIdSources();
  return *sources;
}

const MachineIdKeys& ProductMachineIdKeys() {
  // Built on the first call: the suite's key is under HKEY_LOCAL_MACHINE and the product's key
  // under HKEY_CURRENT_USER.
  static const MachineIdKeys keys = {HKEY_LOCAL_MACHINE, kSuiteKey, HKEY_CURRENT_USER, kProductKey};
  return keys;
}
