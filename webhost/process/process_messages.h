#pragma once

// Private messages of the page process's own windows, and its timers.

#include <windows.h>

// The process window: a message the channel delivered (wParam its delivery key), to be taken back
// from the channel; the channel's owner message of this process.
inline constexpr UINT WM_RENDER_PROCESS_CHANNEL = 0x500;
// The process window: the pause overlay's play button (wParam a value of the overlay, lParam the
// view id); not handled.
inline constexpr UINT WM_PAUSE_NOTIFY = 5025;
// The process window: the screenshot window closed (wParam its button code, lParam the view id).
inline constexpr UINT WM_CAPTURE_NOTIFY = 5026;

// The process window's watchdog: every 3 s the main program's channel window must still exist.
inline constexpr UINT_PTR kWatchdogTimerId = 100;
inline constexpr UINT kWatchdogPeriodMs = 3000;
