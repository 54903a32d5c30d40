/*
 * Declares the engine's handle aliases, plain structs and enumerations with C linkage, so their
 * layout is the same on both sides of the library boundary. The structs cover start-up arguments,
 * settings, windows, times, cookies, key events and popup features. The enumerations cover log
 * severity, threads, processes, event flags, context-menu types, drag operations, navigation kinds
 * and load errors. Structs with a size field expect it to be set to their own sizeof before use. A
 * zeroed cef_string_t member is an empty string with no release function.
 */
#pragma once

// The engine's plain structs and enumerations: everything here may cross the library's boundary
// by value. Strings inside structs are cef_string_t.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "include/internal/cef_string.h"

extern "C" {

// 0xAARRGGBB.
typedef uint32_t cef_color_t;
// A native window handle; CefWindowInfo::SetAsChild and SetAsPopup store the parent window in one
// of these.
typedef HWND cef_window_handle_t;
// Points at a Win32 MSG rather than holding one.
typedef MSG* cef_event_handle_t;

typedef struct _cef_main_args_t {
  HINSTANCE instance;
} cef_main_args_t;

typedef enum {
  LOGSEVERITY_DEFAULT = 0,
  LOGSEVERITY_VERBOSE = 1,
  LOGSEVERITY_INFO = 2,
  LOGSEVERITY_WARNING = 3,
  LOGSEVERITY_ERROR = 4,
  LOGSEVERITY_DISABLE = 99,
} cef_log_severity_t;

// What CefInitialize is told; size must be sizeof(cef_settings_t).
typedef struct _cef_settings_t {
  // Must equal sizeof(cef_settings_t); CefSettings sets it in its constructor.
  size_t size;
  int single_process;
  int no_sandbox;
  // Each cef_string_t member of this struct is released by ~CefSettings through cef_string_clear.
  cef_string_t browser_subprocess_path;
  int multi_threaded_message_loop;
  int windowless_rendering_enabled;
  int command_line_args_disabled;
  cef_string_t cache_path;
  cef_string_t user_data_path;
  int persist_session_cookies;
  int persist_user_preferences;
  cef_string_t user_agent;
  cef_string_t product_version;
  cef_string_t locale;
  cef_string_t log_file;
  // LOGSEVERITY_DEFAULT is 0, so a zeroed struct asks for the default severity.
  cef_log_severity_t log_severity;
  cef_string_t javascript_flags;
  cef_string_t resources_dir_path;
  cef_string_t locales_dir_path;
  int pack_loading_disabled;
  int remote_debugging_port;
  int uncaught_exception_stack_size;
  int ignore_certificate_errors;
  // Uses the 0xAARRGGBB layout of cef_color_t, so a zeroed value is fully transparent black.
  cef_color_t background_color;
  cef_string_t accept_language_list;
} cef_settings_t;

typedef struct _cef_window_info_t {
  DWORD ex_style;
  cef_string_t window_name;
  DWORD style;
  int x;
  int y;
  int width;
  int height;
  // The parent window for a child, or the owner window for a popup (see SetAsChild and
  // SetAsPopup).
  cef_window_handle_t parent_window;
  HMENU menu;
  int windowless_rendering_enabled;
  int transparent_painting_enabled;
  // Set by the engine: the browser's window.
  cef_window_handle_t window;
} cef_window_info_t;

typedef enum {
  // STATE_DEFAULT is 0, so a zeroed cef_browser_settings_t leaves javascript, plugins and web
  // security at the engine's default.
  STATE_DEFAULT = 0,
  STATE_ENABLED,
  STATE_DISABLED,
} cef_state_t;

typedef struct _cef_browser_settings_t {
  // Must equal sizeof(cef_browser_settings_t); CefBrowserSettings sets it in its constructor.
  size_t size;
  int windowless_frame_rate;
  cef_string_t standard_font_family;
  cef_string_t default_encoding;
  int default_font_size;
  cef_state_t javascript;
  cef_state_t plugins;
  cef_state_t web_security;
  cef_color_t background_color;
  cef_string_t accept_language_list;
} cef_browser_settings_t;

typedef struct _cef_time_t {
  int year;
  int month;  // 1-12
  int day_of_week;
  int day_of_month;
  int hour;
  int minute;
  int second;
  int millisecond;
} cef_time_t;

// One cookie. Times are UTC.
typedef struct _cef_cookie_t {
  cef_string_t name;
  cef_string_t value;
  cef_string_t domain;
  cef_string_t path;
  int secure;
  int httponly;
  cef_time_t creation;
  cef_time_t last_access;
  int has_expires;
  cef_time_t expires;
} cef_cookie_t;

typedef enum {
  TID_UI,
  TID_DB,
  TID_FILE,
  TID_FILE_USER_BLOCKING,
  TID_PROCESS_LAUNCHER,
  TID_CACHE,
  TID_IO,
  TID_RENDERER,
} cef_thread_id_t;

typedef enum {
  PID_BROWSER,
  PID_RENDERER,
} cef_process_id_t;

typedef enum {
  KEYEVENT_RAWKEYDOWN = 0,
  KEYEVENT_KEYDOWN,
  KEYEVENT_KEYUP,
  KEYEVENT_CHAR,
} cef_key_event_type_t;

typedef enum {
  EVENTFLAG_NONE = 0,
  // Each flag is a single bit, so several can be ORed into one mask.
  EVENTFLAG_CAPS_LOCK_ON = 1 << 0,
  EVENTFLAG_SHIFT_DOWN = 1 << 1,
  EVENTFLAG_CONTROL_DOWN = 1 << 2,
  EVENTFLAG_ALT_DOWN = 1 << 3,
} cef_event_flags_t;

typedef struct _cef_key_event_t {
  cef_key_event_type_t type;
  uint32_t modifiers;
  int windows_key_code;
  int native_key_code;
  int is_system_key;
  // A single UTF-16 code unit, the same type as the text of cef_string_t.
  char16 character;
  char16 unmodified_character;
  int focus_on_editable_field;
} cef_key_event_t;

typedef struct _cef_popup_features_t {
  int x;
  // Each coordinate or size is paired with a flag that says whether it was given; a zeroed struct
  // sets none of them.
  int xSet;
  int y;
  int ySet;
  int width;
  int widthSet;
  int height;
  int heightSet;
  int menuBarVisible;
  int statusBarVisible;
  int toolBarVisible;
  int locationBarVisible;
  int scrollbarsVisible;
  int resizable;
  int fullscreen;
  int dialog;
} cef_popup_features_t;

typedef enum {
  WOD_UNKNOWN,
  WOD_CURRENT_TAB,
  WOD_SINGLETON_TAB,
  WOD_NEW_FOREGROUND_TAB,
  WOD_NEW_BACKGROUND_TAB,
  WOD_NEW_POPUP,
  WOD_NEW_WINDOW,
} cef_window_open_disposition_t;

// Bits of CefContextMenuParams::GetTypeFlags.
typedef enum {
  CM_TYPEFLAG_NONE = 0,
  // Each flag is a single bit and the flags combine; ContextMenuParamsImpl::IsEditable tests
  // CM_TYPEFLAG_EDITABLE within such a mask.
  CM_TYPEFLAG_PAGE = 1 << 0,
  CM_TYPEFLAG_FRAME = 1 << 1,
  CM_TYPEFLAG_LINK = 1 << 2,
  CM_TYPEFLAG_MEDIA = 1 << 3,
  CM_TYPEFLAG_SELECTION = 1 << 4,
  CM_TYPEFLAG_EDITABLE = 1 << 5,
} cef_context_menu_type_flags_t;

typedef enum {
  DRAG_OPERATION_NONE = 0,
  DRAG_OPERATION_COPY = 1,
  DRAG_OPERATION_LINK = 2,
  DRAG_OPERATION_GENERIC = 4,
  DRAG_OPERATION_PRIVATE = 8,
  DRAG_OPERATION_MOVE = 16,
  DRAG_OPERATION_DELETE = 32,
  // Has every bit below the sign bit set, so it contains each of the operations above.
  DRAG_OPERATION_EVERY = 0x7FFFFFFF,
} cef_drag_operations_mask_t;

typedef enum {
  NAVIGATION_LINK_CLICKED = 0,
  NAVIGATION_FORM_SUBMITTED,
  NAVIGATION_BACK_FORWARD,
  NAVIGATION_RELOAD,
  NAVIGATION_FORM_RESUBMITTED,
  NAVIGATION_OTHER,
} cef_navigation_type_t;

// The load errors the engine reports (a few of Chromium's net error codes).
typedef enum {
  // 0 means no error; every failure is negative.
  ERR_NONE = 0,
  ERR_FAILED = -2,
  ERR_ABORTED = -3,
  ERR_INVALID_ARGUMENT = -4,
  ERR_FILE_NOT_FOUND = -6,
  ERR_TIMED_OUT = -7,
  ERR_CONNECTION_CLOSED = -100,
  ERR_CONNECTION_RESET = -101,
  ERR_CONNECTION_REFUSED = -102,
  ERR_NAME_NOT_RESOLVED = -105,
  ERR_INTERNET_DISCONNECTED = -106,
} cef_errorcode_t;

}  // extern "C"
