// Skins: a window's element tree built from its layout file and attached to the window, which it
// subclasses to draw, lay out, hit-test and take input; the window builder and resource manager.

#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gdiplus.h>

#include <atlorigin.h>

#include "com_object.h"
#include "element.h"
#include "engine.h"
#include "skinora/skinora_test_control.h"
#include "standin/standin_journal.h"
#include "standin/standin_setting.h"

namespace skinora {
namespace {

// Layout numbers are given at this DPI. Scale maps them to the screen's DPI, so at 96 they pass
// through unchanged.
constexpr int kBaseDpi = 96;
// Upper bound for a DPI pretended through the setting, 96 × 16 = 1536. A larger or non-positive
// setting falls back to the real screen.
constexpr long long kMaxDpi = 96 * 16;
// Property name under which Attach stores the CSkin pointer on its window. SkinWindowProc reads it
// back on every message, and Detach removes it.
constexpr wchar_t kSkinProperty[] = L"Skinora.Skin";

// Heap-allocated and never deleted, so the set is never destroyed at exit. Attach inserts, Detach
// erases, and RepaintAllSkins walks it.
std::set<HWND>& AttachedWindows() {
  static auto* windows = new std::set<HWND>();
  return *windows;
}

// The test-control message, registered only where the test runner enabled the controls; 0
// otherwise, which the window procedure never takes for it.
UINT TestMessage() {
  // Computed once on the first call, as a function-local static. Later calls return the same value
  // even if the controls are enabled afterwards.
  static const UINT message = StandinTestControlEnabled() ? RegisterWindowMessageW(kSkinoraTestMessage) : 0;
  return message;
}

// ToGdiplus keeps all four bytes. ToColorRef drops alpha and reorders into a COLORREF, e.g.
// 0x80336699 becomes RGB(0x33, 0x66, 0x99).
Gdiplus::Color ToGdiplus(DWORD argb) { return Gdiplus::Color(static_cast<Gdiplus::ARGB>(argb)); }
COLORREF ToColorRef(DWORD argb) { return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF); }

// Opaque colours are filled through GDI, which writes the pixels directly; translucent ones blend
// through GDI+.
void FillSolid(HDC dc, Gdiplus::Graphics& graphics, DWORD argb, int x, int y, int width, int height) {
  // Only alpha 0xFF takes the GDI path. For example, 0xFF000000 fills black through GDI, while
  // 0x80000000 blends half-transparent black through GDI+.
  if ((argb >> 24) == 0xFF) {
    const RECT rect = {x, y, x + width, y + height};
    // The stock DC_BRUSH paints with the DC's brush colour set here, so no brush has to be created
    // or deleted.
    SetDCBrushColor(dc, ToColorRef(argb));
    FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    return;
  }
  Gdiplus::SolidBrush brush(ToGdiplus(argb));
  graphics.FillRectangle(&brush, x, y, width, height);
}

// The element a press, a release or the pointer acts on: the nearest clickable one at or above hit.
CElement* TargetOf(CElement* hit) {
  // The walk stops at the first clickable element. If that one is disabled the result is null
  // rather than a clickable ancestor, so a disabled button inside a clickable panel reaches
  // nothing.
  for (CElement* e = hit; e; e = e->m_parent)
    if (e->Clickable()) return e->IsEnabled() ? e : nullptr;
  return nullptr;
}

}  // namespace

namespace {

// How many CDpiScopes of this thread are alive, and the DPI read within them (0: not read yet).
thread_local int t_dpiScopes = 0;
thread_local int t_scopedDpi = 0;

// Returns a pretended DPI from the setting if one is in range, else the screen DPI cached on first
// use.
int ReadScreenDpi() noexcept {
  // A setting of 144 is returned as is. A setting of 0, a negative value or 2000 is ignored and
  // the screen is read.
  const std::optional<long long> pretended = StandinSettingNumber(kSkinoraDpiVariable);
  if (pretended && *pretended > 0 && *pretended <= kMaxDpi) return static_cast<int>(*pretended);
  // The screen's DPI stays as it is for the process's life once the process has declared its DPI
  // awareness, which programs do before anything is scaled; asking the display for every scaled
  // number would cost a round trip each.
  static const int screenDpi = [] {
    HDC screen = GetDC(nullptr);
    // If the screen DC can't be had, or it reports no positive DPI, the base 96 is used.
    if (!screen) return kBaseDpi;
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : kBaseDpi;
  }();
  return screenDpi;
}

}  // namespace

// Outside any CDpiScope every call reads afresh. Inside one, the first call fixes the value for
// the rest of the scope, so one message or build never mixes two DPIs.
int ScreenDpi() noexcept {
  if (t_dpiScopes == 0) return ReadScreenDpi();
  if (t_scopedDpi == 0) t_scopedDpi = ReadScreenDpi();
  return t_scopedDpi;
}

// Scopes nest: only the count reaching zero in the destructor clears the cached value. The next
// outermost scope then reads the DPI anew.
CDpiScope::CDpiScope() noexcept { ++t_dpiScopes; }

CDpiScope::~CDpiScope() {
  if (--t_dpiScopes == 0) t_scopedDpi = 0;
}

// MulDiv rounds. At 144 DPI, Scale(5) = 5 × 144 / 96 = 7.5, which gives 8, and Scale(24) gives 36.
int Scale(int pixels) noexcept { return MulDiv(pixels, ScreenDpi(), kBaseDpi); }

void RepaintAllSkins() {
  // Marks each skinned window's whole client area for repaint without erasing. The paints happen
  // later, as each window processes its WM_PAINT.
  for (HWND window : AttachedWindows()) InvalidateRect(window, nullptr, FALSE);
}

// ---- Drawing --------------------------------------------------------------------------------

void CElement::Paint(HDC dc, void* graphicsPointer) {
  // A hidden element returns before the child loop, so its whole subtree is skipped.
  if (!Visible()) return;
  auto& graphics = *static_cast<Gdiplus::Graphics*>(graphicsPointer);
  const RECT r = m_rect;
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  // A zero-sized element draws nothing of its own, but the loop at the end still paints its
  // children.
  if (width > 0 && height > 0) {
    const bool hover = m_context && m_context->hover == this;
    const bool pressed = hover && m_context->pressed == this;
    // Later assignments win. Pressed beats hover, hover beats selected or checked, and those beat
    // the background. Pressed needs hover too, so a press dragged off its element shows no pressed
    // colour.
    std::wstring fill = m_background;
    if (((m_style & kSkinoraStyleSelected) || m_check) && !m_selectedColor.empty()) fill = m_selectedColor;
    if (hover && !m_hover.empty()) fill = m_hover;
    if (pressed && !m_pressedColor.empty()) fill = m_pressedColor;
    DWORD argb = 0;
    // When the chosen name doesn't resolve, the element gets no fill and whatever lies beneath
    // shows through.
    if (ResolveColor(fill, &argb)) FillSolid(dc, graphics, argb, r.left, r.top, width, height);
    // m_position is a percentage of the width. A bar 200 wide at position 30 fills 200 × 30 / 100
    // = 60 pixels in the selected colour.
    if (m_type == kSkinoraTypeProgressBar && m_position > 0 && ResolveColor(m_selectedColor, &argb))
      FillSolid(dc, graphics, argb, r.left, r.top, width * m_position / 100, height);
    // The image is looked up by name on the first paint that needs it and kept in m_image after
    // that.
    if (!m_image && !m_imageName.empty()) m_image = FindImage(m_imageName);
    if (m_image) {
      int w = Scale(m_image->width);
      int h = Scale(m_image->height);
      // Images only shrink, never grow. A 200×100 image in a 100×100 box gives fit = min(0.5, 1.0)
      // = 0.5, so it draws at 100×50, centred 25 pixels down.
      if (w > width || h > height) {
        const double fit = std::min(static_cast<double>(width) / w, static_cast<double>(height) / h);
        w = static_cast<int>(w * fit);
        h = static_cast<int>(h * fit);
      }
      graphics.DrawImage(static_cast<Gdiplus::Bitmap*>(m_image->bitmap), r.left + (width - w) / 2,
                         r.top + (height - h) / 2, w, h);
    }
    if (ResolveColor(m_border, &argb)) {
      Gdiplus::Pen pen(ToGdiplus(argb), 1.0f);
      graphics.DrawRectangle(&pen, r.left, r.top, width - 1, height - 1);
    }
    // GDI+ may hold drawing back. The synchronous flush lands the fill, image and border before
    // the GDI text calls below draw over them.
    graphics.Flush(Gdiplus::FlushIntentionSync);

    RECT text = r;
    if (!m_icon && !m_iconName.empty()) m_icon = FindImage(m_iconName);
    if (m_icon) {
      const int w = Scale(m_icon->width);
      const int h = Scale(m_icon->height);
      graphics.DrawImage(static_cast<Gdiplus::Bitmap*>(m_icon->bitmap), r.left + Scale(4), r.top + (height - h) / 2,
                         w, h);
      graphics.Flush(Gdiplus::FlushIntentionSync);
      // The icon sits 4 scaled pixels in from the left, and the text starts 8 scaled pixels past
      // the icon's right edge.
      text.left += w + Scale(8);
    }
    const bool editable = m_type == kSkinoraTypeRichEdit;
    // A focused edit box is drawn even when empty so its caret still shows.
    if (!m_text.empty() || (editable && m_context && m_context->focus == this)) {
      const TextStyle& style = ResolveStyle(m_styleName);
      // Selecting a font costs the display driver a look-up: one already selected stays. The paint
      // as a whole gives the device context back as it found it.
      const HFONT font = editable && m_charHeight > 0 ? StyleFont(style, MulDiv(m_charHeight, ScreenDpi(), 1440))
                                                      : StyleFont(style);
      if (GetCurrentObject(dc, OBJ_FONT) != font) SelectObject(dc, font);
      // Disabled elements draw their text in a fixed grey instead of the style's colour.
      SetTextColor(dc, ToColorRef(IsEnabled() ? style.color : 0xFF9A9A9A));
      SetBkMode(dc, TRANSPARENT);
      // A zero from SaveDC, the value for non-edit elements, makes the RestoreDC below be skipped.
      // For edit boxes, RestoreDC drops the clip set here.
      const int saved = editable ? SaveDC(dc) : 0;  // the edit box's clip
      if (editable) {
        text.left += m_inset.left;
        text.top += m_inset.top;
        text.right -= m_inset.right;
        text.bottom -= m_inset.bottom;
        IntersectClipRect(dc, text.left, text.top, text.right, text.bottom);
        SIZE before = {};
        // Measures the text before the caret. A caret index past the end is clamped, so it counts
        // as the whole text.
        GetTextExtentPoint32W(dc, m_text.c_str(), static_cast<int>(std::min(m_caret, m_text.size())), &before);
        // Auto-scroll keeps the caret in view.
        const int room = text.right - text.left - 2;
        // Room is the inner width less 2. If the text before the caret measures 300 against a room
        // of 200, the offset is −100 and the text shifts left so the caret lands at the right
        // edge.
        const int offset = (m_editStyle & ES_AUTOHSCROLL) && before.cx > room ? room - before.cx : 0;
        RECT shifted = text;
        shifted.left += offset;
        // The drawing rectangle reaches at least 100000 pixels past its shifted left edge, so a
        // line scrolled left isn't cut at the box. The clip set above still bounds what shows.
        shifted.right = std::max(shifted.right, shifted.left + 100000);
        DrawTextW(dc, m_text.c_str(), static_cast<int>(m_text.size()), &shifted,
                  DT_NOPREFIX | ((m_editStyle & ES_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE));
        if (m_context && m_context->focus == this) {
          TEXTMETRICW metrics = {};
          GetTextMetricsW(dc, &metrics);
          // The caret sits at the measured width of the text before it, moved by the same scroll
          // offset as the text.
          const int x = text.left + offset + before.cx;
          RECT caret = {x, text.top, x + 1, text.top + metrics.tmHeight};
          // A brush is made in the style's text colour for this one caret and deleted straight
          // after.
          HBRUSH brush = CreateSolidBrush(ToColorRef(style.color));
          FillRect(dc, &caret, brush);
          DeleteObject(brush);
        }
      } else {
        text.left += Scale(4);
        text.right -= Scale(4);
        // The word-wrap bit is masked off before alignment is compared. Any value other than
        // centre or right aligns left.
        const DWORD alignment = m_textFlags & ~kSkinoraTextWordWrap;
        UINT align = alignment == kSkinoraTextCenter ? DT_CENTER : alignment == kSkinoraTextRight ? DT_RIGHT : DT_LEFT;
        if ((m_editStyle & ES_MULTILINE) || (m_textFlags & kSkinoraTextWordWrap)) {
          // A wrapping label: its lines centred as a block in its height.
          RECT measured = text;
          // DT_CALCRECT only measures. With a box 100 tall and text 40 tall, room is 60 and the
          // text starts 30 down; text taller than the box starts at the top.
          DrawTextW(dc, m_text.c_str(), static_cast<int>(m_text.size()), &measured,
                    align | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
          const LONG room = (text.bottom - text.top) - (measured.bottom - measured.top);
          if (room > 0) text.top += room / 2;
          DrawTextW(dc, m_text.c_str(), static_cast<int>(m_text.size()), &text, align | DT_WORDBREAK | DT_NOPREFIX);
        } else {
          // Single-line labels are centred vertically, and text too long for the box ends in an
          // ellipsis.
          DrawTextW(dc, m_text.c_str(), static_cast<int>(m_text.size()), &text,
                    align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        }
      }
      if (saved) RestoreDC(dc, saved);
    }
  }
  // Children paint after their parent and in list order, so later children draw over earlier ones
  // and over the parent.
  for (CElement* child : m_children) child->Paint(dc, graphicsPointer);
}

// Writes one line per element, depth first, parent before children. The image and icon names come
// from the loaded image if there is one, else from the configured name.
void CElement::DumpTo(std::vector<std::wstring>& lines) const {
  std::wstring image;
  if (m_image) image = m_image->name;
  else image = m_imageName;
  wchar_t head[256];
  _snwprintf(head, 256,
             L"element %d type=%ls rect=%ld,%ld,%ld,%ld visible=%d enabled=%d selected=%d check=%d position=%d"
             L" charheight=%ld",
             m_id, ElementTypeName(m_type), m_rect.left, m_rect.top, m_rect.right, m_rect.bottom, IsShown() ? 1 : 0,
             IsEnabled() ? 1 : 0, (m_style & kSkinoraStyleSelected) ? 1 : 0, m_check, m_position,
             m_type == kSkinoraTypeRichEdit ? static_cast<long>(CharHeight()) : 0L);
  // _snwprintf leaves a truncated buffer without a terminator, so the last slot is set by hand.
  head[255] = 0;
  const std::wstring icon = m_icon ? m_icon->name : m_iconName;
  lines.push_back(std::wstring(head) + L" style=" + m_styleName + L" icon=" + icon + L" image=" + image +
                  L" text=" + m_text);
  for (const CElement* child : m_children) child->DumpTo(lines);
}

// ---- The skin -------------------------------------------------------------------------------

class CSkin : public ISkinoraSkin, public ISkinoraOwner, public CRefCounted {
 public:
  // Links the shared context back to this skin and its root, which the elements reach through
  // m_context.
  CSkin(std::shared_ptr<SkinContext> context, CElement* root, SIZE designSize)
      : m_context(std::move(context)), m_root(ComPtr<ISkinoraElement>::Adopt(root->Element())), m_design(designSize) {
    m_context->skin = this;
    m_context->root = root;
  }
  ~CSkin() override {
    // Elements can outlive the skin through the shared context. Clearing the back pointer makes
    // their GetOwner fail instead of reaching a destroyed skin, and the focus, hover and pressed
    // pointers are cleared with it.
    m_context->skin = nullptr;
    m_context->focus = m_context->hover = m_context->pressed = nullptr;
  }

  SKINORA_IUNKNOWN_METHODS
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) noexcept override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (QueryOne<ISkinoraSkin>(iid, IID_IUnknown, this, object) ||
        QueryOne<ISkinoraSkin>(iid, IID_ISkinoraSkin, this, object) ||
        QueryOne<ISkinoraOwner>(iid, IID_ISkinoraOwner, this, object))
      return S_OK;
    return E_NOINTERFACE;
  }

  HRESULT STDMETHODCALLTYPE GetRootElement(ISkinoraElement** root) noexcept override {
    if (!root) return E_POINTER;
    // The caller receives its own reference and must release it.
    m_root->AddRef();
    *root = m_root.get();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetResourceName(BSTR* name) noexcept override {
    if (!name) return E_POINTER;
    *name = SysAllocString(m_context->resourceName.c_str());
    // SysAllocString gives null when it can't allocate, which is reported as out of memory.
    return *name ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT STDMETHODCALLTYPE Attach(int mode) noexcept override {
    HWND window = m_context->window;
    StandinJournal(kSkinoraJournalModule, L"Attach %d", mode);
    if (mode != kSkinoraAttachWindow && mode != kSkinoraAttachDialog) return E_INVALIDARG;
    // A skin attaches once: a second Attach while still attached returns S_FALSE. A window already
    // carrying any skin's property is refused with E_HANDLE.
    if (m_original) return S_FALSE;
    if (!IsWindow(window) || GetPropW(window, kSkinProperty)) return E_HANDLE;
    try {
      AttachedWindows().insert(window);
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    // The property is set before the window procedure is swapped, so the first message routed to
    // SkinWindowProc, including those SetWindowPos sends below, already finds the skin.
    SetPropW(window, kSkinProperty, this);
    // A window hidden at attach time gets its first paint without the back buffer; see WM_PAINT.
    m_firstPaintDirect = !IsWindowVisible(window);
    m_original = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CSkin::SkinWindowProc)));
    // This reference is dropped by Detach.
    AddRef();  // the window holds the skin until it is destroyed
    // Only the window's real destruction detaches the skin; the watch lives on the window's thread.
    m_watching = GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId() && ATL::CAtlThreadWatch::Hold();
    RECT current = {};
    GetWindowRect(window, &current);
    // The frame goes: the window's client area becomes the whole window. A dialog takes its
    // layout's size; so does a window made without a size of its own.
    const bool resize = mode == kSkinoraAttachDialog || IsRectEmpty(&current);
    // SWP_FRAMECHANGED makes the window recompute its frame through WM_NCCALCSIZE. The skin
    // answers that with 0, so the client area becomes the whole window.
    SetWindowPos(window, nullptr, 0, 0, resize ? m_design.cx : 0, resize ? m_design.cy : 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | (resize ? 0 : SWP_NOSIZE));
    // Lays the tree out in the client rect the frame change just produced.
    Relayout();
    InvalidateRect(window, nullptr, FALSE);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetFocusElement(ISkinoraElement** element) noexcept override {
    if (!element) return E_POINTER;
    *element = nullptr;
    // With nothing focused the out value stays null and S_FALSE is returned.
    if (!m_context->focus) return S_FALSE;
    m_context->focus->AddRef();
    *element = m_context->focus->Element();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetFocusElement(ISkinoraElement* element) noexcept override {
    CElement* target = ElementFromInterface(element);
    // A null element clears focus. An element of another skin, or one this engine can't map to its
    // own, is refused.
    if (element && (!target || target->m_context != m_context)) return E_INVALIDARG;
    SetFocusTo(target);
    return S_OK;
  }

  void Relayout() {
    RECT client = {};
    // After Detach the window is null and the client stays an empty rect, so the tree is laid out
    // at zero size.
    if (m_context->window) GetClientRect(m_context->window, &client);
    Root()->Layout(client);
  }

  CElement* Root() { return m_context->root; }

 private:
  static LRESULT CALLBACK SkinWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* skin = static_cast<CSkin*>(GetPropW(window, kSkinProperty));
    // Without the property, the default procedure answers, since this skin no longer holds the
    // original procedure.
    if (!skin) {
      // A destruction from another thread may have taken the window's property with it already.
      if (ATL::AtlIsDestroyMessage(message)) ATL::CAtlThreadWatch::CheckGoneSoon();
      return DefWindowProcW(window, message, wParam, lParam);
    }
    ComPtr<ISkinoraSkin> keep(skin);
    // Every Scale call made while handling this message uses one DPI reading.
    const CDpiScope dpi;
    // Copied before the call, so an exception thrown after a Detach that cleared m_original still
    // falls back to the procedure the window had.
    const WNDPROC original = skin->m_original;
    try {
      return skin->WindowProc(window, message, wParam, lParam);
    } catch (...) {
      return original ? CallWindowProcW(original, window, message, wParam, lParam) : 0;
    }
  }

  LRESULT CallOriginal(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return CallWindowProcW(m_original, window, message, wParam, lParam);
  }

  // GET_X_LPARAM and GET_Y_LPARAM sign-extend, so coordinates left of or above the origin stay
  // negative, for a captured mouse or a screen point on a monitor at negative coordinates.
  static POINT ClientPoint(LPARAM lParam) { return {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A copy sent or posted by anyone else reaches neither the skin nor the window below it. Under
    // an ancestor of another thread, whose destruction takes the window along unseen, the skin
    // lets go once the window is gone, and the window's own procedure judges for itself.
    if (ATL::AtlIsDestroyMessage(message) && m_watching && !ATL::CAtlThreadWatch::IsGenuine(window)) {
      // If the watch declines this window the message is swallowed. Otherwise the window's own
      // procedure gets it.
      if (!ATL::CAtlThreadWatch::WatchForGone(window, this, &CSkin::WindowGone)) return 0;
      return CallOriginal(window, message, wParam, lParam);
    }
    switch (message) {
      case WM_NCCALCSIZE:
        // With wParam set, returning 0 and leaving rgrc[0] alone makes the client area the whole
        // window rect. That is the frameless window Attach asked for.
        if (wParam) {
          if (IsZoomed(window)) {
            // A maximised window without a frame covers the work area, not beyond it.
            auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
            MONITORINFO info = {sizeof(info)};
            if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info))
              params->rgrc[0] = info.rcWork;
          }
          return 0;
        }
        break;
      case WM_NCHITTEST:
        return NonClientHitTest(window, lParam);
      case WM_NCACTIVATE:
        // Returning TRUE lets activation change without the default procedure drawing a caption.
        return TRUE;
      case WM_NCPAINT:
        // There is no frame left to draw.
        return 0;
      case WM_SIZE: {
        // Layout happens before the window's own handler runs, so that handler sees elements
        // already placed in the new size.
        Relayout();
        const LRESULT result = CallOriginal(window, message, wParam, lParam);
        InvalidateRect(window, nullptr, FALSE);
        return result;
      }
      case WM_ERASEBKGND:
        // Claims the background as erased. PaintTo fills the whole client anyway, so erasing first
        // would only make a flash.
        return 1;
      case WM_PAINT: {
        PAINTSTRUCT paint = {};
        HDC dc = BeginPaint(window, &paint);
        if (dc) {
          // The first paint of a window attached while hidden draws over nothing of the skin, so
          // it goes straight into the window: a back buffer would only add a window-sized
          // allocation and copy to the start. Later paints replace what shows, through the buffer.
          if (std::exchange(m_firstPaintDirect, false)) {
            PaintTo(dc);
          } else {
            PaintBuffered(window, dc);
          }
        }
        EndPaint(window, &paint);
        return 0;
      }
      case WM_PRINTCLIENT:
        // Draws straight into the DC the caller supplied in wParam.
        if (wParam) PaintTo(reinterpret_cast<HDC>(wParam));
        return 0;
      case WM_MOUSEMOVE:
        // Hover goes to the same target a click would reach, so a disabled element under the
        // pointer leaves hover null.
        SetHover(TargetOf(Root()->HitTest(ClientPoint(lParam))), window);
        break;
      case WM_MOUSELEAVE:
        SetHover(nullptr, window);
        break;
      case WM_LBUTTONDOWN: {
        CElement* target = TargetOf(Root()->HitTest(ClientPoint(lParam)));
        // The target is recorded even when null. Capture keeps the release coming here if the
        // pointer leaves the window.
        m_context->pressed = target;
        if (target) {
          SetCapture(window);
          target->Invalidate();
        } else {
          // A press on nothing clickable clears the focus.
          SetFocusTo(nullptr);
        }
        break;
      }
      case WM_LBUTTONUP: {
        CElement* pressed = m_context->pressed;
        m_context->pressed = nullptr;
        if (GetCapture() == window) ReleaseCapture();
        // Only a release over the same target clicks, so dragging off before letting go cancels
        // the click.
        if (pressed && TargetOf(Root()->HitTest(ClientPoint(lParam))) == pressed) {
          pressed->Invalidate();
          // A clicked edit box takes keyboard focus for the window, so the WM_CHAR and WM_KEYDOWN
          // messages meant for it arrive here.
          if (GetFocus() != window && pressed->m_type == kSkinoraTypeRichEdit) SetFocus(window);
          ComPtr<ISkinoraElement> keep(pressed->Element());
          pressed->OnClick();
          // OnClick may destroy the window. If so, the original procedure isn't called for it.
          if (!IsWindow(window)) return 0;
        }
        break;
      }
      case WM_SETCURSOR:
        // Only the client area uses element cursors. Frame edges and anything with no element
        // cursor fall through to the original procedure.
        if (LOWORD(lParam) == HTCLIENT && SetElementCursor(window)) return TRUE;
        break;
      case WM_CHAR:
        if (m_context->focus) {
          ComPtr<ISkinoraElement> keep(m_context->focus->Element());
          m_context->focus->OnChar(static_cast<wchar_t>(wParam));
          if (!IsWindow(window)) return 0;
        }
        break;
      case WM_KEYDOWN:
        if (m_context->focus) m_context->focus->OnKeyDown(static_cast<UINT>(wParam));
        break;
      case WM_NCDESTROY: {
        // The window's own procedure sees its final message before Detach unhooks the skin and
        // drops the reference taken by Attach.
        const LRESULT result = CallOriginal(window, message, wParam, lParam);
        Detach(window);
        return result;
      }
      default:
        // TestMessage is 0 when the controls are off. The second test keeps a message of 0 from
        // being taken for the test message.
        if (message == TestMessage() && message != 0) return TestControl(window, wParam, lParam);
        break;
    }
    return CallOriginal(window, message, wParam, lParam);
  }

  // The window's destruction, which began on another thread, is over.
  static void WindowGone(void* context, HWND window) noexcept {
    auto* skin = static_cast<CSkin*>(context);
    // Acts only while still attached to this very window, so a Detach already done by WM_NCDESTROY
    // isn't repeated.
    if (skin->m_original && skin->m_context->window == window) skin->Detach(window);
  }

  void Detach(HWND window) {
    ATL::CAtlThreadWatch::ForgetGone(this);
    // The original procedure is restored only if this skin's procedure is still the one installed.
    // A later subclass on top would otherwise be cut off.
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC)) == &CSkin::SkinWindowProc)
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_original));
    RemovePropW(window, kSkinProperty);
    AttachedWindows().erase(window);
    // A null m_original marks the skin as detached, which Attach and WindowGone check.
    m_context->window = nullptr;
    m_original = nullptr;
    // std::exchange makes the watch be released at most once.
    if (std::exchange(m_watching, false)) ATL::CAtlThreadWatch::Release();
    // May free this skin, so it comes last.
    Release();
  }

  LRESULT NonClientHitTest(HWND window, LPARAM lParam) {
    // WM_NCHITTEST carries screen coordinates, and they are turned into client ones here.
    POINT point = ClientPoint(lParam);
    ScreenToClient(window, &point);
    RECT client = {};
    GetClientRect(window, &client);
    // With the frame gone the client area is the whole window, so a point outside it is nowhere.
    if (!PtInRect(&client, point)) return HTNOWHERE;
    if (!IsZoomed(window) && (GetWindowLongW(window, GWL_STYLE) & WS_THICKFRAME)) {
      // Resize bands are 5 pixels at 96 DPI, or 8 at 144 DPI. Maximised windows and those without
      // WS_THICKFRAME get none.
      const int edge = Scale(5);
      const bool left = point.x < edge, right = point.x >= client.right - edge;
      const bool top = point.y < edge, bottom = point.y >= client.bottom - edge;
      // Corners are tested before sides, so a point in both the top and left bands resizes
      // diagonally.
      if (top && left) return HTTOPLEFT;
      if (top && right) return HTTOPRIGHT;
      if (bottom && left) return HTBOTTOMLEFT;
      if (bottom && right) return HTBOTTOMRIGHT;
      if (left) return HTLEFT;
      if (right) return HTRIGHT;
      if (top) return HTTOP;
      if (bottom) return HTBOTTOM;
    }
    // Going up from the hit element, an enabled clickable one keeps clicks in the client. An
    // element marked as caption first drags the window instead. A disabled button inside a caption
    // lets the drag through.
    for (CElement* e = Root()->HitTest(point); e; e = e->m_parent) {
      if (e->Clickable() && e->IsEnabled()) return HTCLIENT;
      if (e->m_caption) return HTCAPTION;
    }
    // Points over no caption and nothing clickable stay client, so the window still gets their
    // mouse messages.
    return HTCLIENT;
  }

  bool SetElementCursor(HWND window) {
    POINT point = {};
    GetCursorPos(&point);
    ScreenToClient(window, &point);
    for (CElement* e = Root()->HitTest(point); e; e = e->m_parent) {
      // The nearest element up the chain with a non-zero cursor property wins. An edit box met
      // first shows the I-beam instead.
      const auto found = e->m_properties.find(kSkinoraPropertyCursor);
      if (found != e->m_properties.end() && found->second) {
        SetCursor(reinterpret_cast<HCURSOR>(found->second));
        return true;
      }
      if (e->m_type == kSkinoraTypeRichEdit) {
        SetCursor(LoadCursorW(nullptr, IDC_IBEAM));
        return true;
      }
    }
    return false;
  }

  void SetHover(CElement* target, HWND window) {
    CElement* previous = m_context->hover;
    // An unchanged target does nothing, so moves within one element don't re-arm leave tracking
    // each time.
    if (previous == target) return;
    // The new hover is stored before any handler runs. The recheck further down skips the enter
    // notice if the leave handler moved hover elsewhere.
    m_context->hover = target;
    ComPtr<ISkinoraElement> keepPrevious(previous ? previous->Element() : nullptr);
    ComPtr<ISkinoraElement> keepTarget(target ? target->Element() : nullptr);
    if (previous) {
      previous->Invalidate();
      previous->FireState(0, kSkinoraStatePointerOver);
    }
    if (target && m_context->hover == target) {
      target->Invalidate();
      // TME_LEAVE asks for one WM_MOUSELEAVE, so it is requested again for each new target.
      TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, window, 0};
      TrackMouseEvent(&track);
      target->FireState(kSkinoraStatePointerOver, 0);
    }
  }

  void SetFocusTo(CElement* target) {
    // Only edit boxes take focus. Any other target is ignored and focus stays where it was.
    if (target && target->m_type != kSkinoraTypeRichEdit) return;
    CElement* previous = m_context->focus;
    if (previous == target) return;
    ComPtr<ISkinoraElement> keepPrevious(previous ? previous->Element() : nullptr);
    ComPtr<ISkinoraElement> keepTarget(target ? target->Element() : nullptr);
    m_context->focus = target;
    // The old element loses focus before the new one gains it. The recheck skips the gain if the
    // loss handler moved focus again.
    if (previous) previous->OnFocus(false);
    if (target && m_context->focus == target) target->OnFocus(true);
  }

  void PaintTo(HDC dc) {
    // GDI+ is started lazily, on the first paint of any skin.
    StartPainting();
    // The save and restore around the paint undo the font, text colour and background mode that
    // element painting leaves in the DC.
    const int saved = SaveDC(dc);
    {
      // The inner block destroys the Graphics object before the DC is restored.
      Gdiplus::Graphics graphics(dc);
      RECT client = {};
      GetClientRect(m_context->window, &client);
      // This light grey fills the client unless the root's background colour resolves.
      DWORD argb = 0xFFF4F5F7;
      ResolveColor(Root()->m_background, &argb);
      FillSolid(dc, graphics, argb, 0, 0, client.right, client.bottom);
      Root()->Paint(dc, &graphics);
      graphics.Flush(Gdiplus::FlushIntentionSync);
    }
    RestoreDC(dc, saved);
  }

  void PaintBuffered(HWND window, HDC dc) {
    RECT client = {};
    GetClientRect(window, &client);
    // A zero-sized client has nothing to paint, so no buffer is made.
    if (client.right <= 0 || client.bottom <= 0) return;
    HDC memory = CreateCompatibleDC(dc);
    // The bitmap is made compatible with the window's DC, not the fresh memory DC, which would
    // give a monochrome bitmap.
    HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
    if (memory && bitmap) {
      HGDIOBJ old = SelectObject(memory, bitmap);
      PaintTo(memory);
      BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
      // The old bitmap goes back into the memory DC before the buffer bitmap is deleted.
      SelectObject(memory, old);
    }
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
  }

  static void StartPainting() {
    // Runs once per process. The startup token isn't kept, and GDI+ is never shut down here.
    static const bool started = [] {
      Gdiplus::GdiplusStartupInput input;
      ULONG_PTR token = 0;
      return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
    }();
    (void)started;
  }

  LRESULT AppendTestRow(CElement* list) {
    // Rows can only be added to a list box.
    if (!list || list->m_type != kSkinoraTypeListBox) return kSkinoraTestRefused;
    CElement* row = CreateElementObject(kSkinoraTypeItem, nullptr, m_context);
    if (!row) return kSkinoraTestRefused;
    // The new row's index is the child count before appending. With 3 rows at 96 DPI, the fourth
    // spans y 72 to 96 at the list's width.
    const LONG index = static_cast<LONG>(list->m_children.size());
    const HRESULT appended = list->AppendChild(row->Element());
    row->Release();
    if (FAILED(appended)) return kSkinoraTestRefused;
    const LONG height = Scale(24);
    const RECT rect = {0, index * height, list->m_rect.right - list->m_rect.left, (index + 1) * height};
    row->SetRect(&rect, 1);
    return index;
  }

  LRESULT TestControl(HWND window, WPARAM command, LPARAM lParam) {
    // lParam is an element id. For ClickChild it instead packs the parent id in the low word and
    // the child index in the high word, so 0x00020007 means child 2 of element 7.
    const int id = static_cast<int>(lParam);
    if (command == kSkinoraTestFocusedId) return m_context->focus ? m_context->focus->m_id : 0;
    if (command == kSkinoraTestDump) {
      // An id of 0 dumps the whole tree. The result is the number of lines journalled.
      CElement* from = id ? Root()->Find(id) : Root();
      if (!from) return kSkinoraTestRefused;
      std::vector<std::wstring> lines;
      from->DumpTo(lines);
      for (const auto& line : lines) StandinJournal(kSkinoraJournalModule, L"%s", line.c_str());
      return static_cast<LRESULT>(lines.size());
    }
    if (command == kSkinoraTestAppendRow) return AppendTestRow(Root()->Find(id));
    CElement* element = nullptr;
    if (command == kSkinoraTestClickChild) {
      CElement* parent = Root()->Find(LOWORD(lParam));
      const size_t index = HIWORD(lParam);
      if (parent && index < parent->m_children.size()) element = parent->m_children[index];
      command = kSkinoraTestClick;
    } else {
      element = Root()->Find(id);
    }
    // Hidden or disabled elements are refused before any message is sent.
    if (!element || !element->IsShown() || !element->IsEnabled()) return kSkinoraTestRefused;
    RECT client = {};
    GetClientRect(window, &client);
    RECT visible = {};
    // An element lying wholly outside the client is refused. Otherwise its visible part gives the
    // point.
    if (!IntersectRect(&visible, &element->m_rect, &client)) return kSkinoraTestRefused;
    // The point is the centre of the visible part. An element spanning x −20 to 60 in a client
    // starting at 0 is hit at x 30.
    const POINT centre = {(visible.left + visible.right) / 2, (visible.top + visible.bottom) / 2};
    CElement* hit = Root()->HitTest(centre);
    // Real hit-testing: the element itself, or what a click there would reach, must be it.
    if (hit != element && TargetOf(hit) != element) return kSkinoraTestRefused;
    const LPARAM point = MAKELPARAM(centre.x, centre.y);
    switch (command) {
      case kSkinoraTestPointOf:
        // The point is returned packed as a mouse lParam would be, x low and y high.
        return point;
      case kSkinoraTestClick:
        SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, point);
        // The press may destroy the window, so the release is sent only if it still exists.
        if (IsWindow(window)) SendMessageW(window, WM_LBUTTONUP, 0, point);
        return 1;
      case kSkinoraTestHover:
        SendMessageW(window, WM_MOUSEMOVE, 0, point);
        return 1;
      default:
        return kSkinoraTestRefused;
    }
  }

  // Shared with every element of the tree, and it outlives the skin while they hold it.
  std::shared_ptr<SkinContext> m_context;
  ComPtr<ISkinoraElement> m_root;
  // The layout's size, already scaled, used when Attach resizes the window.
  SIZE m_design;
  // Null while not attached.
  WNDPROC m_original = nullptr;
  // This skin holds its window thread's destruction watch.
  bool m_watching = false;
  bool m_firstPaintDirect = false;  // see WM_PAINT
};

HRESULT CElement::GetOwner(ISkinoraOwner** owner) noexcept {
  if (!owner) return E_POINTER;
  *owner = nullptr;
  // Elements made with no context, as CreateElement makes them, and those whose skin is gone have
  // no owner.
  if (!m_context || !m_context->skin) return E_FAIL;
  return m_context->skin->QueryInterface(IID_ISkinoraOwner, reinterpret_cast<void**>(owner));
}

// ---- Builder and resource manager -----------------------------------------------------------

namespace {

// Gives each item its page, named by id in the layout.
void ResolvePages(CElement* root, CElement* element) {
  if (element->m_type == kSkinoraTypeTabBar) {
    for (CElement* item : element->Items()) {
      // A page id of 0 means no page. Ids are looked up anywhere in the tree, not only under the
      // tab bar.
      CElement* page = item->m_pageId ? root->Find(item->m_pageId) : nullptr;
      item->AddRef();
      if (page) page->AddRef();
      element->m_pages.emplace_back(item, page);
      // If several items are marked selected, the last one wins.
      if (item->m_style & kSkinoraStyleSelected) element->m_selected = element->ItemIndex(item);
    }
    // Shows the selected item's page before the skin is first drawn.
    element->ShowSelectedPage();
  }
  for (CElement* child : element->m_children) ResolvePages(root, child);
}

class CWindowBuilder : public ISkinoraWindowBuilder, public CRefCounted {
 public:
  SKINORA_IUNKNOWN_METHODS
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) noexcept override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (QueryOne<ISkinoraWindowBuilder>(iid, IID_IUnknown, this, object) ||
        QueryOne<ISkinoraWindowBuilder>(iid, IID_ISkinoraWindowBuilder, this, object))
      return S_OK;
    return E_NOINTERFACE;
  }

  HRESULT STDMETHODCALLTYPE Build(const wchar_t* layoutPath, HWND window, int reserved,
                                  ISkinoraSkin** skin) noexcept override {
    // The out value is cleared first, so every failure below leaves it null.
    if (!skin) return E_POINTER;
    *skin = nullptr;
    if (!layoutPath) return E_POINTER;
    try {
      // The whole build, layout parsing and scaling alike, uses one DPI reading.
      const CDpiScope dpi;
      Layout layout;
      std::wstring error;
      HRESULT result = S_OK;
      if (!IsWindow(window)) {
        error = L"no window";
        result = E_HANDLE;
      } else if (!LoadLayoutFile(layoutPath, layout, &error)) {
        result = E_FAIL;
      }
      // Success and failure are both journalled, with the error text on failure.
      StandinJournal(kSkinoraJournalModule, L"Build %s -> %s%s", layoutPath, SUCCEEDED(result) ? L"ok" : L"failed: ",
                     error.c_str());
      if (FAILED(result)) return result;

      auto context = std::make_shared<SkinContext>();
      context->window = window;
      context->resourceName = layout.name;
      CElement* root = CreateElementObject(kSkinoraTypeRoot, &layout.root, context);
      if (!root) return E_OUTOFMEMORY;
      // Runs only after the whole tree exists, since a page may be anywhere in it.
      ResolvePages(root, root);
      // The layout's size is scaled to the screen here. The skin uses it only when Attach resizes
      // the window.
      auto* built = new CSkin(context, root, {Scale(layout.width), Scale(layout.height)});
      // Lays out against the window's current client before the skin is handed out.
      built->Relayout();
      *skin = built;
      return S_OK;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
};

class CResManager : public ISkinoraResManager, public CRefCounted {
 public:
  SKINORA_IUNKNOWN_METHODS
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) noexcept override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (QueryOne<ISkinoraResManager>(iid, IID_IUnknown, this, object) ||
        QueryOne<ISkinoraResManager>(iid, IID_ISkinoraResManager, this, object))
      return S_OK;
    return E_NOINTERFACE;
  }

  HRESULT STDMETHODCALLTYPE GetTheme(ISkinoraTheme** theme) noexcept override {
    if (!theme) return E_POINTER;
    *theme = nullptr;
    return GetThemeObject(IID_ISkinoraTheme, reinterpret_cast<void**>(theme));
  }

  HRESULT STDMETHODCALLTYPE CreateElement(REFCLSID elementClass, REFIID iid, const wchar_t* resourceName,
                                          void** element) noexcept override {
    if (!element) return E_POINTER;
    *element = nullptr;
    int type = 0;
    // Only these three classes can be made. Any other gives CLASS_E_CLASSNOTAVAILABLE.
    if (IsEqualGUID(elementClass, CLSID_SkinoraItem)) type = kSkinoraTypeItem;
    else if (IsEqualGUID(elementClass, CLSID_SkinoraLabel)) type = kSkinoraTypeLabel;
    else if (IsEqualGUID(elementClass, CLSID_SkinoraButtonElement)) type = kSkinoraTypeButton;
    else return CLASS_E_CLASSNOTAVAILABLE;
    try {
      CElement* created = CreateElementObject(type, nullptr, nullptr);
      if (!created) return E_OUTOFMEMORY;
      // A null or empty resource name gives the style named "default".
      created->m_styleName = resourceName && *resourceName ? resourceName : L"default";
      const HRESULT result = created->QueryInterface(iid, element);
      created->Release();
      return result;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
};

template <class T>
HRESULT CreateAs(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // With the nothrow new, a failed allocation returns null and becomes E_OUTOFMEMORY rather than
  // an exception.
  auto* created = new (std::nothrow) T();
  if (!created) return E_OUTOFMEMORY;
  const HRESULT result = created->QueryInterface(iid, object);
  created->Release();
  return result;
}

}  // namespace

// Factories for the builder and the resource manager, each handing out the interface asked for by
// iid.
HRESULT CreateWindowBuilder(REFIID iid, void** object) { return CreateAs<CWindowBuilder>(iid, object); }
HRESULT CreateResManager(REFIID iid, void** object) { return CreateAs<CResManager>(iid, object); }

}  // namespace skinora
