#include "core/verifier/verifier_error.h"

#include <cwchar>
#include <iterator>

#include "core/errobj/err_obj.h"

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
  SetAppError(unit, line, code, L"%ls", message);
}

void VerifierSystemError(const char* unit, int line, const wchar_t* message) {
  const DWORD code = GetLastError();
  Store(unit, line, true, code, message);
  // The store reads the code itself; callers may still want it after recording.
  SetLastError(code);
  SetSystemError(unit, line, nullptr, L"%ls", message);
  SetLastError(code);
}

const VERIFIER_ERROR& LastVerifierError() { return t_last; }

void ClearVerifierError() { Store("", 0, false, 0, L""); }
