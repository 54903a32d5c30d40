#pragma once

// One view of the main window, shown by a browser of this process: creates or adopts the browser
// in the window the main program names, carries out the view commands routed to it and reports
// the view's state back. Threading: the engine's UI thread.

#include <windows.h>

#include <atlstr.h>

#include <memory>

#include "core/channel/ipc_messages.h"
#include "include/cef_browser.h"
#include "webhost/process/application_reference.h"

class CParasHelper;
class CRenderProcess;
class CRenderView;
class CViewOverlays;

// The receiving side of a view.
class CRenderViewIPCEvent {
 public:
  explicit CRenderViewIPCEvent(CRenderView* owner) : m_owner(owner) {}
  virtual ~CRenderViewIPCEvent() = default;

 protected:
  CRenderView* m_owner;
};

class CRenderView : public CApplicationReference<CRenderProcess>, public CRenderViewIPCEvent {
 public:
  CRenderView(CRenderProcess* process, DWORD viewId);
  // The overlays' windows go before their objects.
  ~CRenderView() override;
  CRenderView(const CRenderView&) = delete;
  CRenderView& operator=(const CRenderView&) = delete;

  // A new browser (or the one the context names) as a child of parent in the rectangle; its
  // window, or null when parent is no window or no browser came. Announces the view when it has
  // a browser.
  HWND Create(HWND parent, const CString& context, int left, int top, int right, int bottom);
  // Moves the browser to parent at rect and announces the view again.
  void Rebind(HWND parent, const RECT& rect);
  // Closes the browser; the view is deleted after.
  void Close();
  // Carries out a view message; true when its name is one of the view messages. After
  // IPC_View_Close the view no longer exists.
  bool HandleViewMessage(const CString& name, const CParasHelper& message);
  // Runs script in the browser's main frame at once.
  void ExecScript(const CString& script);
  // The screenshot window said it closed.
  void OnCaptureClosed();

  // The view's browser, or none (also after it closed).
  CefRefPtr<CefBrowser> GetBrowser();
  // The browser's window, or null.
  HWND GetBrowserWindow();
  int GetBrowserId() const { return m_browserId; }
  DWORD GetViewId() const { return m_viewId; }

  void Move(const RECT& rect);
  void Show(BOOL show);
  void Reload();
  void GoBack();
  void GoForward();
  void Navigate(const CString& address);
  void ShowDevTools(HWND parent, const RECT& rect);
  void CloseDevTools();
  void NavigateFlashGame(const CString& folder, const CString& name);
  void ResetZoom();
  // Pauses (a fresh snapshot under the pause overlay) or resumes the view.
  void Pause(BOOL pause);
  // A new screenshot window over the browser, with the last snapshot when there is one.
  void CaptureScreen();
  void SetParentWindow(HWND parent);

 private:
  void AnnounceReady();
  // The view's overlays, made at the first pause or screenshot.
  CViewOverlays& GetOverlays();

  // The view messages (HandleViewMessage's table). Close, Refresh and Show act only for the view's
  // own id; after OnClose the view no longer exists.
  void OnClose(const IPC_View_Close& message);
  void OnRefresh(const IPC_View_Refresh& message);
  void OnChangeSize(const IPC_View_ChangeSize& message);
  void OnShow(const IPC_View_Show& message);
  void OnNavigate(const IPC_View_Navigate& message);
  void OnBack(const IPC_View_Back& message);
  void OnForward(const IPC_View_Forward& message);
  void OnExecScript(const IPC_View_ExecScript& message);
  void OnShowDevTools(const IPC_View_ShowDevTools& message);
  void OnCloseDevTools(const IPC_View_CloseDevTools& message);
  void OnNavigateFlashGame(const IPC_View_NavigateFlashGame& message);
  void OnNavigateGameArena(const IPC_View_NavigateGameArena& message);
  void OnSetLANGameState(const IPC_View_SetLANGameState& message);
  void OnLoginEnd(const IPC_View_OnLoginEnd& message);
  void OnCaptureScreen(const IPC_View_CaptureScreen& message);
  void OnPause(const IPC_View_Pause& message);
  void OnZoom(const IPC_View_Zoom& message);
  void OnRestart(const IPC_View_Restart& message);
  // Read and not acted on.
  template <class Message>
  void OnIgnored(const Message&) {}

  const DWORD m_viewId;
  int m_browserId = -1;
  // The pause overlay, the screenshot window and the last snapshot; made at the first use.
  std::unique_ptr<CViewOverlays> m_overlays;
};
