#pragma once

// Reference counting shared by the engine's COM classes: a class derives from its interfaces and
// CRefCounted, answers QueryInterface with QueryOne per interface, and starts at one reference.

#include <windows.h>
#include <unknwn.h>

#include "engine.h"

namespace skinora {

class CRefCounted {
 public:
  CRefCounted() noexcept { ObjectCreated(); }
  virtual ~CRefCounted() { ObjectDestroyed(); }
  CRefCounted(const CRefCounted&) = delete;
  CRefCounted& operator=(const CRefCounted&) = delete;

  ULONG AddRefImpl() noexcept { return static_cast<ULONG>(InterlockedIncrement(&m_references)); }
  ULONG ReleaseImpl() noexcept {
    const LONG left = InterlockedDecrement(&m_references);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

 private:
  LONG m_references = 1;
};

// Answers *object with the interface when iid is its id (AddRef'ed); true when it did.
template <class I>
bool QueryOne(REFIID iid, const IID& id, I* itf, void** object) noexcept {
  if (!IsEqualGUID(iid, id)) return false;
  itf->AddRef();
  *object = itf;
  return true;
}

#define SKINORA_IUNKNOWN_METHODS                                             \
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return AddRefImpl(); } \
  ULONG STDMETHODCALLTYPE Release() noexcept override { return ReleaseImpl(); }

// A COM pointer the engine holds; no dependency on the program's ATL stand-in.
template <class T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(T* p) noexcept : m_p(p) {  // NOLINT: adopts nothing, AddRefs
    if (m_p) m_p->AddRef();
  }
  ComPtr(const ComPtr& other) noexcept : ComPtr(other.m_p) {}
  ComPtr& operator=(const ComPtr& other) noexcept {
    if (other.m_p) other.m_p->AddRef();
    reset();
    m_p = other.m_p;
    return *this;
  }
  ~ComPtr() { reset(); }
  // Takes a reference the caller already holds.
  static ComPtr Adopt(T* p) noexcept {
    ComPtr result;
    result.m_p = p;
    return result;
  }
  void reset() noexcept {
    if (m_p) {
      T* p = m_p;
      m_p = nullptr;
      p->Release();
    }
  }
  T* get() const noexcept { return m_p; }
  T* operator->() const noexcept { return m_p; }
  explicit operator bool() const noexcept { return m_p != nullptr; }
  T** put() noexcept {
    reset();
    return &m_p;
  }

 private:
  T* m_p = nullptr;
};

}  // namespace skinora
