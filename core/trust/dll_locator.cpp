#include "core/trust/dll_locator.h"

#include <shlwapi.h>

#include <iterator>

#include "core/base/registry_values.h"
#include "core/base/scoped_handles.h"
#include "core/folders/folders.h"
#include "core/product_names.h"
#include "core/trust/base_dll.h"
#include "core/trust/pinned_load.h"
#include "core/trust/signer_type.h"

namespace {

// The signer type that never runs an installer.
constexpr int kSignerRefusedForInstalling = 2;
// Size of the own verifier's information record when the locator asks it.
constexpr DWORD kLocatorRecordSize = 2048;

CBaseDllLocator g_baseDllLocator;

CString JoinFile(const CString& folder, const wchar_t* name) {
  CString path = folder;
  if (!path.IsEmpty() && path.Right(1) != L"\\") path += L"\\";
  return path + name;
}

CString RunningProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
  if (length == 0 || length >= std::size(path)) return CString();
  PathRemoveFileSpecW(path);
  return path;
}

// The own verifier admits the open file for loading.
bool IsOwnSignatureAdmitted(HANDLE file) {
  int type = kSignerNone;
  return GetOwnSignatureType(file, &type, kLocatorRecordSize) && type != kSignerRefusedForLoading &&
         type != kSignerNone;
}

}  // namespace

CBaseDllLocator::CBaseDllLocator(const wchar_t* programDir)
    : m_baseDllPath(kTzobaseDllName), m_confDllPath(kTzoconfDllName), m_programDir(programDir ? programDir : L"") {
  InitializeCriticalSection(&m_lock);
}

CBaseDllLocator::~CBaseDllLocator() {
  m_baseModule.reset();
  m_confModule.reset();
  DeleteCriticalSection(&m_lock);
}

CString CBaseDllLocator::FindMakerDll(const CString& programDir, const wchar_t* name, int* suiteProgramFolder) {
  *suiteProgramFolder = 0;
  const CString besideProgram = JoinFile(programDir, name);
  if (PathFileExistsW(besideProgram)) {
    *suiteProgramFolder = 1;
    return besideProgram;
  }
  CString parent;
  GetParentFolder(besideProgram, parent);
  GetParentFolder(parent, parent);
  const CString inParent = JoinFile(parent, name);
  if (!parent.IsEmpty() && PathFileExistsW(inParent)) {
    const CString folderName = PathFindFileNameW(programDir);
    *suiteProgramFolder = folderName.CompareNoCase(kSuiteProgramFolder) == 0 ? 1 : 0;
    return inParent;
  }
  const CString suite = GetSuiteFolder();
  if (!suite.IsEmpty()) {
    const CString inSuite = JoinFile(suite, name);
    if (PathFileExistsW(inSuite)) return inSuite;
  }
  return CString();
}

HMODULE CBaseDllLocator::LoadCandidate(const CString& path, int suiteProgramFolder) {
  // One hold on the file from the candidate test through the trust rule to the load.
  return LoadLibraryBehindCheck(path, [&](HANDLE file, const wchar_t* held) {
    const bool candidate = GetModuleHandleW(held) || (QuerySelfProtection() && suiteProgramFolder == 1) ||
                           IsOwnSignatureAdmitted(file);
    return candidate && IsFileTrusted(held);
  });
}

void CBaseDllLocator::Locate() {
  if (m_located.load()) return;
  EnterCriticalSection(&m_lock);
  if (!m_located.load()) {
    const CString programDir = m_programDir.IsEmpty() ? RunningProgramFolder() : m_programDir;
    int flag = 0;
    const CString base = FindMakerDll(programDir, kTzobaseDllName, &flag);
    if (!base.IsEmpty()) {
      m_baseDllPath = base;
      m_baseModule.reset(LoadCandidate(base, flag));
      if (m_baseModule) {
        m_baseCreateObject =
            reinterpret_cast<TzoCreateObjectFn>(GetProcAddress(m_baseModule.get(), kTzoCreateObjectExport));
        m_baseInitLibs = reinterpret_cast<TzoInitLibsFn>(GetProcAddress(m_baseModule.get(), kTzoInitLibsExport));
      }
    }
    const CString conf = FindMakerDll(programDir, kTzoconfDllName, &flag);
    if (!conf.IsEmpty()) {
      m_confDllPath = conf;
      m_confModule.reset(LoadCandidate(conf, flag));
      if (m_confModule) {
        m_confCreateObject =
            reinterpret_cast<TzoCreateObjectFn>(GetProcAddress(m_confModule.get(), kTzoCreateObjectExport));
      }
    }
    m_located.store(1);
  }
  LeaveCriticalSection(&m_lock);
}

CString CBaseDllLocator::BaseDllPath() {
  Locate();
  return m_baseDllPath;
}

CString CBaseDllLocator::ConfDllPath() {
  Locate();
  return m_confDllPath;
}

BOOL CBaseDllLocator::VerifyFile(const wchar_t* path, int* type) {
  if (!path || !PathFileExistsW(path)) return FALSE;
  Locate();
  if (m_baseInitLibs) {
    // A fresh table each time: the count says what this call's InitLibs filled.
    TZO_EXPORT_TABLE table = {kTzoExportSlotCount, {}};
    if (m_baseInitLibs(&table) == 0 && table.count > kTzoVerifyFileSlot && table.slots[kTzoVerifyFileSlot]) {
      auto verify = reinterpret_cast<TzoVerifyFileFn>(table.slots[kTzoVerifyFileSlot]);
      return verify(path, type) != 0;
    }
  }
  CComPtr<ITzoFileCertificate> certificate = MakeFileCertificate(m_baseCreateObject);
  if (!certificate) certificate = MakeFileCertificate(m_confCreateObject);
  if (type) *type = kSignerNone;
  if (!certificate) return FALSE;
  const int signer = ReadSignerType(certificate, path, kLocatorSignerRules);
  if (type) *type = signer;
  return signer != kSignerNone;
}

CBaseDllLocator& GetBaseDllLocator() { return g_baseDllLocator; }

BOOL IsInstallerTrusted(const wchar_t* path) {
  int type = kSignerNone;
  return GetBaseDllLocator().VerifyFile(path, &type) && type != kSignerRefusedForInstalling;
}

CString GetSuiteFolder() {
  const auto folder = tav::ReadRegString(HKEY_LOCAL_MACHINE, kSuiteAppPathsKey, kValueSuiteAppPath, 260);
  return folder ? CString(folder->c_str()) : CString();
}
