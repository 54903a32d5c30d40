/*
 * Covers another window with a paused picture of it and a play button. Each paint captures the
 * covered window into a bitmap and copies it into an off-screen canvas. It then lays the stretched
 * veil image over the canvas, draws the play button frame for the current state, and copies the
 * canvas to the screen in one blit. OnSize keeps the button box centred. Mouse moves switch the
 * button between frames 0, 1 and 2, and a button-up inside the box posts the notify message. The
 * images exist only after WM_CREATE, so until then paints draw neither veil nor button.
 */
#include "webhost/draw/pause_layer.h"

#include <windowsx.h>

#include "webhost/draw/som_bitmap.h"

CPauseLayer::CPauseLayer(HMODULE module, HWND notifyWindow, UINT notifyMessage, LPARAM notifyLParam)
    : m_module(module), m_notifyWindow(notifyWindow), m_notifyMessage(notifyMessage), m_notifyLParam(notifyLParam) {}

CPauseLayer::~CPauseLayer() {
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) DestroyWindow();
}

LRESULT CPauseLayer::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  // The third argument is the frame count: one frame for the veil, three for the button's normal,
  // hover and pressed looks.
  m_veil = std::make_unique<CSomBitmap>(m_module, L"BTN_PAUSE_LIGHT_LAYER", 1);
  m_playButton = std::make_unique<CSomBitmap>(m_module, L"BTN_BIGPLAY", 3);
  // Loaded here, on the window's thread, before the first paint needs them.
  m_veil->Load();
  m_playButton->Load();
  return 0;
}

LRESULT CPauseLayer::OnSize(UINT, WPARAM, LPARAM lParam, BOOL&) {
  const int width = GET_X_LPARAM(lParam);
  const int height = GET_Y_LPARAM(lParam);
  // Without the button image the box collapses to a point at the centre, so PtInRect never hits
  // it.
  const int frameWidth = m_playButton ? m_playButton->GetFrameWidth() : 0;
  const int frameHeight = m_playButton ? m_playButton->GetHeight() : 0;
  // Centres the button. For example, a client 800 wide with a 120-wide frame gives left 340 and
  // right 460.
  m_playRect.left = (width - frameWidth) / 2;
  m_playRect.top = (height - frameHeight) / 2;
  m_playRect.right = m_playRect.left + frameWidth;
  m_playRect.bottom = m_playRect.top + frameHeight;
  return 0;
}

void CPauseLayer::TakeSnapshot(int width, int height) {
  HWND parent = ::GetParent(m_hWnd);
  tav::window_dc parentDc(parent);
  // Every early return keeps the previous snapshot, so a failed capture repaints the last good
  // picture.
  if (parentDc.get() == nullptr) return;
  tav::unique_gdiobj picture(::CreateCompatibleBitmap(parentDc.get(), width, height));
  tav::unique_memory_dc memory(::CreateCompatibleDC(parentDc.get()));
  if (!picture || !memory) return;
  {
    // The select_object scope ends before the move, so the bitmap is no longer selected into this
    // DC when Paint selects it into another one.
    tav::select_object selected(memory.get(), picture.get());
    CallPrintWindow(m_coveredWindow, memory.get());
  }
  // Move-assigning deletes the previous snapshot bitmap.
  m_snapshot = std::move(picture);
}

void CPauseLayer::Paint(HDC dc) {
  RECT client = {};
  GetClientRect(&client);
  const int width = client.right;
  const int height = client.bottom;
  TakeSnapshot(width, height);

  tav::unique_memory_dc memory(::CreateCompatibleDC(dc));
  tav::unique_gdiobj canvas(::CreateCompatibleBitmap(dc, width, height));
  if (!memory || !canvas) return;
  tav::select_object selectedCanvas(memory.get(), canvas.get());
  if (m_snapshot) {
    tav::unique_memory_dc source(::CreateCompatibleDC(dc));
    tav::select_object selectedSnapshot(source.get(), m_snapshot.get());
    ::BitBlt(memory.get(), 0, 0, width, height, source.get(), 2, 2, SRCCOPY);
  }
  if (m_veil) m_veil->DrawFrameStretched(memory.get(), 0, 0, width, height, 0);
  if (m_playButton) m_playButton->DrawFrame(memory.get(), m_playRect.left, m_playRect.top, m_playState);
  ::BitBlt(dc, 0, 0, width, height, memory.get(), 0, 0, SRCCOPY);
}

LRESULT CPauseLayer::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT paint = {};
  HDC dc = ::BeginPaint(m_hWnd, &paint);
  if (dc != nullptr) {
    Paint(dc);
    ::EndPaint(m_hWnd, &paint);
  }
  return 0;
}

LRESULT CPauseLayer::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&) {
  const POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  // State 2 needs m_pressed, which is set by any button-down in this window. A press outside the
  // box, dragged onto it, still shows the pressed frame.
  const int state = !::PtInRect(&m_playRect, point) ? 0 : (m_pressed ? 2 : 1);
  if (state != m_playState) {
    m_playState = state;
    Invalidate(TRUE);
  }
  return 0;
}

LRESULT CPauseLayer::OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&) {
  // The parent is raised and activated so the paused view comes to the front on the click.
  m_pressed = TRUE;
  HWND parent = ::GetParent(m_hWnd);
  ::BringWindowToTop(parent);
  ::SetForegroundWindow(parent);
  return 0;
}

LRESULT CPauseLayer::OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL&) {
  m_pressed = FALSE;
  const POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  // The IsWindow check skips the post when the notify window is gone; a release outside the box
  // posts nothing.
  if (::PtInRect(&m_playRect, point) && ::IsWindow(m_notifyWindow)) {
    ::PostMessageW(m_notifyWindow, m_notifyMessage, m_notifyWParam, m_notifyLParam);
  }
  return 0;
}
