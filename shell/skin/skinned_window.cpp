#include "shell/skin/skinned_window.h"

#include "shell/skin/skin_engine.h"

namespace {

ATL::_ATL_FUNC_INFO FromSignature(const SkinoraEventSignature& signature) {
  ATL::_ATL_FUNC_INFO info = {CC_STDCALL, signature.result, signature.count, {}};
  for (short i = 0; i < signature.count; ++i) info.pVarTypes[i] = signature.params[i];
  return info;
}

}  // namespace

ATL::_ATL_FUNC_INFO kSkinoraMessageEventInfo = FromSignature(kSkinoraMessageEvent);
ATL::_ATL_FUNC_INFO kSkinoraStateEventInfo = FromSignature(kSkinoraStateEvent);

HRESULT CSkinConnections::Advise(IUnknown* element, IUnknown* sink) {
  if (!element || !sink) return E_POINTER;
  SkinConnection connection;
  const HRESULT hr = AtlAdvise(element, sink, DIID_ISkinora_events, &connection.m_cookie);
  if (FAILED(hr)) return hr;
  connection.m_element = element;
  m_connections.push_back(connection);
  return hr;
}

void CSkinConnections::Unadvise(IUnknown* element) {
  for (size_t i = 0; i < m_connections.size();) {
    if (m_connections[i].m_element.IsEqualObject(element)) {
      const SkinConnection connection = m_connections[i];
      m_connections.erase(m_connections.begin() + static_cast<ptrdiff_t>(i));
      AtlUnadvise(connection.m_element, connection.m_iid, connection.m_cookie);
    } else {
      ++i;
    }
  }
}

void CSkinConnections::UnadviseAll() {
  // Taken out first: an unadvise may run code that looks at the list.
  std::vector<SkinConnection> connections;
  connections.swap(m_connections);
  for (auto& connection : connections) AtlUnadvise(connection.m_element, connection.m_iid, connection.m_cookie);
}

void SkinObjects::Release() {
  m_root.Release();
  m_imageList.Release();
  m_skin.Release();
  m_theme.Release();
  m_resManager.Release();
}

bool SetUpSkinnedWindow(const wchar_t* layoutFile, HWND window, int attachMode, SkinObjects& objects) {
  objects.m_resManager.Release();
  if (FAILED(CreateEngineObject(GetEngineClassObjectEntry(), CLSID_SkinoraResManager, IID_ISkinoraResManager,
                                reinterpret_cast<void**>(&objects.m_resManager))))
    return false;
  CString layoutPath;
  if (!LoadSkinLayout(layoutFile, layoutPath, objects.m_resManager, objects.m_theme)) return false;
  CComPtr<ISkinoraWindowBuilder> builder;
  if (FAILED(CreateEngineObject(GetEngineClassObjectEntry(), CLSID_SkinoraWindowBuilder, IID_ISkinoraWindowBuilder,
                                reinterpret_cast<void**>(&builder))) ||
      FAILED(builder->Build(layoutPath, window, 0, &objects.m_skin)) || !objects.m_skin)
    return false;
  if (FAILED(CreateEngineObject(GetEngineClassObjectEntry(), CLSID_SkinoraImageList, IID_ISkinoraImageList,
                                reinterpret_cast<void**>(&objects.m_imageList))) ||
      FAILED(objects.m_imageList->LoadImages(0, layoutPath)))
    return false;
  if (FAILED(objects.m_skin->GetRootElement(&objects.m_root)) || !objects.m_root) return false;
  return SUCCEEDED(objects.m_skin->Attach(attachMode));
}
