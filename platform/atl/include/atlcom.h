#pragma once

// COM objects (CComObjectRootEx, COM maps, CComObject) and event sinks for dispatch interfaces
// (IDispEventSimpleImpl with sink maps).
//
// A sink map names each handler by its qualified member pointer, as standard C++ requires:
//     static _ATL_FUNC_INFO kCommandInfo = {CC_STDCALL, VT_I4, 4,
//                                           {VT_UI4, VT_UI4, VT_UI4, VT_DISPATCH}};
//     BEGIN_SINK_MAP(CExampleDlg)
//       SINK_ENTRY_INFO(1, DIID_IExampleEvents, 1, &CExampleDlg::OnCommand, &kCommandInfo)
//     END_SINK_MAP()
// Invoke converts each argument (DISPPARAMS holds them last first) to the type that the function
// information gives (VariantChangeType), then to the handler's C++ parameter type: integers and
// enums from any integer type, bool from VT_BOOL, BSTR / LPCOLESTR from VT_BSTR, interface
// pointers from VT_DISPATCH / VT_UNKNOWN (not AddRef'ed: valid for the call), other pointers
// (HWND, pointers carried in WPARAM/LPARAM-sized values) from VT_UI4 / VT_UI8 / VT_I4 / VT_I8,
// pointers from VT_BYREF arguments of exactly the described type, VARIANT* / const VARIANT& as
// they came. The handler's result is stored in pvarResult as the function information's return
// type. Handlers may be declared __stdcall, as ATL code declares them, or without a calling
// convention. Put BEGIN_SINK_MAP in a public section.

#include "atlbase.h"

#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

namespace ATL {

// ---------------------------------------------------------------------------------------------
// COM objects.

// Reference count and lock of a COM object implemented in C++.
template <class ThreadModel>
class CComObjectRootEx {
 public:
  typedef ThreadModel _ThreadModel;
  typedef typename ThreadModel::AutoCriticalSection _CritSec;

  CComObjectRootEx() noexcept = default;
  CComObjectRootEx(const CComObjectRootEx&) = delete;
  CComObjectRootEx& operator=(const CComObjectRootEx&) = delete;

  ULONG InternalAddRef() noexcept { return ThreadModel::Increment(&m_dwRef); }
  ULONG InternalRelease() noexcept { return ThreadModel::Decrement(&m_dwRef); }
  void Lock() noexcept { m_critsec.Lock(); }
  void Unlock() noexcept { m_critsec.Unlock(); }
  // Second-phase construction and its counterpart before destruction.
  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}
  void InternalFinalConstructAddRef() noexcept {}
  void InternalFinalConstructRelease() noexcept {}

  LONG m_dwRef = 0;

 private:
  _CritSec m_critsec;
};

typedef CComObjectRootEx<CComObjectThreadModel> CComObjectRoot;

// The class's QueryInterface over the interfaces listed; IID_IUnknown answers the first one.
#define BEGIN_COM_MAP(x)                                                   \
 public:                                                                   \
  typedef x _ComMapClass;                                                  \
  HRESULT _InternalQueryInterface(REFIID iid, void** ppvObject) noexcept { \
    if (ppvObject == nullptr) return E_POINTER;                            \
    *ppvObject = nullptr;                                                  \
    IUnknown* _pFirstUnknown = nullptr;

#define _ATL_COM_MAP_ENTRY(iidEntry, pInterface)             \
  {                                                          \
    IUnknown* _pEntry = (pInterface);                        \
    if (_pFirstUnknown == nullptr) _pFirstUnknown = _pEntry; \
    if (::IsEqualGUID(iid, (iidEntry))) {                    \
      *ppvObject = _pEntry;                                  \
      _pEntry->AddRef();                                     \
      return S_OK;                                           \
    }                                                        \
  }

#define COM_INTERFACE_ENTRY(x) _ATL_COM_MAP_ENTRY(__uuidof(x), static_cast<x*>(this))
#define COM_INTERFACE_ENTRY_IID(iid, x) _ATL_COM_MAP_ENTRY(iid, static_cast<x*>(this))
#define COM_INTERFACE_ENTRY2(x, x2) _ATL_COM_MAP_ENTRY(__uuidof(x), static_cast<x*>(static_cast<x2*>(this)))
#define COM_INTERFACE_ENTRY2_IID(iid, x, x2) _ATL_COM_MAP_ENTRY(iid, static_cast<x*>(static_cast<x2*>(this)))

#define END_COM_MAP()                                                  \
  if (_pFirstUnknown != nullptr && ::IsEqualGUID(iid, IID_IUnknown)) { \
    *ppvObject = _pFirstUnknown;                                       \
    _pFirstUnknown->AddRef();                                          \
    return S_OK;                                                       \
  }                                                                    \
  return E_NOINTERFACE;                                                \
  }                                                                    \
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;                        \
  virtual ULONG STDMETHODCALLTYPE Release() = 0;                       \
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) = 0;

// Accepted for source compatibility; this stand-in neither aggregates nor registers classes.
#define DECLARE_NOT_AGGREGATABLE(x)
#define DECLARE_PROTECT_FINAL_CONSTRUCT()
#define DECLARE_NO_REGISTRY()
#define DECLARE_REGISTRY_RESOURCEID(x)

// A heap COM object of class Base: IUnknown over Base's COM map, deleted at the last Release.
template <class Base>
class CComObject : public Base {
 public:
  typedef Base _BaseClass;

  CComObject() = default;
  virtual ~CComObject() { this->FinalRelease(); }

  STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
  STDMETHOD_(ULONG, Release)() override {
    ULONG count = this->InternalRelease();
    if (count == 0) delete this;
    return count;
  }
  STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) override {
    return this->_InternalQueryInterface(iid, ppvObject);
  }
  template <class Q>
  HRESULT QueryInterface(Q** pp) noexcept {
    return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
  }

  // Creates an object with a reference count of 0 (the caller's first AddRef owns it).
  static HRESULT WINAPI CreateInstance(CComObject<Base>** pp) noexcept {
    if (pp == nullptr) return E_POINTER;
    *pp = nullptr;
    CComObject<Base>* p = nullptr;
    try {
      p = new CComObject<Base>();
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
    HRESULT hr = E_FAIL;
    try {
      p->InternalFinalConstructAddRef();
      hr = p->FinalConstruct();
      p->InternalFinalConstructRelease();
    } catch (...) {
      hr = E_FAIL;
    }
    if (FAILED(hr)) {
      delete p;
      return hr;
    }
    *pp = p;
    return S_OK;
  }
};

// ---------------------------------------------------------------------------------------------
// Event sinks.

#ifndef _ATL_MAX_VARTYPES
#define _ATL_MAX_VARTYPES 8
#endif

// How an event is called: calling convention (CC_STDCALL), result type, parameter types.
struct _ATL_FUNC_INFO {
  CALLCONV cc;
  VARTYPE vtReturn;
  SHORT nParams;
  VARTYPE pVarTypes[_ATL_MAX_VARTYPES];
};

// One line of a sink map: which sink (id and interface), which DISPID, which handler.
template <class T>
struct _ATL_EVENT_ENTRY {
  UINT nControlID;
  const IID* piid;
  DISPID dispid;
  HRESULT (*pfnInvoke)(T* pT, const _ATL_FUNC_INFO& info, DISPPARAMS* pdispparams, VARIANT* pvarResult, UINT* puArgErr);
  const _ATL_FUNC_INFO* pInfo;
};

// The parameter and result types of a handler (a member function pointer). On i686 the calling
// convention is part of the type, so each one the handlers use needs its own line.
template <class F>
struct _AtlSinkSignature;
template <class R, class C, class... A>
struct _AtlSinkSignature<R (C::*)(A...)> {
  typedef R Return;
  typedef std::tuple<A...> Args;
};
#if defined(__i386__)
template <class R, class C, class... A>
struct _AtlSinkSignature<R (__stdcall C::*)(A...)> : _AtlSinkSignature<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct _AtlSinkSignature<R (__cdecl C::*)(A...)> : _AtlSinkSignature<R (C::*)(A...)> {};
#endif

// The bit pattern of an integer-like VARIANT (signed types sign-extended); false for others.
inline bool _AtlVariantBits(const VARIANT& v, ULONGLONG& bits) noexcept {
  switch (v.vt) {
    case VT_I1:
      bits = static_cast<ULONGLONG>(static_cast<LONGLONG>(v.cVal));
      return true;
    case VT_UI1:
      bits = v.bVal;
      return true;
    case VT_I2:
      bits = static_cast<ULONGLONG>(static_cast<LONGLONG>(v.iVal));
      return true;
    case VT_UI2:
      bits = v.uiVal;
      return true;
    case VT_I4:
      bits = static_cast<ULONGLONG>(static_cast<LONGLONG>(v.lVal));
      return true;
    case VT_UI4:
      bits = v.ulVal;
      return true;
    case VT_INT:
      bits = static_cast<ULONGLONG>(static_cast<LONGLONG>(v.intVal));
      return true;
    case VT_UINT:
      bits = v.uintVal;
      return true;
    case VT_I8:
      bits = static_cast<ULONGLONG>(v.llVal);
      return true;
    case VT_UI8:
      bits = v.ullVal;
      return true;
    case VT_BOOL:
      bits = static_cast<ULONGLONG>(static_cast<LONGLONG>(v.boolVal));
      return true;
    case VT_ERROR:
      bits = static_cast<ULONGLONG>(static_cast<LONGLONG>(v.scode));
      return true;
    default:
      return false;
  }
}

template <class>
struct _AtlAlwaysFalse : std::false_type {};

// One handler argument: loaded from the caller's VARIANT, then passed as the parameter type A.
template <class A>
class _AtlSinkArg {
  typedef std::remove_cv_t<std::remove_reference_t<A>> V;
  static constexpr bool kVariant =
      std::is_same<V, VARIANT>::value || std::is_same<V, VARIANT*>::value || std::is_same<V, const VARIANT*>::value;
  static constexpr bool kText = std::is_same<V, wchar_t*>::value || std::is_same<V, const wchar_t*>::value;
  template <class P, bool = std::is_pointer<P>::value>
  struct IsInterface : std::false_type {};
  template <class P>
  struct IsInterface<P, true> : std::is_base_of<IUnknown, std::remove_cv_t<std::remove_pointer_t<P>>> {};
  static constexpr bool kInterface = IsInterface<V>::value;
  typedef std::conditional_t<kVariant, char, V> Stored;

 public:
  // Converts *src to vt and then to A; DISP_E_TYPEMISMATCH when either step is impossible.
  HRESULT Load(VARIANT* src, VARTYPE vt) {
    if constexpr (kVariant) {
      m_pv = (vt == (VT_VARIANT | VT_BYREF) && src->vt == (VT_VARIANT | VT_BYREF)) ? src->pvarVal : src;
      return S_OK;
    } else if constexpr (kText) {
      HRESULT hr = Coerce(src, vt);
      if (FAILED(hr) || m_pv->vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
      m_value = m_pv->bstrVal;
      return S_OK;
    } else if constexpr (kInterface) {
      HRESULT hr = Coerce(src, vt);
      if (FAILED(hr) || (m_pv->vt != VT_DISPATCH && m_pv->vt != VT_UNKNOWN)) {
        return DISP_E_TYPEMISMATCH;
      }
      m_value = reinterpret_cast<V>(m_pv->punkVal);
      return S_OK;
    } else if constexpr (std::is_pointer<V>::value) {
      if (vt & VT_BYREF) {
        if (src->vt != vt) return DISP_E_TYPEMISMATCH;
        m_value = static_cast<V>(src->byref);
        return S_OK;
      }
      ULONGLONG bits = 0;
      if (FAILED(Coerce(src, vt)) || !_AtlVariantBits(*m_pv, bits)) return DISP_E_TYPEMISMATCH;
      m_value = reinterpret_cast<V>(static_cast<UINT_PTR>(bits));
      return S_OK;
    } else if constexpr (std::is_same<V, bool>::value) {
      ULONGLONG bits = 0;
      if (FAILED(Coerce(src, vt)) || !_AtlVariantBits(*m_pv, bits)) return DISP_E_TYPEMISMATCH;
      m_value = bits != 0;
      return S_OK;
    } else if constexpr (std::is_integral<V>::value || std::is_enum<V>::value) {
      ULONGLONG bits = 0;
      if (FAILED(Coerce(src, vt)) || !_AtlVariantBits(*m_pv, bits)) return DISP_E_TYPEMISMATCH;
      if constexpr (std::is_enum<V>::value) {
        m_value = static_cast<V>(static_cast<std::underlying_type_t<V>>(bits));
      } else {
        m_value = static_cast<V>(bits);
      }
      return S_OK;
    } else if constexpr (std::is_floating_point<V>::value) {
      if (FAILED(Coerce(src, vt))) return DISP_E_TYPEMISMATCH;
      CComVariant number;
      if (FAILED(::VariantChangeType(&number, m_pv, 0, VT_R8))) return DISP_E_TYPEMISMATCH;
      m_value = static_cast<V>(number.dblVal);
      return S_OK;
    } else {
      static_assert(_AtlAlwaysFalse<A>::value, "event handler parameter type not supported");
      return E_NOTIMPL;
    }
  }

  A Get() {
    if constexpr (kVariant) {
      if constexpr (std::is_pointer<V>::value) {
        return m_pv;
      } else {
        return *m_pv;
      }
    } else {
      return static_cast<A>(m_value);
    }
  }

 private:
  // Points m_pv at *src when it already has type vt, else at a converted copy.
  HRESULT Coerce(VARIANT* src, VARTYPE vt) {
    if (vt == VT_VARIANT || src->vt == vt) {
      m_pv = src;
      return S_OK;
    }
    HRESULT hr = ::VariantChangeType(&m_coerced, src, 0, vt);
    if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
    m_pv = &m_coerced;
    return S_OK;
  }

  CComVariant m_coerced;
  VARIANT* m_pv = nullptr;
  Stored m_value{};
};

// Stores a handler's result in *pvarResult as type vtReturn (nothing for VT_EMPTY / VT_VOID).
template <class R>
inline void _AtlSinkStoreResult(const R& result, VARTYPE vtReturn, VARIANT* pvarResult) {
  if (pvarResult == nullptr || vtReturn == VT_EMPTY || vtReturn == VT_VOID) return;
  CComVariant value;
  if constexpr (std::is_same<R, bool>::value) {
    value = result;
  } else if constexpr (std::is_enum<R>::value) {
    _AtlSinkStoreResult(static_cast<std::underlying_type_t<R>>(result), vtReturn, pvarResult);
    return;
  } else if constexpr (std::is_integral<R>::value) {
    if constexpr (std::is_signed<R>::value) {
      value = static_cast<LONGLONG>(result);
    } else {
      value = static_cast<ULONGLONG>(result);
    }
  } else if constexpr (std::is_floating_point<R>::value) {
    value = static_cast<double>(result);
  } else {
    static_assert(_AtlAlwaysFalse<R>::value, "event handler result type not supported");
  }
  if (value.vt != vtReturn) value.ChangeType(vtReturn);
  value.Detach(pvarResult);
}

// Calls handler pmf of T with the arguments of one Invoke.
template <class T, class F, F pmf>
struct _AtlSinkCall {
  typedef _AtlSinkSignature<F> Signature;
  typedef typename Signature::Args Args;
  static constexpr size_t kCount = std::tuple_size<Args>::value;

  static HRESULT Invoke(T* pT, const _ATL_FUNC_INFO& info, DISPPARAMS* pdispparams, VARIANT* pvarResult,
                        UINT* puArgErr) {
    if (info.nParams != static_cast<SHORT>(kCount)) return DISP_E_BADPARAMCOUNT;
    UINT cArgs = pdispparams ? pdispparams->cArgs : 0;
    if (cArgs != kCount || (kCount != 0 && pdispparams->rgvarg == nullptr)) {
      return DISP_E_BADPARAMCOUNT;
    }
    return Call(pT, info, pdispparams, pvarResult, puArgErr, std::make_index_sequence<kCount>());
  }

 private:
  template <size_t... I>
  static HRESULT Call(T* pT, const _ATL_FUNC_INFO& info, DISPPARAMS* pdispparams, VARIANT* pvarResult, UINT* puArgErr,
                      std::index_sequence<I...>) {
    std::tuple<_AtlSinkArg<std::tuple_element_t<I, Args>>...> args;
    HRESULT hr = S_OK;
    // DISPPARAMS holds the last argument first.
    bool loaded = true;
    ((loaded = loaded && Load(std::get<I>(args), pdispparams, kCount - 1 - I, info.pVarTypes[I], puArgErr, hr)), ...);
    if (!loaded) return hr;
    (void)pdispparams;
    (void)puArgErr;
    if constexpr (std::is_void<typename Signature::Return>::value) {
      (pT->*pmf)(std::get<I>(args).Get()...);
      (void)info;
      (void)pvarResult;
    } else {
      _AtlSinkStoreResult((pT->*pmf)(std::get<I>(args).Get()...), info.vtReturn, pvarResult);
    }
    return S_OK;
  }

  template <class Arg>
  static bool Load(Arg& arg, DISPPARAMS* pdispparams, size_t index, VARTYPE vt, UINT* puArgErr, HRESULT& hr) {
    hr = arg.Load(&pdispparams->rgvarg[index], vt);
    if (SUCCEEDED(hr)) return true;
    if (puArgErr != nullptr) *puArgErr = static_cast<UINT>(index);
    return false;
  }
};

#define BEGIN_SINK_MAP(_class)                                  \
  typedef _class _atl_event_classtype;                          \
  static const ::ATL::_ATL_EVENT_ENTRY<_class>* _GetSinkMap() { \
    static const ::ATL::_ATL_EVENT_ENTRY<_class> _atl_sink_map[] = {
// fn is the handler's qualified member pointer (&CClass::OnEvent); info its _ATL_FUNC_INFO*.
#define SINK_ENTRY_INFO(id, iid, dispid, fn, info)             \
  {static_cast<UINT>(id), &(iid), static_cast<DISPID>(dispid), \
   &::ATL::_AtlSinkCall<_atl_event_classtype, decltype(fn), fn>::Invoke, (info)},

#define SINK_ENTRY_INFO_P(id, piid, dispid, fn, info)          \
  {static_cast<UINT>(id), (piid), static_cast<DISPID>(dispid), \
   &::ATL::_AtlSinkCall<_atl_event_classtype, decltype(fn), fn>::Invoke, (info)},

// Without an _ATL_FUNC_INFO: the sink's GetFuncInfoFromId must describe the event.
#define SINK_ENTRY_EX(id, iid, dispid, fn)                     \
  {static_cast<UINT>(id), &(iid), static_cast<DISPID>(dispid), \
   &::ATL::_AtlSinkCall<_atl_event_classtype, decltype(fn), fn>::Invoke, nullptr},

#define END_SINK_MAP()                \
  { 0, nullptr, 0, nullptr, nullptr } \
  }                                   \
  ;                                   \
  return _atl_sink_map;               \
  }

// The dispatch sink with id nID for events of interface *pdiid, implemented by T's sink map.
// The sink is part of T and is not reference counted (AddRef and Release return 1): T must stay
// alive until DispEventUnadvise / AtlUnadvise. Threading: events arrive on the source's thread.
template <UINT nID, class T, const IID* pdiid>
class ATL_NO_VTABLE IDispEventSimpleImpl : public IDispatch {
 public:
  DWORD m_dwEventCookie = 0xFEFEFEFE;

  virtual ~IDispEventSimpleImpl() = default;

  STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    if (::IsEqualGUID(riid, IID_IUnknown) || ::IsEqualGUID(riid, IID_IDispatch) || ::IsEqualGUID(riid, *pdiid)) {
      *ppvObject = static_cast<IDispatch*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return 1; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override {
    if (pctinfo != nullptr) *pctinfo = 0;
    return E_NOTIMPL;
  }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo** pptinfo) override {
    if (pptinfo != nullptr) *pptinfo = nullptr;
    return E_NOTIMPL;
  }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  // Calls the handler that T's sink map gives for (nID, *pdiid, dispidMember):
  // DISP_E_MEMBERNOTFOUND when there is none, DISP_E_BADPARAMCOUNT / DISP_E_TYPEMISMATCH (with
  // *puArgErr) when the arguments do not fit, DISP_E_EXCEPTION when the handler throws.
  STDMETHOD(Invoke)
  (DISPID dispidMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pdispparams, VARIANT* pvarResult,
   EXCEPINFO* pexcepinfo, UINT* puArgErr) override {
    (void)riid;
    (void)wFlags;
    const _ATL_EVENT_ENTRY<T>* pEntry = T::_GetSinkMap();
    for (; pEntry->piid != nullptr; ++pEntry) {
      if (pEntry->nControlID == nID && pEntry->dispid == dispidMember && ::IsEqualGUID(*pEntry->piid, *pdiid)) {
        break;
      }
    }
    if (pEntry->piid == nullptr) return DISP_E_MEMBERNOTFOUND;
    try {
      _ATL_FUNC_INFO info;
      const _ATL_FUNC_INFO* pInfo = pEntry->pInfo;
      if (pInfo == nullptr) {
        HRESULT hr = GetFuncInfoFromId(*pdiid, dispidMember, lcid, info);
        if (FAILED(hr)) return hr;
        pInfo = &info;
      }
      return pEntry->pfnInvoke(static_cast<T*>(this), *pInfo, pdispparams, pvarResult, puArgErr);
    } catch (...) {
      if (pexcepinfo != nullptr) {
        memset(pexcepinfo, 0, sizeof(*pexcepinfo));
        pexcepinfo->scode = E_UNEXPECTED;
      }
      return DISP_E_EXCEPTION;
    }
  }
  // Describes an event that the sink map lists without an _ATL_FUNC_INFO.
  virtual HRESULT GetFuncInfoFromId(const IID& iid, DISPID dispidMember, LCID lcid, _ATL_FUNC_INFO& info) {
    (void)iid;
    (void)dispidMember;
    (void)lcid;
    (void)info;
    return E_NOTIMPL;
  }

  // Connects this sink to pUnk's connection point *piid (m_dwEventCookie keeps the cookie).
  HRESULT DispEventAdvise(IUnknown* pUnk, const IID* piid = pdiid) {
    ATLASSERT(m_dwEventCookie == 0xFEFEFEFE);
    return AtlAdvise(pUnk, static_cast<IDispatch*>(this), *piid, &m_dwEventCookie);
  }
  // Disconnects what DispEventAdvise connected.
  HRESULT DispEventUnadvise(IUnknown* pUnk, const IID* piid = pdiid) {
    HRESULT hr = AtlUnadvise(pUnk, *piid, m_dwEventCookie);
    m_dwEventCookie = 0xFEFEFEFE;
    return hr;
  }
};

}  // namespace ATL
