#include "webhost/draw/view_overlays.h"

#include "webhost/draw/pause_layer.h"
#include "webhost/draw/screen_capture_wnd.h"
#include "webhost/draw/som_bitmap.h"

CViewOverlays::CViewOverlays(HMODULE module, DWORD viewId, UINT pauseNotify, UINT captureNotify)
    : m_module(module), m_viewId(viewId), m_pauseNotify(pauseNotify), m_captureNotify(captureNotify) {}

CViewOverlays::~CViewOverlays() { DestroyWindows(); }

void CViewOverlays::DestroyWindows() {
  if (m_captureWindow && m_captureWindow->IsWindow()) m_captureWindow->DestroyWindow();
  if (m_pauseLayer && m_pauseLayer->IsWindow()) m_pauseLayer->DestroyWindow();
}

void CViewOverlays::Pause(bool pause, HWND browserWindow, HWND notifyWindow) {
  if (!m_pauseLayer) {
    m_pauseLayer = std::make_unique<CPauseLayer>(m_module, notifyWindow, m_pauseNotify, static_cast<LPARAM>(m_viewId));
  }
  if (!pause) {
    if (m_pauseLayer->IsWindow()) m_pauseLayer->DestroyWindow();
    return;
  }
  if (browserWindow == nullptr || !::IsWindow(browserWindow)) return;
  // Only this reference goes: a screenshot window still drawing the old snapshot keeps it alive.
  m_lastSnapshot.reset();
  SnapshotWindow(m_module, browserWindow, m_lastSnapshot);
  if (!m_pauseLayer->IsWindow()) {
    m_pauseLayer->SetCoveredWindow(browserWindow);
    RECT client = {};
    ::GetClientRect(browserWindow, &client);
    m_pauseLayer->Create(browserWindow, client, nullptr, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0);
  }
  if (m_pauseLayer->IsWindow()) {
    m_pauseLayer->ShowWindow(SW_SHOW);
    m_pauseLayer->SetWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
  }
}

void CViewOverlays::CaptureScreen(HWND browserWindow, HWND notifyWindow) {
  if (browserWindow == nullptr || !::IsWindow(browserWindow)) return;
  if (m_captureWindow && m_captureWindow->IsWindow()) m_captureWindow->DestroyWindow();
  m_captureWindow.reset();
  m_captureWindow =
      std::make_unique<CScreenCaptureWnd>(notifyWindow, m_captureNotify, static_cast<LPARAM>(m_viewId), m_lastSnapshot);
  const bool hideOverlay = m_pauseLayer && m_pauseLayer->IsWindow() && m_pauseLayer->IsWindowVisible();
  if (hideOverlay) m_pauseLayer->ShowWindow(SW_HIDE);
  // No screenshot window means no close notice either: the overlay comes back at once.
  if (m_captureWindow->CaptureWindow(m_module, browserWindow) != kCaptureShown && hideOverlay) {
    m_pauseLayer->ShowWindow(SW_SHOW);
  }
}

bool CViewOverlays::OnCaptureClosed() {
  if (!m_captureWindow || !m_captureWindow->IsWindow()) return false;
  m_captureWindow->DestroyWindow();
  m_captureWindow.reset();
  if (m_pauseLayer && m_pauseLayer->IsWindow() && !m_pauseLayer->IsWindowVisible()) {
    m_pauseLayer->ShowWindow(SW_SHOW);
  }
  return true;
}
