#pragma once

// The Skinora UI engine as the program binds it at run time: Skinora.dll's exports, its classes,
// interfaces and events. One header for the program and the engine alike.
//
// Calling conventions: every export is stdcall (WINAPI), every interface method
// STDMETHODCALLTYPE; the function types below are the only way either side names an export.

#include <windows.h>
#include <oaidl.h>
#include <unknwn.h>

// Declares the interface id of name twice from one set of numbers: as IID_<name> and as
// __uuidof(name) for mingw's COM helpers.
#define SKINORA_INTERFACE_ID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  __CRT_UUID_DECL(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)             \
  inline constexpr IID IID_##name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}};

// ---- The module and its exports -------------------------------------------------------------

// The engine's file name, in <root>\bin.
inline constexpr wchar_t kSkinoraDllName[] = L"Skinora.dll";

inline constexpr char kSkinoraScaleExport[] = "scale";
inline constexpr char kSkinoraSetDpiFlagExport[] = "set_dpi_flag";
inline constexpr char kSkinoraSetDpiStrategyExport[] = "set_dpi_strategy";
inline constexpr char kSkinoraDllGetClassObjectExport[] = "DllGetClassObject";
inline constexpr char kSkinoraGetFileLengthFromStorageExExport[] = "GetFileLengthFromStorageEx";
inline constexpr char kSkinoraGetFileDataFromStorageExport[] = "GetFileDataFromStorage";

// Returns pixels scaled from 96 dots per inch to the screen's current DPI.
using SkinoraScaleFn = int(WINAPI*)(int pixels);
// Tells the engine that the process is DPI-aware (the program passes 1).
using SkinoraSetDpiFlagFn = void(WINAPI*)(int flag);
// Chooses the engine's DPI strategy; the program looks it up and never calls it.
using SkinoraSetDpiStrategyFn = void(WINAPI*)(int strategy);
// The standard class-object entry; the factories' CreateInstance takes no outer object.
using SkinoraDllGetClassObjectFn = HRESULT(WINAPI*)(REFCLSID clsid, REFIID iid, void** object);
// Byte length of a file in the engine's storage (the program passes mode 1); 0 or less: absent.
using SkinoraGetFileLengthFromStorageExFn = long(WINAPI*)(const wchar_t* fileName, int mode);
// Fills buffer with up to length bytes of a file in the engine's storage; FALSE when absent.
using SkinoraGetFileDataFromStorageFn = BOOL(WINAPI*)(const wchar_t* fileName, void* buffer, long length);

// ---- Classes --------------------------------------------------------------------------------

// Resource manager (created as ISkinoraResManager).
inline constexpr CLSID CLSID_SkinoraResManager = {
    0x58E1F4B8, 0x8BD3, 0x4AA0, {0xBB, 0xE8, 0x5E, 0x46, 0xAC, 0x01, 0xA0, 0xCE}};
// Window builder (created as ISkinoraWindowBuilder).
inline constexpr CLSID CLSID_SkinoraWindowBuilder = {
    0x36D87C72, 0xB695, 0x4A0D, {0x94, 0xA1, 0xD3, 0x3C, 0x38, 0x54, 0x75, 0xCA}};
// Image list (created as ISkinoraImageList).
inline constexpr CLSID CLSID_SkinoraImageList = {
    0x27CA8633, 0x8455, 0x457E, {0x91, 0x8F, 0xEE, 0x67, 0x23, 0xBF, 0x67, 0x05}};
// Element class of rows and tabs made at run time (ISkinoraResManager::CreateElement).
inline constexpr CLSID CLSID_SkinoraItem = {
    0xACE94411, 0xE3FB, 0x44C8, {0xBD, 0x2C, 0xFE, 0x33, 0x03, 0xCC, 0xEB, 0x3B}};
// Element class of text labels made at run time.
inline constexpr CLSID CLSID_SkinoraLabel = {
    0xFEC1ABC6, 0x6663, 0x4490, {0xBF, 0xD6, 0x65, 0xCF, 0xAA, 0x0B, 0x0F, 0xDA}};
// Element class of buttons made at run time.
inline constexpr CLSID CLSID_SkinoraButtonElement = {
    0xCD2416A2, 0x81E2, 0x486B, {0x92, 0x58, 0xE5, 0xC3, 0x0A, 0x07, 0x55, 0xAA}};

// ---- Values shared by the interfaces and the events ------------------------------------------

// An image of the image list, drawn by the engine.
DECLARE_HANDLE(HSKINORAIMAGE);

// FindElement searches the whole subtree below the element.
inline constexpr int kSkinoraFindDeep = 1;
// ISkinoraSkin::Attach for a window made by CreateWindowEx.
inline constexpr int kSkinoraAttachWindow = 1;
// ISkinoraSkin::Attach for a window running in a dialog template.
inline constexpr int kSkinoraAttachDialog = 2;
// GetThemeResource kind of a named colour (as ISkinoraColor).
inline constexpr int kSkinoraResourceColor = 9;
// GetThemeResource kind of a named text style (as ISkinoraTextStyle).
inline constexpr int kSkinoraResourceTextStyle = 11;
// Element property holding the element's mouse cursor (an HCURSOR).
inline constexpr int kSkinoraPropertyCursor = 2036;

// Element style bit: the element is shown (WS_VISIBLE).
inline constexpr DWORD kSkinoraStyleVisible = 0x10000000;
// Element style bit: the element is disabled.
inline constexpr DWORD kSkinoraStyleDisabled = 0x400;
// Element style bit: the element has its selected look (a chosen tab, a ticked box).
inline constexpr DWORD kSkinoraStyleSelected = 0x10000;
// Element state bit: the pointer is over the element.
inline constexpr DWORD kSkinoraStatePointerOver = 4;
// Element state bit: the element has the keyboard focus.
inline constexpr DWORD kSkinoraStateFocused = 8;

// Element types (ISkinoraElement::GetType) and the layout file's names for them.
enum SkinoraElementType : int {
  kSkinoraTypeRoot = 1,
  kSkinoraTypePanel = 9,
  kSkinoraTypeLabel = 11,
  kSkinoraTypeButton = 12,
  kSkinoraTypeRichEdit = 13,
  kSkinoraTypeTabBar = 14,
  kSkinoraTypeHostPane = 15,
  kSkinoraTypeItem = 16,
  kSkinoraTypeContainer = 17,
  kSkinoraTypeListBox = 18,
  kSkinoraTypeProgressBar = 19,
};

// Layout anchors (ISkinoraElement::SetLayout): which edges of its parent an element keeps its
// distance to when the parent is resized.
inline constexpr int kSkinoraAnchorLeft = 1;
inline constexpr int kSkinoraAnchorTop = 2;
inline constexpr int kSkinoraAnchorRight = 4;
inline constexpr int kSkinoraAnchorBottom = 8;
inline constexpr int kSkinoraAnchorAll = 15;

// Label text flags (ISkinoraLabel::SetTextFlags).
inline constexpr DWORD kSkinoraTextLeft = 0;
inline constexpr DWORD kSkinoraTextCenter = 1;
inline constexpr DWORD kSkinoraTextRight = 2;
// Label text flag, beside the alignment: the text wraps at the label's width and the label's
// height follows its text, measured again at each SetText.
inline constexpr DWORD kSkinoraTextWordWrap = 0x10;

// Tab-bar notifications, fired as WM_NOTIFY with lParam a SkinoraTabNotify* valid for the call:
// only a user's click on an item fires them, never ISkinoraTabBar::SelectItem.
inline constexpr UINT kSkinoraTabSelChanging = static_cast<UINT>(-552);
inline constexpr UINT kSkinoraTabSelChanged = static_cast<UINT>(-551);
struct SkinoraTabNotify {
  NMHDR hdr;      // hwndFrom: the window; idFrom: the tab bar's id; code: one of the two above
  int newIndex;   // the item being selected
  int oldIndex;   // the item losing the selection (-1: none)
};

// The interface id of the system's text services; the rich edit's document answers it. Declared
// here because the system library exports it only as data.
inline constexpr IID kSkinoraIID_ITextServices = {
    0x8D33F740, 0xCF58, 0x11CE, {0xA8, 0x9D, 0x00, 0xAA, 0x00, 0x6C, 0xAD, 0xC5}};
// The interface id of the text object model's document.
inline constexpr IID kSkinoraIID_ITextDocument = {
    0x8CC497C0, 0xA1DF, 0x11CE, {0x80, 0x98, 0x00, 0xAA, 0x00, 0x47, 0xBE, 0x5D}};

// ---- Interfaces -----------------------------------------------------------------------------

struct ISkinoraHost;
struct ISkinoraOwner;

// Any element of a skinned window. Every element also answers IDispatch and
// IConnectionPointContainer (its events, DIID_ISkinora_events).
struct ISkinoraElement : IUnknown {
  // Finds the element with the numeric id below this one (deep: kSkinoraFindDeep).
  virtual HRESULT STDMETHODCALLTYPE FindElement(int id, int deep, ISkinoraElement** element) = 0;
  // The element's numeric id (0 for elements made at run time until given one).
  virtual HRESULT STDMETHODCALLTYPE GetId(int* id) = 0;
  // The element's kind (SkinoraElementType).
  virtual HRESULT STDMETHODCALLTYPE GetType(int* type) = 0;
  // The element's rectangle in the window's client coordinates (empty while the skin is detached).
  virtual HRESULT STDMETHODCALLTYPE GetRect(RECT* rect) = 0;
  // Places the element at rect, in pixels relative to its parent's top-left corner; repaint: redraw.
  virtual HRESULT STDMETHODCALLTYPE SetRect(const RECT* rect, int repaint) = 0;
  // Adds and removes style bits (kSkinoraStyle...); the window is redrawn.
  virtual HRESULT STDMETHODCALLTYPE ModifyStyle(DWORD add, DWORD remove) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStyle(DWORD* style) = 0;
  // The child at index (a VARIANT of type VT_INT or VT_I4); E_INVALIDARG when there is none.
  virtual HRESULT STDMETHODCALLTYPE GetChild(VARIANT index, ISkinoraElement** child) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetChildCount(int* count) = 0;
  // Appends child (an element without a parent) as the last child.
  virtual HRESULT STDMETHODCALLTYPE AppendChild(ISkinoraElement* child) = 0;
  // Removes child from this element; its events stay connected until unadvised.
  virtual HRESULT STDMETHODCALLTYPE RemoveChild(ISkinoraElement* child) = 0;
  // Repaints the element now (erase: 1).
  virtual HRESULT STDMETHODCALLTYPE Redraw(int erase) = 0;
  // The id a click reports in LOWORD(wParam) of WM_COMMAND (default: the element's id).
  virtual HRESULT STDMETHODCALLTYPE SetCommandId(int id) = 0;
  // The edges kept when the parent is resized (kSkinoraAnchor... bits).
  virtual HRESULT STDMETHODCALLTYPE SetLayout(int anchors) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTooltip(const wchar_t* text) = 0;
  // The object that adopts elements made at run time below this one (reserved: 0).
  virtual HRESULT STDMETHODCALLTYPE GetHost(int reserved, ISkinoraHost** host) = 0;
  // The window the element is drawn in; null while detached.
  virtual HRESULT STDMETHODCALLTYPE GetWindowHandle(HWND* window) = 0;
  // The skin the element belongs to.
  virtual HRESULT STDMETHODCALLTYPE GetOwner(ISkinoraOwner** owner) = 0;
  // The drawing context (theme and images) that elements made at run time must share.
  virtual HRESULT STDMETHODCALLTYPE GetContext(IUnknown** context) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetContext(IUnknown* context) = 0;
};
SKINORA_INTERFACE_ID(ISkinoraElement, 0x75090732, 0xB6F7, 0x4B59, 0xA4, 0xE7, 0xF2, 0xC9, 0x73, 0x36, 0x2E, 0x27)

// Adopts an element made at run time as the last child of the element it was asked of.
struct ISkinoraHost : IUnknown {
  // text: the adopted element's text, where it shows one.
  virtual HRESULT STDMETHODCALLTYPE AttachElement(ISkinoraElement* element, const wchar_t* text) = 0;
};
SKINORA_INTERFACE_ID(ISkinoraHost, 0x4C1E07A2, 0x3B5D, 0x4F0C, 0x9A, 0x61, 0x27, 0xD4, 0x8E, 0x11, 0xC3, 0x5B)

// The skin that owns an element tree.
struct ISkinoraOwner : IUnknown {
  // The name of the layout resource the skin was built from ("MainWnd.xml").
  virtual HRESULT STDMETHODCALLTYPE GetResourceName(BSTR* name) = 0;
};
SKINORA_INTERFACE_ID(ISkinoraOwner, 0x9E3A61D0, 0x52C4, 0x4B7E, 0x8F, 0x02, 0x6D, 0x3B, 0xA9, 0x47, 0x10, 0xE6)

// A named text style of the theme.
struct ISkinoraTextStyle : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetName(BSTR* name) = 0;
};
SKINORA_INTERFACE_ID(ISkinoraTextStyle, 0x2F8CB637, 0x6AAB, 0x4AA5, 0x96, 0x74, 0x27, 0x99, 0x30, 0x14, 0xC8, 0x53)

// A named colour of the theme.
struct ISkinoraColor : IUnknown {
  // Sets the colour (0xAARRGGBB); repaint: redraw the windows that use it.
  virtual HRESULT STDMETHODCALLTYPE SetColor(DWORD argb, int repaint) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetColor(DWORD* argb) = 0;
};
SKINORA_INTERFACE_ID(ISkinoraColor, 0x86C815CF, 0xAAD2, 0x43E8, 0x95, 0x30, 0x42, 0x01, 0xE3, 0x2A, 0x60, 0x27)

// The theme object a resource manager hands out.
struct ISkinoraTheme : IUnknown {
  // Returns the theme's resource of kind (kSkinoraResource...) and name as interface iid.
  virtual HRESULT STDMETHODCALLTYPE GetThemeResource(REFIID iid, int kind, const wchar_t* name, void** resource) = 0;
};
SKINORA_INTERFACE_ID(ISkinoraTheme, 0xF2D2B9C8, 0xF49A, 0x4197, 0x9E, 0x93, 0xFC, 0x14, 0xB3, 0xC1, 0xA5, 0xCB)

// Loads a theme into the theme object (queried on it).
struct ISkinoraThemeLoader : IUnknown {
  // Loads the theme file at path; a failure code leaves no theme.
  virtual HRESULT STDMETHODCALLTYPE LoadTheme(const wchar_t* path) = 0;
  // Loads the packed theme at path on top of the loaded one.
  virtual HRESULT STDMETHODCALLTYPE LoadPackedTheme(const wchar_t* path) = 0;
};
SKINORA_INTERFACE_ID(ISkinoraThemeLoader, 0x6E28C493, 0xDF21, 0x48CA, 0xA7, 0x50, 0xDE, 0x70, 0x66, 0x4A, 0xB2, 0x13)

// Engine resources: the theme and elements made at run time.
struct ISkinoraResManager : IUnknown {
  // Returns the theme object.
  virtual HRESULT STDMETHODCALLTYPE GetTheme(ISkinoraTheme** theme) = 0;
  // Makes an element of elementClass (CLSID_SkinoraItem, _SkinoraLabel, _SkinoraButtonElement)
  // with the text style resourceName (null or "": "default"), as interface iid.
  virtual HRESULT STDMETHODCALLTYPE CreateElement(REFCLSID elementClass, REFIID iid, const wchar_t* resourceName,
                                                  void** element) = 0;
};
SKINORA_INTERFACE_ID(ISkinoraResManager, 0x3EF72492, 0x42FE, 0x427D, 0x96, 0x39, 0x5F, 0xDA, 0x57, 0x07, 0x0B, 0x0F)

// The skin a window builder made for one window.
struct ISkinoraSkin : IUnknown {
  // Returns the root element of the window's layout.
  virtual HRESULT STDMETHODCALLTYPE GetRootElement(ISkinoraElement** root) = 0;
  // Starts drawing the window (mode: kSkinoraAttachWindow or kSkinoraAttachDialog).
  virtual HRESULT STDMETHODCALLTYPE Attach(int mode) = 0;
  // The element with the keyboard focus; S_FALSE and null when none has it.
  virtual HRESULT STDMETHODCALLTYPE GetFocusElement(ISkinoraElement** element) = 0;
  // Gives the keyboard focus to element (null: to none).
  virtual HRESULT STDMETHODCALLTYPE SetFocusElement(ISkinoraElement* element) = 0;
};
SKINORA_INTERFACE_ID(ISkinoraSkin, 0x547BB387, 0x4D1D, 0x44D6, 0xA9, 0xBA, 0x1D, 0x18, 0xFE, 0x5F, 0xEA, 0x48)

// Builds skins from layout files.
struct ISkinoraWindowBuilder : IUnknown {
  // Makes the skin of window from the layout file at layoutPath (reserved: 0); fails when the
  // file is missing or malformed.
  virtual HRESULT STDMETHODCALLTYPE Build(const wchar_t* layoutPath, HWND window, int reserved,
                                          ISkinoraSkin** skin) = 0;
};
SKINORA_INTERFACE_ID(ISkinoraWindowBuilder, 0x14F35D78, 0x373D, 0x4321, 0xB0, 0x75, 0x80, 0x53, 0xFF, 0xEB, 0x69, 0x76)

// The images a layout names.
struct ISkinoraImageList : IUnknown {
  // Loads the images of the layout file at layoutPath (reserved: 0); a failure code: none loaded.
  virtual HRESULT STDMETHODCALLTYPE LoadImages(int reserved, const wchar_t* layoutPath) = 0;
  // Returns the named image, null when there is none.
  virtual HSKINORAIMAGE STDMETHODCALLTYPE GetImage(const wchar_t* name) = 0;
  // Returns the name of the storage file that holds the named image.
  virtual HRESULT STDMETHODCALLTYPE GetImageFile(const wchar_t* name, BSTR* fileName) = 0;
};
SKINORA_INTERFACE_ID(ISkinoraImageList, 0x2687326B, 0x85E5, 0x47C0, 0x82, 0x61, 0x59, 0xED, 0x94, 0x51, 0x1B, 0x7B)

// Panels and menu items.
struct ISkinoraPanel : ISkinoraElement {
  // The background image, stretched over the element (null: none).
  virtual HRESULT STDMETHODCALLTYPE SetImage(HSKINORAIMAGE image) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBackgroundColor(ISkinoraColor* color) = 0;
};
SKINORA_INTERFACE_ID(ISkinoraPanel, 0xED5A6252, 0xF449, 0x45E9, 0x82, 0x5E, 0xC2, 0x7E, 0x98, 0xA2, 0x63, 0x59)

// Text labels.
struct ISkinoraLabel : ISkinoraElement {
  virtual HRESULT STDMETHODCALLTYPE SetText(const wchar_t* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetText(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTextStyle(ISkinoraTextStyle* style) = 0;
  // An image drawn before the text (null: none).
  virtual HRESULT STDMETHODCALLTYPE SetIcon(HSKINORAIMAGE image) = 0;
  // Alignment (kSkinoraText...).
  virtual HRESULT STDMETHODCALLTYPE SetTextFlags(DWORD flags) = 0;
};
SKINORA_INTERFACE_ID(ISkinoraLabel, 0xA61FD988, 0xB1D0, 0x4327, 0x87, 0x0A, 0x75, 0xBC, 0x4F, 0xE9, 0xD7, 0x93)

// Buttons, check and radio items.
struct ISkinoraButton : ISkinoraElement {
  virtual HRESULT STDMETHODCALLTYPE SetText(const wchar_t* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetText(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetImage(HSKINORAIMAGE image) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCheck(int checked) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCheck(int* checked) = 0;
};
SKINORA_INTERFACE_ID(ISkinoraButton, 0x7E5A87F0, 0xCA8F, 0x4732, 0xA2, 0xF1, 0x0E, 0x99, 0x03, 0xA6, 0x57, 0x0F)

// Element properties.
struct ISkinoraContainer : ISkinoraElement {
  // Sets property id (kSkinoraPropertyCursor: an HCURSOR) to a pointer-sized value.
  virtual HRESULT STDMETHODCALLTYPE SetProperty(int id, LONG_PTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProperty(int id, LONG_PTR* value) = 0;
  // Removes every child; their events stay connected until unadvised.
  virtual HRESULT STDMETHODCALLTYPE RemoveAllChildren() = 0;
  // Flows the shown children left to right at their own sizes, starting a new line where the next
  // one would pass the right edge; called after appending.
  virtual HRESULT STDMETHODCALLTYPE ArrangeChildren() = 0;
  // Drawing flags the engine keeps for the element (0xC000, 0xFF00); they change nothing drawn.
  virtual HRESULT STDMETHODCALLTYPE SetDrawFlags(DWORD flags) = 0;
};
SKINORA_INTERFACE_ID(ISkinoraContainer, 0xBCFCD9C0, 0x660A, 0x4190, 0x82, 0x37, 0xC6, 0x7C, 0x94, 0x7D, 0x11, 0x28)

// A pane whose rectangle hosts a child window.
struct ISkinoraHostPane : ISkinoraElement {
  virtual HRESULT STDMETHODCALLTYPE SetImage(HSKINORAIMAGE image) = 0;
};
SKINORA_INTERFACE_ID(ISkinoraHostPane, 0xEA8C5503, 0x10CF, 0x45DE, 0x8F, 0x20, 0x1E, 0x0D, 0x98, 0xEC, 0x6A, 0x09)

// Edit boxes. Notifications come as WM_NOTIFY with the element id in LOWORD(wParam) and EN_SETFOCUS,
// EN_KILLFOCUS or (with ENM_CHANGE in the event mask) EN_CHANGE in HIWORD(wParam).
struct ISkinoraRichEdit : ISkinoraElement {
  // Replaces the text (cut to the limit); fires exactly one EN_CHANGE, also for the same text.
  virtual HRESULT STDMETHODCALLTYPE SetText(const wchar_t* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetText(BSTR* text) = 0;
  // The most characters the box holds.
  virtual HRESULT STDMETHODCALLTYPE LimitText(int characters) = 0;
  // Adds and removes edit styles (ES_MULTILINE, ES_AUTOHSCROLL).
  virtual HRESULT STDMETHODCALLTYPE ModifyEditStyle(DWORD add, DWORD remove) = 0;
  // Inner margins in HIMETRIC (left, top, right, bottom).
  virtual HRESULT STDMETHODCALLTYPE SetInset(const RECT* himetric) = 0;
  // The text document (ITextDocument); its ITextServices takes TxSendMessage, among others
  // EM_GETCHARFORMAT and EM_SETCHARFORMAT for the character height (CFM_SIZE, yHeight in twips;
  // by default the text style's size).
  virtual HRESULT STDMETHODCALLTYPE GetTextDocument(IUnknown** document) = 0;
};
SKINORA_INTERFACE_ID(ISkinoraRichEdit, 0x573221BD, 0xE7FD, 0x4D89, 0xB7, 0x68, 0x9B, 0xE5, 0x8D, 0x29, 0xAE, 0x82)

// Tab bars: items, each with an optional page that is shown while its item is selected.
struct ISkinoraTabBar : ISkinoraElement {
  // Selects item index without firing the tab notifications; E_INVALIDARG when out of range.
  virtual HRESULT STDMETHODCALLTYPE SelectItem(int index) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSelectedIndex(int* index) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetItemCount(int* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetItem(int index, ISkinoraElement** item) = 0;
  // The size a new item gets when it has none of its own.
  virtual HRESULT STDMETHODCALLTYPE GetItemSize(SIZE* size) = 0;
  // Appends item after the last one.
  virtual HRESULT STDMETHODCALLTYPE AddItem(ISkinoraElement* item) = 0;
  // Gives the last item the page element (any element of the window).
  virtual HRESULT STDMETHODCALLTYPE AddPage(ISkinoraElement* page) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveItem(int index) = 0;
  // Forgets (and hides) the page of item index.
  virtual HRESULT STDMETHODCALLTYPE RemovePage(int index) = 0;
};
SKINORA_INTERFACE_ID(ISkinoraTabBar, 0xF8529872, 0x02A9, 0x4DB2, 0x8C, 0xCC, 0xA9, 0x24, 0x1C, 0xF5, 0xDF, 0xA8)

// List boxes: their item children are the rows. A click on a row that is not the selected one
// fires kSkinoraListSelect and then, unless a handler answered E_ABORT, selects it; every click on a
// row then fires kSkinoraListActivate. Both as WM_NOTIFY with wParam the row (ISkinoraElement*)
// and lParam an NMHDR*, each valid for the call only.
struct ISkinoraListBox : ISkinoraElement {
  // Selects row (a row of this list box; null: none); fires nothing.
  virtual HRESULT STDMETHODCALLTYPE SetSelection(ISkinoraElement* row) = 0;
  // The selected row; S_FALSE and null when none is.
  virtual HRESULT STDMETHODCALLTYPE GetSelection(ISkinoraElement** row) = 0;
  // The index of row among the rows; E_INVALIDARG when it is not one.
  virtual HRESULT STDMETHODCALLTYPE GetRowIndex(ISkinoraElement* row, int* index) = 0;
};
SKINORA_INTERFACE_ID(ISkinoraListBox, 0x92F9B2A2, 0xAF10, 0x49A2, 0xBC, 0xEA, 0x0A, 0xC6, 0x9E, 0x4C, 0x71, 0x32)

// List-box notifications (NMHDR code): a row is about to be selected, a row was clicked, a row's
// text is wanted in an edit box.
inline constexpr UINT kSkinoraListSelect = 0xFFFF;
inline constexpr UINT kSkinoraListActivate = static_cast<UINT>(-450);
inline constexpr UINT kSkinoraListPutText = static_cast<UINT>(-451);

// Progress bars: a position from 0 to 100, filled from the left.
struct ISkinoraProgressBar : ISkinoraElement {
  // Sets the position, clamped to 0..100, and redraws.
  virtual HRESULT STDMETHODCALLTYPE SetPos(int position) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPos(int* position) = 0;
};
SKINORA_INTERFACE_ID(ISkinoraProgressBar, 0x14573334, 0x6831, 0x45C0, 0x85, 0x66, 0x6A, 0x28, 0x0C, 0x9A, 0x06, 0x64)


// ---- Events ---------------------------------------------------------------------------------

// The elements' event dispinterface; both events are stdcall and return a long (0).
inline constexpr IID DIID_ISkinora_events = {
    0x186A8A2B, 0x8AA1, 0x4243, {0xA4, 0xEC, 0xD6, 0x08, 0x1C, 0x0B, 0xFC, 0x67}};

// (unsigned message, WPARAM, LPARAM, IDispatch* source): WM_COMMAND with the element id in
// LOWORD(wParam) and the notification code (0: click) in HIWORD, or WM_NOTIFY.
inline constexpr DISPID kSkinoraDispidMessage = 1;
// (unsigned state bits gained, unsigned state bits lost, IDispatch* source).
inline constexpr DISPID kSkinoraDispidStateChanged = 2;

// The variant type of an event parameter that may carry a pointer (wParam, lParam): as wide as
// a pointer, so that a record above 4 GB reaches the handler whole.
inline constexpr VARTYPE kSkinoraVtPointerSized = sizeof(void*) == 8 ? VT_UI8 : VT_UI4;

// How an event is called: result and parameter types in declaration order. The engine fires by
// these and the program's event sinks describe their handlers by them.
struct SkinoraEventSignature {
  VARTYPE result;
  short count;
  VARTYPE params[4];
};
inline constexpr SkinoraEventSignature kSkinoraMessageEvent = {
    VT_I4, 4, {VT_UI4, kSkinoraVtPointerSized, kSkinoraVtPointerSized, VT_DISPATCH}};
inline constexpr SkinoraEventSignature kSkinoraStateEvent = {VT_I4, 3, {VT_UI4, VT_UI4, VT_DISPATCH, VT_EMPTY}};
