#include "core/trust/verifier_error.h"

#include <cwchar>
#include <iterator>

namespace {

thread_local VERIFIER_ERROR t_last = {"", 0, false, 0, L""};

void Store(const char* unit, int line, bool system, DWORD code, const wchar_t* message) {
  t_last.unit = unit;
  t_last.line = line;
  t_last.system = system;
  t_last.code = code;
  lstrcpynW(t_last.message, message, static_cast<int>(std::size(t_last.message)));
}

}  // namespace

void VerifierAppError(const char* unit, int line, int code, const wchar_t* message) {
  Store(unit, line, false, static_cast<DWORD>(code), message);
}

void VerifierSystemError(const char* unit, int line, const wchar_t* message) {
  const DWORD code = GetLastError();
  Store(unit, line, true, code, message);
  // Callers may still want the system's code after recording it.
  SetLastError(code);
}

const VERIFIER_ERROR& LastVerifierError() { return t_last; }

void ClearVerifierError() { Store("", 0, false, 0, L""); }
