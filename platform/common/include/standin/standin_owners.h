#pragma once

#include <windows.h>

#include <utility>

// Owns one handle of a kind described by Traits (its failure value and how it is closed).
template <typename Traits>
class UniqueResource {
 public:
  using Handle = typename Traits::Handle;

  UniqueResource() noexcept = default;
  explicit UniqueResource(Handle handle) noexcept : m_handle(handle) {}
  UniqueResource(UniqueResource&& other) noexcept : m_handle(other.Release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  ~UniqueResource() { Reset(); }

  // The handle, still owned.
  Handle Get() const noexcept { return m_handle; }
  // Whether a handle is held.
  explicit operator bool() const noexcept { return m_handle != Traits::Invalid(); }
  // Gives up ownership without closing.
  Handle Release() noexcept { return std::exchange(m_handle, Traits::Invalid()); }
  // Closes what is held and takes handle instead.
  void Reset(Handle handle = Traits::Invalid()) noexcept {
    if (m_handle != Traits::Invalid()) Traits::Close(m_handle);
    m_handle = handle;
  }

 private:
  Handle m_handle = Traits::Invalid();
};

struct FileHandleTraits {
  using Handle = HANDLE;
  static Handle Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void Close(Handle handle) noexcept { ::CloseHandle(handle); }
};

struct ModuleHandleTraits {
  using Handle = HMODULE;
  static Handle Invalid() noexcept { return nullptr; }
  static void Close(Handle handle) noexcept { ::FreeLibrary(handle); }
};

// A handle from CreateFileW (failure value INVALID_HANDLE_VALUE).
using UniqueFile = UniqueResource<FileHandleTraits>;
// A module reference from LoadLibraryW.
using UniqueModule = UniqueResource<ModuleHandleTraits>;

// Runs a one-off clean-up when the scope ends.
template <typename F>
class ScopeExit {
 public:
  explicit ScopeExit(F action) noexcept : m_action(std::move(action)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() { m_action(); }

 private:
  F m_action;
};

// Keeps the thread's last-error value across test-control work, so that a stand-in's caller sees
// only what the stand-in's own contract sets.
class LastErrorKeeper {
 public:
  LastErrorKeeper() noexcept : m_error(::GetLastError()) {}
  LastErrorKeeper(const LastErrorKeeper&) = delete;
  LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;
  ~LastErrorKeeper() { ::SetLastError(m_error); }

 private:
  DWORD m_error;
};
