#pragma once

// The maker's DLLs as the program binds them at run time: file and export names, the tables their
// InitLibs fill and the file-certificate object. One header for the program and the DLLs alike.
//
// Calling conventions, fixed here for both sides: every export and every slot of the base DLL's
// table is stdcall (WINAPI), every object method STDMETHODCALLTYPE; only the libcurl slots keep
// libcurl's own cdecl.
//
// The network DLL's libcurl table is declared apart, in maker_curl_table.h, with libcurl's types.
//
// Slots are pointer-sized: the maker's 32-bit build has 4-byte slots, counted from the start of
// the slot array.

#include <windows.h>
#include <unknwn.h>

#include <cstddef>

// Declares the interface id of name twice from one set of numbers: as IID_<name> and as
// __uuidof(name) for mingw's COM helpers.
#define TZO_INTERFACE_ID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  __CRT_UUID_DECL(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)         \
  inline constexpr IID IID_##name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}};

// ---- Files and exports ----------------------------------------------------------------------

// The base DLL: InitLibs (TZO_EXPORT_TABLE) and CreateObject.
inline constexpr wchar_t kTzobaseDllName[] = L"Tzobase.dll";
// The configuration DLL: CreateObject, asked when the base DLL's fails.
inline constexpr wchar_t kTzoconfDllName[] = L"Tzoconf.dll";
// The network DLL: InitLibs (TZO_CURL_TABLE).
inline constexpr wchar_t kTzonetbaseDllName[] = L"Tzonetbase.dll";
// The security suite's version DLL: IsBetaVersion.
inline constexpr wchar_t kTzoverDllName[] = L"Tzover.dll";
// The crash reporter: Initialize.
inline constexpr wchar_t kSpillnoteDllName[] = L"Spillnote.dll";
// The media file associations: AssocMediaFiles.
inline constexpr wchar_t kMediorbDllName[] = L"Mediorb.dll";
// The launcher's crash catcher, beside the launcher (not in bin\): InitializeFaultnet and
// FaultnetOnExiting, both optional.
inline constexpr wchar_t kFaultneterDllName[] = L"Faultneter.dll";

inline constexpr char kTzoInitLibsExport[] = "InitLibs";
inline constexpr char kTzoCreateObjectExport[] = "CreateObject";
inline constexpr char kTzoverIsBetaVersionExport[] = "IsBetaVersion";
inline constexpr char kSpillnoteInitializeExport[] = "Initialize";
inline constexpr char kMediorbAssocMediaFilesExport[] = "AssocMediaFiles";
inline constexpr char kFaultnetInitializeExport[] = "InitializeFaultnet";
inline constexpr char kFaultnetOnExitingExport[] = "FaultnetOnExiting";

// One slot of a table: a function address, cast to the slot's own type before the call.
using TzoSlot = FARPROC;

// ---- The base DLL's export table ------------------------------------------------------------

// Slots the base DLL's InitLibs may fill.
inline constexpr UINT32 kTzoExportSlotCount = 256;

// The base DLL's export table: the caller sets count to kTzoExportSlotCount; InitLibs sets it to
// the number of slots it filled.
struct TZO_EXPORT_TABLE {
  UINT32 count;
  TzoSlot slots[kTzoExportSlotCount];
};

// The slot that verifies a file; it exists only when count exceeds this index.
inline constexpr UINT32 kTzoVerifyFileSlot = 10;

// Base DLL's InitLibs: fills table; 0 = success.
using TzoInitLibsFn = int(WINAPI*)(TZO_EXPORT_TABLE* table);
// Slot kTzoVerifyFileSlot: non-zero when the signer of the file at path was established; *type
// then receives the signer's type.
using TzoVerifyFileFn = int(WINAPI*)(const wchar_t* path, int* type);
// CreateObject of the base and configuration DLLs: makes the object named by id; 0 = success.
using TzoCreateObjectFn = int(WINAPI*)(const GUID* id, void** object);

// ---- The file-certificate object ------------------------------------------------------------

// The object CreateObject makes for IID_ITzoFileCertificate (which is also its interface id).
//
// Methods are counted as vtable entries from 0. IUnknown's QueryInterface, AddRef and Release
// take 0-2, so "method 2" is Release and "method 3", the first entry after them, opens a file;
// both statements of the contract hold only in this reading. Entries 4-20 are the maker's own and
// outside the contract; they are declared only to keep GetAttribute at entry 21.
struct ITzoFileCertificate : IUnknown {
  // 3: opens the file at path (reserved: 0); non-zero on success.
  virtual int STDMETHODCALLTYPE OpenFile(const wchar_t* path, int reserved) = 0;
  // 4-20: the maker's own; no caller of this system uses them.
  virtual int STDMETHODCALLTYPE Reserved4() = 0;
  virtual int STDMETHODCALLTYPE Reserved5() = 0;
  virtual int STDMETHODCALLTYPE Reserved6() = 0;
  virtual int STDMETHODCALLTYPE Reserved7() = 0;
  virtual int STDMETHODCALLTYPE Reserved8() = 0;
  virtual int STDMETHODCALLTYPE Reserved9() = 0;
  virtual int STDMETHODCALLTYPE Reserved10() = 0;
  virtual int STDMETHODCALLTYPE Reserved11() = 0;
  virtual int STDMETHODCALLTYPE Reserved12() = 0;
  virtual int STDMETHODCALLTYPE Reserved13() = 0;
  virtual int STDMETHODCALLTYPE Reserved14() = 0;
  virtual int STDMETHODCALLTYPE Reserved15() = 0;
  virtual int STDMETHODCALLTYPE Reserved16() = 0;
  virtual int STDMETHODCALLTYPE Reserved17() = 0;
  virtual int STDMETHODCALLTYPE Reserved18() = 0;
  virtual int STDMETHODCALLTYPE Reserved19() = 0;
  virtual int STDMETHODCALLTYPE Reserved20() = 0;
  // 21: reads the opened file's attribute of kind (kTzoAttribute...) into *value; non-zero when
  // the file has it.
  virtual int STDMETHODCALLTYPE GetAttribute(int kind, UINT32* value) = 0;
};
TZO_INTERFACE_ID(ITzoFileCertificate, 0x6066F80A, 0x4B6D, 0x4D49, 0xB5, 0xDC, 0xDB, 0x9D, 0x1D, 0xD0, 0x72, 0x53)

// The contract's vtable entries of the file-certificate object.
inline constexpr size_t kTzoReleaseMethod = 2;
inline constexpr size_t kTzoOpenFileMethod = 3;
inline constexpr size_t kTzoGetAttributeMethod = 21;

// Attribute kinds the trust check reads; each keeps a 4-bit field at the shift beside it.
inline constexpr int kTzoAttribute1 = 1;
inline constexpr unsigned kTzoAttribute1Shift = 0;  // bits 0-3
inline constexpr int kTzoAttribute3 = 3;
inline constexpr unsigned kTzoAttribute3Shift = 8;  // bits 8-11
inline constexpr int kTzoAttribute4 = 4;
inline constexpr unsigned kTzoAttribute4Shift = 12;  // bits 12-15, read as signed
inline constexpr int kTzoAttribute5 = 5;
inline constexpr unsigned kTzoAttribute5Shift = 16;  // bits 16-19

// The 4-bit field of an attribute value at shift, 0 to 15.
constexpr int TzoAttributeField(UINT32 value, unsigned shift) { return static_cast<int>((value >> shift) & 0xF); }
// The same field read as a signed 4-bit value, -8 to 7.
constexpr int TzoAttributeSignedField(UINT32 value, unsigned shift) {
  return (TzoAttributeField(value, shift) ^ 0x8) - 0x8;
}

// ---- The other DLLs -------------------------------------------------------------------------

// Non-zero when the installed security suite is a beta.
using TzoverIsBetaVersionFn = int(WINAPI*)();
// Installs crash reporting; the program ignores the result.
using SpillnoteInitializeFn = int(WINAPI*)();
// Registers the media file associations; the program ignores the result.
using MediorbAssocMediaFilesFn = int(WINAPI*)();

// What the crash catcher calls once when the process has crashed (cdecl); its result is ignored.
using FaultnetCrashCallback = int(__cdecl*)();
// Installs the crash catcher with callback; non-zero when installed.
using FaultnetInitializeFn = int(WINAPI*)(FaultnetCrashCallback callback);
// The launcher is about to return.
using FaultnetOnExitingFn = void(WINAPI*)();
