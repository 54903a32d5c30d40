#pragma once

// The pieces every skinned window is made of: the event descriptions its sink map uses, the list
// of its event connections, and the set-up from a layout file. Main thread only.

#include <windows.h>

#include <vector>

#include <atlbase.h>
#include <atlcom.h>
#include <atlstr.h>

#include <skinora/skinora.h>

// The sink descriptions of the engine's two events, from the engine's own signatures: wParam and
// lParam of DISPID 1 are as wide as a pointer.
extern ATL::_ATL_FUNC_INFO kSkinoraMessageEventInfo;
extern ATL::_ATL_FUNC_INFO kSkinoraStateEventInfo;

// One advised element: the element, the event interface and the cookie.
struct SkinConnection {
  CComPtr<IUnknown> m_element;
  IID m_iid = DIID_ISkinora_events;
  DWORD m_cookie = 0;
};

// The event connections of one sink. UnadviseAll before the sink goes away.
class CSkinConnections {
 public:
  CSkinConnections() = default;
  ~CSkinConnections() { UnadviseAll(); }
  CSkinConnections(const CSkinConnections&) = delete;
  CSkinConnections& operator=(const CSkinConnections&) = delete;

  // Advises sink on element (null: nothing) and records the connection; the advise result.
  HRESULT Advise(IUnknown* element, IUnknown* sink);
  // Unadvises and forgets the connections of element.
  void Unadvise(IUnknown* element);
  // Unadvises every connection and empties the list.
  void UnadviseAll();
  size_t Count() const { return m_connections.size(); }

 private:
  std::vector<SkinConnection> m_connections;
};

// The engine objects of one skinned window, released in reverse order of creation.
struct SkinObjects {
  CComPtr<ISkinoraResManager> m_resManager;
  CComPtr<ISkinoraTheme> m_theme;
  CComPtr<ISkinoraSkin> m_skin;
  CComPtr<ISkinoraImageList> m_imageList;
  CComPtr<ISkinoraElement> m_root;
  void Release();
};

// Steps 1 to 6 of a skinned window's set-up: resource manager, theme and layout path, skin built
// for window, image list, root element, Attach(attachMode). False at the first failing step, with
// what was made so far kept in objects.
bool SetUpSkinnedWindow(const wchar_t* layoutFile, HWND window, int attachMode, SkinObjects& objects);

// The element id on the root (deep search) as interface Q; null when missing or not answering.
template <class Q>
CComPtr<Q> FindSkinElement(ISkinoraElement* root, int id, REFIID iid) {
  CComPtr<Q> result;
  CComPtr<ISkinoraElement> element;
  if (root && SUCCEEDED(root->FindElement(id, kSkinoraFindDeep, &element)) && element)
    element->QueryInterface(iid, reinterpret_cast<void**>(&result));
  return result;
}

// Child index of parent as interface Q; null when missing.
template <class Q>
CComPtr<Q> GetSkinChild(ISkinoraElement* parent, int index, REFIID iid) {
  CComPtr<Q> result;
  CComPtr<ISkinoraElement> element;
  VARIANT position;
  position.vt = VT_INT;
  position.intVal = index;
  if (parent && SUCCEEDED(parent->GetChild(position, &element)) && element)
    element->QueryInterface(iid, reinterpret_cast<void**>(&result));
  return result;
}
