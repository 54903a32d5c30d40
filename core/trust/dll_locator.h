#pragma once

// Finds the maker's base and configuration DLLs beside the program, in its parent folder or in the
// security suite's folder, and asks them who signed a file (downloaded installers). Any thread;
// locating happens once per locator, the verification calls hold no lock.

#include <windows.h>

#include <atomic>

#include <atlstr.h>
#include <maker/maker_api.h>

#include "core/base/scoped_handles.h"

class CBaseDllLocator {
 public:
  // programDir: the folder searched first; null: the running program's folder.
  explicit CBaseDllLocator(const wchar_t* programDir = nullptr);
  ~CBaseDllLocator();
  CBaseDllLocator(const CBaseDllLocator&) = delete;
  CBaseDllLocator& operator=(const CBaseDllLocator&) = delete;

  // TRUE when the maker's verifier established the signer of the file at path; type receives it
  // (1-4) or -1. A downloaded installer runs only on TRUE with a type other than 2.
  BOOL VerifyFile(const wchar_t* path, int* type);
  // The base DLL's full path once found, else its bare name.
  CString BaseDllPath();
  // The configuration DLL's full path once found, else its bare name.
  CString ConfDllPath();

  // Where name is looked for from programDir, in order: programDir, its parent, the suite's
  // folder; empty when in none. suiteProgramFolder receives whether a parent-folder find belongs
  // to the suite's own copy of the program (1), else 0.
  static CString FindMakerDll(const CString& programDir, const wchar_t* name, int* suiteProgramFolder);

 private:
  // Finds and, when trusted, loads both DLLs; once.
  void Locate();
  // Loads the DLL at path when its candidate test and the trust rule hold; null otherwise.
  static HMODULE LoadCandidate(const CString& path, int suiteProgramFolder);

  TzoCreateObjectFn m_baseCreateObject = nullptr;
  TzoCreateObjectFn m_confCreateObject = nullptr;
  TzoInitLibsFn m_baseInitLibs = nullptr;
  std::atomic<int> m_located{0};
  tav::unique_hmodule m_baseModule;
  tav::unique_hmodule m_confModule;
  CRITICAL_SECTION m_lock;
  CString m_baseDllPath;
  CString m_confDllPath;
  CString m_programDir;
};

// The process's locator, built by a static initialiser and torn down at exit.
CBaseDllLocator& GetBaseDllLocator();

// Whether a downloaded installer may run: the maker's verifier established its signer, and not
// as type 2.
BOOL IsInstallerTrusted(const wchar_t* path);

// The security suite's folder from its App Paths entry; empty when the suite is not installed.
CString GetSuiteFolder();
