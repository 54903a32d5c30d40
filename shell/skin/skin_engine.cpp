#include "shell/skin/skin_engine.h"

#include <shlwapi.h>
#include <richedit.h>
#include <textserv.h>

#include "core/base/proc_address.h"
#include "core/base/scoped_handles.h"
#include "core/folders/folders.h"
#include "core/trust/base_dll.h"

namespace {

// The theme file and the packed theme beside it, in the themes folder.
constexpr wchar_t kThemeFile[] = L"theme.xml";
constexpr wchar_t kPackedThemeFile[] = L"ZMR_theme.ui";
// Layouts lie in this folder of the themes folder.
constexpr wchar_t kLayoutFolder[] = L"Reelcast";

}  // namespace

HRESULT CreateEngineObject(SkinoraDllGetClassObjectFn getClassObject, REFCLSID clsid, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!getClassObject) return E_FAIL;
  CComPtr<IClassFactory> factory;
  HRESULT hr = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  if (!factory) return E_NOINTERFACE;
  return factory->CreateInstance(nullptr, iid, object);
}

SkinoraDllGetClassObjectFn GetEngineClassObjectEntry() {
  return tav::GetLoadedProcAddressAs<SkinoraDllGetClassObjectFn>(kSkinoraDllName, kSkinoraDllGetClassObjectExport);
}

bool LoadSkinLayout(const wchar_t* layoutFile, CString& layoutPath, ISkinoraResManager* resManager,
                    CComPtr<ISkinoraTheme>& theme) {
  if (!layoutFile || !*layoutFile || !resManager) return false;
  theme.Release();
  if (FAILED(resManager->GetTheme(&theme)) || !theme) return false;
  CComPtr<ISkinoraThemeLoader> loader;
  if (FAILED(theme->QueryInterface(IID_ISkinoraThemeLoader, reinterpret_cast<void**>(&loader))) || !loader)
    return false;
  const CString themes = GetThemesDir();
  if (FAILED(loader->LoadTheme(themes + L"\\" + kThemeFile))) return false;
  const CString packed = themes + L"\\" + kPackedThemeFile;
  if (!PathFileExistsW(packed)) return false;
  loader->LoadPackedTheme(packed);  // its result does not decide anything
  SetCurrentDirectoryW(themes);
  layoutPath = themes + L"\\" + kLayoutFolder + L"\\" + layoutFile;
  return true;
}

bool IsPointInControl(ISkinoraElement* element, POINT point) {
  if (!element) return false;
  RECT rect = {};
  if (FAILED(element->GetRect(&rect))) return false;
  return PtInRect(&rect, point) != FALSE;
}

CComPtr<ISkinoraElement> CreateItemElement(REFCLSID elementClass, ISkinoraElement* parent) {
  CComPtr<ISkinoraElement> created;
  CComPtr<ISkinoraResManager> manager;
  if (!parent || FAILED(CreateEngineObject(GetEngineClassObjectEntry(), CLSID_SkinoraResManager,
                                           IID_ISkinoraResManager, reinterpret_cast<void**>(&manager))))
    return created;
  CComPtr<ISkinoraHost> host;
  HWND window = nullptr;
  CComPtr<ISkinoraOwner> owner;
  CComBSTR resourceName;
  CComPtr<IUnknown> context;
  if (FAILED(parent->GetHost(0, &host)) || !host) return created;
  parent->GetWindowHandle(&window);  // asked as the engine expects; not used
  if (FAILED(parent->GetOwner(&owner)) || !owner || FAILED(owner->GetResourceName(&resourceName))) return created;
  if (FAILED(parent->GetContext(&context))) return created;
  CComPtr<ISkinoraElement> element;
  if (FAILED(manager->CreateElement(elementClass, IID_ISkinoraElement, resourceName, reinterpret_cast<void**>(&element))) ||
      !element)
    return created;
  if (context) element->SetContext(context);
  if (FAILED(host->AttachElement(element, L""))) return created;
  created = element;
  return created;
}

HMODULE LoadEngineDll() {
  if (!IsBaseDllAvailable()) return nullptr;
  const CString path = GetBinDir() + L"\\" + kSkinoraDllName;
  int type = -1;
  if (!QuerySelfProtection() && !(VerifyFileByBaseDll(path, &type) && type != -1 && type != 3)) return nullptr;
  return LoadLibraryW(path);
}

HGLOBAL ReadEngineStorageFile(const wchar_t* fileName) {
  const tav::unique_hmodule engine(LoadEngineDll());
  auto getLength =
      tav::GetProcAddressAs<SkinoraGetFileLengthFromStorageExFn>(engine.get(), kSkinoraGetFileLengthFromStorageExExport);
  if (!getLength) return nullptr;
  const long length = getLength(fileName, 1);
  if (length <= 0) return nullptr;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(length));
  if (!block) return nullptr;
  void* data = GlobalLock(block);
  if (!data) return block;
  if (auto getData = tav::GetProcAddressAs<SkinoraGetFileDataFromStorageFn>(engine.get(), kSkinoraGetFileDataFromStorageExport))
    getData(fileName, data, length);
  GlobalUnlock(block);
  return block;
}

bool SendRichEditMessage(ISkinoraRichEdit* box, UINT message, WPARAM wParam, LPARAM lParam) {
  CComPtr<IUnknown> document;
  if (!box || FAILED(box->GetTextDocument(&document)) || !document) return false;
  CComPtr<IUnknown> services;
  if (FAILED(document->QueryInterface(kSkinoraIID_ITextServices, reinterpret_cast<void**>(&services))) || !services)
    return false;
  LRESULT result = 0;
  return SUCCEEDED(reinterpret_cast<ITextServices*>(services.p)->TxSendMessage(message, wParam, lParam, &result));
}
