#pragma once

// What the tests of the small windows share: the install root they run in, the engine's test
// control, a recording owner window and a driver for modal loops. Test thread only.

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <atlorigin.h>
#include <skinora/skinora.h>
#include <skinora/skinora_test_control.h>
#include <standin/standin_test_support.h>

#include "core/base/scoped_handles.h"
#include "tests/support/test_process.h"

namespace dialogstest {

// Tests that need the staged engine and skin: they run only in the copy of this program that
// DialogsTest.InInstallRoot starts in an install root, with the engine loaded from its bin folder.
class SkinnedTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::wstring root = tavtest::InstallRootOfThisRun();
    if (root.empty()) GTEST_SKIP() << "runs in the install root";
    m_engine.reset(LoadLibraryW(tavtest::JoinPath(tavtest::JoinPath(root, L"bin"), kSkinoraDllName).c_str()));
    ASSERT_TRUE(m_engine);
  }
  tav::unique_hmodule m_engine;
};

// The engine's test-control message.
inline LRESULT TestControl(HWND window, WPARAM command, int id) {
  static const UINT message = RegisterWindowMessageW(kSkinoraTestMessage);
  return SendMessageW(window, message, command, id);
}
inline LRESULT Click(HWND window, int id) { return TestControl(window, kSkinoraTestClick, id); }
inline LRESULT Hover(HWND window, int id) { return TestControl(window, kSkinoraTestHover, id); }

// The dump line of element id of a skinned window ("element <id> type=..."); empty when missing.
inline std::wstring ElementLine(HWND window, int id) {
  ScopedStandinJournal journal;
  if (TestControl(window, kSkinoraTestDump, id) <= 0) return std::wstring();
  const std::wstring head = L"element " + std::to_wstring(id) + L" ";
  for (const std::wstring& line : journal.TextsOf(kSkinoraJournalModule))
    if (line.compare(0, head.size(), head) == 0) return line;
  return std::wstring();
}
// The dump lines of element id and everything below it.
inline std::vector<std::wstring> SubtreeLines(HWND window, int id) {
  ScopedStandinJournal journal;
  if (TestControl(window, kSkinoraTestDump, id) <= 0) return {};
  return journal.TextsOf(kSkinoraJournalModule);
}
// The dump lines of element id and everything below it that belong to elements with id childId.
inline std::vector<std::wstring> LinesOfId(HWND window, int id, int childId) {
  std::vector<std::wstring> found;
  const std::wstring head = L"element " + std::to_wstring(childId) + L" ";
  for (const std::wstring& line : SubtreeLines(window, id))
    if (line.compare(0, head.size(), head) == 0) found.push_back(line);
  return found;
}
// The dump line of the first child of element id (an item's label, which has no id of its own).
inline std::wstring FirstChildLine(HWND window, int id) {
  ScopedStandinJournal journal;
  if (TestControl(window, kSkinoraTestDump, id) < 2) return std::wstring();
  const auto lines = journal.TextsOf(kSkinoraJournalModule);
  return lines.size() > 1 ? lines[1] : std::wstring();
}
// The value of field (" text=", " style=", " image=", " visible=") in a dump line: up to the next
// field, or to the end for text.
inline std::wstring Field(const std::wstring& line, const std::wstring& name) {
  const std::wstring key = L" " + name + L"=";
  const size_t start = line.find(key);
  if (start == std::wstring::npos) return L"<none>";
  const size_t from = start + key.size();
  if (name == L"text") return line.substr(from);
  const size_t end = line.find(L' ', from);
  return line.substr(from, end == std::wstring::npos ? std::wstring::npos : end - from);
}

// A hidden top-level window that records the private messages (>= WM_USER) it receives.
class CRecordingOwner {
 public:
  CRecordingOwner() {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = &CRecordingOwner::WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TavDialogsTestOwner";
    RegisterClassW(&windowClass);
    m_window.reset(CreateWindowExW(0, windowClass.lpszClassName, L"owner", WS_POPUP, 0, 0, 100, 100, nullptr,
                                   nullptr, windowClass.hInstance, this));
  }
  HWND Get() const { return m_window.get(); }
  // Messages received so far, as (message, wParam, lParam).
  struct Record {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  std::vector<Record> m_records;
  // Runs inside each recorded message, while what its wParam points to is still valid.
  std::function<void(const Record&)> m_onMessage;
  // Pumps until a message has arrived (true) or timeoutMs passed.
  bool WaitForMessage(UINT message, DWORD timeoutMs = 5000) {
    return tavtest::WaitUntil([&] { return Has(message); }, timeoutMs);
  }
  bool Has(UINT message) const {
    for (const Record& r : m_records)
      if (r.message == message) return true;
    return false;
  }
  // Lets messages already posted arrive.
  void Drain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE)
      SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto* self = reinterpret_cast<CRecordingOwner*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message >= WM_USER && message < 0xC000) {
      self->m_records.push_back({message, wParam, lParam});
      if (self->m_onMessage) self->m_onMessage(self->m_records.back());
      return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }
  tav::unique_hwnd m_window;
};

// Runs action once on the first modal dialog of this thread, from a thread timer that the modal
// loop dispatches. Kept alive until the loop has ended.
class CModalDriver {
 public:
  explicit CModalDriver(std::function<void(HWND dialog)> action) : m_action(std::move(action)) {
    Current() = this;
    m_timer = SetTimer(nullptr, 0, 20, &CModalDriver::Tick);
    // The thread's message loops call only the timer procedures they were told of.
    if (m_timer) ATL::CAtlThreadWatch::AllowTimerProc(nullptr, m_timer, &CModalDriver::Tick);
  }
  ~CModalDriver() {
    if (m_timer) Stop();
    Current() = nullptr;
  }
  CModalDriver(const CModalDriver&) = delete;
  CModalDriver& operator=(const CModalDriver&) = delete;
  bool Ran() const { return m_ran; }

 private:
  static CModalDriver*& Current() {
    static CModalDriver* current = nullptr;
    return current;
  }
  static BOOL CALLBACK TakeDialog(HWND window, LPARAM out) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (std::wstring(name) != L"#32770" || !IsWindowVisible(window)) return TRUE;
    *reinterpret_cast<HWND*>(out) = window;
    return FALSE;
  }
  static HWND FindDialog() {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &CModalDriver::TakeDialog, reinterpret_cast<LPARAM>(&found));
    return found;
  }
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    CModalDriver* self = Current();
    if (!self || self->m_ran) return;
    HWND dialog = FindDialog();
    if (!dialog) return;
    self->m_ran = true;
    self->Stop();
    self->m_action(dialog);
  }
  void Stop() {
    KillTimer(nullptr, m_timer);
    ATL::CAtlThreadWatch::ForgetTimerProc(nullptr, m_timer);
    m_timer = 0;
  }
  std::function<void(HWND)> m_action;
  UINT_PTR m_timer = 0;
  bool m_ran = false;
};

}  // namespace dialogstest
