#include "core/trust/base_dll.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <cwchar>
#include <vector>

#include <atlstr.h>
#include <maker/maker_api.h>

#include "core/base/registry_values.h"
#include "core/base/scoped_handles.h"
#include "core/folders/folders.h"
#include "core/service_hosts/web_hosts.h"
#include "core/product_names.h"
#include "core/trust/pinned_load.h"
#include "core/trust/signer_type.h"
#include "core/trust/tzo_public_dll_helper.h"
#include "core/verifier/signature_verifier.h"

namespace {

// Device and request through which the security suite says whether it protects a process.
constexpr wchar_t kSelfProtectionDevice[] = L"\\\\.\\TzoSelfProtection";
constexpr DWORD kSelfProtectionQuery = 0x22204C;

// Size of the own verifier's information record when the base DLL is bound.
constexpr DWORD kBaseDllRecordSize = 8192;

CTzoBaseExportFuncs g_baseDll;
CTzoConfExportFuncs g_confDll;

// Loads the base DLL: a further reference when it is loaded already, else only when the program's
// own verifier accepts its signature (or the suite protects this process).
HMODULE LoadBaseDll(const wchar_t* path) {
  if (HMODULE loaded = GetModuleHandleW(path)) {
    wchar_t name[520] = {};
    const DWORD length = GetModuleFileNameW(loaded, name, static_cast<DWORD>(std::size(name)));
    if (length >= 1 && length <= 519) return LoadLibraryW(name);
  }
  return LoadLibraryBehindCheck(path, [](HANDLE file, const wchar_t*) {
    if (QuerySelfProtection()) return true;
    int type = kSignerNone;
    return GetOwnSignatureType(file, &type, kBaseDllRecordSize) && type != kSignerRefusedForLoading &&
           type != kSignerNone;
  });
}

}  // namespace

BOOL CTzoPublicDLLHelperBase::Bind(const wchar_t* path) {
  tav::unique_hmodule module(LoadBaseDll(path));
  if (!module) return FALSE;
  auto initLibs = reinterpret_cast<TzoInitLibsFn>(GetProcAddress(module.get(), kTzoInitLibsExport));
  m_createObject = reinterpret_cast<TzoCreateObjectFn>(GetProcAddress(module.get(), kTzoCreateObjectExport));
  if (initLibs) {
    m_table.count = kTzoExportSlotCount;
    if (initLibs(&m_table) == 0) {
      m_module = module.release();
      return TRUE;
    }
  } else if (m_createObject) {
    m_module = module.release();
    return TRUE;
  }
  m_createObject = nullptr;
  m_table = {};
  return FALSE;
}

BOOL IsBaseDllAvailable() { return g_baseDll.BindOnce(); }

BOOL CTzoPublicDLLHelperBase::BindOnce() {
  if (m_result) return TRUE;
  wchar_t path[MAX_PATH] = {};
  CString candidate = GetBinDir() + L"\\" + kTzobaseDllName;
  lstrcpynW(path, candidate, MAX_PATH);
  // Only a full path with a drive is bound; a relative one could name a planted copy.
  if (path[0] == L'\0' || path[1] != L':') return FALSE;
  if (!m_tried.load()) {
    EnterCriticalSection(&m_lock);
    if (!m_tried.load()) {
      // The result is stored before the flag, so a thread that sees the flag sees the result.
      m_result.store(Bind(path));
      m_tried.store(1);
    }
    LeaveCriticalSection(&m_lock);
  }
  return m_result.load();
}

BOOL QuerySelfProtection() {
  tav::unique_hfile device(CreateFileW(kSelfProtectionDevice, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr));
  if (!device) return FALSE;
  DWORD pid = GetCurrentProcessId();
  DWORD answer = 0;
  DWORD returned = 0;
  if (!DeviceIoControl(device.get(), kSelfProtectionQuery, &pid, sizeof(pid), &answer, sizeof(answer), &returned,
                       nullptr)) {
    return FALSE;
  }
  return answer != 0;
}

BOOL VerifyFileByBaseDll(const wchar_t* path, int* type) {
  if (g_baseDll.m_module && g_baseDll.m_table.count > kTzoVerifyFileSlot &&
      g_baseDll.m_table.slots[kTzoVerifyFileSlot]) {
    auto verify = reinterpret_cast<TzoVerifyFileFn>(g_baseDll.m_table.slots[kTzoVerifyFileSlot]);
    return verify(path, type) != 0;
  }
  if (type) *type = kSignerNone;
  const CComPtr<ITzoFileCertificate> certificate = MakeFileCertificate(g_baseDll.m_createObject);
  if (!certificate) return FALSE;
  const int signer = ReadSignerType(certificate, path, kBaseDllSignerRules);
  if (type) *type = signer;
  return signer != kSignerNone;
}

BOOL IsFileTrusted(const wchar_t* path) {
  if (!IsBaseDllAvailable()) return FALSE;
  if (QuerySelfProtection()) return TRUE;
  int type = 0;
  return VerifyFileByBaseDll(path, &type) && type != kSignerRefusedForLoading;
}

HMODULE LoadTrustedLibrary(const wchar_t* path) {
  return LoadLibraryBehindCheck(path, [](HANDLE, const wchar_t* held) { return IsFileTrusted(held) != FALSE; });
}

HMODULE LoadTrustedLibraryOrPrompt(const wchar_t* path) {
  const CHeldPath held(path);
  if (!held) return nullptr;
  if (!IsFileTrusted(held.Path())) ShowDamagedFilePrompt(path, L"Gardolin");
  return LoadLibraryW(held.Path());
}

void ShowDamagedFilePrompt(const wchar_t* path, const wchar_t* caption) {
  wchar_t text[2048] = {};
  _snwprintf(text, std::size(text) - 1,
             L"发现%ls的文件已被破坏，不是原版文件。\n请重新安装%ls并进行木马扫描。\n\n被破坏的文件：%ls\n\n是否立即下载最新版？  ",
             caption, caption, path);
  if (MessageBoxW(GetActiveWindow(), text, caption, MB_YESNO | MB_ICONWARNING) == IDYES) {
    ShellExecuteW(nullptr, L"open", GetSuiteSetupUrl(), nullptr, nullptr, SW_SHOW);
  }
  ExitProcess(0);
}

int IsSuiteBetaVersion() {
  const auto folder = tav::ReadRegString(HKEY_LOCAL_MACHINE, kSuiteAppPathsKey, kValueSuiteAppPath, 1024);
  if (!folder || folder->empty()) return 1;
  CString path = folder->c_str();
  if (path.Right(1) != L"\\") path += L"\\";
  path += kTzoverDllName;
  if (!PathFileExistsW(path)) return 1;
  tav::unique_hmodule module(LoadTrustedLibrary(path));
  if (!module) return 1;
  auto isBeta = reinterpret_cast<TzoverIsBetaVersionFn>(GetProcAddress(module.get(), kTzoverIsBetaVersionExport));
  return isBeta ? isBeta() : 1;
}

CString GetSuiteSetupUrl() {
  CString url;
  url.Format(L"http://%s/%s", GetWebServiceHost(kSuiteDownloadServiceHost).GetString(),
             IsSuiteBetaVersion() ? L"setupbeta.exe" : L"setup.exe");
  return url;
}

namespace {

// The own verifier through verify (path or open file), with a record of bufferSize bytes.
template <typename Verify>
BOOL OwnSignatureType(Verify&& verify, int* type, DWORD bufferSize) {
  std::vector<BYTE> buffer(bufferSize);
  VYQ_SIGNATURE_INFO info = {};
  info.buffer = buffer.data();
  info.bufferSize = bufferSize;
  int result = kSignatureAbsent;
  const BOOL established = verify(&result, &info) && result != kSignatureAbsent && result != kSignatureInvalid;
  if (type) *type = established ? info.form : kSignerNone;
  return established;
}

}  // namespace

BOOL GetOwnSignatureType(const wchar_t* path, int* type, DWORD bufferSize) {
  return OwnSignatureType(
      [path](int* result, VYQ_SIGNATURE_INFO* info) { return VerifyModuleSignature(path, result, info); }, type,
      bufferSize);
}

BOOL GetOwnSignatureType(HANDLE file, int* type, DWORD bufferSize) {
  return OwnSignatureType(
      [file](int* result, VYQ_SIGNATURE_INFO* info) { return VerifyImageSignature(file, result, info); }, type,
      bufferSize);
}
