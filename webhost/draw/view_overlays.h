#pragma once

// What a view lays over its browser window: the pause overlay (made at the first pause, its
// window alive while paused), the screenshot window (one at a time) and the last snapshot, which
// the view and every screenshot window made from it share. Threading: the UI thread.

#include <windows.h>

#include <memory>

class CPauseLayer;
class CScreenCaptureWnd;
class CSomBitmap;

class CViewOverlays {
 public:
  // module: whose images the overlays draw; the play button posts pauseNotify and the screenshot
  // window's buttons captureNotify, each with lParam viewId.
  CViewOverlays(HMODULE module, DWORD viewId, UINT pauseNotify, UINT captureNotify);
  // Destroys the overlays' windows before their objects.
  ~CViewOverlays();
  CViewOverlays(const CViewOverlays&) = delete;
  CViewOverlays& operator=(const CViewOverlays&) = delete;

  // pause: a fresh snapshot of the browser window, then the overlay over it (once); resume:
  // the overlay's window goes. The play button posts to notifyWindow.
  void Pause(bool pause, HWND browserWindow, HWND notifyWindow);
  // Replaces any screenshot window with a new one over the browser window, the overlay hidden
  // meanwhile. Its buttons post to notifyWindow.
  void CaptureScreen(HWND browserWindow, HWND notifyWindow);
  // Destroys the screenshot window and shows the overlay again; true when there was one (the view
  // then reports it).
  bool OnCaptureClosed();
  // Destroys both windows (the browser's window may close on its own later).
  void DestroyWindows();

  CPauseLayer* GetPauseLayer() const { return m_pauseLayer.get(); }
  CScreenCaptureWnd* GetCaptureWindow() const { return m_captureWindow.get(); }
  const std::shared_ptr<CSomBitmap>& GetLastSnapshot() const { return m_lastSnapshot; }

 private:
  HMODULE m_module;
  DWORD m_viewId;
  UINT m_pauseNotify;
  UINT m_captureNotify;
  std::unique_ptr<CPauseLayer> m_pauseLayer;
  std::unique_ptr<CScreenCaptureWnd> m_captureWindow;
  std::shared_ptr<CSomBitmap> m_lastSnapshot;
};
