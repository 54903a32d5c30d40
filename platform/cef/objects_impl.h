/*
 * Implements each engine interface handed to handlers as a small reference-counted record. Most
 * getters return fixed values or what the constructor was given. After construction, only the
 * request's URL, the download callback's continued flag and the menu model's item list change.
 * BeforeDownloadCallbackImpl lets the caller check Continued() after the handler has run.
 * MenuModelImpl keeps its items as (command id, label) pairs in menu order, with -1 marking a
 * separator.
 */
#pragma once

// The small objects the stand-in hands to handlers: requests, responses, download items and
// their callbacks, context-menu parameters and models, drag data. All plain records.

#include <string>
#include <utility>
#include <vector>

#include "include/cef_context_menu_handler.h"
#include "include/cef_download_handler.h"
#include "include/cef_drag_handler.h"
#include "include/cef_request.h"

namespace cef_standin {

class RequestImpl : public CefRequest {
 public:
  explicit RequestImpl(std::wstring url) : m_url(std::move(url)) {}
  // Returns false, which matches SetURL being accepted; the URL is the only field that changes.
  bool IsReadOnly() override { return false; }
  CefString GetURL() override { return m_url; }
  void SetURL(const CefString& url) override { m_url = url.ToWString(); }
  // The method is always GET and the referrer is always empty, whatever URL is set.
  CefString GetMethod() override { return L"GET"; }
  CefString GetReferrerURL() override { return CefString(); }

 private:
  std::wstring m_url;
  IMPLEMENT_REFCOUNTING(RequestImpl);
};

class ResponseImpl : public CefResponse {
 public:
  explicit ResponseImpl(int status) : m_status(status) {}
  bool IsReadOnly() override { return true; }
  int GetStatus() override { return m_status; }
  // Status text is only known for 200; any other status, for example 404, gives an empty string.
  CefString GetStatusText() override { return m_status == 200 ? L"OK" : L""; }
  CefString GetMimeType() override { return L"text/html"; }

 private:
  int m_status;
  IMPLEMENT_REFCOUNTING(ResponseImpl);
};

class DownloadItemImpl : public CefDownloadItem {
 public:
  DownloadItemImpl(uint32_t id, std::wstring url, std::wstring suggestedName)
      : m_id(id), m_url(std::move(url)), m_suggestedName(std::move(suggestedName)) {}
  bool IsValid() override { return true; }
  // Every state query returns a fixed answer: the item is valid, and it is not in progress,
  // complete or canceled.
  bool IsInProgress() override { return false; }
  bool IsComplete() override { return false; }
  bool IsCanceled() override { return false; }
  // -1 means the total size is unknown.
  int64_t GetTotalBytes() override { return -1; }
  uint32_t GetId() override { return m_id; }
  CefString GetURL() override { return m_url; }
  CefString GetSuggestedFileName() override { return m_suggestedName; }
  CefString GetMimeType() override { return L"application/octet-stream"; }

 private:
  uint32_t m_id;
  std::wstring m_url;
  std::wstring m_suggestedName;
  IMPLEMENT_REFCOUNTING(DownloadItemImpl);
};

// Records whether the handler let the download go on.
class BeforeDownloadCallbackImpl : public CefBeforeDownloadCallback {
 public:
  explicit BeforeDownloadCallbackImpl(int browserId) : m_browserId(browserId) {}
  void Continue(const CefString& download_path, bool show_dialog) override;
  // False until a handler calls Continue, and true from then on.
  bool Continued() const { return m_continued; }

 private:
  int m_browserId;
  bool m_continued = false;
  IMPLEMENT_REFCOUNTING(BeforeDownloadCallbackImpl);
};

class ContextMenuParamsImpl : public CefContextMenuParams {
 public:
  ContextMenuParamsImpl(int typeFlags, std::wstring pageUrl) : m_typeFlags(typeFlags), m_pageUrl(std::move(pageUrl)) {}
  // The click point is always (10, 10).
  int GetXCoord() override { return 10; }
  int GetYCoord() override { return 10; }
  int GetTypeFlags() override { return m_typeFlags; }
  CefString GetLinkUrl() override { return CefString(); }
  CefString GetPageUrl() override { return m_pageUrl; }
  CefString GetFrameUrl() override { return CefString(); }
  CefString GetSelectionText() override { return CefString(); }
  // Derived from the type flags rather than stored: any flags containing CM_TYPEFLAG_EDITABLE
  // (value 32) report the menu as editable.
  bool IsEditable() override { return (m_typeFlags & CM_TYPEFLAG_EDITABLE) != 0; }

 private:
  int m_typeFlags;
  std::wstring m_pageUrl;
  IMPLEMENT_REFCOUNTING(ContextMenuParamsImpl);
};

class MenuModelImpl : public CefMenuModel {
 public:
  // The engine's page menu: back, forward, reload, a separator, print, view source.
  MenuModelImpl();
  bool Clear() override {
    m_items.clear();
    return true;
  }
  int GetCount() override { return static_cast<int>(m_items.size()); }
  // A separator is an item with command id -1 and an empty label. GetCommandIdAt therefore returns
  // -1 for it, the same value it returns for an index out of range.
  bool AddSeparator() override { return AddItem(-1, L""); }
  // Appends without checking for a duplicate command id; Remove later drops only the first match.
  bool AddItem(int command_id, const CefString& label) override {
    m_items.emplace_back(command_id, label.ToWString());
    return true;
  }
  bool Remove(int command_id) override;
  int GetCommandIdAt(int index) override {
    // Any index that is negative or not below the count gives -1.
    return index >= 0 && index < GetCount() ? m_items[static_cast<size_t>(index)].first : -1;
  }
  CefString GetLabelAt(int index) override {
    return index >= 0 && index < GetCount() ? CefString(m_items[static_cast<size_t>(index)].second) : CefString();
  }

 private:
  // Kept in menu order: index i of the getters is position i in this vector.
  std::vector<std::pair<int, std::wstring>> m_items;
  IMPLEMENT_REFCOUNTING(MenuModelImpl);
};

class DragDataImpl : public CefDragData {
 public:
  explicit DragDataImpl(std::wstring link) : m_link(std::move(link)) {}
  // There is a link exactly when the constructor got a non-empty URL.
  bool IsLink() override { return !m_link.empty(); }
  bool IsFragment() override { return false; }
  bool IsFile() override { return false; }
  CefString GetLinkURL() override { return m_link; }
  CefString GetFragmentText() override { return CefString(); }
  CefString GetFileName() override { return CefString(); }

 private:
  std::wstring m_link;
  IMPLEMENT_REFCOUNTING(DragDataImpl);
};

}  // namespace cef_standin
