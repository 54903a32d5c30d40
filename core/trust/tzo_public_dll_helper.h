#pragma once

// Binding of one maker DLL with its InitLibs export table. One global per instantiation, built by
// a static initialiser; binding is tried at most once per process, from any thread.

#include <windows.h>

#include <atomic>

#include <maker/maker_api.h>

class CTzoPublicDLLHelperBase {
 public:
  CTzoPublicDLLHelperBase() { InitializeCriticalSection(&m_lock); }
  virtual ~CTzoPublicDLLHelperBase() {
    DeleteCriticalSection(&m_lock);
    if (m_module) FreeLibrary(m_module);
  }
  CTzoPublicDLLHelperBase(const CTzoPublicDLLHelperBase&) = delete;
  CTzoPublicDLLHelperBase& operator=(const CTzoPublicDLLHelperBase&) = delete;

  // Binds <bin>\Tzobase.dll once; the stored result stands for the rest of the process.
  BOOL BindOnce();

  HMODULE m_module = nullptr;
  TzoCreateObjectFn m_createObject = nullptr;
  TZO_EXPORT_TABLE m_table = {kTzoExportSlotCount, {}};
  CRITICAL_SECTION m_lock;
  std::atomic<int> m_tried{0};
  std::atomic<BOOL> m_result{FALSE};

 private:
  // Loads the DLL behind the base-DLL rule and fills the table; TRUE keeps the module.
  BOOL Bind(const wchar_t* path);
};

template <typename T>
class CTzoPublicDLLHelper : public CTzoPublicDLLHelperBase {};

// The base DLL's binding (the one the trust rule uses).
class CTzoBaseExportFuncs : public CTzoPublicDLLHelper<CTzoBaseExportFuncs> {};
// The configuration DLL's binding; built and destroyed, never bound.
class CTzoConfExportFuncs : public CTzoPublicDLLHelper<CTzoConfExportFuncs> {};
