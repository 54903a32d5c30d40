#pragma once

// Owners for the Win32 resource kinds the system holds. "Empty" is part of each type: a handle
// whose failure value is NULL and one whose failure value is INVALID_HANDLE_VALUE are different
// types, so a check against the wrong failure value cannot compile.

#include <windows.h>

#include <utility>

namespace tav {

// A move-only owner of one resource value; Close is called once for a non-empty value.
template <typename T, typename Traits>
class unique_resource {
 public:
  unique_resource() noexcept = default;
  explicit unique_resource(T value) noexcept : m_value(value) {}
  ~unique_resource() { reset(); }
  unique_resource(unique_resource&& other) noexcept : m_value(other.release()) {}
  unique_resource& operator=(unique_resource&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  unique_resource(const unique_resource&) = delete;
  unique_resource& operator=(const unique_resource&) = delete;

  T get() const noexcept { return m_value; }
  explicit operator bool() const noexcept { return m_value != Traits::Invalid(); }
  // Frees the held value and takes value instead.
  void reset(T value = Traits::Invalid()) noexcept {
    if (m_value != Traits::Invalid()) Traits::Close(m_value);
    m_value = value;
  }
  // Gives up ownership without freeing.
  T release() noexcept { return std::exchange(m_value, Traits::Invalid()); }
  // For out-parameters: frees the held value and exposes the slot.
  T* put() noexcept {
    reset();
    return &m_value;
  }

 private:
  T m_value = Traits::Invalid();
};

struct HandleTraits {
  static HANDLE Invalid() { return nullptr; }
  static void Close(HANDLE h) { CloseHandle(h); }
};
struct FileHandleTraits {
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { CloseHandle(h); }
};
struct RegKeyTraits {
  static HKEY Invalid() { return nullptr; }
  static void Close(HKEY h) { RegCloseKey(h); }
};
struct ModuleTraits {
  static HMODULE Invalid() { return nullptr; }
  static void Close(HMODULE h) { FreeLibrary(h); }
};
struct MapViewTraits {
  static const void* Invalid() { return nullptr; }
  static void Close(const void* p) { UnmapViewOfFile(p); }
};
struct GdiObjectTraits {
  static HGDIOBJ Invalid() { return nullptr; }
  static void Close(HGDIOBJ h) { DeleteObject(h); }
};
struct MemoryDcTraits {
  static HDC Invalid() { return nullptr; }
  static void Close(HDC h) { DeleteDC(h); }
};
struct GlobalTraits {
  static HGLOBAL Invalid() { return nullptr; }
  static void Close(HGLOBAL h) { GlobalFree(h); }
};
struct FindHandleTraits {
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { FindClose(h); }
};
struct WindowTraits {
  static HWND Invalid() { return nullptr; }
  static void Close(HWND h) { DestroyWindow(h); }
};
struct HookTraits {
  static HHOOK Invalid() { return nullptr; }
  static void Close(HHOOK h) { UnhookWindowsHookEx(h); }
};

// Events, mutexes, processes, threads, mappings (NULL on failure).
using unique_handle = unique_resource<HANDLE, HandleTraits>;
// CreateFile, CreateToolhelp32Snapshot, FindFirstChangeNotification (INVALID_HANDLE_VALUE on failure).
using unique_hfile = unique_resource<HANDLE, FileHandleTraits>;
using unique_hkey = unique_resource<HKEY, RegKeyTraits>;
// FindFirstFile (INVALID_HANDLE_VALUE on failure; closed by FindClose).
using unique_hfind = unique_resource<HANDLE, FindHandleTraits>;
// A module this code loaded and must free.
using unique_hmodule = unique_resource<HMODULE, ModuleTraits>;
using unique_mapview = unique_resource<const void*, MapViewTraits>;
using unique_gdiobj = unique_resource<HGDIOBJ, GdiObjectTraits>;
// CreateCompatibleDC / CreateDC (not GetDC: that one is released, not deleted).
using unique_memory_dc = unique_resource<HDC, MemoryDcTraits>;
// A window this code created and must destroy.
using unique_hwnd = unique_resource<HWND, WindowTraits>;
// A global memory block this code must free (until a stream or the clipboard takes it over).
using unique_hglobal = unique_resource<HGLOBAL, GlobalTraits>;
// A windows hook this code set.
using unique_hhook = unique_resource<HHOOK, HookTraits>;

// Owns a mutex's ownership (not its handle): waits for it at construction, releases it at the end
// of the scope. The handle must outlive the lock.
class mutex_lock {
 public:
  explicit mutex_lock(HANDLE mutex) noexcept : m_mutex(mutex) { WaitForSingleObject(m_mutex, INFINITE); }
  ~mutex_lock() { ReleaseMutex(m_mutex); }
  mutex_lock(const mutex_lock&) = delete;
  mutex_lock& operator=(const mutex_lock&) = delete;

 private:
  HANDLE m_mutex;
};

// Selects an object into a DC for the scope and selects the previous one back at its end, so that
// the object can be deleted afterwards.
class select_object {
 public:
  select_object(HDC dc, HGDIOBJ object) noexcept
      : m_dc(dc), m_previous(dc && object ? SelectObject(dc, object) : nullptr) {}
  ~select_object() {
    if (m_previous != nullptr && m_previous != HGDI_ERROR) SelectObject(m_dc, m_previous);
  }
  select_object(const select_object&) = delete;
  select_object& operator=(const select_object&) = delete;

 private:
  HDC m_dc;
  HGDIOBJ m_previous;
};

// A window's DC from GetDC, released at the end of the scope.
class window_dc {
 public:
  explicit window_dc(HWND window) noexcept : m_window(window), m_dc(GetDC(window)) {}
  ~window_dc() {
    if (m_dc != nullptr) ReleaseDC(m_window, m_dc);
  }
  window_dc(const window_dc&) = delete;
  window_dc& operator=(const window_dc&) = delete;
  HDC get() const noexcept { return m_dc; }

 private:
  HWND m_window;
  HDC m_dc;
};

// Runs a callable when the scope ends, for the rare one-off clean-up.
template <typename F>
class scope_exit {
 public:
  explicit scope_exit(F f) noexcept : m_f(std::move(f)) {}
  ~scope_exit() {
    if (m_active) m_f();
  }
  scope_exit(const scope_exit&) = delete;
  scope_exit& operator=(const scope_exit&) = delete;
  void release() noexcept { m_active = false; }

 private:
  F m_f;
  bool m_active = true;
};

}  // namespace tav
