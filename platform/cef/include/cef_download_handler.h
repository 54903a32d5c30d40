#pragma once

// Downloads: the item, and the callback with which the handler lets one go on.

#include "include/cef_base.h"
#include "include/cef_browser.h"

class CefDownloadItem : public virtual CefBaseRefCounted {
 public:
  virtual bool IsValid() = 0;
  virtual bool IsInProgress() = 0;
  virtual bool IsComplete() = 0;
  virtual bool IsCanceled() = 0;
  virtual int64_t GetTotalBytes() = 0;
  virtual uint32_t GetId() = 0;
  virtual CefString GetURL() = 0;
  virtual CefString GetSuggestedFileName() = 0;
  virtual CefString GetMimeType() = 0;
};

class CefBeforeDownloadCallback : public virtual CefBaseRefCounted {
 public:
  // Lets the download go on into download_path (empty: the suggested name in the default folder).
  virtual void Continue(const CefString& download_path, bool show_dialog) = 0;
};

class CefDownloadItemCallback : public virtual CefBaseRefCounted {
 public:
  virtual void Cancel() = 0;
};

class CefDownloadHandler : public virtual CefBaseRefCounted {
 public:
  // A download is about to start; it goes on only when callback->Continue is called. Required:
  // without a handler no download starts.
  virtual void OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                                const CefString& suggested_name, CefRefPtr<CefBeforeDownloadCallback> callback) = 0;
  virtual void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                                 CefRefPtr<CefDownloadItemCallback> callback) {}
};
