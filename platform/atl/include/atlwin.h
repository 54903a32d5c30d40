#pragma once

// Windows of ATL: CWindow (a thin HWND wrapper), window traits, message maps, CWindowImpl and
// CDialogImpl.
//
// How a window finds its object (no thunks): Create records `this` for the calling thread; the
// first message the new window receives (inside CreateWindowEx) takes that record, stores the
// object in a window property whose name is unique to the object's base class and module, and
// installs the procedure that looks the object up from then on. GWLP_USERDATA and DWLP_USER stay
// free for the program. The property is removed at WM_NCDESTROY, after which OnFinalMessage runs
// (once the outermost message handler of the window has returned, so that DestroyWindow may be
// called from inside a handler). Threading: a window's object belongs to the window's thread.
//
// No C++ exception leaves a window or dialog procedure: a handler that throws counts as not
// having handled the message, which then gets default processing.
//
// Lifetime messages and timers from where they must come (atlorigin.h): WM_DESTROY and
// WM_NCDESTROY reach the map, and unbind the object, only during the window's real destruction
// (or the failed creation of a window Create is making). A destruction that an ancestor of another
// thread or process began reaches the map once the window is gone: WM_DESTROY and WM_NCDESTROY
// with the handle the window had, then OnFinalMessage. A WM_TIMER reaches the map only when the
// object's SetTimer set that timer and it is due. Any other copy, sent or posted by whoever, is
// dropped with result 0. Timers must therefore be set through the object (SetTimer/KillTimer of
// the window classes here), not through ::SetTimer on its handle.
//
// Handlers in message maps are called as this->Handler(...), so class templates may name
// handlers of their (dependent) bases.

#include "atlbase.h"
#include "atlorigin.h"
#include "atlstr.h"

namespace ATL {

// A rectangle argument that accepts RECT&, a RECT pointer or null (the default rectangle).
class _U_RECT {
 public:
  _U_RECT(LPRECT lpRect) noexcept : m_lpRect(lpRect) {}
  _U_RECT(RECT& rc) noexcept : m_lpRect(&rc) {}
  LPRECT m_lpRect;
};

// A menu or, for child windows, a control id.
class _U_MENUorID {
 public:
  _U_MENUorID(HMENU hMenu) noexcept : m_hMenu(hMenu) {}
  _U_MENUorID(UINT nID) noexcept : m_hMenu(reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID))) {}
  HMENU m_hMenu;
};

// A resource name or a resource id.
class _U_STRINGorID {
 public:
  _U_STRINGorID(LPCWSTR lpString) noexcept : m_lpstr(lpString) {}
  _U_STRINGorID(UINT nID) noexcept : m_lpstr(MAKEINTRESOURCEW(nID)) {}
  LPCWSTR m_lpstr;
};

// CreateWindowExW with a rectangle (null: the default one); CW_USEDEFAULT extents stay as they are.
inline HWND _AtlCreateWindow(LPCWSTR lpszClass, HWND hWndParent, const RECT* pRect, LPCWSTR szWindowName, DWORD dwStyle,
                             DWORD dwExStyle, HMENU hMenu, LPVOID lpCreateParam) noexcept {
  static const RECT kDefault = {CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};
  const RECT& rc = pRect ? *pRect : kDefault;
  auto extent = [](LONG from, LONG to) {
    return from == static_cast<LONG>(CW_USEDEFAULT)
               ? CW_USEDEFAULT
               : static_cast<int>(static_cast<unsigned long>(to) - static_cast<unsigned long>(from));
  };
  return ::CreateWindowExW(dwExStyle, lpszClass, szWindowName, dwStyle, rc.left, rc.top, extent(rc.left, rc.right),
                           extent(rc.top, rc.bottom), hWndParent, hMenu, _AtlBaseModule.GetModuleInstance(),
                           lpCreateParam);
}

// A non-owning HWND with the usual operations. Copying copies the handle.
class CWindow {
 public:
  static inline RECT rcDefault = {CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};
  HWND m_hWnd;

  CWindow(HWND hWnd = nullptr) noexcept : m_hWnd(hWnd) {}
  CWindow& operator=(HWND hWnd) noexcept {
    m_hWnd = hWnd;
    return *this;
  }
  operator HWND() const noexcept { return m_hWnd; }
  static LPCWSTR GetWndClassName() noexcept { return nullptr; }
  void Attach(HWND hWndNew) noexcept { m_hWnd = hWndNew; }
  HWND Detach() noexcept { return std::exchange(m_hWnd, nullptr); }

  // Creates a window of a registered class; m_hWnd is the result (null on failure).
  HWND Create(LPCWSTR lpstrWndClass, HWND hWndParent, _U_RECT rect = nullptr, LPCWSTR szWindowName = nullptr,
              DWORD dwStyle = 0, DWORD dwExStyle = 0, _U_MENUorID MenuOrID = 0U,
              LPVOID lpCreateParam = nullptr) noexcept {
    m_hWnd = _AtlCreateWindow(lpstrWndClass, hWndParent, rect.m_lpRect, szWindowName, dwStyle, dwExStyle,
                              MenuOrID.m_hMenu, lpCreateParam);
    return m_hWnd;
  }
  // Destroys the window; m_hWnd becomes null on success.
  BOOL DestroyWindow() noexcept {
    if (!::DestroyWindow(m_hWnd)) return FALSE;
    m_hWnd = nullptr;
    return TRUE;
  }

  // --- styles and window data ---
  DWORD GetStyle() const noexcept { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_STYLE)); }
  DWORD GetExStyle() const noexcept { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE)); }
  // On i686 these names are the macros' GetWindowLongW/SetWindowLongW, which is also what the
  // 32-bit GetWindowLong/SetWindowLong calls become.
  LONG_PTR GetWindowLongPtr(int nIndex) const noexcept { return ::GetWindowLongPtrW(m_hWnd, nIndex); }
  LONG_PTR SetWindowLongPtr(int nIndex, LONG_PTR dwNewLong) noexcept {
    return ::SetWindowLongPtrW(m_hWnd, nIndex, dwNewLong);
  }
#ifdef _WIN64
  LONG GetWindowLong(int nIndex) const noexcept { return ::GetWindowLongW(m_hWnd, nIndex); }
  LONG SetWindowLong(int nIndex, LONG dwNewLong) noexcept { return ::SetWindowLongW(m_hWnd, nIndex, dwNewLong); }
#endif
  // Removes and adds style bits; with nFlags, SetWindowPos applies the frame change. FALSE when
  // nothing changed.
  BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0) noexcept {
    return ModifyStyleBits(GWL_STYLE, dwRemove, dwAdd, nFlags);
  }
  BOOL ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0) noexcept {
    return ModifyStyleBits(GWL_EXSTYLE, dwRemove, dwAdd, nFlags);
  }
  BOOL SetProp(LPCWSTR lpString, HANDLE hData) noexcept { return ::SetPropW(m_hWnd, lpString, hData); }
  HANDLE GetProp(LPCWSTR lpString) const noexcept { return ::GetPropW(m_hWnd, lpString); }
  HANDLE RemoveProp(LPCWSTR lpString) noexcept { return ::RemovePropW(m_hWnd, lpString); }

  // --- messages ---
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const noexcept {
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
  }
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const noexcept {
    return ::PostMessageW(m_hWnd, message, wParam, lParam);
  }
  BOOL SendNotifyMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const noexcept {
    return ::SendNotifyMessageW(m_hWnd, message, wParam, lParam);
  }

  // --- text and font ---
  BOOL SetWindowText(LPCWSTR lpszString) noexcept { return ::SetWindowTextW(m_hWnd, lpszString); }
  int GetWindowText(LPWSTR lpszStringBuf, int nMaxCount) const noexcept {
    return ::GetWindowTextW(m_hWnd, lpszStringBuf, nMaxCount);
  }
  int GetWindowText(CStringW& strText) const {
    int length = ::GetWindowTextLengthW(m_hWnd);
    LPWSTR buffer = strText.GetBufferSetLength(length);
    int got = length > 0 ? ::GetWindowTextW(m_hWnd, buffer, length + 1) : 0;
    strText.ReleaseBuffer(got > 0 ? got : 0);
    return got;
  }
  BOOL GetWindowText(BSTR& bstrText) const noexcept {
    CStringW text;
    GetWindowText(text);
    ::SysFreeString(bstrText);
    bstrText = text.AllocSysString();
    return bstrText != nullptr;
  }
  int GetWindowTextLength() const noexcept { return ::GetWindowTextLengthW(m_hWnd); }
  void SetFont(HFONT hFont, BOOL bRedraw = TRUE) noexcept {
    ::SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(hFont), MAKELPARAM(bRedraw, 0));
  }
  HFONT GetFont() const noexcept { return reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0)); }
  HICON SetIcon(HICON hIcon, BOOL bBigIcon = TRUE) noexcept {
    return reinterpret_cast<HICON>(
        ::SendMessageW(m_hWnd, WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
  }
  HICON GetIcon(BOOL bBigIcon = TRUE) const noexcept {
    return reinterpret_cast<HICON>(::SendMessageW(m_hWnd, WM_GETICON, bBigIcon ? ICON_BIG : ICON_SMALL, 0));
  }
  HMENU GetMenu() const noexcept { return ::GetMenu(m_hWnd); }
  BOOL SetMenu(HMENU hMenu) noexcept { return ::SetMenu(m_hWnd, hMenu); }

  // --- state ---
  BOOL IsWindow() const noexcept { return ::IsWindow(m_hWnd); }
  BOOL IsWindowVisible() const noexcept { return ::IsWindowVisible(m_hWnd); }
  BOOL IsWindowEnabled() const noexcept { return ::IsWindowEnabled(m_hWnd); }
  BOOL IsIconic() const noexcept { return ::IsIconic(m_hWnd); }
  BOOL IsZoomed() const noexcept { return ::IsZoomed(m_hWnd); }
  BOOL IsChild(HWND hWnd) const noexcept { return ::IsChild(m_hWnd, hWnd); }
  BOOL EnableWindow(BOOL bEnable = TRUE) noexcept { return ::EnableWindow(m_hWnd, bEnable); }
  BOOL ShowWindow(int nCmdShow) noexcept { return ::ShowWindow(m_hWnd, nCmdShow); }
  BOOL ShowWindowAsync(int nCmdShow) noexcept { return ::ShowWindowAsync(m_hWnd, nCmdShow); }
  HWND SetFocus() noexcept { return ::SetFocus(m_hWnd); }
  HWND SetActiveWindow() noexcept { return ::SetActiveWindow(m_hWnd); }
  HWND SetCapture() noexcept { return ::SetCapture(m_hWnd); }
  BOOL SetForegroundWindow() noexcept { return ::SetForegroundWindow(m_hWnd); }
  BOOL BringWindowToTop() noexcept { return ::BringWindowToTop(m_hWnd); }
  BOOL FlashWindow(BOOL bInvert) noexcept { return ::FlashWindow(m_hWnd, bInvert); }
  DWORD GetWindowThreadID() const noexcept { return ::GetWindowThreadProcessId(m_hWnd, nullptr); }
  DWORD GetWindowProcessID() const noexcept {
    DWORD processId = 0;
    ::GetWindowThreadProcessId(m_hWnd, &processId);
    return processId;
  }

  // --- geometry ---
  BOOL MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE) noexcept {
    return ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
  }
  BOOL MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE) noexcept {
    return ::MoveWindow(m_hWnd, lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top,
                        bRepaint);
  }
  BOOL SetWindowPos(HWND hWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags) noexcept {
    return ::SetWindowPos(m_hWnd, hWndInsertAfter, x, y, cx, cy, nFlags);
  }
  BOOL SetWindowPos(HWND hWndInsertAfter, LPCRECT lpRect, UINT nFlags) noexcept {
    return ::SetWindowPos(m_hWnd, hWndInsertAfter, lpRect->left, lpRect->top, lpRect->right - lpRect->left,
                          lpRect->bottom - lpRect->top, nFlags);
  }
  BOOL GetWindowRect(LPRECT lpRect) const noexcept { return ::GetWindowRect(m_hWnd, lpRect); }
  BOOL GetClientRect(LPRECT lpRect) const noexcept { return ::GetClientRect(m_hWnd, lpRect); }
  BOOL ClientToScreen(LPPOINT lpPoint) const noexcept { return ::ClientToScreen(m_hWnd, lpPoint); }
  BOOL ClientToScreen(LPRECT lpRect) const noexcept {
    LPPOINT points = reinterpret_cast<LPPOINT>(lpRect);
    return ::ClientToScreen(m_hWnd, points) && ::ClientToScreen(m_hWnd, points + 1);
  }
  BOOL ScreenToClient(LPPOINT lpPoint) const noexcept { return ::ScreenToClient(m_hWnd, lpPoint); }
  BOOL ScreenToClient(LPRECT lpRect) const noexcept {
    LPPOINT points = reinterpret_cast<LPPOINT>(lpRect);
    return ::ScreenToClient(m_hWnd, points) && ::ScreenToClient(m_hWnd, points + 1);
  }
  int MapWindowPoints(HWND hWndTo, LPPOINT lpPoint, UINT nCount) const noexcept {
    return ::MapWindowPoints(m_hWnd, hWndTo, lpPoint, nCount);
  }
  int MapWindowPoints(HWND hWndTo, LPRECT lpRect) const noexcept {
    return ::MapWindowPoints(m_hWnd, hWndTo, reinterpret_cast<LPPOINT>(lpRect), 2);
  }
  BOOL GetWindowPlacement(WINDOWPLACEMENT* lpwndpl) const noexcept { return ::GetWindowPlacement(m_hWnd, lpwndpl); }
  BOOL SetWindowPlacement(const WINDOWPLACEMENT* lpwndpl) noexcept { return ::SetWindowPlacement(m_hWnd, lpwndpl); }
  int SetWindowRgn(HRGN hRgn, BOOL bRedraw = FALSE) noexcept { return ::SetWindowRgn(m_hWnd, hRgn, bRedraw); }
  // Centres the window over hWndCenter (default: the parent of a child window, else the owner,
  // else the work area), kept inside the work area.
  BOOL CenterWindow(HWND hWndCenter = nullptr) noexcept;

  // --- painting ---
  HDC GetDC() noexcept { return ::GetDC(m_hWnd); }
  HDC GetWindowDC() noexcept { return ::GetWindowDC(m_hWnd); }
  int ReleaseDC(HDC hDC) noexcept { return ::ReleaseDC(m_hWnd, hDC); }
  HDC BeginPaint(LPPAINTSTRUCT lpPaint) noexcept { return ::BeginPaint(m_hWnd, lpPaint); }
  void EndPaint(LPPAINTSTRUCT lpPaint) noexcept { ::EndPaint(m_hWnd, lpPaint); }
  BOOL UpdateWindow() noexcept { return ::UpdateWindow(m_hWnd); }
  void SetRedraw(BOOL bRedraw = TRUE) noexcept {
    ::SendMessageW(m_hWnd, WM_SETREDRAW, static_cast<WPARAM>(bRedraw), 0);
  }
  BOOL Invalidate(BOOL bErase = TRUE) noexcept { return ::InvalidateRect(m_hWnd, nullptr, bErase); }
  BOOL InvalidateRect(LPCRECT lpRect, BOOL bErase = TRUE) noexcept { return ::InvalidateRect(m_hWnd, lpRect, bErase); }
  BOOL ValidateRect(LPCRECT lpRect) noexcept { return ::ValidateRect(m_hWnd, lpRect); }
  BOOL RedrawWindow(LPCRECT lpRectUpdate = nullptr, HRGN hRgnUpdate = nullptr,
                    UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) noexcept {
    return ::RedrawWindow(m_hWnd, lpRectUpdate, hRgnUpdate, flags);
  }

  // --- timers ---
  UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer = nullptr) noexcept {
    return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
  }
  BOOL KillTimer(UINT_PTR nIDEvent) noexcept { return ::KillTimer(m_hWnd, nIDEvent); }

  // --- relatives and dialog items ---
  CWindow GetParent() const noexcept { return CWindow(::GetParent(m_hWnd)); }
  CWindow SetParent(HWND hWndNewParent) noexcept { return CWindow(::SetParent(m_hWnd, hWndNewParent)); }
  CWindow GetTopLevelParent() const noexcept {
    HWND hWnd = m_hWnd;
    for (HWND hWndParent = hWnd; hWndParent != nullptr; hWndParent = ::GetParent(hWnd)) {
      hWnd = hWndParent;
    }
    return CWindow(hWnd);
  }
  CWindow GetWindow(UINT nCmd) const noexcept { return CWindow(::GetWindow(m_hWnd, nCmd)); }
  CWindow GetLastActivePopup() const noexcept { return CWindow(::GetLastActivePopup(m_hWnd)); }
  CWindow GetDlgItem(int nID) const noexcept { return CWindow(::GetDlgItem(m_hWnd, nID)); }
  int GetDlgCtrlID() const noexcept { return ::GetDlgCtrlID(m_hWnd); }
  int SetDlgCtrlID(int nID) noexcept { return static_cast<int>(::SetWindowLongPtrW(m_hWnd, GWLP_ID, nID)); }
  LRESULT SendDlgItemMessage(int nID, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) noexcept {
    return ::SendDlgItemMessageW(m_hWnd, nID, message, wParam, lParam);
  }
  BOOL SetDlgItemText(int nID, LPCWSTR lpszString) noexcept { return ::SetDlgItemTextW(m_hWnd, nID, lpszString); }
  UINT GetDlgItemText(int nID, LPWSTR lpStr, int nMaxCount) const noexcept {
    return ::GetDlgItemTextW(m_hWnd, nID, lpStr, nMaxCount);
  }
  UINT GetDlgItemInt(int nID, BOOL* lpTrans = nullptr, BOOL bSigned = TRUE) const noexcept {
    return ::GetDlgItemInt(m_hWnd, nID, lpTrans, bSigned);
  }
  BOOL SetDlgItemInt(int nID, UINT nValue, BOOL bSigned = TRUE) noexcept {
    return ::SetDlgItemInt(m_hWnd, nID, nValue, bSigned);
  }
  BOOL CheckDlgButton(int nIDButton, UINT nCheck) noexcept { return ::CheckDlgButton(m_hWnd, nIDButton, nCheck); }
  UINT IsDlgButtonChecked(int nIDButton) const noexcept { return ::IsDlgButtonChecked(m_hWnd, nIDButton); }
  BOOL MapDialogRect(LPRECT lpRect) const noexcept { return ::MapDialogRect(m_hWnd, lpRect); }

 private:
  BOOL ModifyStyleBits(int nIndex, DWORD dwRemove, DWORD dwAdd, UINT nFlags) noexcept {
    DWORD dwStyle = static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, nIndex));
    DWORD dwNewStyle = (dwStyle & ~dwRemove) | dwAdd;
    if (dwStyle == dwNewStyle) return FALSE;
    ::SetWindowLongPtrW(m_hWnd, nIndex, static_cast<LONG_PTR>(static_cast<LONG>(dwNewStyle)));
    if (nFlags != 0) {
      ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
    }
    return TRUE;
  }
};

inline BOOL CWindow::CenterWindow(HWND hWndCenter) noexcept {
  DWORD dwStyle = GetStyle();
  if (hWndCenter == nullptr) {
    hWndCenter = (dwStyle & WS_CHILD) ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER);
  }
  RECT rcDlg;
  ::GetWindowRect(m_hWnd, &rcDlg);
  RECT rcArea;
  RECT rcCenter;
  if (!(dwStyle & WS_CHILD)) {
    if (hWndCenter != nullptr) {
      DWORD dwCenterStyle = static_cast<DWORD>(::GetWindowLongPtrW(hWndCenter, GWL_STYLE));
      if (!(dwCenterStyle & WS_VISIBLE) || (dwCenterStyle & WS_MINIMIZE)) hWndCenter = nullptr;
    }
    MONITORINFO mi = {};
    mi.cbSize = sizeof(mi);
    HMONITOR hMonitor = ::MonitorFromWindow(hWndCenter ? hWndCenter : m_hWnd, MONITOR_DEFAULTTONEAREST);
    if (!::GetMonitorInfoW(hMonitor, &mi)) return FALSE;
    rcArea = mi.rcWork;
    if (hWndCenter == nullptr) {
      rcCenter = rcArea;
    } else {
      ::GetWindowRect(hWndCenter, &rcCenter);
    }
  } else {
    HWND hWndParent = ::GetParent(m_hWnd);
    if (hWndParent == nullptr || hWndCenter == nullptr) return FALSE;
    ::GetClientRect(hWndParent, &rcArea);
    ::GetClientRect(hWndCenter, &rcCenter);
    ::MapWindowPoints(hWndCenter, hWndParent, reinterpret_cast<LPPOINT>(&rcCenter), 2);
  }
  int width = rcDlg.right - rcDlg.left;
  int height = rcDlg.bottom - rcDlg.top;
  int left = (rcCenter.left + rcCenter.right) / 2 - width / 2;
  int top = (rcCenter.top + rcCenter.bottom) / 2 - height / 2;
  if (left + width > rcArea.right) left = rcArea.right - width;
  if (left < rcArea.left) left = rcArea.left;
  if (top + height > rcArea.bottom) top = rcArea.bottom - height;
  if (top < rcArea.top) top = rcArea.top;
  return ::SetWindowPos(m_hWnd, nullptr, left, top, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Default styles for windows of a class: used when Create is given 0.
template <DWORD t_dwStyle = 0, DWORD t_dwExStyle = 0>
class CWinTraits {
 public:
  static DWORD GetWndStyle(DWORD dwStyle) noexcept { return dwStyle == 0 ? t_dwStyle : dwStyle; }
  static DWORD GetWndExStyle(DWORD dwExStyle) noexcept { return dwExStyle == 0 ? t_dwExStyle : dwExStyle; }
};

typedef CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0> CControlWinTraits;
typedef CWinTraits<WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, WS_EX_APPWINDOW | WS_EX_WINDOWEDGE>
    CFrameWinTraits;
typedef CWinTraits<WS_OVERLAPPEDWINDOW | WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, WS_EX_MDICHILD>
    CMDIChildWinTraits;
typedef CWinTraits<0, 0> CNullTraits;

// Styles added to whatever Create is given (and to TWinTraits' defaults).
template <DWORD t_dwStyle = 0, DWORD t_dwExStyle = 0, class TWinTraits = CControlWinTraits>
class CWinTraitsOR {
 public:
  static DWORD GetWndStyle(DWORD dwStyle) noexcept { return dwStyle | t_dwStyle | TWinTraits::GetWndStyle(dwStyle); }
  static DWORD GetWndExStyle(DWORD dwExStyle) noexcept {
    return dwExStyle | t_dwExStyle | TWinTraits::GetWndExStyle(dwExStyle);
  }
};

// Whatever has a message map (BEGIN_MSG_MAP defines ProcessWindowMessage).
class CMessageMap {
 public:
  virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                    DWORD dwMsgMapID) = 0;
};

// ---------------------------------------------------------------------------------------------
// Message maps. Handler signatures:
//   MESSAGE_*: LRESULT Handler(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
//   COMMAND_*: LRESULT Handler(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled)
//   NOTIFY_*:  LRESULT Handler(int idCtrl, LPNMHDR pnmh, BOOL& bHandled)
// bHandled is TRUE on entry; a handler that clears it lets the map go on looking.

#define BEGIN_MSG_MAP(theClass)                                                                   \
 public:                                                                                          \
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, \
                            DWORD dwMsgMapID = 0) {                                               \
    BOOL bHandled = TRUE;                                                                         \
    (void)hWnd;                                                                                   \
    (void)uMsg;                                                                                   \
    (void)wParam;                                                                                 \
    (void)lParam;                                                                                 \
    (void)lResult;                                                                                \
    (void)bHandled;                                                                               \
    switch (dwMsgMapID) {                                                                         \
      case 0:

#define ALT_MSG_MAP(msgMapID) \
  break;                      \
  case msgMapID:

#define MESSAGE_HANDLER(msg, func)                        \
  if (uMsg == static_cast<UINT>(msg)) {                   \
    bHandled = TRUE;                                      \
    lResult = this->func(uMsg, wParam, lParam, bHandled); \
    if (bHandled) return TRUE;                            \
  }

#define MESSAGE_RANGE_HANDLER(msgFirst, msgLast, func)                             \
  if (uMsg >= static_cast<UINT>(msgFirst) && uMsg <= static_cast<UINT>(msgLast)) { \
    bHandled = TRUE;                                                               \
    lResult = this->func(uMsg, wParam, lParam, bHandled);                          \
    if (bHandled) return TRUE;                                                     \
  }

#define COMMAND_HANDLER(id, code, func)                                                                             \
  if (uMsg == WM_COMMAND && LOWORD(wParam) == static_cast<WORD>(id) && HIWORD(wParam) == static_cast<WORD>(code)) { \
    bHandled = TRUE;                                                                                                \
    lResult = this->func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled);                 \
    if (bHandled) return TRUE;                                                                                      \
  }

#define COMMAND_ID_HANDLER(id, func)                                                                \
  if (uMsg == WM_COMMAND && LOWORD(wParam) == static_cast<WORD>(id)) {                              \
    bHandled = TRUE;                                                                                \
    lResult = this->func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled); \
    if (bHandled) return TRUE;                                                                      \
  }

#define COMMAND_CODE_HANDLER(code, func)                                                            \
  if (uMsg == WM_COMMAND && HIWORD(wParam) == static_cast<WORD>(code)) {                            \
    bHandled = TRUE;                                                                                \
    lResult = this->func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled); \
    if (bHandled) return TRUE;                                                                      \
  }

#define COMMAND_RANGE_HANDLER(idFirst, idLast, func)                                                \
  if (uMsg == WM_COMMAND && LOWORD(wParam) >= static_cast<WORD>(idFirst) &&                         \
      LOWORD(wParam) <= static_cast<WORD>(idLast)) {                                                \
    bHandled = TRUE;                                                                                \
    lResult = this->func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled); \
    if (bHandled) return TRUE;                                                                      \
  }

#define COMMAND_RANGE_CODE_HANDLER(idFirst, idLast, code, func)                                      \
  if (uMsg == WM_COMMAND && HIWORD(wParam) == static_cast<WORD>(code) &&                             \
      LOWORD(wParam) >= static_cast<WORD>(idFirst) && LOWORD(wParam) <= static_cast<WORD>(idLast)) { \
    bHandled = TRUE;                                                                                 \
    lResult = this->func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled);  \
    if (bHandled) return TRUE;                                                                       \
  }

#define NOTIFY_HANDLER(id, cd, func)                                                                 \
  if (uMsg == WM_NOTIFY && reinterpret_cast<LPNMHDR>(lParam)->idFrom == static_cast<UINT_PTR>(id) && \
      reinterpret_cast<LPNMHDR>(lParam)->code == static_cast<UINT>(cd)) {                            \
    bHandled = TRUE;                                                                                 \
    lResult = this->func(static_cast<int>(wParam), reinterpret_cast<LPNMHDR>(lParam), bHandled);     \
    if (bHandled) return TRUE;                                                                       \
  }

#define NOTIFY_ID_HANDLER(id, func)                                                                  \
  if (uMsg == WM_NOTIFY && reinterpret_cast<LPNMHDR>(lParam)->idFrom == static_cast<UINT_PTR>(id)) { \
    bHandled = TRUE;                                                                                 \
    lResult = this->func(static_cast<int>(wParam), reinterpret_cast<LPNMHDR>(lParam), bHandled);     \
    if (bHandled) return TRUE;                                                                       \
  }

#define NOTIFY_CODE_HANDLER(cd, func)                                                            \
  if (uMsg == WM_NOTIFY && reinterpret_cast<LPNMHDR>(lParam)->code == static_cast<UINT>(cd)) {   \
    bHandled = TRUE;                                                                             \
    lResult = this->func(static_cast<int>(wParam), reinterpret_cast<LPNMHDR>(lParam), bHandled); \
    if (bHandled) return TRUE;                                                                   \
  }

#define NOTIFY_RANGE_HANDLER(idFirst, idLast, func)                                                       \
  if (uMsg == WM_NOTIFY && reinterpret_cast<LPNMHDR>(lParam)->idFrom >= static_cast<UINT_PTR>(idFirst) && \
      reinterpret_cast<LPNMHDR>(lParam)->idFrom <= static_cast<UINT_PTR>(idLast)) {                       \
    bHandled = TRUE;                                                                                      \
    lResult = this->func(static_cast<int>(wParam), reinterpret_cast<LPNMHDR>(lParam), bHandled);          \
    if (bHandled) return TRUE;                                                                            \
  }

// Hands the message to theChainClass's map (its default section, or msgMapID).
#define CHAIN_MSG_MAP(theChainClass) \
  if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;

#define CHAIN_MSG_MAP_ALT(theChainClass, msgMapID) \
  if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, msgMapID)) return TRUE;

// Hands the message to the map of the member object theChainMember.
#define CHAIN_MSG_MAP_MEMBER(theChainMember) \
  if ((theChainMember).ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;

#define CHAIN_MSG_MAP_ALT_MEMBER(theChainMember, msgMapID) \
  if ((theChainMember).ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, msgMapID)) return TRUE;

#define END_MSG_MAP() \
  break;              \
  default:            \
    break;            \
    }                 \
    return FALSE;     \
    }

#define DECLARE_EMPTY_MSG_MAP() \
 public:                        \
  BOOL ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD = 0) { return FALSE; }

// ---------------------------------------------------------------------------------------------
// Window classes.

// Writes prefix and value as hex digits (all of them) to out, which must have room for both.
inline void _AtlNameWithAddress(wchar_t* out, const wchar_t* prefix, UINT_PTR value) noexcept {
  static const wchar_t kHex[] = L"0123456789ABCDEF";
  while (*prefix != 0) *out++ = *prefix++;
  for (int shift = static_cast<int>(sizeof(value) * 8) - 4; shift >= 0; shift -= 4) {
    *out++ = kHex[(value >> shift) & 0xF];
  }
  *out = 0;
}

// How CWindowImpl registers its window class (DECLARE_WND_CLASS fills one in).
struct _ATL_WNDCLASSINFOW {
  WNDCLASSEXW m_wc;
  LPCWSTR m_lpszOrigName;
  WNDPROC pWndProc;
  LPCWSTR m_lpszCursorID;
  BOOL m_bSystemCursor;
  ATOM m_atom;
  WCHAR m_szAutoName[5 + sizeof(void*) * 2 + 1];

  // Registers the class once per module (pfnStartProc becomes its window procedure unless one was
  // given); a class of the same name that this module registered before is reused. 0 on failure.
  ATOM Register(WNDPROC* pProc, WNDPROC pfnStartProc) noexcept {
    (void)pProc;  // where ATL hands out a superclass's procedure; superclassing is not provided
    _AtlWndClassRegistry& registry = _AtlBaseModule.m_classes;
    registry.Lock();
    if (m_atom == 0) {
      HINSTANCE hInst = _AtlBaseModule.GetModuleInstance();
      m_wc.cbSize = sizeof(m_wc);
      m_wc.hInstance = hInst;
      m_wc.style &= ~static_cast<UINT>(CS_GLOBALCLASS);
      if (m_wc.lpfnWndProc == nullptr) m_wc.lpfnWndProc = pfnStartProc;
      if (m_wc.hCursor == nullptr && m_lpszCursorID != nullptr) {
        m_wc.hCursor = ::LoadCursorW(m_bSystemCursor ? nullptr : hInst, m_lpszCursorID);
      }
      if (m_wc.lpszClassName == nullptr) {
        AutoName();
        m_wc.lpszClassName = m_szAutoName;
      }
      WNDCLASSEXW existing = {};
      existing.cbSize = sizeof(existing);
      m_atom = static_cast<ATOM>(::GetClassInfoExW(hInst, m_wc.lpszClassName, &existing));
      if (m_atom == 0) m_atom = ::RegisterClassExW(&m_wc);
      if (m_atom != 0) {
        try {
          registry.Add(&m_atom, hInst);
        } catch (...) {
          // Not recorded: the class then stays registered until the process ends.
        }
      }
    }
    ATOM atom = m_atom;
    registry.Unlock();
    return atom;
  }

 private:
  // "ATL:" and this record's address in hex: unique within the process.
  void AutoName() noexcept { _AtlNameWithAddress(m_szAutoName, L"ATL:", reinterpret_cast<UINT_PTR>(this)); }
};
typedef _ATL_WNDCLASSINFOW CWndClassInfo;

// Class styles CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, the arrow cursor and the window colour; a
// null name gives a generated "ATL:..." name.
#define DECLARE_WND_CLASS(WndClassName)                                                                       \
  static ::ATL::CWndClassInfo& GetWndClassInfo() {                                                            \
    static ::ATL::CWndClassInfo wc = {                                                                        \
        {sizeof(WNDCLASSEXW), CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, nullptr, 0, 0, nullptr, nullptr, nullptr, \
         reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), nullptr, WndClassName, nullptr},                         \
        nullptr,                                                                                              \
        nullptr,                                                                                              \
        MAKEINTRESOURCEW(32512) /* IDC_ARROW */,                                                              \
        TRUE,                                                                                                 \
        0,                                                                                                    \
        L""};                                                                                                 \
    return wc;                                                                                                \
  }

// As DECLARE_WND_CLASS with the given class style and background colour index.
#define DECLARE_WND_CLASS_EX(WndClassName, style, bkgnd)                                               \
  static ::ATL::CWndClassInfo& GetWndClassInfo() {                                                     \
    static ::ATL::CWndClassInfo wc = {                                                                 \
        {sizeof(WNDCLASSEXW), static_cast<UINT>(style), nullptr, 0, 0, nullptr, nullptr, nullptr,      \
         reinterpret_cast<HBRUSH>(static_cast<INT_PTR>((bkgnd) + 1)), nullptr, WndClassName, nullptr}, \
        nullptr,                                                                                       \
        nullptr,                                                                                       \
        MAKEINTRESOURCEW(32512) /* IDC_ARROW */,                                                       \
        TRUE,                                                                                          \
        0,                                                                                             \
        L""};                                                                                          \
    return wc;                                                                                         \
  }

// ---------------------------------------------------------------------------------------------
// Binding windows to objects.

// What Create leaves for the window procedure of the window it is creating on this thread.
struct _AtlCreateWndData {
  // Binds the object to hWnd (window property, m_hWnd); returns the procedure to install, or 0.
  typedef LONG_PTR (*BindFunction)(void* pThis, HWND hWnd);

  void* pThis;
  BindFunction pfnBind;
  bool bDialog;
  // The window bound here (null until its first message), and the Create outside this one.
  HWND hWndBound;
  _AtlCreateWndData* pPrev;
};

inline _AtlCreateWndData*& _AtlCreateWndSlot() noexcept {
  static thread_local _AtlCreateWndData* slot = nullptr;
  return slot;
}

// Publishes an object for the next window (or dialog) of this module that receives its first
// message on this thread, for the length of one Create / DoModal.
class _AtlCreateWndScope {
 public:
  _AtlCreateWndScope(void* pThis, _AtlCreateWndData::BindFunction pfnBind, bool bDialog) noexcept
      : m_data{pThis, pfnBind, bDialog, nullptr, _AtlCreateWndSlot()} {
    _AtlCreateWndSlot() = &m_data;
  }
  ~_AtlCreateWndScope() { _AtlCreateWndSlot() = m_data.pPrev; }
  _AtlCreateWndScope(const _AtlCreateWndScope&) = delete;
  _AtlCreateWndScope& operator=(const _AtlCreateWndScope&) = delete;

 private:
  _AtlCreateWndData m_data;
};

// Binds hWnd to the object published for a window (or dialog) on this thread, once; returns the
// procedure to install, or 0 when nothing was published (a window made by plain CreateWindowEx).
inline LONG_PTR _AtlBindCreatedWindow(HWND hWnd, bool bDialog) noexcept {
  _AtlCreateWndData* data = _AtlCreateWndSlot();
  if (data == nullptr || data->bDialog != bDialog || data->pThis == nullptr) return 0;
  data->hWndBound = hWnd;
  return data->pfnBind(std::exchange(data->pThis, nullptr), hWnd);
}

// True while this thread's CWindowImpl Create is making hWnd: a creation that fails destroys the
// window inside CreateWindowEx, on some systems without DestroyWindow's notice to hooks.
inline bool _AtlIsCreatingWindow(HWND hWnd) noexcept {
  for (const _AtlCreateWndData* data = _AtlCreateWndSlot(); data != nullptr; data = data->pPrev) {
    if (!data->bDialog && data->hWndBound == hWnd) return true;
  }
  return false;
}

// Whether a WM_DESTROY or WM_NCDESTROY that hWnd receives now belongs to its destruction.
inline bool _AtlIsGenuineDestroy(HWND hWnd) noexcept {
  return CAtlThreadWatch::IsGenuine(hWnd) || _AtlIsCreatingWindow(hWnd);
}

// The window property under which procedures of kind Key find their object: one name per kind
// and per module, so that windows subclassed across modules do not mix up their objects.
template <class Key>
struct _AtlThisProperty {
  static LPCWSTR Name() noexcept {
    static const _AtlThisProperty name;
    return name.m_text;
  }

 private:
  _AtlThisProperty() noexcept { _AtlNameWithAddress(m_text, L"ATL.this.", reinterpret_cast<UINT_PTR>(&Name)); }
  wchar_t m_text[10 + sizeof(UINT_PTR) * 2];
};

// Reports an exception that a handler let out; the message then gets default processing.
inline void _AtlReportHandlerException(UINT uMsg) noexcept {
  wchar_t text[96];
  wsprintfW(text, L"ATL: a message handler threw (message 0x%04X); default processing used\n", uMsg);
  ::OutputDebugStringW(text);
}

// What CWindowImpl and CDialogImpl share: the window, the map, the message being handled.
template <class TBase = CWindow>
class CWindowImplRoot : public TBase, public CMessageMap {
 public:
  enum {
    WINSTATE_DESTROYED = 0x00000001,
    // The object holds its thread's CAtlThreadWatch for its window.
    WINSTATE_WATCHING = 0x00000002,
  };

  CWindowImplRoot() noexcept = default;
  virtual ~CWindowImplRoot() { CAtlThreadWatch::ForgetGone(this); }
  CWindowImplRoot(const CWindowImplRoot&) = delete;
  CWindowImplRoot& operator=(const CWindowImplRoot&) = delete;

  // The message being handled (null outside the window procedure).
  const MSG* GetCurrentMessage() const noexcept { return m_pCurrentMsg; }

  // As CWindow's, and recorded in the window's schedule: only a due WM_TIMER of a timer set here
  // reaches the map.
  UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer = nullptr) noexcept {
    // Read before the system starts counting, so that a tick on time is never early.
    const ULONGLONG now = ::GetTickCount64();
    if (!m_timers.Set(nIDEvent, nElapse, now)) return 0;
    if (!CAtlThreadWatch::AllowTimerProc(this->m_hWnd, nIDEvent, lpfnTimer)) {
      m_timers.Kill(nIDEvent);
      return 0;
    }
    const UINT_PTR result = ::SetTimer(this->m_hWnd, nIDEvent, nElapse, lpfnTimer);
    if (result == 0) {
      KillTimer(nIDEvent);
      return 0;
    }
    // The system started counting somewhere between the two readings.
    m_timers.Set(nIDEvent, nElapse, now, ::GetTickCount64() - now);
    return result;
  }
  BOOL KillTimer(UINT_PTR nIDEvent) noexcept {
    m_timers.Kill(nIDEvent);
    CAtlThreadWatch::ForgetTimerProc(this->m_hWnd, nIDEvent);
    return ::KillTimer(this->m_hWnd, nIDEvent);
  }

  const MSG* m_pCurrentMsg = nullptr;
  DWORD m_dwState = 0;

 protected:
  // True when a WM_TIMER with this id may reach the map now.
  bool TakeTimer(WPARAM nIDEvent) noexcept {
    const ULONGLONG now = ::GetTickCount64();
    // The time of a message taken from the queue: for a tick of the system, when it took the tick.
    const LONG age = static_cast<LONG>(static_cast<DWORD>(now) - static_cast<DWORD>(::GetMessageTime()));
    return m_timers.Fire(nIDEvent, now, age > 0 ? static_cast<ULONGLONG>(age) : 0);
  }
  // False for a window whose procedure screens lifetime messages and timer procedures itself, on a
  // thread of its own: its thread then goes without the watch's hooks, which every message the
  // thread takes would pass through.
  virtual bool WatchesItsThread() const noexcept { return true; }
  // Holds the destruction watch of this (the window's) thread for the window.
  void WatchDestruction() noexcept {
    if (!WatchesItsThread()) return;
    if (!(m_dwState & WINSTATE_WATCHING) && CAtlThreadWatch::Hold(CAtlThreadWatch::kDestructionAndTimerProcs))
      m_dwState |= WINSTATE_WATCHING;
  }
  // For a destruction message the thread's watch refused: when the window has an ancestor of
  // another thread, gone(this, hWnd) runs once the window is gone (CAtlThreadWatch::WatchForGone).
  void WatchForGone(HWND hWnd, CAtlThreadWatch::GoneProc gone) noexcept {
    if (WatchesItsThread()) CAtlThreadWatch::WatchForGone(hWnd, this, gone);
  }
  // Hands the map what the window's destruction sends, now that the window is gone, and unbinds
  // the object; true when no handler of the object is under way, so that it may be finished now.
  bool DeliverDestructionOfGoneWindow(HWND hWnd) noexcept {
    for (UINT uMsg : {static_cast<UINT>(WM_DESTROY), static_cast<UINT>(WM_NCDESTROY)}) {
      MSG msg = {hWnd, uMsg, 0, 0, 0, {0, 0}};
      const MSG* pOldMsg = m_pCurrentMsg;
      m_pCurrentMsg = &msg;
      LRESULT lRes = 0;
      try {
        ProcessWindowMessage(hWnd, uMsg, 0, 0, lRes, 0);
      } catch (...) {
        _AtlReportHandlerException(uMsg);
      }
      m_pCurrentMsg = pOldMsg;
    }
    EndWatch();
    m_dwState |= WINSTATE_DESTROYED;
    return m_pCurrentMsg == nullptr;
  }
  // The window is gone or no longer bound: its timers with it, and the watch it held.
  void EndWatch() noexcept {
    CAtlThreadWatch::ForgetGone(this);
    m_timers.Clear();
    if (this->m_hWnd != nullptr) CAtlThreadWatch::ForgetTimerProcs(this->m_hWnd);
    if (m_dwState & WINSTATE_WATCHING) {
      m_dwState &= ~static_cast<DWORD>(WINSTATE_WATCHING);
      CAtlThreadWatch::Release(CAtlThreadWatch::kDestructionAndTimerProcs);
    }
  }

  CAtlTimerSchedule m_timers;
};

// A window whose messages go to the object's message map. Threading: the object belongs to the
// thread that owns its window.
template <class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImplBaseT : public CWindowImplRoot<TBase> {
 public:
  typedef CWindowImplBaseT<TBase, TWinTraits> thisClass;

  WNDPROC m_pfnSuperWindowProc = ::DefWindowProcW;

  CWindowImplBaseT() noexcept = default;
  // A window still bound to the object is detached from it (its messages then get default
  // processing): destroy the window before its object.
  ~CWindowImplBaseT() override {
    ATLASSERT(this->m_hWnd == nullptr || !::IsWindow(this->m_hWnd));
    if (this->m_hWnd != nullptr && ::GetPropW(this->m_hWnd, ThisProperty()) == this) {
      ::RemovePropW(this->m_hWnd, ThisProperty());
    }
  }

  static DWORD GetWndStyle(DWORD dwStyle) noexcept { return TWinTraits::GetWndStyle(dwStyle); }
  static DWORD GetWndExStyle(DWORD dwExStyle) noexcept { return TWinTraits::GetWndExStyle(dwExStyle); }
  virtual WNDPROC GetWindowProc() { return WindowProc; }

  static LRESULT CALLBACK StartWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

  // Creates the window of class `atom`, bound to this object.
  HWND Create(HWND hWndParent, _U_RECT rect, LPCWSTR szWindowName, DWORD dwStyle, DWORD dwExStyle, _U_MENUorID MenuOrID,
              ATOM atom, LPVOID lpCreateParam = nullptr);
  BOOL DestroyWindow() noexcept { return ::DestroyWindow(this->m_hWnd); }
  // Routes hWnd's messages through this object's map (the previous procedure becomes the default
  // one). FALSE when the object has a window, hWnd is not a window of this process, or an object
  // of this kind already has it.
  BOOL SubclassWindow(HWND hWnd);
  // Gives the window its previous procedure back; with bForce even if another procedure was put
  // on top since. Returns the window, or null when it could not be undone.
  HWND UnsubclassWindow(BOOL bForce = FALSE);

  // Default processing of the current message / of the given one.
  LRESULT DefWindowProc() {
    const MSG* pMsg = this->m_pCurrentMsg;
    return pMsg ? DefWindowProc(pMsg->message, pMsg->wParam, pMsg->lParam) : 0;
  }
  LRESULT DefWindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return ::CallWindowProcW(m_pfnSuperWindowProc, this->m_hWnd, uMsg, wParam, lParam);
  }
  // Runs after the window is gone (m_hWnd is already null); the object may delete itself here.
  virtual void OnFinalMessage(HWND hWnd) { (void)hWnd; }

 protected:
  static LPCWSTR ThisProperty() noexcept { return _AtlThisProperty<thisClass>::Name(); }
  // The window's destruction, which began on another thread, is over.
  static void WindowGone(void* pv, HWND hWnd) noexcept {
    auto* pThis = static_cast<thisClass*>(static_cast<CWindowImplRoot<TBase>*>(pv));
    if (pThis->m_hWnd == hWnd && pThis->DeliverDestructionOfGoneWindow(hWnd)) pThis->Finish(hWnd);
  }
  // The object lets go of its window, which is gone, and hears of it last.
  void Finish(HWND hWnd) noexcept {
    this->m_dwState &= ~static_cast<DWORD>(thisClass::WINSTATE_DESTROYED);
    this->m_hWnd = nullptr;
    m_pfnSuperWindowProc = ::DefWindowProcW;
    try {
      OnFinalMessage(hWnd);
    } catch (...) {
      _AtlReportHandlerException(WM_NCDESTROY);
    }
  }
  static LONG_PTR Bind(void* pv, HWND hWnd) noexcept {
    auto* pThis = static_cast<thisClass*>(pv);
    if (!::SetPropW(hWnd, ThisProperty(), pThis)) return 0;
    pThis->m_hWnd = hWnd;
    pThis->WatchDestruction();
    WNDPROC pProc = WindowProc;
    try {
      pProc = pThis->GetWindowProc();
    } catch (...) {
    }
    return reinterpret_cast<LONG_PTR>(pProc);
  }
};

template <class TBase, class TWinTraits>
LRESULT CALLBACK CWindowImplBaseT<TBase, TWinTraits>::StartWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam,
                                                                      LPARAM lParam) {
  // The object's own procedure takes over from here (the class may be shared with other kinds).
  LONG_PTR proc = _AtlBindCreatedWindow(hWnd, false);
  if (proc == 0) return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
  ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, proc);
  return reinterpret_cast<WNDPROC>(proc)(hWnd, uMsg, wParam, lParam);
}

template <class TBase, class TWinTraits>
LRESULT CALLBACK CWindowImplBaseT<TBase, TWinTraits>::WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  thisClass* pThis = static_cast<thisClass*>(::GetPropW(hWnd, ThisProperty()));
  if (pThis == nullptr) {
    // A destruction from another thread may have taken the window's property with it already.
    if (AtlIsDestroyMessage(uMsg)) CAtlThreadWatch::CheckGoneSoon();
    return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
  }
  // Not even default processing: DefWindowProc frees the window's text at WM_NCDESTROY.
  if (AtlIsDestroyMessage(uMsg) && !_AtlIsGenuineDestroy(hWnd)) {
    pThis->WatchForGone(hWnd, &WindowGone);
    return 0;
  }
  if (uMsg == WM_TIMER && !pThis->TakeTimer(wParam)) return 0;

  MSG msg = {hWnd, uMsg, wParam, lParam, 0, {0, 0}};
  const MSG* pOldMsg = pThis->m_pCurrentMsg;
  pThis->m_pCurrentMsg = &msg;
  LRESULT lRes = 0;
  BOOL bRet = FALSE;
  try {
    bRet = pThis->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lRes, 0);
  } catch (...) {
    bRet = FALSE;
    lRes = 0;
    _AtlReportHandlerException(uMsg);
  }
  pThis->m_pCurrentMsg = pOldMsg;

  if (uMsg == WM_NCDESTROY) {
    LONG_PTR pfnOurs = ::GetWindowLongPtrW(hWnd, GWLP_WNDPROC);
    if (!bRet) lRes = pThis->DefWindowProc(uMsg, wParam, lParam);
    if (pThis->m_pfnSuperWindowProc != ::DefWindowProcW && ::GetWindowLongPtrW(hWnd, GWLP_WNDPROC) == pfnOurs) {
      ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(pThis->m_pfnSuperWindowProc));
    }
    ::RemovePropW(hWnd, ThisProperty());
    pThis->EndWatch();
    pThis->m_dwState |= thisClass::WINSTATE_DESTROYED;
  } else if (!bRet) {
    lRes = pThis->DefWindowProc(uMsg, wParam, lParam);
  }

  if ((pThis->m_dwState & thisClass::WINSTATE_DESTROYED) && pOldMsg == nullptr) pThis->Finish(hWnd);
  return lRes;
}

template <class TBase, class TWinTraits>
HWND CWindowImplBaseT<TBase, TWinTraits>::Create(HWND hWndParent, _U_RECT rect, LPCWSTR szWindowName, DWORD dwStyle,
                                                 DWORD dwExStyle, _U_MENUorID MenuOrID, ATOM atom,
                                                 LPVOID lpCreateParam) {
  ATLASSERT(this->m_hWnd == nullptr);
  if (atom == 0 || this->m_hWnd != nullptr) return nullptr;
  // As ATL does: a child window without an id gets one derived from its object.
  if (MenuOrID.m_hMenu == nullptr && (dwStyle & WS_CHILD)) {
    MenuOrID.m_hMenu = reinterpret_cast<HMENU>(this);
  }
  _AtlCreateWndScope scope(static_cast<thisClass*>(this), &Bind, false);
  // The window binds itself (m_hWnd) on its first message, inside CreateWindowEx; m_hWnd is not
  // written afterwards, since a window that fails its creation has run OnFinalMessage already.
  return _AtlCreateWindow(reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(atom)), hWndParent,
                          rect.m_lpRect ? rect.m_lpRect : &TBase::rcDefault, szWindowName, dwStyle, dwExStyle,
                          MenuOrID.m_hMenu, lpCreateParam);
}

template <class TBase, class TWinTraits>
BOOL CWindowImplBaseT<TBase, TWinTraits>::SubclassWindow(HWND hWnd) {
  if (this->m_hWnd != nullptr || !::IsWindow(hWnd)) return FALSE;
  DWORD processId = 0;
  ::GetWindowThreadProcessId(hWnd, &processId);
  if (processId != ::GetCurrentProcessId()) return FALSE;
  if (::GetPropW(hWnd, ThisProperty()) != nullptr) return FALSE;
  if (!::SetPropW(hWnd, ThisProperty(), this)) return FALSE;
  WNDPROC pProc = GetWindowProc();
  ::SetLastError(0);
  auto previous = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(pProc)));
  if (previous == nullptr && ::GetLastError() != 0) {
    ::RemovePropW(hWnd, ThisProperty());
    return FALSE;
  }
  m_pfnSuperWindowProc = previous;
  this->m_hWnd = hWnd;
  // The watch belongs to the window's thread; subclassing from another thread goes without.
  if (::GetWindowThreadProcessId(hWnd, nullptr) == ::GetCurrentThreadId()) this->WatchDestruction();
  return TRUE;
}

template <class TBase, class TWinTraits>
HWND CWindowImplBaseT<TBase, TWinTraits>::UnsubclassWindow(BOOL bForce) {
  if (this->m_hWnd == nullptr) return nullptr;
  auto pActive = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(this->m_hWnd, GWLP_WNDPROC));
  if (!bForce && pActive != GetWindowProc()) return nullptr;
  ::SetWindowLongPtrW(this->m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuperWindowProc));
  ::RemovePropW(this->m_hWnd, ThisProperty());
  m_pfnSuperWindowProc = ::DefWindowProcW;
  this->EndWatch();
  return this->Detach();
}

// A window class of its own (T's DECLARE_WND_CLASS, or a generated name) whose messages go to
// T's message map.
template <class T, class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImpl : public CWindowImplBaseT<TBase, TWinTraits> {
 public:
  DECLARE_WND_CLASS(nullptr)

  static LPCWSTR GetWndClassName() { return T::GetWndClassInfo().m_wc.lpszClassName; }

  // Registers T's class once, then creates the window bound to this object; 0 for dwStyle and
  // dwExStyle take TWinTraits' defaults, a null rect the default position and size.
  HWND Create(HWND hWndParent, _U_RECT rect = nullptr, LPCWSTR szWindowName = nullptr, DWORD dwStyle = 0,
              DWORD dwExStyle = 0, _U_MENUorID MenuOrID = 0U, LPVOID lpCreateParam = nullptr) {
    typedef CWindowImplBaseT<TBase, TWinTraits> baseClass;
    ATOM atom = T::GetWndClassInfo().Register(&this->m_pfnSuperWindowProc, &baseClass::StartWindowProc);
    dwStyle = T::GetWndStyle(dwStyle);
    dwExStyle = T::GetWndExStyle(dwExStyle);
    if (rect.m_lpRect == nullptr) rect.m_lpRect = &TBase::rcDefault;
    return baseClass::Create(hWndParent, rect, szWindowName, dwStyle, dwExStyle, MenuOrID, atom, lpCreateParam);
  }
};

// ---------------------------------------------------------------------------------------------
// Dialogs from a dialog template resource (T::IDD in the module's resources).

template <class TBase = CWindow>
class CDialogImplBaseT : public CWindowImplRoot<TBase> {
 public:
  typedef CDialogImplBaseT<TBase> thisClass;

  ~CDialogImplBaseT() override {
    ATLASSERT(this->m_hWnd == nullptr || !::IsWindow(this->m_hWnd));
    if (this->m_hWnd != nullptr && ::GetPropW(this->m_hWnd, ThisProperty()) == this) {
      ::RemovePropW(this->m_hWnd, ThisProperty());
    }
  }

  virtual DLGPROC GetDialogProc() { return DialogProc; }
  static INT_PTR CALLBACK StartDialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
  static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

  // A dialog's default processing is the dialog manager's (the procedure returns FALSE).
  LRESULT DefWindowProc() noexcept { return 0; }
  // Runs after the dialog is gone (m_hWnd is already null); the object may delete itself here.
  virtual void OnFinalMessage(HWND hWnd) { (void)hWnd; }

 protected:
  static LPCWSTR ThisProperty() noexcept { return _AtlThisProperty<thisClass>::Name(); }
  // The dialog's destruction, which began on another thread, is over.
  static void WindowGone(void* pv, HWND hWnd) noexcept {
    auto* pThis = static_cast<thisClass*>(static_cast<CWindowImplRoot<TBase>*>(pv));
    if (pThis->m_hWnd == hWnd && pThis->DeliverDestructionOfGoneWindow(hWnd)) pThis->Finish(hWnd);
  }
  // The object lets go of its dialog, which is gone, and hears of it last.
  void Finish(HWND hWnd) noexcept {
    this->m_dwState &= ~static_cast<DWORD>(thisClass::WINSTATE_DESTROYED);
    this->m_hWnd = nullptr;
    try {
      OnFinalMessage(hWnd);
    } catch (...) {
      _AtlReportHandlerException(WM_NCDESTROY);
    }
  }
  static LONG_PTR Bind(void* pv, HWND hWnd) noexcept {
    auto* pThis = static_cast<thisClass*>(pv);
    if (!::SetPropW(hWnd, ThisProperty(), pThis)) return 0;
    pThis->m_hWnd = hWnd;
    pThis->WatchDestruction();
    DLGPROC pProc = DialogProc;
    try {
      pProc = pThis->GetDialogProc();
    } catch (...) {
    }
    return reinterpret_cast<LONG_PTR>(pProc);
  }
};

template <class TBase>
INT_PTR CALLBACK CDialogImplBaseT<TBase>::StartDialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  LONG_PTR proc = _AtlBindCreatedWindow(hWnd, true);
  if (proc == 0) return FALSE;
  ::SetWindowLongPtrW(hWnd, DWLP_DLGPROC, proc);
  return reinterpret_cast<DLGPROC>(proc)(hWnd, uMsg, wParam, lParam);
}

template <class TBase>
INT_PTR CALLBACK CDialogImplBaseT<TBase>::DialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  thisClass* pThis = static_cast<thisClass*>(::GetPropW(hWnd, ThisProperty()));
  if (pThis == nullptr) {
    // A destruction from another thread may have taken the dialog's property with it already.
    if (AtlIsDestroyMessage(uMsg)) CAtlThreadWatch::CheckGoneSoon();
    return FALSE;
  }
  if (AtlIsDestroyMessage(uMsg) && !_AtlIsGenuineDestroy(hWnd)) {
    pThis->WatchForGone(hWnd, &WindowGone);
    return TRUE;
  }
  if (uMsg == WM_TIMER && !pThis->TakeTimer(wParam)) return TRUE;

  MSG msg = {hWnd, uMsg, wParam, lParam, 0, {0, 0}};
  const MSG* pOldMsg = pThis->m_pCurrentMsg;
  pThis->m_pCurrentMsg = &msg;
  LRESULT lRes = 0;
  BOOL bRet = FALSE;
  try {
    bRet = pThis->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lRes, 0);
  } catch (...) {
    bRet = FALSE;
    lRes = 0;
    _AtlReportHandlerException(uMsg);
  }
  pThis->m_pCurrentMsg = pOldMsg;

  INT_PTR result = bRet;
  if (bRet) {
    switch (uMsg) {
      // These return their result directly instead of through DWLP_MSGRESULT.
      case WM_COMPAREITEM:
      case WM_VKEYTOITEM:
      case WM_CHARTOITEM:
      case WM_INITDIALOG:
      case WM_QUERYDRAGICON:
      case WM_CTLCOLORMSGBOX:
      case WM_CTLCOLOREDIT:
      case WM_CTLCOLORLISTBOX:
      case WM_CTLCOLORBTN:
      case WM_CTLCOLORDLG:
      case WM_CTLCOLORSCROLLBAR:
      case WM_CTLCOLORSTATIC:
        result = static_cast<INT_PTR>(lRes);
        break;
      default:
        if (uMsg != WM_NCDESTROY) ::SetWindowLongPtrW(hWnd, DWLP_MSGRESULT, lRes);
        break;
    }
  }
  if (uMsg == WM_NCDESTROY) {
    ::RemovePropW(hWnd, ThisProperty());
    pThis->EndWatch();
    pThis->m_dwState |= thisClass::WINSTATE_DESTROYED;
  }
  if ((pThis->m_dwState & thisClass::WINSTATE_DESTROYED) && pOldMsg == nullptr) pThis->Finish(hWnd);
  return result;
}

// A dialog made from the template T::IDD (an enum or static member of T), modal (DoModal /
// EndDialog) or modeless (Create / DestroyWindow). Threading: the thread that created it.
template <class T, class TBase = CWindow>
class CDialogImpl : public CDialogImplBaseT<TBase> {
  typedef CDialogImplBaseT<TBase> baseClass;

 public:
  // Runs the dialog until EndDialog; returns its code, or -1 when it could not be created.
  INT_PTR DoModal(HWND hWndParent = ::GetActiveWindow(), LPARAM dwInitParam = 0) {
    ATLASSERT(this->m_hWnd == nullptr);
    _AtlCreateWndScope scope(static_cast<baseClass*>(this), &baseClass::Bind, true);
    m_bModal = true;
    INT_PTR result =
        ::DialogBoxParamW(_AtlBaseModule.GetResourceInstance(), MAKEINTRESOURCEW(static_cast<T*>(this)->IDD),
                          hWndParent, &baseClass::StartDialogProc, dwInitParam);
    m_bModal = false;
    return result;
  }
  // Ends a modal dialog with nRetCode (DoModal's result).
  BOOL EndDialog(int nRetCode) {
    ATLASSERT(m_bModal);
    return ::EndDialog(this->m_hWnd, nRetCode);
  }
  // Creates the dialog modeless; null on failure.
  HWND Create(HWND hWndParent, LPARAM dwInitParam = 0) {
    ATLASSERT(this->m_hWnd == nullptr);
    _AtlCreateWndScope scope(static_cast<baseClass*>(this), &baseClass::Bind, true);
    m_bModal = false;
    return ::CreateDialogParamW(_AtlBaseModule.GetResourceInstance(), MAKEINTRESOURCEW(static_cast<T*>(this)->IDD),
                                hWndParent, &baseClass::StartDialogProc, dwInitParam);
  }
  // Creates the dialog modeless and moves it to rect.
  HWND Create(HWND hWndParent, RECT& rect, LPARAM dwInitParam = 0) {
    HWND hWnd = Create(hWndParent, dwInitParam);
    if (hWnd != nullptr) {
      ::SetWindowPos(hWnd, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return hWnd;
  }
  // Destroys a modeless dialog.
  BOOL DestroyWindow() {
    ATLASSERT(!m_bModal);
    return ::DestroyWindow(this->m_hWnd);
  }

 private:
  bool m_bModal = false;
};

}  // namespace ATL
