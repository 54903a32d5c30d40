#pragma once

// The maker's verdict on a file, read from its file-certificate object: which attribute fields
// establish which signer type. The base-DLL binding and the locator test the same attributes in
// different orders, each with its own table. Any thread.

#include <windows.h>

#include <cstddef>

#include <atlbase.h>
#include <maker/maker_api.h>

// Nothing was established.
inline constexpr int kSignerNone = -1;
// The signer type the trust rule refuses for loading (an installer may still run).
inline constexpr int kSignerRefusedForLoading = 3;

// One test: the attribute's 4-bit field at shift (read signed when isSigned) equal to value or
// otherValue establishes signer.
struct SIGNER_RULE {
  int attribute;
  unsigned shift;
  bool isSigned;
  int value;
  int otherValue;
  int signer;
};

// The base-DLL binding's order: attributes 4, 5, 3.
inline constexpr SIGNER_RULE kBaseDllSignerRules[] = {
    {kTzoAttribute4, kTzoAttribute4Shift, true, 2, 3, 1},
    {kTzoAttribute5, kTzoAttribute5Shift, false, 3, 3, 4},
    {kTzoAttribute3, kTzoAttribute3Shift, false, 3, 3, 3},
};
// The locator's order: attributes 4, 3, 5, 1.
inline constexpr SIGNER_RULE kLocatorSignerRules[] = {
    {kTzoAttribute4, kTzoAttribute4Shift, true, 2, 3, 1},
    {kTzoAttribute3, kTzoAttribute3Shift, false, 3, 3, 3},
    {kTzoAttribute5, kTzoAttribute5Shift, false, 3, 3, 4},
    {kTzoAttribute1, kTzoAttribute1Shift, false, 3, 3, 2},
};

// The file-certificate object from a maker DLL's CreateObject; empty when there is no
// CreateObject or it fails.
CComPtr<ITzoFileCertificate> MakeFileCertificate(TzoCreateObjectFn createObject);

// Opens path with the object and answers the signer of the first rule that holds; kSignerNone
// when the file cannot be opened or no rule holds.
int ReadSignerType(ITzoFileCertificate* certificate, const wchar_t* path, const SIGNER_RULE* rules, size_t count);
template <size_t N>
int ReadSignerType(ITzoFileCertificate* certificate, const wchar_t* path, const SIGNER_RULE (&rules)[N]) {
  return ReadSignerType(certificate, path, rules, N);
}
