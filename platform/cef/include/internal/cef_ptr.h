#pragma once

// CefRefPtr: one counted reference to an engine object (or none). The object's own AddRef and
// Release do the counting, so a reference made in one module is released correctly in another.

#include <cstddef>
#include <utility>

template <class T>
class CefRefPtr {
 public:
  CefRefPtr() noexcept : m_ptr(nullptr) {}
  CefRefPtr(std::nullptr_t) noexcept : m_ptr(nullptr) {}
  CefRefPtr(T* p) : m_ptr(p) {
    if (m_ptr) m_ptr->AddRef();
  }
  CefRefPtr(const CefRefPtr& other) : CefRefPtr(other.m_ptr) {}
  template <class U>
  CefRefPtr(const CefRefPtr<U>& other) : CefRefPtr(other.get()) {}
  CefRefPtr(CefRefPtr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
  ~CefRefPtr() {
    if (m_ptr) m_ptr->Release();
  }
  CefRefPtr& operator=(T* p) {
    if (p) p->AddRef();
    T* old = std::exchange(m_ptr, p);
    if (old) old->Release();
    return *this;
  }
  CefRefPtr& operator=(const CefRefPtr& other) { return *this = other.m_ptr; }
  CefRefPtr& operator=(CefRefPtr&& other) noexcept {
    if (this != &other) {
      T* old = std::exchange(m_ptr, std::exchange(other.m_ptr, nullptr));
      if (old) old->Release();
    }
    return *this;
  }
  template <class U>
  CefRefPtr& operator=(const CefRefPtr<U>& other) {
    return *this = other.get();
  }

  T* get() const noexcept { return m_ptr; }
  operator T*() const noexcept { return m_ptr; }
  T* operator->() const noexcept { return m_ptr; }
  T& operator*() const noexcept { return *m_ptr; }
  void swap(CefRefPtr& other) noexcept { std::swap(m_ptr, other.m_ptr); }

  // Takes over a reference the caller already holds (no AddRef).
  static CefRefPtr Adopt(T* p) {
    CefRefPtr result;
    result.m_ptr = p;
    return result;
  }

 private:
  T* m_ptr;
};
