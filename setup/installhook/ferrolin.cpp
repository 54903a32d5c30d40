// Ferrolin: loaded by the installer into its own process, it replaces the system's InvalidateRect
// for the whole process with a filter that drops whole-window erase-and-repaint requests for
// buttons (they flicker on the installer's skinned pages). It exports nothing.

#include <windows.h>

#include <cwchar>
#include <iterator>

#include <detours.h>

#include "core/base/proc_address.h"

namespace {

using InvalidateRectFunction = BOOL(WINAPI*)(HWND, const RECT*, BOOL);

// The system's InvalidateRect: looked up before the detour is attached, then its trampoline.
InvalidateRectFunction g_realInvalidateRect = nullptr;

// Any thread; keeps no state.
BOOL WINAPI InvalidateRectHook(HWND hWnd, const RECT* lpRect, BOOL bErase) {
  if (lpRect == nullptr && bErase) {
    wchar_t className[100] = {};
    GetClassNameW(hWnd, className, static_cast<int>(std::size(className)));
    if (_wcsicmp(className, L"button") == 0) return TRUE;
  }
  return g_realInvalidateRect(hWnd, lpRect, bErase);
}

// Runs under the loader lock, with only the current thread in the transaction. Failures leave
// InvalidateRect as it was.
void InstallInvalidateRectHook() {
  HMODULE user32 = GetModuleHandleW(L"User32.dll");
  DetourTransactionBegin();
  DetourUpdateThread(GetCurrentThread());
  if (user32 != nullptr) {
    g_realInvalidateRect = tav::GetProcAddressAs<InvalidateRectFunction>(user32, "InvalidateRect");
    if (g_realInvalidateRect != nullptr) {
      DetourAttach(reinterpret_cast<PVOID*>(&g_realInvalidateRect), reinterpret_cast<PVOID>(&InvalidateRectHook));
    }
  }
  DetourTransactionCommit();
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    // The hook is never removed, so its code must stay mapped when the installer frees the
    // library: every later InvalidateRect jumps into it.
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&InvalidateRectHook), &self);
    InstallInvalidateRectHook();
  }
  return TRUE;
}
