#pragma once

// The applications of the sub-processes: the renderer's, and the plain one of every other kind.
// Threading: the process's main thread and the engine's render thread.

#include "include/cef_app.h"
#include "include/cef_render_process_handler.h"
#include "webhost/process/application_reference.h"
#include "webhost/process/chrome_js_handler.h"

class CRenderProcess;

class CChromeAppRender : public CefApp, public CefRenderProcessHandler, public CApplicationReference<CRenderProcess> {
 public:
  explicit CChromeAppRender(CRenderProcess* process)
      : CApplicationReference(process), m_jsHandler(new CChromeJsHandler(process)) {}

  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
  // Tells the browser process which renderer shows browser ("OnBrowserCreated").
  void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override;
  // Tells the browser process of the navigation ("OnBeforeNavigate"); false: it goes on.
  bool OnBeforeNavigation(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                          NavigationType navigation_type, bool is_redirect) override;
  // A trusted main frame's context gets the bridge functions, "LoadComplete" first; every main
  // frame's load is told to the browser process ("OnDocumentComplete").
  void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override;

 private:
  CefRefPtr<CChromeJsHandler> m_jsHandler;
  IMPLEMENT_REFCOUNTING(CChromeAppRender);
};

// The plug-in process's and every other sub-process's application: the engine's defaults.
class CChromeAppAssist : public CefApp {
  IMPLEMENT_REFCOUNTING(CChromeAppAssist);
};
