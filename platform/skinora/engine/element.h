#pragma once

// One element of a skinned window: a COM object answering the control interfaces of its type,
// IDispatch and IConnectionPointContainer, with its rectangle, style bits, content and children.
// Threading: the window's thread only.

#include <windows.h>
#include <ocidl.h>
#include <richedit.h>
#include <olectl.h>
#include <textserv.h>
#include <tom.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "com_object.h"
#include "engine.h"

namespace skinora {

class CElement;

// The element's connection point for DIID_ISkinora_events; counted with its element.
class CConnectionPoint : public IConnectionPoint {
 public:
  explicit CConnectionPoint(CElement* owner) : m_owner(owner) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) noexcept override;
  ULONG STDMETHODCALLTYPE AddRef() noexcept override;
  ULONG STDMETHODCALLTYPE Release() noexcept override;
  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) noexcept override;
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) noexcept override;
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) noexcept override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) noexcept override;
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) noexcept override;

 private:
  CElement* m_owner;
};

// The rich edit's text services (TxSendMessage); counted with its element.
class CTextServices : public ITextServices {
 public:
  explicit CTextServices(CElement* owner) : m_owner(owner) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT TxSendMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* plresult) override;
  HRESULT TxDraw(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, HDC, LPCRECTL, LPCRECTL, LPRECT, WINBOOL(CALLBACK*)(DWORD),
                 DWORD, LONG) override { return E_NOTIMPL; }
  HRESULT TxGetHScroll(LONG*, LONG*, LONG*, LONG*, WINBOOL*) override { return E_NOTIMPL; }
  HRESULT TxGetVScroll(LONG*, LONG*, LONG*, LONG*, WINBOOL*) override { return E_NOTIMPL; }
  HRESULT OnTxSetCursor(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, HDC, LPCRECT, INT, INT) override { return E_NOTIMPL; }
  HRESULT TxQueryHitPoint(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, HDC, LPCRECT, INT, INT, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT OnTxInPlaceActivate(LPCRECT) override { return E_NOTIMPL; }
  HRESULT OnTxInPlaceDeactivate() override { return E_NOTIMPL; }
  HRESULT OnTxUIActivate() override { return E_NOTIMPL; }
  HRESULT OnTxUIDeactivate() override { return E_NOTIMPL; }
  HRESULT TxGetText(BSTR* text) override;
  HRESULT TxSetText(LPCWSTR text) override;
  HRESULT TxGetCurTargetX(LONG*) override { return E_NOTIMPL; }
  HRESULT TxGetBaseLinePos(LONG*) override { return E_NOTIMPL; }
  HRESULT TxGetNaturalSize(DWORD, HDC, HDC, DVTARGETDEVICE*, DWORD, const SIZEL*, LONG*, LONG*) override {
    return E_NOTIMPL;
  }
  HRESULT TxGetDropTarget(IDropTarget**) override { return E_NOTIMPL; }
  HRESULT OnTxPropertyBitsChange(DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT TxGetCachedSize(DWORD*, DWORD*) override { return E_NOTIMPL; }

 private:
  CElement* m_owner;
};

// The rich edit's text document: only its identity and the way to the text services.
class CTextDocument : public ITextDocument {
 public:
  explicit CTextDocument(CElement* owner) : m_owner(owner) {}
  HRESULT WINAPI QueryInterface(REFIID iid, void** object) override;
  ULONG WINAPI AddRef() override;
  ULONG WINAPI Release() override;
  HRESULT WINAPI GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT WINAPI GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT WINAPI GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT WINAPI Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
  HRESULT WINAPI GetName(BSTR*) override { return E_NOTIMPL; }
  HRESULT WINAPI GetSelection(ITextSelection**) override { return E_NOTIMPL; }
  HRESULT WINAPI GetStoryCount(__LONG32*) override { return E_NOTIMPL; }
  HRESULT WINAPI GetStoryRanges(ITextStoryRanges**) override { return E_NOTIMPL; }
  HRESULT WINAPI GetSaved(__LONG32*) override { return E_NOTIMPL; }
  HRESULT WINAPI SetSaved(__LONG32) override { return E_NOTIMPL; }
  HRESULT WINAPI GetDefaultTabStop(float*) override { return E_NOTIMPL; }
  HRESULT WINAPI SetDefaultTabStop(float) override { return E_NOTIMPL; }
  HRESULT WINAPI New() override { return E_NOTIMPL; }
  HRESULT WINAPI Open(VARIANT*, __LONG32, __LONG32) override { return E_NOTIMPL; }
  HRESULT WINAPI Save(VARIANT*, __LONG32, __LONG32) override { return E_NOTIMPL; }
  HRESULT WINAPI Freeze(__LONG32*) override { return E_NOTIMPL; }
  HRESULT WINAPI Unfreeze(__LONG32*) override { return E_NOTIMPL; }
  HRESULT WINAPI BeginEditCollection() override { return E_NOTIMPL; }
  HRESULT WINAPI EndEditCollection() override { return E_NOTIMPL; }
  HRESULT WINAPI Undo(__LONG32, __LONG32*) override { return E_NOTIMPL; }
  HRESULT WINAPI Redo(__LONG32, __LONG32*) override { return E_NOTIMPL; }
  HRESULT WINAPI Range(__LONG32, __LONG32, ITextRange**) override { return E_NOTIMPL; }
  HRESULT WINAPI RangeFromPoint(__LONG32, __LONG32, ITextRange**) override { return E_NOTIMPL; }

 private:
  CElement* m_owner;
};

class CElement : public ISkinoraPanel,
                 public ISkinoraLabel,
                 public ISkinoraButton,
                 public ISkinoraContainer,
                 public ISkinoraHostPane,
                 public ISkinoraRichEdit,
                 public ISkinoraTabBar,
                 public ISkinoraListBox,
                 public ISkinoraProgressBar,
                 public ISkinoraHost,
                 public IDispatch,
                 public IConnectionPointContainer,
                 public CRefCounted {
 public:
  CElement(int type, const LayoutNode* node);
  ~CElement() override;

  // The one ISkinoraElement of this object.
  ISkinoraElement* Element() { return static_cast<ISkinoraPanel*>(this); }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) noexcept override;
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return AddRefImpl(); }
  ULONG STDMETHODCALLTYPE Release() noexcept override { return ReleaseImpl(); }

  // ISkinoraElement
  HRESULT STDMETHODCALLTYPE FindElement(int id, int deep, ISkinoraElement** element) noexcept override;
  HRESULT STDMETHODCALLTYPE GetId(int* id) noexcept override;
  HRESULT STDMETHODCALLTYPE GetType(int* type) noexcept override;
  HRESULT STDMETHODCALLTYPE GetRect(RECT* rect) noexcept override;
  HRESULT STDMETHODCALLTYPE SetRect(const RECT* rect, int repaint) noexcept override;
  HRESULT STDMETHODCALLTYPE ModifyStyle(DWORD add, DWORD remove) noexcept override;
  HRESULT STDMETHODCALLTYPE GetStyle(DWORD* style) noexcept override;
  HRESULT STDMETHODCALLTYPE GetChild(VARIANT index, ISkinoraElement** child) noexcept override;
  HRESULT STDMETHODCALLTYPE GetChildCount(int* count) noexcept override;
  HRESULT STDMETHODCALLTYPE AppendChild(ISkinoraElement* child) noexcept override;
  HRESULT STDMETHODCALLTYPE RemoveChild(ISkinoraElement* child) noexcept override;
  HRESULT STDMETHODCALLTYPE Redraw(int erase) noexcept override;
  HRESULT STDMETHODCALLTYPE SetCommandId(int id) noexcept override;
  HRESULT STDMETHODCALLTYPE SetLayout(int anchors) noexcept override;
  HRESULT STDMETHODCALLTYPE SetTooltip(const wchar_t* text) noexcept override;
  HRESULT STDMETHODCALLTYPE GetHost(int reserved, ISkinoraHost** host) noexcept override;
  HRESULT STDMETHODCALLTYPE GetWindowHandle(HWND* window) noexcept override;
  HRESULT STDMETHODCALLTYPE GetOwner(ISkinoraOwner** owner) noexcept override;
  HRESULT STDMETHODCALLTYPE GetContext(IUnknown** context) noexcept override;
  HRESULT STDMETHODCALLTYPE SetContext(IUnknown* context) noexcept override;

  // Panel, label, button, host pane, rich edit
  HRESULT STDMETHODCALLTYPE SetImage(HSKINORAIMAGE image) noexcept override;
  HRESULT STDMETHODCALLTYPE SetBackgroundColor(ISkinoraColor* color) noexcept override;
  HRESULT STDMETHODCALLTYPE SetText(const wchar_t* text) noexcept override;
  HRESULT STDMETHODCALLTYPE GetText(BSTR* text) noexcept override;
  HRESULT STDMETHODCALLTYPE SetTextStyle(ISkinoraTextStyle* style) noexcept override;
  HRESULT STDMETHODCALLTYPE SetIcon(HSKINORAIMAGE image) noexcept override;
  HRESULT STDMETHODCALLTYPE SetTextFlags(DWORD flags) noexcept override;
  HRESULT STDMETHODCALLTYPE SetCheck(int checked) noexcept override;
  HRESULT STDMETHODCALLTYPE GetCheck(int* checked) noexcept override;
  HRESULT STDMETHODCALLTYPE SetProperty(int id, LONG_PTR value) noexcept override;
  HRESULT STDMETHODCALLTYPE GetProperty(int id, LONG_PTR* value) noexcept override;
  HRESULT STDMETHODCALLTYPE RemoveAllChildren() noexcept override;
  HRESULT STDMETHODCALLTYPE ArrangeChildren() noexcept override;
  HRESULT STDMETHODCALLTYPE SetDrawFlags(DWORD flags) noexcept override;
  HRESULT STDMETHODCALLTYPE LimitText(int characters) noexcept override;
  HRESULT STDMETHODCALLTYPE ModifyEditStyle(DWORD add, DWORD remove) noexcept override;
  HRESULT STDMETHODCALLTYPE SetInset(const RECT* himetric) noexcept override;
  HRESULT STDMETHODCALLTYPE GetTextDocument(IUnknown** document) noexcept override;

  // Tab bar
  HRESULT STDMETHODCALLTYPE SelectItem(int index) noexcept override;
  HRESULT STDMETHODCALLTYPE GetSelectedIndex(int* index) noexcept override;
  HRESULT STDMETHODCALLTYPE GetItemCount(int* count) noexcept override;
  HRESULT STDMETHODCALLTYPE GetItem(int index, ISkinoraElement** item) noexcept override;
  HRESULT STDMETHODCALLTYPE GetItemSize(SIZE* size) noexcept override;
  HRESULT STDMETHODCALLTYPE AddItem(ISkinoraElement* item) noexcept override;
  HRESULT STDMETHODCALLTYPE AddPage(ISkinoraElement* page) noexcept override;
  HRESULT STDMETHODCALLTYPE RemoveItem(int index) noexcept override;
  HRESULT STDMETHODCALLTYPE RemovePage(int index) noexcept override;

  // List box
  HRESULT STDMETHODCALLTYPE SetSelection(ISkinoraElement* row) noexcept override;
  HRESULT STDMETHODCALLTYPE GetSelection(ISkinoraElement** row) noexcept override;
  HRESULT STDMETHODCALLTYPE GetRowIndex(ISkinoraElement* row, int* index) noexcept override;

  // Progress bar
  HRESULT STDMETHODCALLTYPE SetPos(int position) noexcept override;
  HRESULT STDMETHODCALLTYPE GetPos(int* position) noexcept override;

  // ISkinoraHost: an item outside a tab bar is a row template, and the element it adopts becomes
  // a copy of it (children too) without being appended anywhere.
  HRESULT STDMETHODCALLTYPE AttachElement(ISkinoraElement* element, const wchar_t* text) noexcept override;

  // IDispatch: the element offers no methods of its own by name.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) noexcept override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) noexcept override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) noexcept override;

  // IConnectionPointContainer
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** points) noexcept override;
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** point) noexcept override;

  // ---- Engine side ----
  void SetContextShared(const std::shared_ptr<SkinContext>& context);
  CElement* Find(int id);
  // Places this element inside parent rectangle `parent` (client coordinates), then its children.
  void Layout(const RECT& parent);
  bool IsShown() const;    // itself and every ancestor visible
  bool IsEnabled() const;  // neither it nor an ancestor disabled
  bool Visible() const { return (m_style & kSkinoraStyleVisible) != 0; }
  void Invalidate();
  // The deepest shown element at point (client coordinates), or null.
  CElement* HitTest(POINT point);
  // Whether a press and release here is a click (buttons, items, rich edits).
  bool Clickable() const;
  void Paint(HDC dc, void* graphics);

  // Takes id, rectangle, style, content and looks from a layout node (not its children).
  void ApplyNode(const LayoutNode& node);
  // Events, fired over a snapshot of the connections: a handler may unadvise, remove elements or
  // run a modal loop. FireMessage: whether a handler answered E_ABORT.
  bool FireMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void FireState(DWORD gained, DWORD lost);
  // A user's click on this element.
  void OnClick();
  // Focus gained or lost (rich edits).
  void OnFocus(bool gained);
  // Typing into a focused rich edit.
  void OnChar(wchar_t c);
  void OnKeyDown(UINT key);
  LRESULT SendTextMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled);
  void ReplaceText(const std::wstring& text);
  // A wrapping label: its height becomes what its text needs at its width.
  void FitWrappedHeight();
  // The rich edit's character height in twips: the one set, else the text style's size.
  LONG CharHeight() const;
  void DumpTo(std::vector<std::wstring>& lines) const;
  // Shows the page of the selected item and hides the others'.
  void ShowSelectedPage();
  int ItemIndex(CElement* item) const;
  std::vector<CElement*> Items() const;

  CTextServices& Services() { return m_services; }
  CTextDocument& Document() { return m_document; }

  // Connection-point side.
  HRESULT AdviseSink(IUnknown* sink, DWORD* cookie);
  HRESULT UnadviseSink(DWORD cookie);

  std::shared_ptr<SkinContext> m_context;
  int m_id = 0;
  int m_type = kSkinoraTypePanel;
  int m_commandId = 0;
  RECT m_design = {};      // relative to the parent, pixels
  SIZE m_reference = {};   // the parent size m_design refers to
  int m_anchors = kSkinoraAnchorLeft | kSkinoraAnchorTop;
  RECT m_rect = {};        // client coordinates
  DWORD m_style = kSkinoraStyleVisible;
  bool m_caption = false;
  std::wstring m_text, m_styleName, m_tooltip, m_background, m_hover, m_pressedColor, m_selectedColor, m_border;
  DWORD m_textFlags = kSkinoraTextLeft;
  Image* m_image = nullptr;
  Image* m_icon = nullptr;
  // Images named by the layout, found once the image list has loaded them.
  std::wstring m_imageName, m_iconName;
  int m_check = 0;
  // Buttons that a click ticks: a check box flips, a radio item is ticked and its sibling radio
  // items unticked; the tick reads as VARIANT_TRUE (-1).
  enum class Toggle { kNone, kCheck, kRadio } m_toggle = Toggle::kNone;
  std::map<int, LONG_PTR> m_properties;
  CElement* m_parent = nullptr;
  std::vector<CElement*> m_children;  // referenced
  // What an empty item attached here at run time is made of (null: it stays empty).
  std::shared_ptr<const LayoutNode> m_itemTemplate;

  // Rich edit.
  size_t m_limit = 32767;
  size_t m_caret = 0;
  size_t m_anchor = 0;
  DWORD m_editStyle = ES_AUTOHSCROLL;
  RECT m_inset = {};  // pixels
  DWORD m_eventMask = 0;
  LONG m_charHeight = 0;  // twips; 0: the text style's size

  // Row templates (items): the layout node rows are copied from.
  std::shared_ptr<const LayoutNode> m_template;
  DWORD m_drawFlags = 0;

  // Progress bar: 0 to 100.
  int m_position = 0;

  // Tab bar and list box.
  int m_selected = -1;
  std::vector<std::pair<CElement*, CElement*>> m_pages;  // item, page (both referenced)
  int m_pageId = 0;  // items: the page named in the layout, resolved after the build

 private:
  CConnectionPoint m_point{this};
  CTextServices m_services{this};
  CTextDocument m_document{this};
  std::vector<std::pair<DWORD, IDispatch*>> m_connections;  // referenced
  DWORD m_nextCookie = 1;
};

}  // namespace skinora
