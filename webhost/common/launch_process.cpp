/*
 * Starts other programs for the web host. LaunchRecord carries a fixed, writable command-line
 * buffer into LaunchProcessAndWait, which owns and frees the record and waits up to its time-out.
 * A URL is opened only after IsOpenableWebUrl has passed it, either with the browser named in the
 * maker's App Paths registry entry or through the shell's default handler.
 */
#include "webhost/common/launch_process.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <optional>
#include <string>

#include "core/base/registry_values.h"
#include "core/base/scoped_handles.h"
#include "core/product_names.h"

namespace {

// Leaves index 779 for the terminator inside the 781-character buffer.
constexpr size_t kCommandLineLimit = 779;
constexpr size_t kBrowserPathChars = 255;

}  // namespace

void LaunchRecord::SetCommandLine(const CString& text) {
  const size_t length = std::min(static_cast<size_t>(text.GetLength()), kCommandLineLimit);
  wmemcpy(commandLine, text.GetString(), length);
  commandLine[length] = 0;
}

int LaunchProcessAndWait(std::unique_ptr<LaunchRecord> record) {
  if (!record) return 0;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_FORCEOFFFEEDBACK;
  startup.wShowWindow = record->show;
  PROCESS_INFORMATION info = {};
  // Guarantees a terminator even when commandLine was filled directly rather than through
  // SetCommandLine. CreateProcessW may write into the buffer, which is why it is not const.
  record->commandLine[LaunchRecord::kCommandLineChars - 1] = 0;
  // The started program is someone else's: it gets none of this process's handles.
  if (::CreateProcessW(nullptr, record->commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    tav::unique_handle process(info.hProcess);
    tav::unique_handle thread(info.hThread);
    // The wait result is ignored, and both handles close when this scope ends, whether or not the
    // program has finished.
    if (record->timeoutMs != 0) ::WaitForSingleObject(process.get(), record->timeoutMs);
  }
  return 0;
}

bool IsOpenableWebUrl(const CString& url) {
  static const wchar_t* const kSchemes[] = {L"http://", L"https://", L"ftp://"};
  bool schemeAllowed = false;
  for (const wchar_t* scheme : kSchemes) {
    const int length = static_cast<int>(::wcslen(scheme));
    if (url.GetLength() > length && url.Left(length).CompareNoCase(scheme) == 0) schemeAllowed = true;
  }
  if (!schemeAllowed) return false;
  for (int i = 0; i < url.GetLength(); ++i) {
    const wchar_t c = url[i];
    // Anything that could end the quoted argument or smuggle a second one.
    if (c == L'"' || c <= L' ' || c == 0x7F) return false;
  }
  return true;
}

INT_PTR OpenUrlInPreferredBrowser(const CString& url) {
  if (!IsOpenableWebUrl(url)) return SE_ERR_ACCESSDENIED;
  const std::optional<std::wstring> browser =
      tav::ReadRegString(HKEY_LOCAL_MACHINE, kMakerBrowserAppPathsKey, nullptr, kBrowserPathChars);
  if (browser && !browser->empty() && ::PathFileExistsW(browser->c_str())) {
    // The URL becomes one quoted argument, and IsOpenableWebUrl has already rejected any quote or
    // space that could break it.
    const CString quoted = L"\"" + url + L"\"";
    return reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", browser->c_str(), quoted, nullptr, SW_SHOWNORMAL));
  }
  // A ShellExecuteW result above 32 means success, and smaller values are error codes that the
  // caller receives unchanged.
  return reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", url, nullptr, nullptr, SW_SHOWNORMAL));
}
