/*
 * Defines the out-of-line members of the download callback and the menu model. The callback
 * records that the handler continued and journals the chosen path; the menu model starts with its
 * default items and removes items by command id.
 */
#include "objects_impl.h"

#include <algorithm>

#include "engine_state.h"

namespace cef_standin {

void BeforeDownloadCallbackImpl::Continue(const CefString& download_path, bool show_dialog) {
  m_continued = true;
  Journal(L"download continue %d path=%s dialog=%d", m_browserId, download_path.c_str(), show_dialog ? 1 : 0);
}

MenuModelImpl::MenuModelImpl() {
  m_items = {{MENU_ID_BACK, L"Back"},   {MENU_ID_FORWARD, L"Forward"},         {MENU_ID_RELOAD, L"Reload"},
             {-1, L""},                 {MENU_ID_PRINT, L"Print..."},          {MENU_ID_VIEW_SOURCE, L"View source"}};
}

bool MenuModelImpl::Remove(int command_id) {
  // Removes only the first item with command_id; any later duplicates stay.
  auto it = std::find_if(m_items.begin(), m_items.end(), [command_id](const auto& item) { return item.first == command_id; });
  if (it == m_items.end()) return false;
  m_items.erase(it);
  return true;
}

}  // namespace cef_standin
