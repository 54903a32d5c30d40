#include "webhost/process/process_blocker.h"

#include <detours.h>

#include <cstring>

#include "core/base/proc_address.h"

namespace {

// A function's address as the untyped pointer the hooks take (the copy keeps the conversion
// between function and object pointers out of the language's conditional corner).
template <typename Fn>
PVOID AsPointer(Fn function) {
  static_assert(sizeof(Fn) == sizeof(PVOID));
  PVOID pointer = nullptr;
  std::memcpy(&pointer, &function, sizeof(pointer));
  return pointer;
}

using CreateProcessAFn = decltype(&::CreateProcessA);
using CreateProcessWFn = decltype(&::CreateProcessW);

// What the hooks replaced: the engine never calls through them again.
CreateProcessAFn g_createProcessA = nullptr;
CreateProcessWFn g_createProcessW = nullptr;

}  // namespace

BOOL WINAPI CreateProcessStub(LPCSTR, LPSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCSTR,
                              LPSTARTUPINFOA, LPPROCESS_INFORMATION) {
  return FALSE;
}

BOOL WINAPI CreateProcessStub(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID,
                              LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION) {
  return FALSE;
}

BOOL CreateProcessBlocker() {
  if (DetourTransactionBegin() != NO_ERROR) return FALSE;
  DetourUpdateThread(::GetCurrentThread());
  g_createProcessA = tav::GetLoadedProcAddressAs<CreateProcessAFn>(L"kernel32.dll", "CreateProcessA");
  g_createProcessW = tav::GetLoadedProcAddressAs<CreateProcessWFn>(L"kernel32.dll", "CreateProcessW");
  CreateProcessAFn stubA = &CreateProcessStub;
  CreateProcessWFn stubW = &CreateProcessStub;
  if (g_createProcessA != nullptr) {
    DetourAttach(reinterpret_cast<PVOID*>(&g_createProcessA), AsPointer(stubA));
  }
  if (g_createProcessW != nullptr) {
    DetourAttach(reinterpret_cast<PVOID*>(&g_createProcessW), AsPointer(stubW));
  }
  // A failed commit undoes the whole transaction: process creation stays allowed.
  return DetourTransactionCommit() == NO_ERROR && g_createProcessA != nullptr && g_createProcessW != nullptr;
}
