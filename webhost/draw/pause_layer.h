#pragma once

// The pause overlay: a child window over a paused view's browser window that shows a dimmed
// picture of it and a big play button; a click on the button is posted to the notify window.
// Threading: the UI thread that creates the window.

#include <windows.h>

#include <atlbase.h>
#include <atlwin.h>

#include <memory>

#include "core/base/scoped_handles.h"

class CSomBitmap;

inline constexpr wchar_t kPauseLayerWndClass[] = L"TzoWebappPauseLayerWndClass";

typedef CWinTraits<WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0> CPauseLayerTraits;

class CPauseLayer : public CWindowImpl<CPauseLayer, CWindow, CPauseLayerTraits> {
 public:
  DECLARE_WND_CLASS(kPauseLayerWndClass)

  // notifyMessage with (0, notifyLParam) goes to notifyWindow when the play button is clicked.
  CPauseLayer(HMODULE module, HWND notifyWindow, UINT notifyMessage, LPARAM notifyLParam);
  // Destroys the window first when it still exists: no message reaches a freed object.
  ~CPauseLayer() override;

  // The window whose picture the overlay shows; set before the window is created.
  void SetCoveredWindow(HWND window) { m_coveredWindow = window; }
  HWND GetCoveredWindow() const { return m_coveredWindow; }
  // The play button's box in client coordinates.
  const RECT& GetPlayButtonRect() const { return m_playRect; }
  // 0 normal, 1 pointer over, 2 pressed.
  int GetPlayButtonState() const { return m_playState; }
  // Takes a fresh picture of the covered window and draws the overlay into dc (client
  // coordinates), as every paint does.
  void Paint(HDC dc);

  BEGIN_MSG_MAP(CPauseLayer)
  MESSAGE_HANDLER(WM_CREATE, OnCreate)
  MESSAGE_HANDLER(WM_SIZE, OnSize)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
  MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
  MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  END_MSG_MAP()

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

  // Replaces the snapshot with a fresh picture of the covered window.
  void TakeSnapshot(int width, int height);

  HMODULE m_module;
  HWND m_notifyWindow;
  UINT m_notifyMessage;
  WPARAM m_notifyWParam = 0;
  LPARAM m_notifyLParam;
  HWND m_coveredWindow = nullptr;
  // The last picture of the covered window; replaced (and the old one deleted) at every paint.
  tav::unique_gdiobj m_snapshot;
  std::unique_ptr<CSomBitmap> m_veil;
  std::unique_ptr<CSomBitmap> m_playButton;
  RECT m_playRect = {};
  int m_playState = 0;
  BOOL m_pressed = FALSE;
};
