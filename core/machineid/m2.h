#pragma once

// The second machine identifier, m2: 40 hex digits (a SHA-1 of the card address, disk and
// processor texts, a GUID form, or zeros), a flags byte and a CRC-8, all in lower-case hex.

#include <windows.h>

#include <atlstr.h>

#include "core/machineid/machine_id_sources.h"

// Flags byte of m2: which texts went into the hash, or the GUID form.
enum M2Flags : DWORD {
  kM2NetworkCard = 0x01,
  kM2Disk = 0x02,
  kM2Cpu = 0x08,
  kM2Guid = 0x10,
  kM2Hash = 0x20,
};

// Length of m2 without its terminating zero.
constexpr int kM2Length = 44;

// The texts m2 is made of and which of them were found.
struct CM2Sources {
  CStringA m_networkCardMac;
  CStringA m_diskText;
  CStringA m_cpuText;
  DWORD m_flags = 0;

  // Fills each part whose flag is still clear; a part counts when its text is non-empty.
  void Collect(IMachineIdSources& sources);
};

// m2 for this process: a stored value when it may be kept, else composed from the hardware and
// written per user (never over the suite's value).
CString ComputeM2(IMachineIdSources& sources, const MachineIdKeys& keys);

// Composes m2 from found texts into out; FALSE for the GUID and zero forms. A process that is not
// elevated marks a non-GUID hash part with "eeeeeeee".
BOOL ComposeM2(IMachineIdSources& sources, const CM2Sources& found, CString& out, BOOL elevated);

// A well-formed stored "m2" (REG_SZ or REG_EXPAND_SZ, 44 characters and its terminating zero, hex
// digits, matching CRC) under the suite's key (32-bit view) or the per-user key; guidForm says
// whether it begins with "ffffffff".
BOOL ReadStoredM2(const MachineIdKeys& keys, bool suite, CString& out, bool* guidForm);

// True when value has m2's form: 44 hex digits whose last two are the CRC-8 of the first 42.
bool IsWellFormedM2(const CString& value);

// Per-user "m2" = newValue (with its terminating zero); then, when oldValue is a different
// non-empty value, "m2_old" = oldValue (without one).
void WriteM2(const MachineIdKeys& keys, const CString& newValue, const CString& oldValue);

// Moves leading spaces of an ATA text field to its end and, when what remains has an even
// length, swaps each pair of its bytes.
void SwapAtaText(char* field, size_t length);

// A storage descriptor's serial for m2: 4 to 40 characters, 40 hex digits decoded to 20 bytes,
// pair-swapped when swap is set, trimmed; empty when unusable.
CStringA NormalizeStorageSerial(const char* text, bool swap);
