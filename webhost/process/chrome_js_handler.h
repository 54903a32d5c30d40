#pragma once

// The page bridge: the script functions of a renderer's trusted main frames. Most forward the
// page's request to the browser process as a process message of the function's name; the
// clipboard copy, the auto-play-next setting and the local storage are answered here.
// Threading: the renderer's main thread, which runs the page's script.

#include <windows.h>

#include <atlstr.h>

#include "core/local_storage/local_storage.h"
#include "include/cef_v8.h"
#include "webhost/process/application_reference.h"

class CRenderProcess;

// The functions installed in every trusted main frame, in this order; "LoadComplete" does nothing.
inline constexpr const wchar_t* kBridgeFunctionNames[] = {
    L"LoadComplete",          L"ZmrInvCef_UpdateVideoInfo", L"ZmrInvCef_RunVideoEditor", L"ZmrInvCef_CopyVideoUrl",
    L"ZmrInvCef_SetAutoPlayNext", L"ZmrInvCef_GetAutoPlayNext", L"ZmrInvCef_PlayVideo",     L"ZmrInvCef_OpenLink",
    L"ZmrInvCef_SetLocalStorage", L"ZmrInvCef_GetLocalStorage"};

// The five names whose process messages the browser process turns into channel messages.
inline constexpr wchar_t kBridgePlayVideo[] = L"ZmrInvCef_PlayVideo";
inline constexpr wchar_t kBridgeUpdateVideoInfo[] = L"ZmrInvCef_UpdateVideoInfo";
inline constexpr wchar_t kBridgeRunVideoEditor[] = L"ZmrInvCef_RunVideoEditor";
inline constexpr wchar_t kBridgeSetAutoPlayNext[] = L"ZmrInvCef_SetAutoPlayNext";
inline constexpr wchar_t kBridgeOpenLink[] = L"ZmrInvCef_OpenLink";

class CChromeJsHandler : public CefV8Handler, public CApplicationReference<CRenderProcess> {
 public:
  // storageWaitMs: how long a local-storage call waits for the storage lock.
  explicit CChromeJsHandler(CRenderProcess* process, DWORD storageWaitMs = kPageLocalStorageWaitMs)
      : CApplicationReference(process), m_storageWaitMs(storageWaitMs) {}

  // A page called name: carried out only for a trusted main frame of the current context. True
  // when handled (retval then the script's value), false for unknown names, for untrusted
  // frames and where the script gets undefined.
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString& exception) override;

  // Execute for a call from frame of browser (the current context's).
  bool ExecuteIn(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CString& name,
                 const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval);

 private:
  const DWORD m_storageWaitMs;
  IMPLEMENT_REFCOUNTING(CChromeJsHandler);
};
