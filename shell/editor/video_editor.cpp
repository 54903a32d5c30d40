#include "shell/editor/video_editor.h"

#include <shlwapi.h>
#include <tlhelp32.h>

#include <cwchar>
#include <string>

#include "core/base/registry_values.h"
#include "core/base/scoped_handles.h"
#include "core/folders/folders.h"
#include "core/folders/text_files.h"
#include "core/folders/versions.h"
#include "core/product_names.h"
#include "shell/editor/cipher_by_mode.h"

namespace {

// The value's room: 260 characters with the terminator.
constexpr size_t kMaxEditorPath = 259;
constexpr size_t kCommandLineRoom = 1040;

bool IsExistingFile(const CString& path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The data file handed to the editor last; main UI thread only.
CString& LastDataFile() {
  static CString path;
  return path;
}

// The temporary data file for text, written; empty when it could not be made. The file made before
// goes: its editor has long read it, and requests must not fill the temporary folder.
CString MakeDataFile(const CString& text) {
  wchar_t folder[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH, folder);
  if (length == 0 || length >= MAX_PATH) return CString();
  wchar_t path[MAX_PATH] = {};
  if (!GetTempFileNameW(folder, L"vid_", 0, path)) return CString();
  CString& last = LastDataFile();
  if (!last.IsEmpty()) DeleteFileW(last);
  last = path;
  const std::string data = EncipherEditorData(text);
  // The editor reads what arrived; a short write is not checked.
  WriteBufferToFile(path, data.data(), static_cast<DWORD>(data.size()));
  return path;
}

}  // namespace

CString GetVideoEditorPath() {
  const auto path = tav::ReadRegString(HKEY_CURRENT_USER, kVideoEditorKey, kValueVideoEditorAppPath, kMaxEditorPath,
                                       tav::RegStringTypes::kSzOrExpandSz);
  if (!path || path->empty() || !IsExistingFile(path->c_str())) return CString();
  return path->c_str();
}

DWORD IsVideoEditorRunning() {
  tav::unique_hfile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 0;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    entry.szExeFile[MAX_PATH - 1] = L'\0';
    if (_wcsicmp(entry.szExeFile, kVideoEditorSetupName) == 0) return entry.th32ProcessID;
  }
  return 0;
}

std::string EncipherEditorData(const CString& text) {
  std::string ansi;
  const int length = text.GetLength();
  if (length > 0) {
    const int size = WideCharToMultiByte(CP_THREAD_ACP, 0, text.GetString(), length, nullptr, 0, nullptr, nullptr);
    if (size > 0) {
      ansi.assign(static_cast<size_t>(size), '\0');
      WideCharToMultiByte(CP_THREAD_ACP, 0, text.GetString(), length, &ansi[0], size, nullptr, nullptr);
    }
  }
  std::string enciphered;
  CipherByMode(ansi, GetEditorDataKey(), enciphered, 0, kCipherDesEcb);
  return enciphered;
}

std::string GetEditorDataKey() {
  return tav::ReadRegAsciiOr(HKEY_CURRENT_USER, kSettingKey, kValueEditorDataKey, 8, 8, kDefaultEditorDataKey);
}

bool LaunchVideoEditor(const CString& text) {
  const CString editor = GetVideoEditorPath();
  if (editor.IsEmpty()) return false;
  CString suffix;
  if (!text.IsEmpty()) {
    const CString dataFile = MakeDataFile(text);
    if (dataFile.IsEmpty()) return false;
    suffix.Format(L" --quickfile=\"%s\"", dataFile.GetString());
  }
  wchar_t commandLine[kCommandLineRoom] = {};
  const int written =
      _snwprintf(commandLine, kCommandLineRoom - 1, L"\"%ls\"%ls", editor.GetString(), suffix.GetString());
  // A cut-off line would start the editor with a broken argument.
  if (written < 0 || static_cast<size_t>(written) >= kCommandLineRoom - 1) return false;
  CString folder;
  GetParentFolder(editor, folder);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION started = {};
  if (CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr,
                     folder.IsEmpty() ? nullptr : folder.GetString(), &startup, &started)) {
    tav::unique_handle process(started.hProcess);
    tav::unique_handle thread(started.hThread);
  }
  return true;
}

EditorAction OpenVideoEditor(const CString& text, IVideoEditorHost& host) {
  const CString editor = GetVideoEditorPath();
  if (!editor.IsEmpty()) {
    wchar_t version[kVersionTextSize] = {};
    GetFileVersionString(editor, version);
    if (CompareVersionStrings(version, kOldestUsableEditor) >= 0) {
      LaunchVideoEditor(text);
      return EditorAction::kLaunched;
    }
  }
  if (IsVideoEditorRunning()) {
    host.ShowMessage(L"剪辑模块正在安装中！", L"知道了");
    return EditorAction::kToldSetupRunning;
  }
  if (host.InstallWindowExists()) {
    host.ShowInstallWindow();
    return EditorAction::kShowedInstallWindow;
  }
  host.CreateInstallWindow(text);
  return EditorAction::kCreatedInstallWindow;
}
