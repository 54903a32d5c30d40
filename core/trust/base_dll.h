#pragma once

// Binding of the maker's base DLL and the trust rule that every outside DLL of the maker passes
// before it is loaded. Any thread; binding happens at most once per process.

#include <windows.h>

#include <atlstr.h>

// The base DLL is bound (binding it on first use).
BOOL IsBaseDllAvailable();
// Non-zero when the security suite's self-protection covers this process.
BOOL QuerySelfProtection();
// Asks the base DLL's verifier who signed the file; type receives the signer type or -1.
BOOL VerifyFileByBaseDll(const wchar_t* path, int* type);
// The trust rule: base DLL bound, and self-protection or a verified signer other than type 3.
BOOL IsFileTrusted(const wchar_t* path);
// LoadLibraryW behind the trust rule; null for an untrusted file. The file and the folders of its
// path are held against writing, renaming and deleting from the check until the load has returned.
HMODULE LoadTrustedLibrary(const wchar_t* path);
// LoadTrustedLibrary, except that a present but untrusted file leads to the damaged-file prompt,
// after which the process exits; null for a missing file or one that cannot be held.
HMODULE LoadTrustedLibraryOrPrompt(const wchar_t* path);
// Tells the user that a file of the product is damaged and offers the setup; exits with 0.
[[noreturn]] void ShowDamagedFilePrompt(const wchar_t* path, const wchar_t* caption);
// 1 unless the installed suite's version DLL, passing the trust rule, answers otherwise.
int IsSuiteBetaVersion();
// The suite's setup download on its download host: the beta's while IsSuiteBetaVersion says so.
CString GetSuiteSetupUrl();
// The program's own signature verifier: TRUE when the file carries a valid maker signature, with
// its form in type (-1 otherwise). bufferSize is the size of the verifier's information record.
BOOL GetOwnSignatureType(const wchar_t* path, int* type, DWORD bufferSize);
// The same on a file opened for reading.
BOOL GetOwnSignatureType(HANDLE file, int* type, DWORD bufferSize);
