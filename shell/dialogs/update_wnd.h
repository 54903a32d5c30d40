#pragma once

// The update dialog: the skinned modal dialog over the updater's controller, showing one panel per
// state, the release notes of a newer version and the download's progress. Main UI thread only;
// the controller's worker threads reach it only through reports its session hands out.

#include <windows.h>

#include <memory>
#include <vector>

#include <atlbase.h>
#include <atlcom.h>
#include <atlstr.h>
#include <atlwin.h>

#include <skinora/skinora.h>

#include "shell/dialogs/dialog_resource.h"
#include "shell/skin/skinned_window.h"
#include "shell/updater/update_controller.h"
#include "shell/updater/update_messages.h"

// Element ids of "UpdateWnd.xml" beyond the controller's commands.
enum UpdateWndElement : int {
  IDC_UPDATE_PANEL_CHECKING = 1572,
  IDC_UPDATE_PANEL_NEW_VERSION = 1573,
  IDC_UPDATE_NEW_VERSION = 1575,
  IDC_UPDATE_NOTES = 1582,
  IDC_UPDATE_NOTE_TEMPLATE = 1583,
  IDC_UPDATE_NOTE_LABEL = 1584,
  IDC_UPDATE_PANEL_UP_TO_DATE = 1585,
  IDC_UPDATE_PANEL_FAILED = 1611,
  IDC_UPDATE_PANEL_DOWNLOADING = 1725,
  IDC_UPDATE_PROGRESS = 1728,
  IDC_UPDATE_RUNNING_VERSION = 1741,
};

class CUpdateWnd : public ATL::IDispEventSimpleImpl<1, CUpdateWnd, &DIID_ISkinora_events>,
                   public ATL::CDialogImpl<CUpdateWnd>,
                   public IUpdateView {
 public:
  enum { IDD = IDD_SKIN_DIALOG };

  explicit CUpdateWnd(UPDATE_SETTINGS settings);
  ~CUpdateWnd() override;
  CUpdateWnd(const CUpdateWnd&) = delete;
  CUpdateWnd& operator=(const CUpdateWnd&) = delete;

  BEGIN_SINK_MAP(CUpdateWnd)
    SINK_ENTRY_INFO(1, DIID_ISkinora_events, kSkinoraDispidMessage, &CUpdateWnd::OnCommand, &kSkinoraMessageEventInfo)
  END_SINK_MAP()

  BEGIN_MSG_MAP(CUpdateWnd)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_CLOSE, OnClose)
    MESSAGE_HANDLER(WM_UPDATE_VERSION_FILE, OnWorkerReport)
    MESSAGE_HANDLER(WM_UPDATE_INSTALLER_STATE, OnWorkerReport)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
  END_MSG_MAP()

  // Engine event DISPID 1: the dialog's buttons and link, forwarded to the controller.
  virtual LONG __stdcall OnCommand(UINT message, WPARAM wParam, LPARAM lParam, IDispatch* source);

  // IUpdateView
  void SetState(int state) override;
  void ShowRunningVersion(const CString& label) override;
  void ShowNewVersion(const CString& label, const std::vector<CString>& rows) override;
  void SetProgress(int percent) override;
  void EndDialog(int result) override;

  // The session the controller shares with its workers (tests watch it outlive the dialog).
  std::weak_ptr<CWorkerSession> Session() const;

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
  LRESULT OnWorkerReport(UINT message, WPARAM wParam, LPARAM lParam, BOOL&);
  // Builds the skin and binds the elements; false when the skin could not be built.
  bool SetUp();

  const UPDATE_SETTINGS m_settings;
  std::unique_ptr<CUpdateController> m_controller;
  SkinObjects m_skin;
  CSkinConnections m_connections;
  CComPtr<ISkinoraElement> m_panels[5];
  CComPtr<ISkinoraLabel> m_newVersion;
  CComPtr<ISkinoraLabel> m_runningVersion;
  CComPtr<ISkinoraElement> m_notes;
  CComPtr<ISkinoraElement> m_noteTemplate;
  CComPtr<ISkinoraProgressBar> m_progress;
};

// The update dialog with settings, modal, owned by owner: 1 when the installer was started, 2 when
// the dialog was closed (also when one is open already: that one comes to the front), -1 when it
// could not be made.
int RunUpdateDialog(HWND owner, const UPDATE_SETTINGS& settings);
// The update dialog with the program's settings, owned by the active window.
int ShowUpdateDialog();
