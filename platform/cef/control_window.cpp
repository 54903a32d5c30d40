// The test control's window: commands that make a page or the user do something to a browser.
// Only tests send them; the system's code never does, and the window exists only where the test
// runner enabled the test controls. Every command arrives as text in WM_COPYDATA and is copied
// before use; no pointer from the sender is read.

#include <windows.h>
#include <ole2.h>

#include <sstream>
#include <string>
#include <vector>

#include "browser_impl.h"
#include "engine_state.h"
#include "standin/standin_setting.h"
#include "testing/cef_standin_control.h"

namespace cef_standin {
namespace {

// The words of a command; the last one (count fields in all) runs to the end of the text.
std::vector<std::wstring> Fields(const std::wstring& command, size_t count) {
  std::vector<std::wstring> fields;
  size_t position = 0;
  while (fields.size() + 1 < count && position < command.size()) {
    const size_t space = command.find(L' ', position);
    if (space == std::wstring::npos) break;
    fields.push_back(command.substr(position, space - position));
    position = space + 1;
  }
  if (position <= command.size()) fields.push_back(command.substr(position));
  return fields;
}

int Number(const std::wstring& text) { return static_cast<int>(std::wcstol(text.c_str(), nullptr, 0)); }

DWORD WINAPI FaultThread(LPVOID) {
  Journal(L"crash browser");
  volatile int* nowhere = nullptr;
  *nowhere = 0x0BAD;
  return 0;
}

// The library's own import of DoDragDrop, as a page dragging something out would reach it.
LRESULT DragOut() {
  DWORD effect = 0x7F;
  const HRESULT result = ::DoDragDrop(nullptr, nullptr, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect);
  Journal(L"dragout hr=0x%08lX effect=0x%08lX", static_cast<unsigned long>(result), static_cast<unsigned long>(effect));
  return static_cast<LRESULT>(result);
}

LRESULT RunCommand(const std::wstring& command) {
  const std::wstring verb = command.substr(0, command.find(L' '));
  if (verb == L"dragout") return DragOut();
  if (verb == L"crash") {
    // On a thread of its own: a fault inside a window procedure may be swallowed by the system.
    HANDLE thread = ::CreateThread(nullptr, 0, &FaultThread, nullptr, 0, nullptr);
    if (thread == nullptr) return -1;
    ::CloseHandle(thread);
    return 0;
  }
  const std::vector<std::wstring> head = Fields(command, 3);
  if (head.size() < 2) return -1;
  CefRefPtr<BrowserImpl> browser = FindBrowser(Number(head[1]));
  if (!browser) return -1;
  const std::wstring rest = head.size() > 2 ? head[2] : std::wstring();
  if (verb == L"key") {
    const std::vector<std::wstring> f = Fields(command, 6);
    if (f.size() < 6) return -1;
    return browser->SimulateKey(Number(f[2]), Number(f[3]), Number(f[4]), Number(f[5]) != 0);
  }
  if (verb == L"contextmenu") return browser->SimulateContextMenu(Number(rest));
  if (verb == L"menucommand") return browser->SimulateMenuCommand(Number(rest));
  if (verb == L"popup") return browser->SimulatePopup(rest);
  if (verb == L"download") return browser->SimulateDownload(rest);
  if (verb == L"dragenter") return browser->SimulateDragEnter(rest);
  if (verb == L"console") return browser->SimulateConsole(rest);
  if (verb == L"title") return browser->SimulateTitle(rest);
  if (verb == L"crashrenderer") return browser->CrashRenderer();
  if (verb == L"call") {
    const std::vector<std::wstring> f = Fields(command, 5);
    if (f.size() < 5) return -1;
    return browser->CallFunction(f[2], f[3], f[4]);
  }
  if (verb == L"send") {
    const std::vector<std::wstring> f = Fields(command, 4);
    if (f.size() < 4) return -1;
    return browser->SendFromRenderer(f[2], f[3]);
  }
  if (verb == L"windowclose") {
    browser->CloseBrowser(false);
    return 1;
  }
  return -1;
}

LRESULT CALLBACK ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    if (message == WM_COPYDATA) {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      if (data == nullptr || data->dwData != kCefControlCopyDataCode || data->lpData == nullptr) return -1;
      const std::wstring command(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
      const LRESULT result = RunCommand(command);
      Journal(L"control %s -> %ld", command.c_str(), static_cast<long>(result));
      return result;
    }
  } catch (...) {
    return -1;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

BOOL CreateControlWindow() {
  if (!StandinTestControlEnabled()) return TRUE;
  static const ATOM atom = [] {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &ControlWindowProc;
    wc.hInstance = ModuleInstance();
    wc.lpszClassName = kCefControlWindowClass;
    return ::RegisterClassExW(&wc);
  }();
  if (atom == 0) return FALSE;
  const std::wstring title = std::to_wstring(::GetCurrentProcessId());
  State().m_controlWindow = ::CreateWindowExW(0, kCefControlWindowClass, title.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE,
                                              nullptr, ModuleInstance(), nullptr);
  return State().m_controlWindow != nullptr;
}

void DestroyControlWindow() {
  if (State().m_controlWindow != nullptr) ::DestroyWindow(State().m_controlWindow);
  State().m_controlWindow = nullptr;
}

}  // namespace cef_standin
