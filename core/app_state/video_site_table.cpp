#include "core/app_state/app_state.h"

#include "core/app_state/video_sites.h"

BOOL CAppState::MatchVideoSite(const CString& url, CString& siteKey) {
  siteKey.Empty();
  for (const VideoSite& site : kVideoSites) {
    if (url.Find(site.domain) >= 0) {
      siteKey = site.key;
      return TRUE;
    }
  }
  return FALSE;
}
