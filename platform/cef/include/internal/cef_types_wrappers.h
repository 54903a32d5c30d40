/*
 * Lets callers build the engine's plain structs without filling them field by field. Each
 * constructor value-initialises its base, and each destructor frees the struct's own strings
 * through cef_string_clear. The copy operations either deep-copy the strings or are deleted. The
 * settings classes cannot be copied at all; CefWindowInfo copies but cannot be assigned, and
 * CefCookie both copies and assigns.
 */
#pragma once

// The plain structs with owners: each class zeroes its struct, sets its size where it has one,
// and frees the struct's strings when it goes. They add no members, so a pointer to one is a
// pointer to its struct.

#include <utility>

#include "include/internal/cef_types.h"

class CefMainArgs : public cef_main_args_t {
 public:
  CefMainArgs() : cef_main_args_t{} {}
  explicit CefMainArgs(HINSTANCE hInstance) : cef_main_args_t{hInstance} {}
};

class CefSettings : public cef_settings_t {
 public:
  // Value-initialisation would leave size at 0; the constructor sets it to the base struct's
  // sizeof.
  CefSettings() : cef_settings_t{} { size = sizeof(cef_settings_t); }
  ~CefSettings() {
    // All 11 cef_string_t members of cef_settings_t are listed here. A string field added to the
    // struct must also be added here, or its text is never released.
    for (cef_string_t* s : {&browser_subprocess_path, &cache_path, &user_data_path, &user_agent, &product_version,
                            &locale, &log_file, &javascript_flags, &resources_dir_path, &locales_dir_path,
                            &accept_language_list}) {
      cef_string_clear(s);
    }
  }
  // A member-wise copy would share each string's text, and both destructors would free it; copying
  // is therefore refused.
  CefSettings(const CefSettings&) = delete;
  CefSettings& operator=(const CefSettings&) = delete;
};
static_assert(sizeof(CefSettings) == sizeof(cef_settings_t), "CefSettings adds no members");

class CefWindowInfo : public cef_window_info_t {
 public:
  CefWindowInfo() : cef_window_info_t{} {}
  ~CefWindowInfo() { cef_string_clear(&window_name); }
  // The base copy duplicates window_name's pointer. It is zeroed first because cef_string_set
  // clears its target, which would otherwise free other's text; only then is it given its own
  // copy.
  CefWindowInfo(const CefWindowInfo& other) : cef_window_info_t(other) {
    window_name = cef_string_t{};
    cef_string_set(other.window_name.str, other.window_name.length, &window_name);
  }
  CefWindowInfo& operator=(const CefWindowInfo&) = delete;

  // A visible child of parent in rect.
  void SetAsChild(cef_window_handle_t parent, RECT rect) {
    // WS_VISIBLE shows the window at once; WS_TABSTOP lets keyboard focus move into it.
    style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP | WS_VISIBLE;
    parent_window = parent;
    x = rect.left;
    y = rect.top;
    // Example: a rect with left 10 and right 110 gives x 10 and width 100.
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
  }
  // A top-level popup window, owned by parent.
  void SetAsPopup(cef_window_handle_t parent, const wchar_t* name) {
    style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_VISIBLE;
    parent_window = parent;
    // CW_USEDEFAULT lets Windows choose the position and the size.
    x = y = width = height = static_cast<int>(CW_USEDEFAULT);
    // Copies name into window_name, releasing any earlier name first; a null name leaves
    // window_name empty.
    cef_string_set(name, name ? std::wcslen(name) : 0, &window_name);
  }
};

class CefBrowserSettings : public cef_browser_settings_t {
 public:
  CefBrowserSettings() : cef_browser_settings_t{} { size = sizeof(cef_browser_settings_t); }
  ~CefBrowserSettings() {
    cef_string_clear(&standard_font_family);
    cef_string_clear(&default_encoding);
    cef_string_clear(&accept_language_list);
  }
  CefBrowserSettings(const CefBrowserSettings&) = delete;
  CefBrowserSettings& operator=(const CefBrowserSettings&) = delete;
};

class CefKeyEvent : public cef_key_event_t {
 public:
  CefKeyEvent() : cef_key_event_t{} {}
};

class CefPopupFeatures : public cef_popup_features_t {
 public:
  CefPopupFeatures() : cef_popup_features_t{} {}
};

class CefTime : public cef_time_t {
 public:
  CefTime() : cef_time_t{} {}
  CefTime(const cef_time_t& other) : cef_time_t(other) {}
};

class CefCookie : public cef_cookie_t {
 public:
  CefCookie() : cef_cookie_t{} {}
  // Each string copied from the base is zeroed, for the same reason as in CefWindowInfo's copy
  // constructor, and then filled with its own copy.
  CefCookie(const CefCookie& other) : cef_cookie_t(other) {
    for (auto [to, from] : {std::pair{&name, &other.name}, std::pair{&value, &other.value},
                            std::pair{&domain, &other.domain}, std::pair{&path, &other.path}}) {
      *to = cef_string_t{};
      cef_string_set(from->str, from->length, to);
    }
  }
  // Builds a full copy first, then swaps the struct contents; the copy's destructor then frees
  // this object's old strings. Self-assignment does nothing.
  CefCookie& operator=(const CefCookie& other) {
    if (this != &other) {
      CefCookie copy(other);
      std::swap(static_cast<cef_cookie_t&>(*this), static_cast<cef_cookie_t&>(copy));
    }
    return *this;
  }
  ~CefCookie() {
    cef_string_clear(&name);
    cef_string_clear(&value);
    cef_string_clear(&domain);
    cef_string_clear(&path);
  }
};
