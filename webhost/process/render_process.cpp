#include "webhost/process/render_process.h"

#include <shlwapi.h>

#include <utility>

#include "core/channel/ipc_dispatch.h"
#include "core/channel/ipc_messages.h"
#include "core/channel/paras_helper.h"
#include "core/product_names.h"
#include "include/cef_app.h"
#include "include/cef_web_plugin.h"
#include "webhost/common/ini_settings.h"
#include "webhost/common/launch_process.h"
#include "webhost/common/webhost_paths.h"
#include "webhost/draw/gdi_resource.h"
#include "webhost/marshal/web_new_window_marshal_data.h"
#include "webhost/process/chrome_app_browser.h"
#include "webhost/process/chrome_app_render.h"
#include "webhost/process/login_domains.h"
#include "webhost/process/process_blocker.h"
#include "webhost/process/render_view.h"

namespace {

// How long an ending process waits for the main program to take its last notices.
constexpr DWORD kLastNoticesWaitMs = 1000;
constexpr DWORD kUnpackTimeoutMs = 30000;
constexpr DWORD kNpFlashPathChars = 260;
constexpr wchar_t kLocale[] = L"zh-CN";

}  // namespace

ProcessKind ProcessKindOfType(const CString& type) {
  if (type.IsEmpty()) return ProcessKind::kBrowser;
  if (type == L"renderer") return ProcessKind::kRenderer;
  if (type == L"ppapi") return ProcessKind::kPlugin;
  return ProcessKind::kOther;
}

CString BuildUnpackCommandLine(const CString& unpacker, const CString& archive, const CString& folder) {
  // A backslash before the closing quote would escape it and swallow the switches after it.
  CString outputFolder = folder;
  if (!outputFolder.IsEmpty() && outputFolder[outputFolder.GetLength() - 1] == L'\\') outputFolder += L'\\';
  CString commandLine;
  commandLine.Format(L"\"%s\" x \"%s\" -o\"%s\" -aoa", unpacker.GetString(), archive.GetString(),
                     outputFolder.GetString());
  return commandLine;
}

CRenderProcess::CRenderProcess(HINSTANCE instance, const wchar_t* commandLine, int show)
    : CApplication(instance, commandLine, show), m_processWnd(this), m_renderViewMsg(this), m_renderManager(this) {}

CRenderProcess::~CRenderProcess() = default;

int CRenderProcess::Run(WTL::CMessageLoop*, const CString&, int) {
  EnsureChromeRuntime();
  cef_enable_highdpi_support();
  const CefMainArgs args(GetInstance());
  CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
  commandLine->InitFromString(::GetCommandLineW());

  CefRefPtr<CefApp> app;
  switch (ProcessKindOfType(GetSwitches().GetString(L"type").c_str())) {
    case ProcessKind::kBrowser:
      m_browserApp = new CChromeAppBrowser(this);
      app = m_browserApp.get();
      break;
    case ProcessKind::kRenderer:
      app = new CChromeAppRender(this);
      break;
    case ProcessKind::kPlugin:
      CreateProcessBlocker();
      app = new CChromeAppAssist();
      break;
    default:
      app = new CChromeAppAssist();
      break;
  }
  const int exitCode = CefExecuteProcess(args, app, nullptr);
  if (exitCode >= 0) return exitCode;

  CefSettings settings;
  settings.no_sandbox = 1;
  CefString(&settings.cache_path) = GetSessionPath(L"default").GetString();
  settings.persist_session_cookies = 1;
  CefString(&settings.locale) = kLocale;
  settings.log_severity = LOGSEVERITY_DISABLE;
  CefString(&settings.resources_dir_path) = GetExeRelativePath(kCefPakFolder).GetString();
  CefString(&settings.locales_dir_path) = GetExeRelativePath(kCefPakFolder).GetString();
  // An engine that did not start has no loop to run and nothing to shut down: the process ends
  // without telling the main program it is ready.
  if (!CefInitialize(args, settings, app, nullptr)) return -1;
  if (InitInstance()) CefRunMessageLoop();
  ExitInstance();
  CefShutdown();
  return -1;
}

void CRenderProcess::EnsureChromeRuntime() {
  if (::PathFileExistsW(GetExeRelativePath(kCefRuntimeMarkerPath))) return;
  const CString archive = GetRuntimeArchivePath();
  if (!::PathFileExistsW(archive)) return;
  auto record = std::make_unique<LaunchRecord>();
  record->SetCommandLine(BuildUnpackCommandLine(GetExeRelativePath(kUnpackerFileName), archive, GetExeRelativePath(L"")));
  record->show = SW_HIDE;
  record->timeoutMs = kUnpackTimeoutMs;
  LaunchProcessAndWait(std::move(record));
}

BOOL CRenderProcess::StartChannel() {
  RECT rect = {0, 0, 1, 1};
  if (m_processWnd.Create(HWND_MESSAGE, rect) == nullptr) return FALSE;
  // Only the main program that started this process may drive it: the process of the biw window.
  // Without a biw window nobody may (the watchdog ends the process soon after).
  DWORD mainProgram = 0;
  if (::IsWindow(GetMainChannelWindow())) ::GetWindowThreadProcessId(GetMainChannelWindow(), &mainProgram);
  GetChannel().SetPeerFilter([mainProgram](DWORD processId) { return mainProgram != 0 && processId == mainProgram; });
  // Requests name the process to answer in; the same main program is the only one answered.
  CWebNewWindowMarshalData::SetRequester(mainProgram);
  return GetChannel().Start(m_processWnd.m_hWnd, WM_RENDER_PROCESS_CHANNEL);
}

void CRenderProcess::StopChannel() {
  // The last notices (a closed tab's, say) are read from this process's memory: it stays until the
  // main program has taken them, or a moment has passed.
  (void)GetChannel().WaitSentTaken(kLastNoticesWaitMs);
  GetChannel().Close();
  if (m_processWnd.IsWindow()) m_processWnd.DestroyWindow();
}

BOOL CRenderProcess::InitInstance() {
  // A main program that is never told the channel window would queue its messages for ever; the
  // process ends instead.
  if (!StartChannel()) return FALSE;
  // The overlays load and save their pictures with GDI+ and find their images in this library.
  GetGDIResource()->Init(GetInstance(), nullptr);
  RegisterNpFlashPlugin();
  m_renderManager.Start();
  auto ready = IPC_ProcessHost_OnInitReady(GetCpSwitch(), GetChannel().GetChannelWindow(), -1, -1).Pack();
  (void)GetChannel().PostRequest(GetMainChannelWindow(), ready.get());
  return 1;
}

void CRenderProcess::ExitInstance() {
  if (m_renderManager.IsRunning()) m_renderManager.Stop(INFINITE, FALSE);
  UnregisterNpFlashPlugin();
  StopChannel();
  GetGDIResource()->Uninit();
}

CString CRenderProcess::NpFlashPluginPath() const {
  if (!m_browserApp) return CString();
  const CString path = ReadLudvaneSetting(kIniSectionMain, kIniKeyNpFlash, kNpFlashPathChars);
  return !path.IsEmpty() && ::PathFileExistsW(path) ? path : CString();
}

void CRenderProcess::RegisterNpFlashPlugin() {
  const CString path = NpFlashPluginPath();
  if (path.IsEmpty()) return;
  CefAddWebPluginPath(path.GetString());
  CefRefreshWebPlugins();
}

void CRenderProcess::UnregisterNpFlashPlugin() {
  const CString path = NpFlashPluginPath();
  if (path.IsEmpty()) return;
  CefRemoveWebPluginPath(path.GetString());
  CefRefreshWebPlugins();
}

BOOL CRenderProcess::HandleProcessMessage(const CString&, const CParasHelper& message, LPARAM) {
  static constexpr IpcDispatchRow<CRenderProcess> kRows[] = {
      IpcRow<&CRenderProcess::OnCreateView>(),
      IpcRow<&CRenderProcess::OnSetCookie>(),
      IpcRow<&CRenderProcess::OnGetCookie>(),
      IpcRow<&CRenderProcess::OnVisitLink>(),
      IpcRow<&CRenderProcess::OnFlashPluginReady>(),
      IpcRow<&CRenderProcess::OnIgnored<IPC_Process_AppGameDownloadBegin>>(),
      IpcRow<&CRenderProcess::OnIgnored<IPC_Process_AppGameDownloadEnd>>(),
      IpcRow<&CRenderProcess::OnIgnored<IPC_Process_AppGameDownloadProgress>>(),
      IpcRow<&CRenderProcess::OnChangeLoginState>(),
  };
  static_assert(IpcRowsFit(kRows, IpcDirection::kToPage), "the process messages come from the main program, once each");
  return ::DispatchIpcMessage(*this, kRows, message);
}

void CRenderProcess::OnCreateView(const IPC_Process_CreateView& message) {
  CreateOrUpdateView(message.m_viewId.GetValue(), message.m_parent.GetValue(), message.m_x.GetValue(),
                     message.m_y.GetValue(), message.m_width.GetValue(), message.m_height.GetValue(),
                     message.m_viewContext.GetValue());
}

void CRenderProcess::OnSetCookie(const IPC_Process_SetCookie& message) {
  if (!m_browserApp) return;
  m_browserApp->SetCookie(m_browserApp->GetCookieHandler(message.m_contextName.GetValue()), message.m_url.GetValue(),
                          message.m_cookieLine.GetValue());
}

void CRenderProcess::OnGetCookie(const IPC_Process_GetCookie& message) {
  if (!m_browserApp) return;
  m_browserApp->GetCookie(m_browserApp->GetCookieHandler(message.m_contextName.GetValue()), message.m_param1.GetValue(),
                          message.m_param2.GetValue() != FALSE);
}

void CRenderProcess::OnVisitLink(const IPC_Process_VisitLink& message) {
  if (m_browserApp) m_browserApp->FindCookieHandler(message.m_contextName.GetValue());
}

void CRenderProcess::OnFlashPluginReady(const IPC_Process_FlashPluginReady& message) {
  const CString path = message.m_pluginPath.GetValue();
  if (!m_browserApp || path.IsEmpty() || !::PathFileExistsW(path)) return;
  CefAddWebPluginPath(path.GetString());
  CefRefreshWebPlugins();
}

void CRenderProcess::OnChangeLoginState(const IPC_Loginenrol_OnChangeLoginState& message) {
  OnLoginStateChanged(message.m_loggedIn.GetValue(), message.m_userInfo.GetValue());
}

LRESULT CRenderProcess::RouteViewMessage(const CString& name, const CParasHelper& message) {
  const DWORD viewId = static_cast<DWORD>(std::wcstol(message.GetParam(0), nullptr, 10));
  CRenderView* view = FindView(viewId);
  const LRESULT result = view != nullptr ? view->HandleViewMessage(name, message) : 0;
  // A view that IPC_View_Close removed is deleted only now, when nothing of it runs any more.
  m_closedViews.clear();
  return result;
}

void CRenderProcess::SendToMainProgram(std::unique_ptr<CParasHelper> message) {
  if (message) (void)GetChannel().PostRequest(GetMainChannelWindow(), message.get());
}

CRenderView* CRenderProcess::FindView(DWORD viewId) {
  auto it = m_views.find(viewId);
  return it == m_views.end() ? nullptr : it->second.get();
}

CRenderView* CRenderProcess::FindViewByBrowserId(int browserId) {
  CRenderView* found = nullptr;
  for (auto& [id, view] : m_views) {
    if (view->GetBrowserId() == browserId) found = view.get();
  }
  return found;
}

CefRefPtr<CChromeAppBrowser> CRenderProcess::GetBrowserApp() { return m_browserApp; }

void CRenderProcess::CreateOrUpdateView(DWORD viewId, HWND parent, int x, int y, int width, int height,
                                        const CString& context) {
  const RECT rect = {x, y, x + width, y + height};
  if (CRenderView* view = FindView(viewId)) {
    view->Rebind(parent, rect);
    return;
  }
  auto view = std::make_unique<CRenderView>(this, viewId);
  CRenderView* created = view.get();
  m_views[viewId] = std::move(view);
  created->Create(parent, context, rect.left, rect.top, rect.right, rect.bottom);
}

void CRenderProcess::DestroyView(DWORD viewId) {
  auto it = m_views.find(viewId);
  if (it == m_views.end()) return;
  std::unique_ptr<CRenderView> view = std::move(it->second);
  m_views.erase(it);
  view->Close();
  // The view may be the one handling the message that closed it.
  m_closedViews.push_back(std::move(view));
}

void CRenderProcess::NotifyShowDevTools(int browserId) {
  if (CRenderView* view = FindViewByBrowserId(browserId)) {
    SendToMainProgram(IPC_ViewHost_OnShowDevTools(view->GetViewId()).Pack());
  }
}

DWORD CRenderProcess::GetCpSwitch() const { return static_cast<DWORD>(GetSwitches().GetInt(L"cp")); }

void CRenderProcess::OnLoginStateChanged(BOOL loggedIn, const CString& userJson) {
  if (loggedIn) {
    ParseUserInfo(userJson, m_userInfo);
    for (const CString& domain : GetLoginDomains()) ApplyLoginCookies(domain, m_userInfo.q, m_userInfo.t);
  } else {
    m_userInfo = UserInfo();
    // The login cookies go from each login domain, and nothing else of the store.
    if (m_browserApp) {
      for (const CString& domain : GetLoginDomains()) {
        m_browserApp->DeleteDefaultCookies(L"http://" + domain, L"Q");
        m_browserApp->DeleteDefaultCookies(L"http://" + domain, L"T");
      }
    }
  }
  WriteLudvaneSetting(kIniSectionLogin, kIniKeyQid, m_userInfo.qid);
  WriteLudvaneSetting(kIniSectionLogin, kIniKeyUserName, m_userInfo.userName);
  WriteLudvaneSetting(kIniSectionLogin, kIniKeyNickName, m_userInfo.nickName);
  for (auto& [id, view] : m_views) view->ExecScript(L"OnLoginEnd()");
}

void CRenderProcess::ApplyLoginCookies(const CString& domain, const CString& qToken, const CString& tToken) {
  if (!m_browserApp) return;
  const CString url = L"http://" + domain;
  m_browserApp->SetCookie(m_browserApp->GetCookieHandler(kDefaultCookieContext), url,
                          FormatLoginCookieLine(L"Q", qToken, domain));
  m_browserApp->SetCookie(m_browserApp->GetCookieHandler(kDefaultCookieContext), url,
                          FormatLoginCookieLine(L"T", tToken, domain));
}
