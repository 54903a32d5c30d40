#pragma once

// The maker's own file signature on PE32 and PE32+ files: a certificate-table entry of type
// 0xF000 (formats 1 to 3), a tail record before the certificate table, or the legacy resource
// signature. A certificate table counts only where the loader maps nothing of it: 8-aligned,
// after the headers and every section's raw data, ending the file; anywhere else the check gives
// 1. Plain functions over plain records; any thread, each check with its own buffers.

#include <windows.h>

// Verdicts.
inline constexpr int kSignatureAbsent = 0;
inline constexpr int kSignatureInvalid = 1;
inline constexpr int kSignatureExpired = 2;
inline constexpr int kSignatureValid = 3;

// Signature forms.
inline constexpr int kSignatureFormEntry1 = 0;
inline constexpr int kSignatureFormEntry2 = 1;
inline constexpr int kSignatureFormEntry3 = 2;
inline constexpr int kSignatureFormLegacy = 3;
inline constexpr int kSignatureFormTail = 4;

// Record statuses.
inline constexpr DWORD kSignatureInfoRead = 0;
inline constexpr DWORD kSignatureInfoStarted = 1;
inline constexpr DWORD kSignatureInfoBufferTooSmall = 2;
inline constexpr DWORD kSignatureInfoNoBuffer = 3;

// What a check found; the caller provides buffer and bufferSize, the verifier fills the rest.
struct VYQ_SIGNATURE_INFO {
  DWORD status;               // one of kSignatureInfo*
  int form;                   // one of kSignatureForm*
  const wchar_t* texts[4];    // items 4 to 7 of the entry, pointing into buffer (null when absent)
  DWORD values[2];            // item 8
  FILETIME expiry;            // item 9, UTC; zero for none
  DWORD size;                 // bytes of the entry read, or the size needed for status 2
  BYTE* buffer;
  DWORD bufferSize;
};

// Checks the file at path. TRUE when the check ran to a result (in *result, optional); FALSE on
// I/O or format errors, with the failure recorded as an error object.
[[nodiscard]] BOOL VerifyModuleSignature(const wchar_t* path, int* result, VYQ_SIGNATURE_INFO* info);
// The same on a file opened for reading with positioned reads allowed.
[[nodiscard]] BOOL VerifyImageSignature(HANDLE file, int* result, VYQ_SIGNATURE_INFO* info);
