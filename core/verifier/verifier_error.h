#pragma once

// Where the signature verifier records its failures. The calls mirror the error-object store's
// SetAppError and SetSystemError, so binding them to the store changes verifier_error.cpp only.

#include <windows.h>

// Records the verifier's own failure with its code; unit is the source-unit name.
void VerifierAppError(const char* unit, int line, int code, const wchar_t* message);
// Records the calling thread's last system error with the verifier's text.
void VerifierSystemError(const char* unit, int line, const wchar_t* message);

// The calling thread's last verifier failure (empty message when none); for diagnostics.
struct VERIFIER_ERROR {
  const char* unit;
  int line;
  bool system;
  DWORD code;
  wchar_t message[128];
};
const VERIFIER_ERROR& LastVerifierError();
// Forgets the calling thread's last verifier failure.
void ClearVerifierError();
