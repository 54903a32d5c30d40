#pragma once

// COM helpers of ATL: smart pointers, BSTR and VARIANT owners, critical sections, connection
// points (AtlAdvise) and the module object.
//
// Interface identifiers: CComPtr<T> methods that need T's IID (QueryInterface, CoCreateInstance,
// CComQIPtr<T>) use __uuidof(T). Under mingw __uuidof works for an interface that is given its IID
// once, after its declaration, in a header every user includes, at global scope (the macro
// specialises a template of the global namespace; the interface itself may be in a namespace):
//     __CRT_UUID_DECL(IExampleItem, 0x12345678, 0x1234, 0x1234, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34,
//                     0x56, 0x78)
// The interfaces of <windows.h> have it already. A CComPtr<T> that never asks for T's IID needs
// nothing; CComQIPtr<T, &IID_X> takes the IID from its second argument instead.

#include "atldef.h"
#include "atlconv.h"

#include <memory>
#include <utility>

namespace ATL {

template <class T>
class CComPtr;

// Connects pUnk as a sink to the connection point iid of pUnkCP; *pdw receives the cookie.
inline HRESULT AtlAdvise(IUnknown* pUnkCP, IUnknown* pUnk, const IID& iid, LPDWORD pdw);
// Disconnects the sink that cookie dw names from the connection point iid of pUnkCP.
inline HRESULT AtlUnadvise(IUnknown* pUnkCP, const IID& iid, DWORD dw);

// What operator-> of a CComPtr yields: AddRef and Release through it do not compile, since the
// smart pointer owns the reference.
template <class T>
class _NoAddRefReleaseOnCComPtr : public T {
 private:
  STDMETHOD_(ULONG, AddRef)() = 0;
  STDMETHOD_(ULONG, Release)() = 0;
};

// One counted reference to a COM object (or none).
template <class T>
class CComPtrBase {
 protected:
  CComPtrBase() noexcept : p(nullptr) {}
  explicit CComPtrBase(T* lp) noexcept : p(lp) {
    if (p != nullptr) p->AddRef();
  }

 public:
  typedef T _PtrClass;

  ~CComPtrBase() {
    if (p != nullptr) p->Release();
  }
  CComPtrBase(const CComPtrBase&) = delete;
  CComPtrBase& operator=(const CComPtrBase&) = delete;

  operator T*() const noexcept { return p; }
  T& operator*() const {
    ATLASSERT(p != nullptr);
    return *p;
  }
  // For out parameters; the pointer must be empty (else the old reference would leak).
  T** operator&() noexcept {
    ATLASSERT(p == nullptr);
    return &p;
  }
  _NoAddRefReleaseOnCComPtr<T>* operator->() const noexcept {
    ATLASSERT(p != nullptr);
    return reinterpret_cast<_NoAddRefReleaseOnCComPtr<T>*>(p);
  }
  bool operator!() const noexcept { return p == nullptr; }
  bool operator<(T* pT) const noexcept { return p < pT; }
  bool operator==(T* pT) const noexcept { return p == pT; }
  bool operator!=(T* pT) const noexcept { return p != pT; }

  // Drops the reference; the pointer is empty before the object hears of it.
  void Release() noexcept {
    T* pTemp = p;
    if (pTemp != nullptr) {
      p = nullptr;
      pTemp->Release();
    }
  }
  // Whether this and pOther are the same COM object (compared by their IUnknown).
  bool IsEqualObject(IUnknown* pOther) const noexcept;
  // Takes over a reference without AddRef, releasing the one held.
  void Attach(T* p2) noexcept {
    if (p != nullptr && p != p2) p->Release();
    p = p2;
  }
  // Gives up the reference without Release.
  T* Detach() noexcept { return std::exchange(p, nullptr); }
  // Hands out a new reference (or null).
  HRESULT CopyTo(T** ppT) const noexcept {
    ATLASSERT(ppT != nullptr);
    if (ppT == nullptr) return E_POINTER;
    *ppT = p;
    if (p != nullptr) p->AddRef();
    return S_OK;
  }
  // Connects pUnk as a sink to this object's connection point iid.
  HRESULT Advise(IUnknown* pUnk, const IID& iid, LPDWORD pdw) noexcept { return AtlAdvise(p, pUnk, iid, pdw); }
  // Creates an object of rclsid and keeps its T interface; the pointer must be empty.
  HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter = nullptr, DWORD dwClsContext = CLSCTX_ALL) noexcept {
    ATLASSERT(p == nullptr);
    return ::CoCreateInstance(rclsid, pUnkOuter, dwClsContext, __uuidof(T), reinterpret_cast<void**>(&p));
  }
  // Creates an object by its ProgID.
  HRESULT CoCreateInstance(LPCOLESTR szProgID, LPUNKNOWN pUnkOuter = nullptr,
                           DWORD dwClsContext = CLSCTX_ALL) noexcept {
    CLSID clsid;
    HRESULT hr = ::CLSIDFromProgID(szProgID, &clsid);
    if (SUCCEEDED(hr)) hr = CoCreateInstance(clsid, pUnkOuter, dwClsContext);
    return hr;
  }
  // Asks the object for interface Q (which needs an IID, see the top of this file).
  template <class Q>
  HRESULT QueryInterface(Q** pp) const noexcept {
    ATLASSERT(pp != nullptr && *pp == nullptr);
    if (p == nullptr) return E_POINTER;
    return p->QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
  }

  T* p;
};

// CComPtrBase with construction and assignment.
template <class T>
class CComPtr : public CComPtrBase<T> {
 public:
  CComPtr() noexcept {}
  CComPtr(T* lp) noexcept : CComPtrBase<T>(lp) {}
  CComPtr(const CComPtr& lp) noexcept : CComPtrBase<T>(lp.p) {}
  CComPtr(CComPtr&& lp) noexcept { this->p = lp.Detach(); }

  T* operator=(T* lp) noexcept {
    if (this->p != lp) CComPtr(lp).Swap(*this);
    return this->p;
  }
  T* operator=(const CComPtr& lp) noexcept { return *this = lp.p; }
  T* operator=(CComPtr&& lp) noexcept {
    if (this != std::addressof(lp)) this->Attach(lp.Detach());
    return this->p;
  }
  void Swap(CComPtr& other) noexcept { std::swap(this->p, other.p); }
};

// A CComPtr that takes any interface pointer and asks it for T (QueryInterface) on construction
// and assignment. The IID is *piid when given, else __uuidof(T).
template <class T, const IID* piid = nullptr>
class CComQIPtr : public CComPtr<T> {
 public:
  CComQIPtr() noexcept {}
  CComQIPtr(T* lp) noexcept : CComPtr<T>(lp) {}
  CComQIPtr(const CComQIPtr& lp) noexcept : CComPtr<T>(lp.p) {}
  CComQIPtr(IUnknown* lp) noexcept {
    if (lp != nullptr) lp->QueryInterface(Iid(), reinterpret_cast<void**>(&this->p));
  }
  T* operator=(T* lp) noexcept { return CComPtr<T>::operator=(lp); }
  T* operator=(const CComQIPtr& lp) noexcept { return CComPtr<T>::operator=(lp.p); }
  T* operator=(IUnknown* lp) noexcept {
    CComQIPtr other(lp);
    this->Swap(other);
    return this->p;
  }

 private:
  static const IID& Iid() noexcept {
    if constexpr (piid != nullptr) {
      return *piid;
    } else {
      return __uuidof(T);
    }
  }
};

// CComQIPtr<IUnknown>: the object's identity (QueryInterface for IID_IUnknown).
template <const IID* piid>
class CComQIPtr<IUnknown, piid> : public CComPtr<IUnknown> {
 public:
  CComQIPtr() noexcept {}
  CComQIPtr(IUnknown* lp) noexcept {
    if (lp != nullptr) lp->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&p));
  }
  CComQIPtr(const CComQIPtr& lp) noexcept : CComPtr<IUnknown>(lp.p) {}
  IUnknown* operator=(IUnknown* lp) noexcept {
    CComQIPtr other(lp);
    Swap(other);
    return p;
  }
  IUnknown* operator=(const CComQIPtr& lp) noexcept { return CComPtr<IUnknown>::operator=(lp.p); }
};

template <class T>
bool CComPtrBase<T>::IsEqualObject(IUnknown* pOther) const noexcept {
  if (p == nullptr && pOther == nullptr) return true;
  if (p == nullptr || pOther == nullptr) return false;
  CComPtr<IUnknown> punk1;
  CComPtr<IUnknown> punk2;
  p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&punk1));
  pOther->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&punk2));
  return punk1 == punk2;
}

inline HRESULT AtlAdvise(IUnknown* pUnkCP, IUnknown* pUnk, const IID& iid, LPDWORD pdw) {
  if (pUnkCP == nullptr || pdw == nullptr) return E_INVALIDARG;
  CComPtr<IConnectionPointContainer> pCPC;
  HRESULT hr = pUnkCP->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&pCPC));
  if (FAILED(hr)) return hr;
  CComPtr<IConnectionPoint> pCP;
  hr = pCPC->FindConnectionPoint(iid, &pCP);
  if (FAILED(hr)) return hr;
  return pCP->Advise(pUnk, pdw);
}

inline HRESULT AtlUnadvise(IUnknown* pUnkCP, const IID& iid, DWORD dw) {
  if (pUnkCP == nullptr) return E_INVALIDARG;
  CComPtr<IConnectionPointContainer> pCPC;
  HRESULT hr = pUnkCP->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&pCPC));
  if (FAILED(hr)) return hr;
  CComPtr<IConnectionPoint> pCP;
  hr = pCPC->FindConnectionPoint(iid, &pCP);
  if (FAILED(hr)) return hr;
  return pCP->Unadvise(dw);
}

// Owns one BSTR (null is the empty string, as BSTR functions treat it).
class CComBSTR {
 public:
  BSTR m_str;

  CComBSTR() noexcept : m_str(nullptr) {}
  // nSize characters, not initialised (none for 0).
  explicit CComBSTR(int nSize) : m_str(nullptr) {
    if (nSize > 0) m_str = Alloc(nullptr, static_cast<UINT>(nSize));
  }
  CComBSTR(int nSize, LPCOLESTR sz) : m_str(nullptr) {
    if (nSize > 0) m_str = Alloc(sz, static_cast<UINT>(nSize));
  }
  CComBSTR(LPCOLESTR pSrc) : m_str(nullptr) {
    if (pSrc != nullptr) m_str = Alloc(pSrc, static_cast<UINT>(wcslen(pSrc)));
  }
  // Converts from the ANSI code page.
  CComBSTR(LPCSTR pSrc) : m_str(nullptr) {
    if (pSrc != nullptr) {
      std::wstring wide = _AtlA2W(pSrc, -1, CP_ACP);
      m_str = Alloc(wide.c_str(), static_cast<UINT>(wide.size()));
    }
  }
  // The GUID in registry form ("{xxxxxxxx-...}").
  explicit CComBSTR(REFGUID guid) : m_str(nullptr) {
    OLECHAR text[64];
    int n = ::StringFromGUID2(guid, text, 64);
    if (n > 1) m_str = Alloc(text, static_cast<UINT>(n - 1));
  }
  CComBSTR(const CComBSTR& src) : m_str(src.Copy()) {
    if (src.m_str != nullptr && m_str == nullptr) AtlThrow(E_OUTOFMEMORY);
  }
  CComBSTR(CComBSTR&& src) noexcept : m_str(src.Detach()) {}
  ~CComBSTR() { ::SysFreeString(m_str); }

  CComBSTR& operator=(const CComBSTR& src) {
    if (m_str != src.m_str) Attach(src.Copy());
    return *this;
  }
  CComBSTR& operator=(CComBSTR&& src) noexcept {
    if (this != std::addressof(src)) Attach(src.Detach());
    return *this;
  }
  CComBSTR& operator=(LPCOLESTR pSrc) {
    if (pSrc != m_str) CComBSTR(pSrc).Swap(*this);
    return *this;
  }
  CComBSTR& operator=(LPCSTR pSrc) {
    CComBSTR(pSrc).Swap(*this);
    return *this;
  }

  void Swap(CComBSTR& other) noexcept { std::swap(m_str, other.m_str); }
  // Characters, without the terminator.
  unsigned int Length() const noexcept { return ::SysStringLen(m_str); }
  unsigned int ByteLength() const noexcept { return ::SysStringByteLen(m_str); }
  operator BSTR() const noexcept { return m_str; }
  // For out parameters (the current string, if any, is not freed).
  BSTR* operator&() noexcept { return &m_str; }
  bool operator!() const noexcept { return m_str == nullptr; }

  // A new BSTR with the same content (embedded nulls included); null for null.
  BSTR Copy() const noexcept {
    if (m_str == nullptr) return nullptr;
    return ::SysAllocStringByteLen(reinterpret_cast<const char*>(m_str), ::SysStringByteLen(m_str));
  }
  HRESULT CopyTo(BSTR* pbstr) const noexcept {
    if (pbstr == nullptr) return E_POINTER;
    *pbstr = Copy();
    return (*pbstr == nullptr && m_str != nullptr) ? E_OUTOFMEMORY : S_OK;
  }
  // Puts a copy into *pvarDest as VT_BSTR (the destination is not cleared first).
  HRESULT CopyTo(VARIANT* pvarDest) const noexcept {
    if (pvarDest == nullptr) return E_POINTER;
    BSTR copy = Copy();
    if (copy == nullptr && m_str != nullptr) return E_OUTOFMEMORY;
    pvarDest->vt = VT_BSTR;
    pvarDest->bstrVal = copy;
    return S_OK;
  }
  void Attach(BSTR src) noexcept {
    if (m_str != src) {
      ::SysFreeString(m_str);
      m_str = src;
    }
  }
  BSTR Detach() noexcept { return std::exchange(m_str, nullptr); }
  void Empty() noexcept {
    ::SysFreeString(m_str);
    m_str = nullptr;
  }
  HRESULT AssignBSTR(const BSTR bstrSrc) noexcept {
    if (bstrSrc == m_str) return S_OK;
    BSTR copy = nullptr;
    if (bstrSrc != nullptr) {
      copy = ::SysAllocStringByteLen(reinterpret_cast<const char*>(bstrSrc), ::SysStringByteLen(bstrSrc));
      if (copy == nullptr) return E_OUTOFMEMORY;
    }
    Attach(copy);
    return S_OK;
  }

  HRESULT Append(LPCOLESTR lpsz, int nLen) noexcept {
    if (lpsz == nullptr || nLen <= 0) return S_OK;
    UINT old = Length();
    BSTR grown = ::SysAllocStringLen(nullptr, old + static_cast<UINT>(nLen));
    if (grown == nullptr) return E_OUTOFMEMORY;
    if (old != 0) memcpy(grown, m_str, old * sizeof(OLECHAR));
    memcpy(grown + old, lpsz, static_cast<size_t>(nLen) * sizeof(OLECHAR));
    grown[old + static_cast<UINT>(nLen)] = 0;
    Attach(grown);
    return S_OK;
  }
  HRESULT Append(LPCOLESTR lpsz) noexcept { return lpsz ? Append(lpsz, static_cast<int>(wcslen(lpsz))) : S_OK; }
  HRESULT Append(const CComBSTR& bstrSrc) noexcept { return Append(bstrSrc.m_str, static_cast<int>(bstrSrc.Length())); }
  HRESULT Append(wchar_t ch) noexcept { return Append(&ch, 1); }
  HRESULT AppendBSTR(BSTR p) noexcept { return Append(p, static_cast<int>(::SysStringLen(p))); }
  CComBSTR& operator+=(const CComBSTR& bstrSrc) {
    if (FAILED(Append(bstrSrc))) AtlThrow(E_OUTOFMEMORY);
    return *this;
  }
  CComBSTR& operator+=(LPCOLESTR pszSrc) {
    if (FAILED(Append(pszSrc))) AtlThrow(E_OUTOFMEMORY);
    return *this;
  }
  HRESULT ToLower() noexcept {
    if (m_str != nullptr) ::CharLowerBuffW(m_str, Length());
    return S_OK;
  }
  HRESULT ToUpper() noexcept {
    if (m_str != nullptr) ::CharUpperBuffW(m_str, Length());
    return S_OK;
  }

  // Ordinal comparison; a null BSTR equals the empty string.
  int Compare(LPCOLESTR psz, UINT len) const noexcept {
    UINT mine = Length();
    UINT n = mine < len ? mine : len;
    for (UINT i = 0; i < n; ++i) {
      if (m_str[i] != psz[i]) return m_str[i] < psz[i] ? -1 : 1;
    }
    return mine == len ? 0 : (mine < len ? -1 : 1);
  }
  bool operator==(const CComBSTR& other) const noexcept { return Compare(other.m_str, other.Length()) == 0; }
  bool operator!=(const CComBSTR& other) const noexcept { return !(*this == other); }
  bool operator<(const CComBSTR& other) const noexcept { return Compare(other.m_str, other.Length()) < 0; }
  bool operator==(LPCOLESTR psz) const noexcept { return Compare(psz, psz ? static_cast<UINT>(wcslen(psz)) : 0) == 0; }
  bool operator!=(LPCOLESTR psz) const noexcept { return !(*this == psz); }

 private:
  static BSTR Alloc(LPCOLESTR src, UINT count) {
    BSTR b = ::SysAllocStringLen(src, count);
    if (b == nullptr) AtlThrow(E_OUTOFMEMORY);
    return b;
  }
};

// A VARIANT that clears itself. Integers keep their C++ width: int/long are VT_I4, unsigned
// int/long VT_UI4, 64-bit integers VT_I8/VT_UI8 (so UINT_PTR is VT_UI8 on x86_64, VT_UI4 on i686).
class CComVariant : public tagVARIANT {
 public:
  CComVariant() noexcept { ::VariantInit(this); }
  ~CComVariant() { Clear(); }
  CComVariant(const VARIANT& varSrc) {
    vt = VT_EMPTY;
    InternalCopy(&varSrc);
  }
  CComVariant(const CComVariant& varSrc) : tagVARIANT() {
    vt = VT_EMPTY;
    InternalCopy(&varSrc);
  }
  CComVariant(CComVariant&& varSrc) noexcept : tagVARIANT(varSrc) { varSrc.vt = VT_EMPTY; }
  CComVariant(LPCOLESTR lpszSrc) {
    vt = VT_EMPTY;
    *this = lpszSrc;
  }
  CComVariant(LPCSTR lpszSrc) {
    vt = VT_EMPTY;
    *this = lpszSrc;
  }
  CComVariant(const CComBSTR& bstrSrc) {
    vt = VT_EMPTY;
    *this = static_cast<LPCOLESTR>(bstrSrc.m_str);
  }
  CComVariant(bool bSrc) noexcept {
    vt = VT_BOOL;
    boolVal = bSrc ? VARIANT_TRUE : VARIANT_FALSE;
  }
  CComVariant(int nSrc, VARTYPE vtSrc = VT_I4) noexcept {
    ATLASSERT(vtSrc == VT_I4 || vtSrc == VT_INT);
    vt = vtSrc;
    intVal = nSrc;
  }
  CComVariant(BYTE nSrc) noexcept {
    vt = VT_UI1;
    bVal = nSrc;
  }
  CComVariant(short nSrc) noexcept {
    vt = VT_I2;
    iVal = nSrc;
  }
  CComVariant(long nSrc, VARTYPE vtSrc = VT_I4) noexcept {
    ATLASSERT(vtSrc == VT_I4 || vtSrc == VT_ERROR);
    vt = vtSrc;
    lVal = nSrc;
  }
  CComVariant(float fltSrc) noexcept {
    vt = VT_R4;
    fltVal = fltSrc;
  }
  CComVariant(double dblSrc, VARTYPE vtSrc = VT_R8) noexcept {
    ATLASSERT(vtSrc == VT_R8 || vtSrc == VT_DATE);
    vt = vtSrc;
    dblVal = dblSrc;
  }
  CComVariant(LONGLONG nSrc) noexcept {
    vt = VT_I8;
    llVal = nSrc;
  }
  CComVariant(ULONGLONG nSrc) noexcept {
    vt = VT_UI8;
    ullVal = nSrc;
  }
  CComVariant(char cSrc) noexcept {
    vt = VT_I1;
    cVal = cSrc;
  }
  CComVariant(unsigned short nSrc) noexcept {
    vt = VT_UI2;
    uiVal = nSrc;
  }
  CComVariant(unsigned long nSrc, VARTYPE vtSrc = VT_UI4) noexcept {
    ATLASSERT(vtSrc == VT_UI4 || vtSrc == VT_UINT);
    vt = vtSrc;
    ulVal = nSrc;
  }
  CComVariant(unsigned int nSrc, VARTYPE vtSrc = VT_UI4) noexcept {
    ATLASSERT(vtSrc == VT_UI4 || vtSrc == VT_UINT);
    vt = vtSrc;
    uintVal = nSrc;
  }
  CComVariant(IDispatch* pSrc) noexcept {
    vt = VT_DISPATCH;
    pdispVal = pSrc;
    if (pdispVal != nullptr) pdispVal->AddRef();
  }
  CComVariant(IUnknown* pSrc) noexcept {
    vt = VT_UNKNOWN;
    punkVal = pSrc;
    if (punkVal != nullptr) punkVal->AddRef();
  }

  CComVariant& operator=(const CComVariant& varSrc) {
    if (this != &varSrc) InternalCopy(&varSrc);
    return *this;
  }
  CComVariant& operator=(CComVariant&& varSrc) noexcept {
    if (this != &varSrc) {
      Clear();
      static_cast<tagVARIANT&>(*this) = varSrc;
      varSrc.vt = VT_EMPTY;
    }
    return *this;
  }
  CComVariant& operator=(const VARIANT& varSrc) {
    if (static_cast<const VARIANT*>(this) != &varSrc) InternalCopy(&varSrc);
    return *this;
  }
  CComVariant& operator=(LPCOLESTR lpszSrc) {
    BSTR copy = lpszSrc ? ::SysAllocString(lpszSrc) : nullptr;
    if (lpszSrc != nullptr && copy == nullptr) AtlThrow(E_OUTOFMEMORY);
    Clear();
    vt = VT_BSTR;
    bstrVal = copy;
    return *this;
  }
  CComVariant& operator=(LPCSTR lpszSrc) {
    CComBSTR wide(lpszSrc);
    Clear();
    vt = VT_BSTR;
    bstrVal = wide.Detach();
    return *this;
  }
  template <class V>
  CComVariant& operator=(V value) {
    CComVariant(value).Swap(*this);
    return *this;
  }

  void Swap(CComVariant& other) noexcept {
    std::swap(static_cast<tagVARIANT&>(*this), static_cast<tagVARIANT&>(other));
  }
  HRESULT Clear() noexcept { return ::VariantClear(this); }
  HRESULT Copy(const VARIANT* pSrc) noexcept { return ::VariantCopy(this, const_cast<VARIANT*>(pSrc)); }
  // Takes over *pSrc (which is left VT_EMPTY).
  HRESULT Attach(VARIANT* pSrc) noexcept {
    if (pSrc == nullptr) return E_INVALIDARG;
    HRESULT hr = Clear();
    if (SUCCEEDED(hr)) {
      memcpy(static_cast<VARIANT*>(this), pSrc, sizeof(VARIANT));
      pSrc->vt = VT_EMPTY;
    }
    return hr;
  }
  // Moves the value to *pDest (cleared first); this is left VT_EMPTY.
  HRESULT Detach(VARIANT* pDest) noexcept {
    if (pDest == nullptr) return E_POINTER;
    HRESULT hr = ::VariantClear(pDest);
    if (SUCCEEDED(hr)) {
      memcpy(pDest, static_cast<VARIANT*>(this), sizeof(VARIANT));
      vt = VT_EMPTY;
    }
    return hr;
  }
  HRESULT CopyTo(BSTR* pstrDest) const noexcept {
    if (pstrDest == nullptr) return E_POINTER;
    if (vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    *pstrDest = ::SysAllocStringByteLen(reinterpret_cast<const char*>(bstrVal), ::SysStringByteLen(bstrVal));
    return (*pstrDest == nullptr && bstrVal != nullptr) ? E_OUTOFMEMORY : S_OK;
  }
  // Converts in place (or from pSrc) to vtNew, as VariantChangeType does.
  HRESULT ChangeType(VARTYPE vtNew, const VARIANT* pSrc = nullptr) noexcept {
    VARIANT* pVar = const_cast<VARIANT*>(pSrc);
    if (pVar == nullptr) pVar = this;
    return ::VariantChangeType(this, pVar, 0, vtNew);
  }

  // Same type and same value (VarCmp for numbers and text, identity for objects).
  bool operator==(const VARIANT& other) const noexcept {
    if (static_cast<const VARIANT*>(this) == &other) return true;
    if (vt != other.vt) return false;
    switch (vt) {
      case VT_EMPTY:
      case VT_NULL:
        return true;
      case VT_DISPATCH:
      case VT_UNKNOWN:
        return punkVal == other.punkVal;
      case VT_BOOL:
        return boolVal == other.boolVal;
      default:
        return ::VarCmp(const_cast<CComVariant*>(this), const_cast<VARIANT*>(&other), LOCALE_USER_DEFAULT, 0) ==
               static_cast<HRESULT>(VARCMP_EQ);
    }
  }
  bool operator!=(const VARIANT& other) const noexcept { return !(*this == other); }

 private:
  void InternalCopy(const VARIANT* pSrc) {
    HRESULT hr = Copy(pSrc);
    if (FAILED(hr)) {
      vt = VT_ERROR;
      scode = hr;
    }
  }
};

// A CRITICAL_SECTION with explicit Init and Term.
class CComCriticalSection {
 public:
  CComCriticalSection() noexcept { memset(&m_sec, 0, sizeof(m_sec)); }
  CComCriticalSection(const CComCriticalSection&) = delete;
  CComCriticalSection& operator=(const CComCriticalSection&) = delete;
  HRESULT Lock() noexcept {
    ::EnterCriticalSection(&m_sec);
    return S_OK;
  }
  HRESULT Unlock() noexcept {
    ::LeaveCriticalSection(&m_sec);
    return S_OK;
  }
  HRESULT Init() noexcept {
    return ::InitializeCriticalSectionAndSpinCount(&m_sec, 0) ? S_OK : HRESULT_FROM_WIN32(GetLastError());
  }
  HRESULT Term() noexcept {
    ::DeleteCriticalSection(&m_sec);
    return S_OK;
  }

  CRITICAL_SECTION m_sec;
};

// A critical section that lives exactly as long as the object.
class CComAutoCriticalSection : public CComCriticalSection {
 public:
  CComAutoCriticalSection() {
    HRESULT hr = CComCriticalSection::Init();
    if (FAILED(hr)) AtlThrow(hr);
  }
  ~CComAutoCriticalSection() { CComCriticalSection::Term(); }

 private:
  HRESULT Init();
  HRESULT Term();
};

// A critical section whose Term may be called whether or not Init succeeded.
class CComSafeDeleteCriticalSection : public CComCriticalSection {
 public:
  ~CComSafeDeleteCriticalSection() { Term(); }
  HRESULT Init() noexcept {
    HRESULT hr = CComCriticalSection::Init();
    m_bInitialized = SUCCEEDED(hr);
    return hr;
  }
  HRESULT Term() noexcept {
    if (!m_bInitialized) return S_OK;
    m_bInitialized = false;
    return CComCriticalSection::Term();
  }

 private:
  bool m_bInitialized = false;
};

// The single-threaded model's lock: does nothing.
class CComFakeCriticalSection {
 public:
  HRESULT Lock() noexcept { return S_OK; }
  HRESULT Unlock() noexcept { return S_OK; }
  HRESULT Init() noexcept { return S_OK; }
  HRESULT Term() noexcept { return S_OK; }
};

// Holds a lock for a scope (taken at construction unless bInitialLock is false).
template <class TLock>
class CComCritSecLock {
 public:
  explicit CComCritSecLock(TLock& cs, bool bInitialLock = true) : m_cs(cs), m_bLocked(false) {
    if (bInitialLock) {
      HRESULT hr = Lock();
      if (FAILED(hr)) AtlThrow(hr);
    }
  }
  ~CComCritSecLock() {
    if (m_bLocked) Unlock();
  }
  CComCritSecLock(const CComCritSecLock&) = delete;
  CComCritSecLock& operator=(const CComCritSecLock&) = delete;
  HRESULT Lock() noexcept {
    ATLASSERT(!m_bLocked);
    HRESULT hr = m_cs.Lock();
    if (SUCCEEDED(hr)) m_bLocked = true;
    return hr;
  }
  void Unlock() noexcept {
    ATLASSERT(m_bLocked);
    m_cs.Unlock();
    m_bLocked = false;
  }

 private:
  TLock& m_cs;
  bool m_bLocked;
};

class CComMultiThreadModelNoCS {
 public:
  static ULONG Increment(LPLONG p) noexcept { return static_cast<ULONG>(::InterlockedIncrement(p)); }
  static ULONG Decrement(LPLONG p) noexcept { return static_cast<ULONG>(::InterlockedDecrement(p)); }
  typedef CComFakeCriticalSection AutoCriticalSection;
  typedef CComFakeCriticalSection CriticalSection;
  typedef CComMultiThreadModelNoCS ThreadModelNoCS;
};

class CComMultiThreadModel {
 public:
  static ULONG Increment(LPLONG p) noexcept { return static_cast<ULONG>(::InterlockedIncrement(p)); }
  static ULONG Decrement(LPLONG p) noexcept { return static_cast<ULONG>(::InterlockedDecrement(p)); }
  typedef CComAutoCriticalSection AutoCriticalSection;
  typedef CComCriticalSection CriticalSection;
  typedef CComMultiThreadModelNoCS ThreadModelNoCS;
};

class CComSingleThreadModel {
 public:
  static ULONG Increment(LPLONG p) noexcept { return static_cast<ULONG>(++(*p)); }
  static ULONG Decrement(LPLONG p) noexcept { return static_cast<ULONG>(--(*p)); }
  typedef CComFakeCriticalSection AutoCriticalSection;
  typedef CComFakeCriticalSection CriticalSection;
  typedef CComSingleThreadModel ThreadModelNoCS;
};

typedef CComMultiThreadModel CComObjectThreadModel;
typedef CComMultiThreadModel CComGlobalsThreadModel;

// An object map entry. This stand-in registers no classes: maps are accepted and ignored, and the
// usual call is Init(nullptr, hInstance).
struct _ATL_OBJMAP_ENTRY {
  const CLSID* pclsid;
};
#define BEGIN_OBJECT_MAP(x) static ::ATL::_ATL_OBJMAP_ENTRY x[] = {
#define END_OBJECT_MAP() \
  { nullptr }            \
  }                      \
  ;

// The module object: its instance handles and its lock count.
class CComModule {
 public:
  CComModule() noexcept = default;
  CComModule(const CComModule&) = delete;
  CComModule& operator=(const CComModule&) = delete;

  // Records the module's instance (also where resources are loaded from).
  HRESULT Init(_ATL_OBJMAP_ENTRY* pObjMap, HINSTANCE hInstance, const GUID* pLibID = nullptr) {
    (void)pObjMap;
    (void)pLibID;
    if (hInstance != nullptr) {
      _AtlBaseModule.m_hInst = hInstance;
      _AtlBaseModule.m_hInstResource = hInstance;
    }
    return S_OK;
  }
  // Unregisters the window classes that this module's windows registered.
  void Term() noexcept { _AtlBaseModule.m_classes.UnregisterAll(); }

  HINSTANCE GetModuleInstance() const noexcept { return _AtlBaseModule.GetModuleInstance(); }
  HINSTANCE GetResourceInstance() const noexcept { return _AtlBaseModule.GetResourceInstance(); }
  HINSTANCE SetResourceInstance(HINSTANCE hInst) noexcept { return _AtlBaseModule.SetResourceInstance(hInst); }
  LONG Lock() noexcept { return ::InterlockedIncrement(&m_nLockCnt); }
  LONG Unlock() noexcept { return ::InterlockedDecrement(&m_nLockCnt); }
  LONG GetLockCount() const noexcept { return m_nLockCnt; }

 private:
  LONG m_nLockCnt = 0;
};

}  // namespace ATL
