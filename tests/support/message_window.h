#pragma once

// A message-only window that hands every message to a callback: the receiving end of a window's
// private messages in tests of code that posts them. Created and used on one thread.

#include <windows.h>

#include <functional>
#include <utility>

namespace tavtest {

class CMessageWindow {
 public:
  // handler answers true for a message it handled (the window then returns 0).
  using Handler = std::function<bool(UINT message, WPARAM wParam, LPARAM lParam)>;

  explicit CMessageWindow(Handler handler) : m_handler(std::move(handler)) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = &CMessageWindow::WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TavTestMessageWindow";
    RegisterClassW(&windowClass);  // fails harmlessly once registered
    m_window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               windowClass.hInstance, this);
  }
  ~CMessageWindow() { Destroy(); }
  CMessageWindow(const CMessageWindow&) = delete;
  CMessageWindow& operator=(const CMessageWindow&) = delete;

  HWND Get() const { return m_window; }
  void Destroy() {
    if (m_window) DestroyWindow(m_window);
    m_window = nullptr;
  }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<CMessageWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message >= WM_USER && self->m_handler && self->m_handler(message, wParam, lParam)) return 0;
    return DefWindowProcW(window, message, wParam, lParam);
  }

  Handler m_handler;
  HWND m_window = nullptr;
};

}  // namespace tavtest
