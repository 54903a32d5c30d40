#pragma once

// What the machine identifiers read from the computer, behind one interface, so that the rules
// that turn these texts into identifiers can run on chosen inputs. WindowsMachineIdSources asks
// the hardware (SMART, SCSI miniport, storage query, NDIS, NetBIOS, IP helper, CPUID).

#include <windows.h>

#include <atlstr.h>

// The computer's texts for mid and m2. Every source fails silently (FALSE or an empty text).
class IMachineIdSources {
 public:
  virtual ~IMachineIdSources() = default;

  // mid: "%s:%08x" of the processor's vendor and feature flags.
  virtual BOOL GetCpuText(CStringA& text) = 0;
  // mid: the first drive's serial number (at most 99 characters); TRUE as soon as one drive
  // answers, even with a blank serial. Tried in this order.
  virtual BOOL ReadSerialSmart(CStringA& serial) = 0;
  virtual BOOL ReadSerialScsi(CStringA& serial) = 0;
  virtual BOOL ReadSerialStorage(CStringA& serial) = 0;
  virtual BOOL ReadSerialSmartPlain(CStringA& serial) = 0;
  // mid: twelve upper-case hex digits of the lowest permanent network card address, or of
  // NetBIOS's first adapter.
  virtual BOOL GetLowestNetworkCardMac(CStringA& mac) = 0;
  virtual BOOL GetNetbiosMac(CStringA& mac) = 0;

  // m2: a PCI network card's address (wired before wireless, lowest first), empty when none.
  virtual CStringA GetM2NetworkCardMac() = 0;
  // m2: the same choice among the IP helper's adapters on the PCI bus.
  virtual CStringA GetM2AdapterInfoMac() = 0;
  // m2: serial and model of the first fixed local disk, empty when none can be read.
  virtual CStringA GetM2DiskText() = 0;
  // m2: "%s,%x,%s" of the processor's vendor, signature and brand.
  virtual CStringA GetM2CpuText() = 0;

  // Whether this process runs elevated (IsProcessElevated's contract).
  virtual BOOL IsProcessElevated(DWORD* elevated) = 0;
  // A new random GUID; FALSE when none could be made.
  virtual BOOL CreateGuid(GUID* guid) = 0;
  // Lets time pass before the hardware is asked again.
  virtual void Wait(DWORD milliseconds) = 0;
};

// The real computer; one object per process, usable from any thread.
IMachineIdSources& WindowsMachineIdSources();

// Where the identifiers are stored: the suite's key (only read) and the program's per-user key.
struct MachineIdKeys {
  HKEY suiteRoot;
  const wchar_t* suiteKey;
  HKEY userRoot;
  const wchar_t* userKey;
};

// HKLM's suite key and HKCU's product key.
const MachineIdKeys& ProductMachineIdKeys();
