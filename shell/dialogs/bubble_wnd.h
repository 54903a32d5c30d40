#pragma once

// The bubble notice: a layered window in the corner of the work area that the program draws
// itself with GDI+ from two images of the engine's storage, with a close button; it hides by
// itself on the sixth second counted while the pointer is away. Main thread only.

#include <windows.h>

#include <memory>

#include <atlbase.h>
#include <atlwin.h>

namespace Gdiplus {
class Image;
}

using CBubbleWndTraits = ATL::CWinTraits<WS_POPUP, WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW>;

class CBubbleWnd : public ATL::CWindowImpl<CBubbleWnd, ATL::CWindow, CBubbleWndTraits> {
 public:
  DECLARE_WND_CLASS(L"TzoReelcastBubble")

  // The hide timer, once a second.
  static constexpr UINT_PTR kHideTimer = 3001;
  static constexpr UINT kHideTimerPeriod = 1000;

  CBubbleWnd();
  ~CBubbleWnd() override;
  CBubbleWnd(const CBubbleWnd&) = delete;
  CBubbleWnd& operator=(const CBubbleWnd&) = delete;

  BEGIN_MSG_MAP(CBubbleWnd)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_CLOSE, OnClose)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
    MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
    MESSAGE_HANDLER(WM_MOUSELEAVE, OnMouseLeave)
  END_MSG_MAP()

  // Creates the bubble without a parent and, when its background image loaded, shows it without
  // activating it, brings it up once and starts the hide timer; false when it is not shown.
  bool CreateAndShow();
  // Whether the background image loaded (without it nothing is drawn or shown).
  bool HasImages() const { return m_background != nullptr; }
  // The close button's rectangle in client coordinates.
  const RECT& CloseRect() const { return m_closeRect; }

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&);
  // Draws the bubble with the pointer at pointer (client coordinates) and places it.
  void Draw(POINT pointer);

  std::unique_ptr<Gdiplus::Image> m_background;
  // Four frames side by side: normal, pointer over it, pressed.
  std::unique_ptr<Gdiplus::Image> m_closeStrip;
  RECT m_closeRect = {};
  BOOL m_counting = TRUE;
  unsigned m_ticks = 0;
  BOOL m_pressed = FALSE;
  BOOL m_tracking = FALSE;
};
