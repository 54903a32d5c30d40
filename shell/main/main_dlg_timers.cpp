// The main window's timers, its popup requests and the popup record.

// Before any header that brings windows.h: the HTTP client's headers need winsock2.h first.
#include <winsock2.h>

#include "shell/main/main_dlg.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/folders/folders.h"
#include "shell/main/main_timers.h"

namespace {

// Period of the hour-window check: every 600000 ms (ten minutes) until HourWindowDelay yields a
// delay.
constexpr UINT kScheduleMs = 600000;
constexpr UINT kEditorWindowMs = 300;
constexpr int kPopupAfterStart = 8;
constexpr int kPopupHourWindow = 11;
constexpr wchar_t kEditorWindowClass[] = L"Yoq_MainFrame_Class";

CString ConfigPath() { return GetAppDataProductDir() + L"\\Config.xml"; }

}  // namespace

CString PopupRecordPath() { return GetAppDataProductDir() + L"\\PopupRecord.xml"; }

void CMainDlg::OnScheduleTimer(UINT_PTR id) {
  switch (id) {
    case kTimerPlayTabLoading:
    case kTimerLocalVideo:
      KillTimer(id);
      break;
    case kTimerRecommendation: {
      // Fires once: it starts the periodic hour-window check, queues the after-start popup and
      // stops itself.
      SetTimer(kTimerHourWindow, kScheduleMs);
      Request request;
      request.m_kind = kPopupAfterStart;
      // SendMessageW returns only after OnQueuePopup has copied the record, so the stack Request
      // stays valid throughout.
      SendMessageW(WM_MAIN_QUEUE_POPUP, reinterpret_cast<WPARAM>(&request));
      KillTimer(kTimerRecommendation);
      break;
    }
    case kTimerHourWindowPopup: {
      KillTimer(kTimerHourWindowPopup);
      Request request;
      request.m_kind = kPopupHourWindow;
      SendMessageW(WM_MAIN_QUEUE_POPUP, reinterpret_cast<WPARAM>(&request));
      break;
    }
    case kTimerHourWindow: {
      SYSTEMTIME now = {};
      GetLocalTime(&now);
      // Reseeded on each tick; r falls in 0..32767.
      std::srand(static_cast<unsigned>(_time64(nullptr)));
      const int r = std::rand() % 32768;
      // With no delay, the timer keeps running and checks again in ten minutes. In HourWindowTest,
      // 20:00:00 in [20, 22) with r 5000 gives 5000 ms.
      if (const auto delay = HourWindowDelay(now, ReadBigboxHours(ConfigPath()), r)) {
        SetTimer(kTimerHourWindowPopup, *delay);
        KillTimer(kTimerHourWindow);
      }
      break;
    }
    case kTimerStart:
      KillTimer(kTimerStart);
      ::SetForegroundWindow(m_hWnd);
      SetFocus();
      break;
    case kTimerFirstRunEnd:
      // Ends the process at once with code 0, without going back through the message loop.
      TerminateProcess(GetCurrentProcess(), 0);
      break;
    case kTimerEditorWindow:
      // Polled until the editor's window exists; then the main window is restored and the editor
      // is brought to the front.
      if (HWND editor = FindWindowW(kEditorWindowClass, nullptr)) {
        KillTimer(kTimerEditorWindow);
        ShowWindow(SW_RESTORE);
        ::SetForegroundWindow(editor);
        ::BringWindowToTop(editor);
      }
      break;
    case kTimerRestored:
      KillTimer(kTimerRestored);
      RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
      break;
    default:
      break;
  }
}

LRESULT CMainDlg::OnQueuePopup(UINT, WPARAM wParam, LPARAM, BOOL&) {
  // Only this window's own timers send it, with a record on their stack.
  if (InSendMessage() || !wParam) return 0;
  Request request;
  std::memcpy(&request, reinterpret_cast<const void*>(wParam), sizeof(request));
  QueueRequest(request.m_first, request.m_second, request.m_kind);
  return 0;
}

LRESULT CMainDlg::OnWritePopupRecord(UINT, WPARAM wParam, LPARAM, BOOL&) {
  // Records nothing until m_popupRecord exists; wParam carries the popup kind.
  if (m_popupRecord) m_popupRecord->Update(static_cast<int>(wParam), ConfigPath(), LocalFileTimeNow());
  return 0;
}
