#pragma once

// The one object a web-host process lives in. Run starts the browser engine for the process kind
// that the engine's "type" switch names; only the browser process goes on to open the channel to
// the main program, report itself ready, keep the views and handle the process-wide messages.
// Threading: the process's main thread, which is the engine's UI thread; the channel thread only
// posts to the process window.

#include <windows.h>

#include <atlapp.h>
#include <atlstr.h>

#include <map>
#include <memory>
#include <vector>

#include "core/channel/ipc_messages.h"
#include "include/cef_base.h"
#include "webhost/process/application.h"
#include "webhost/process/chrome_render_manager.h"
#include "webhost/process/render_process_wnd.h"
#include "webhost/process/user_info.h"

class CChromeAppBrowser;
class CParasHelper;
class CRenderView;

// What kind of process the engine's "type" switch makes.
enum class ProcessKind { kBrowser, kRenderer, kPlugin, kOther };
ProcessKind ProcessKindOfType(const CString& type);

// The runtime unpacking command: the unpacker, the archive and the program folder.
CString BuildUnpackCommandLine(const CString& unpacker, const CString& archive, const CString& folder);

class CRenderProcess : public CApplication {
 public:
  CRenderProcess(HINSTANCE instance, const wchar_t* commandLine, int show);
  ~CRenderProcess() override;

  // Browser process: the channel, the plug-in path, the readiness report; FALSE when the channel
  // could not start.
  BOOL InitInstance() override;
  void ExitInstance() override;
  // The engine's start-up and message loop: the sub-process's exit code, or -1 in the browser
  // process.
  int Run(WTL::CMessageLoop* loop, const CString& commandLine, int show) override;
  // The process messages, by exact name; TRUE when the name is one of them.
  BOOL HandleProcessMessage(const CString& name, const CParasHelper& message, LPARAM unused) override;

  // Hands message to the view its first parameter names; the view's result, or 0.
  LRESULT RouteViewMessage(const CString& name, const CParasHelper& message);
  // Posts message to the main program's channel window.
  void SendToMainProgram(std::unique_ptr<CParasHelper> message);
  // The view of viewId, or null.
  CRenderView* FindView(DWORD viewId);
  // The last view (in id order) that shows browser browserId, or null.
  CRenderView* FindViewByBrowserId(int browserId);
  // The browser application, or null outside the browser process.
  CefRefPtr<CChromeAppBrowser> GetBrowserApp();
  // Moves the view of viewId, or makes it and its browser, as IPC_Process_CreateView asks.
  void CreateOrUpdateView(DWORD viewId, HWND parent, int x, int y, int width, int height, const CString& context);
  // Removes and closes the view of viewId; it is deleted once the message being routed returns.
  void DestroyView(DWORD viewId);
  // Tells the main program that the view of browserId shows its developer tools.
  void NotifyShowDevTools(int browserId);
  // The "cp" switch: the host id the main program gave this process.
  DWORD GetCpSwitch() const;

  // Unpacks the engine's runtime archive when the runtime is missing; waits up to 30 s.
  void EnsureChromeRuntime();
  BOOL StartChannel();
  void StopChannel();
  void RegisterNpFlashPlugin();
  void UnregisterNpFlashPlugin();
  // The login message: the user record, the login cookies, [login] of Ludvane.ini and
  // "OnLoginEnd()" in every view.
  void OnLoginStateChanged(BOOL loggedIn, const CString& userJson);
  void ApplyLoginCookies(const CString& domain, const CString& qToken, const CString& tToken);

  HWND GetProcessWindow() const { return m_processWnd.m_hWnd; }
  CRenderViewMsg& GetRenderViewMsg() { return m_renderViewMsg; }
  const UserInfo& GetUserInfo() const { return m_userInfo; }

 private:
  // The plug-in path of [main] npflash when the browser application exists and the file does.
  CString NpFlashPluginPath() const;

  // The process messages (HandleProcessMessage's table).
  void OnCreateView(const IPC_Process_CreateView& message);
  void OnSetCookie(const IPC_Process_SetCookie& message);
  void OnGetCookie(const IPC_Process_GetCookie& message);
  void OnVisitLink(const IPC_Process_VisitLink& message);
  void OnFlashPluginReady(const IPC_Process_FlashPluginReady& message);
  // Read and not acted on.
  template <class Message>
  void OnIgnored(const Message&) {}
  void OnChangeLoginState(const IPC_Loginenrol_OnChangeLoginState& message);

  CRenderProcessWnd m_processWnd;
  CRenderViewMsg m_renderViewMsg;
  std::map<DWORD, std::unique_ptr<CRenderView>> m_views;
  // Views removed while one of their messages runs; deleted once it has returned.
  std::vector<std::unique_ptr<CRenderView>> m_closedViews;
  CefRefPtr<CChromeAppBrowser> m_browserApp;
  CChromeRenderManager m_renderManager;
  UserInfo m_userInfo;
};
