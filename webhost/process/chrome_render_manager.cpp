#include "webhost/process/chrome_render_manager.h"

#include "webhost/process/chrome_app_browser.h"
#include "webhost/process/chrome_handler.h"
#include "webhost/process/render_process.h"

void CChromeRenderManager::OnProcessExited(HANDLE process, DWORD tag) {
  if (m_application == nullptr) return;
  CefRefPtr<CChromeAppBrowser> app = m_application->GetBrowserApp();
  if (app && app->GetClientHandler()) app->GetClientHandler()->ReloadCrashedBrowsers(static_cast<int>(tag));
}

void CChromeRenderManager::AddProcess(HANDLE process, DWORD tag) {
  auto known = m_tags.find(tag);
  // A process that has ended left the watch without a word to this list: its tag is free again.
  if (known != m_tags.end() && ::WaitForSingleObject(known->second, 0) == WAIT_OBJECT_0) m_tags.erase(known);
  if (m_tags.count(tag) != 0) {
    ::CloseHandle(process);
    return;
  }
  CProcessMonitor::AddProcess(process, tag);
  m_tags[tag] = process;
}

void CChromeRenderManager::RemoveProcess(HANDLE process) {
  for (auto it = m_tags.begin(); it != m_tags.end(); ++it) {
    if (it->second == process) {
      m_tags.erase(it);
      break;
    }
  }
  CProcessMonitor::RemoveProcess(process);
}

void CChromeRenderManager::RemoveProcess(HANDLE, DWORD tag) {
  auto known = m_tags.find(tag);
  if (known == m_tags.end()) return;
  HANDLE watched = known->second;
  m_tags.erase(known);
  CProcessMonitor::RemoveProcess(watched);
}
