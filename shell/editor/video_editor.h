#pragma once

// Starting the outside video editor with the current video's data, or, when it is missing or too
// old, asking the main window for the install window. Main UI thread for OpenVideoEditor; the
// rest on any thread.

#include <windows.h>

#include <string>

#include <atlstr.h>

// The data file's key agreed with the editor, when the EditorDataKey setting holds none.
inline constexpr char kDefaultEditorDataKey[] = "Ctb#7qZ2";
static_assert(sizeof(kDefaultEditorDataKey) == 9, "a DES key of 8 bytes");
// The data file's key: the EditorDataKey setting (8 printable characters), else the default.
std::string GetEditorDataKey();

// The oldest editor that is started; an older one counts as missing.
inline constexpr wchar_t kOldestUsableEditor[] = L"1.0.0.2057";

// The editor program recorded by its setup (HKCU Software\Cutterbay, AppPath: REG_SZ or
// REG_EXPAND_SZ as stored, at most 259 characters); empty when the value is missing, of another
// type, longer, or names no existing file.
CString GetVideoEditorPath();

// The process id of a running editor setup (an image named Cutterbay_ravevivez_newest.exe in any
// case); 0 when none runs.
DWORD IsVideoEditorRunning();

// The data file's bytes: text in the thread's ANSI code page, without terminator, enciphered in
// mode 1 with the editor's key (its length brought up to a multiple of 8).
std::string EncipherEditorData(const CString& text);

// Starts the editor in its own folder, shown, with " --quickfile=\"<data file>\"" when text is not
// empty (the data file: a new "vid" temporary file holding EncipherEditorData(text), left for the
// editor until the next data file is made, which deletes it). false when the editor is missing or
// the data file could not be made; the start itself is not checked. Main UI thread.
bool LaunchVideoEditor(const CString& text);

// What the main window does for OpenVideoEditor. Main UI thread.
class IVideoEditorHost {
 public:
  // Whether the main window keeps an install window.
  virtual bool InstallWindowExists() = 0;
  // Shows the kept install window, centred and on top.
  virtual void ShowInstallWindow() = 0;
  // Creates the install window (owned by the main window, given text when it is not empty), keeps
  // it and shows it; a failed creation leaves no window marked as existing.
  virtual void CreateInstallWindow(const CString& text) = 0;
  // The single-button message box, without owner.
  virtual void ShowMessage(const CString& text, const CString& button) = 0;

 protected:
  ~IVideoEditorHost() = default;
};

// What OpenVideoEditor did.
enum class EditorAction { kLaunched, kToldSetupRunning, kShowedInstallWindow, kCreatedInstallWindow };

// The video editor for text (the page's video information; may be empty): started when installed
// and not older than kOldestUsableEditor; otherwise a notice while its setup runs, else the install
// window, shown or created.
EditorAction OpenVideoEditor(const CString& text, IVideoEditorHost& host);
