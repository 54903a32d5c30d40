// Elements: their COM face, their tree, layout, hit-testing, drawing, content and events.

#include "element.h"

#include <richedit.h>

#include <algorithm>
#include <functional>

#include "skinora/skinora_test_control.h"
#include "standin/standin_journal.h"

namespace skinora {
namespace {

// Carries a SkinContext through ISkinoraElement::GetContext/SetContext.
class CContextCarrier : public IUnknown, public CRefCounted {
 public:
  // The carrier shares ownership of the context, so the SkinContext lives at least as long as any
  // carrier that GetContext hands out, even after the element that made it is gone.
  explicit CContextCarrier(std::shared_ptr<SkinContext> context) : m_context(std::move(context)) {}
  SKINORA_IUNKNOWN_METHODS
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) noexcept override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // IUnknown and kIID_SkinoraContextCarrier are both answered with the same pointer, and
    // SetContext relies on that when it casts the pointer it gets back to CContextCarrier.
    if (QueryOne<IUnknown>(iid, IID_IUnknown, this, object) ||
        QueryOne<IUnknown>(iid, kIID_SkinoraContextCarrier, this, object))
      return S_OK;
    return E_NOINTERFACE;
  }
  std::shared_ptr<SkinContext> m_context;
};

// A null C string becomes an empty string, so setters treat null and an empty string alike.
std::wstring Text(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

// HIMETRIC is hundredths of a millimetre, 2540 to the inch. MulDiv rounds and uses a wide
// intermediate: 254 himetric at 96 dpi is 9.6, which becomes 10 pixels.
int HimetricToPixels(int himetric, int dpi) { return MulDiv(himetric, dpi, 2540); }

}  // namespace

// The result is a borrowed pointer, because the reference the query added is released before
// returning. The caller must hold its own reference to element while it uses the result. Null,
// foreign objects and failed queries all give nullptr.
CElement* ElementFromInterface(IUnknown* element) {
  if (!element) return nullptr;
  // Only this engine's elements answer the carrier's sibling query with themselves.
  CElement* found = nullptr;
  if (SUCCEEDED(element->QueryInterface(kIID_SkinoraElementSelf, reinterpret_cast<void**>(&found))) && found) {
    found->Release();
    return found;
  }
  return nullptr;
}

namespace {

// Makes the children of node below element; false when one cannot be made.
bool CreateChildren(CElement* element, const LayoutNode& node, const std::shared_ptr<SkinContext>& context) {
  // Children are made in node order. Each one gets the parent node's scaled size as its reference
  // size, and Layout later compares that with the parent's actual size to move anchored edges. On
  // failure, children already appended stay in element and are released with it.
  for (const LayoutNode& childNode : node.children) {
    CElement* child = CreateElementObject(childNode.type, &childNode, context);
    if (!child) return false;
    child->m_parent = element;
    child->m_reference = {Scale(node.rect.right - node.rect.left), Scale(node.rect.bottom - node.rect.top)};
    try {
      element->m_children.push_back(child);
    } catch (...) {
      // The child is in no list, so releasing its only reference destroys it.
      child->Release();
      return false;
    }
  }
  return true;
}

}  // namespace

// The new element's one reference belongs to the caller. The context is set before the children
// are made so that CreateChildren hands it to each of them. An item node keeps a copy of itself as
// m_template, which AttachElement later uses to stamp out rows. Every failure releases the
// half-built element and returns nullptr.
CElement* CreateElementObject(int type, const LayoutNode* node, const std::shared_ptr<SkinContext>& context) {
  auto* element = new (std::nothrow) CElement(type, node);
  if (!element) return nullptr;
  if (context) element->SetContextShared(context);
  try {
    if (node && type == kSkinoraTypeItem) element->m_template = std::make_shared<const LayoutNode>(*node);
  } catch (...) {
    element->Release();
    return nullptr;
  }
  if (node && !CreateChildren(element, *node, context)) {
    element->Release();
    return nullptr;
  }
  return element;
}

// Rich edits start with the style name "default"; ApplyNode replaces it whenever a node is given.
CElement::CElement(int type, const LayoutNode* node) : m_type(type) {
  if (type == kSkinoraTypeRichEdit) m_styleName = L"default";
  if (node) ApplyNode(*node);
}

void CElement::ApplyNode(const LayoutNode& layoutNode) {
  const LayoutNode* node = &layoutNode;
  m_id = node->id;
  // The design rect is stored already scaled, so all later geometry works in the same scaled
  // units.
  m_design = {Scale(node->rect.left), Scale(node->rect.top), Scale(node->rect.right), Scale(node->rect.bottom)};
  m_anchors = node->anchors;
  // The visible, disabled and selected bits are rebuilt from the node, and any other style bits
  // set earlier are dropped.
  m_style = (node->visible ? kSkinoraStyleVisible : 0) | (node->enabled ? 0 : kSkinoraStyleDisabled) |
            (node->selected ? kSkinoraStyleSelected : 0);
  m_caption = node->caption;
  m_itemTemplate = node->itemTemplate;
  m_text = node->text;
  m_styleName = node->style;
  m_tooltip = node->tooltip;
  m_background = node->background;
  m_hover = node->hover;
  m_pressedColor = node->pressed;
  m_selectedColor = node->selectedBackground;
  m_border = node->border;
  m_pageId = node->page;
  // Only "center" and "right" set m_textFlags; any other align leaves the flags as they were.
  if (node->align == L"center") m_textFlags = kSkinoraTextCenter;
  if (node->align == L"right") m_textFlags = kSkinoraTextRight;
  m_imageName = node->image;
  m_iconName = node->icon;
  // Only "check" and "radio" set a toggle; any other value keeps the current one.
  if (node->toggle == L"check") m_toggle = Toggle::kCheck;
  if (node->toggle == L"radio") m_toggle = Toggle::kRadio;
  // A limit of zero or less keeps the existing m_limit.
  if (node->limit > 0) m_limit = static_cast<size_t>(node->limit);
  if (node->multiline) m_editStyle |= ES_MULTILINE;
  // Only rich-edit text is cut, and the cut uses m_limit as it stands after the node was applied.
  if (m_type == kSkinoraTypeRichEdit && m_text.size() > m_limit) m_text.resize(m_limit);
  // Caret and anchor both sit at the end, so the element starts with an empty selection.
  m_caret = m_anchor = m_text.size();
}

// The shared context can outlive this element, so focus, hover or pressed is cleared if it points
// here. Children are detached before they are released, so a child held elsewhere keeps no pointer
// to a freed parent.
CElement::~CElement() {
  if (m_context) {
    if (m_context->focus == this) m_context->focus = nullptr;
    if (m_context->hover == this) m_context->hover = nullptr;
    if (m_context->pressed == this) m_context->pressed = nullptr;
  }
  // Each sink reference comes from AdviseSink, and each item or page reference comes from AddItem
  // or AddPage; all of them are given back here.
  for (auto& entry : m_connections) entry.second->Release();
  for (auto& page : m_pages) {
    page.first->Release();
    if (page.second) page.second->Release();
  }
  for (CElement* child : m_children) {
    child->m_parent = nullptr;
    child->Release();
  }
}

// The call recurses, so a whole subtree shares one context; CreateElementObject and AppendChild
// depend on this.
void CElement::SetContextShared(const std::shared_ptr<SkinContext>& context) {
  m_context = context;
  for (CElement* child : m_children) child->SetContextShared(context);
}

// ---- IUnknown -------------------------------------------------------------------------------

HRESULT CElement::QueryInterface(REFIID iid, void** object) noexcept {
  if (!object) return E_POINTER;
  *object = nullptr;
  const int t = m_type;
  if (IsEqualGUID(iid, kIID_SkinoraElementSelf)) {
    // Engine-internal: the element itself, so that foreign objects are told apart.
    AddRef();
    *object = this;
    return S_OK;
  }
  // IUnknown and ISkinoraElement are both answered with Element(), which gives the element one
  // IUnknown identity. The panel, container, host, dispatch and connection-point interfaces are
  // answered for every type.
  if (QueryOne<ISkinoraElement>(iid, IID_IUnknown, Element(), object) ||
      QueryOne<ISkinoraElement>(iid, IID_ISkinoraElement, Element(), object) ||
      QueryOne<ISkinoraPanel>(iid, IID_ISkinoraPanel, this, object) ||
      QueryOne<ISkinoraContainer>(iid, IID_ISkinoraContainer, this, object) ||
      QueryOne<ISkinoraHost>(iid, IID_ISkinoraHost, this, object) ||
      QueryOne<IDispatch>(iid, IID_IDispatch, this, object) ||
      QueryOne<IConnectionPointContainer>(iid, IID_IConnectionPointContainer, this, object))
    return S_OK;
  // The remaining interfaces depend on m_type. Labels, buttons and items answer ISkinoraLabel,
  // buttons also answer ISkinoraButton, and every other specialised type answers only its own
  // interface.
  if ((t == kSkinoraTypeLabel || t == kSkinoraTypeButton || t == kSkinoraTypeItem) &&
      QueryOne<ISkinoraLabel>(iid, IID_ISkinoraLabel, this, object))
    return S_OK;
  if (t == kSkinoraTypeButton && QueryOne<ISkinoraButton>(iid, IID_ISkinoraButton, this, object)) return S_OK;
  if (t == kSkinoraTypeHostPane && QueryOne<ISkinoraHostPane>(iid, IID_ISkinoraHostPane, this, object)) return S_OK;
  if (t == kSkinoraTypeRichEdit && QueryOne<ISkinoraRichEdit>(iid, IID_ISkinoraRichEdit, this, object)) return S_OK;
  if (t == kSkinoraTypeTabBar && QueryOne<ISkinoraTabBar>(iid, IID_ISkinoraTabBar, this, object)) return S_OK;
  if (t == kSkinoraTypeListBox && QueryOne<ISkinoraListBox>(iid, IID_ISkinoraListBox, this, object)) return S_OK;
  if (t == kSkinoraTypeProgressBar && QueryOne<ISkinoraProgressBar>(iid, IID_ISkinoraProgressBar, this, object))
    return S_OK;
  return E_NOINTERFACE;
}

// ---- Tree -----------------------------------------------------------------------------------

CElement* CElement::Find(int id) {
  // Id 0 never matches, so Find(0) always returns nullptr. The search is depth-first in child
  // order and checks the element itself first.
  if (id != 0 && m_id == id) return this;
  for (CElement* child : m_children)
    if (CElement* found = child->Find(id)) return found;
  return nullptr;
}

// With deep set, each child's subtree is searched in turn and the first match is kept. Without it,
// only direct children are compared and the last match wins. This element itself is never a
// candidate, and id 0 is refused.
HRESULT CElement::FindElement(int id, int deep, ISkinoraElement** element) noexcept {
  if (!element) return E_POINTER;
  *element = nullptr;
  CElement* found = nullptr;
  if (deep) {
    for (CElement* child : m_children)
      if ((found = child->Find(id)) != nullptr) break;
  } else {
    for (CElement* child : m_children)
      if (child->m_id == id) found = child;
  }
  if (!found || id == 0) return E_INVALIDARG;
  *element = found->Element();
  // The caller receives an owned reference.
  found->AddRef();
  return S_OK;
}

HRESULT CElement::GetId(int* id) noexcept {
  if (!id) return E_POINTER;
  *id = m_id;
  return S_OK;
}

HRESULT CElement::GetType(int* type) noexcept {
  if (!type) return E_POINTER;
  *type = m_type;
  return S_OK;
}

// Only VT_INT and VT_I4 are accepted; every other variant type, including by-reference ones, is
// refused.
HRESULT CElement::GetChild(VARIANT index, ISkinoraElement** child) noexcept {
  if (!child) return E_POINTER;
  *child = nullptr;
  LONGLONG position = -1;
  if (index.vt == VT_INT) position = index.intVal;
  else if (index.vt == VT_I4) position = index.lVal;
  else return E_INVALIDARG;
  // The index is widened to LONGLONG, so one range check catches both negative and too-large
  // values.
  if (position < 0 || position >= static_cast<LONGLONG>(m_children.size())) return E_INVALIDARG;
  CElement* found = m_children[static_cast<size_t>(position)];
  found->AddRef();
  *child = found->Element();
  return S_OK;
}

HRESULT CElement::GetChildCount(int* count) noexcept {
  if (!count) return E_POINTER;
  *count = static_cast<int>(m_children.size());
  return S_OK;
}

// Foreign objects are refused, along with elements that already have a parent, this element itself
// and any ancestor of it. Appending therefore cannot form a cycle.
HRESULT CElement::AppendChild(ISkinoraElement* child) noexcept {
  CElement* element = ElementFromInterface(child);
  if (!element) return E_INVALIDARG;
  if (element->m_parent || element == this) return E_INVALIDARG;
  for (CElement* up = m_parent; up; up = up->m_parent)
    if (up == element) return E_INVALIDARG;
  // The push comes before AddRef, so a failed push leaves the reference counts unchanged.
  try {
    m_children.push_back(element);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  element->AddRef();
  element->m_parent = this;
  // A child without a reference size takes this element's current size. For example, a parent rect
  // 300 wide gives the child a reference width of 300, so its design rect is laid out as if it had
  // been designed for this parent.
  if (element->m_reference.cx == 0 && element->m_reference.cy == 0)
    element->m_reference = {m_rect.right - m_rect.left, m_rect.bottom - m_rect.top};
  // The context is shared first so that the Invalidate below can reach the window.
  if (m_context) element->SetContextShared(m_context);
  element->Layout(m_rect);
  element->Invalidate();
  return S_OK;
}

// Only direct children can be removed. Invalidate runs while the child still has its rect and
// context, so the area it covered is repainted.
HRESULT CElement::RemoveChild(ISkinoraElement* child) noexcept {
  CElement* element = ElementFromInterface(child);
  auto found = std::find(m_children.begin(), m_children.end(), element);
  if (!element || found == m_children.end()) return E_INVALIDARG;
  element->Invalidate();
  m_children.erase(found);
  if (m_context) {
    // Nothing below a removed element keeps the focus, the pointer or a press.
    for (CElement** slot : {&m_context->focus, &m_context->hover, &m_context->pressed}) {
      // Walking up from each slot catches both the removed element and any of its descendants.
      for (CElement* up = *slot; up; up = up->m_parent)
        if (up == element) {
          *slot = nullptr;
          break;
        }
    }
  }
  // This releases the reference the parent held. If nothing else holds the element, it is
  // destroyed here.
  element->m_parent = nullptr;
  element->Release();
  return S_OK;
}

// On an element that has m_template and is not a tab-bar item, the empty, parentless element
// passed in is turned into a copy of the template and returned unattached. Otherwise, if this
// element has m_itemTemplate and the element is an empty, parentless item, it takes that
// template's shape and children. The text is then set and the element is appended.
HRESULT CElement::AttachElement(ISkinoraElement* element, const wchar_t* text) noexcept {
  CElement* adopted = ElementFromInterface(element);
  if (!adopted) return E_INVALIDARG;
  if (m_template && !(m_parent && m_parent->m_type == kSkinoraTypeTabBar)) {
    // A row made from this template: a fresh copy, left for the caller to append where it belongs.
    if (adopted == this || adopted->m_parent || !adopted->m_children.empty()) return E_INVALIDARG;
    try {
      // ApplyNode resets the style, the design rect and the texts from the template; the type is
      // then forced to item.
      adopted->ApplyNode(*m_template);
      adopted->m_type = kSkinoraTypeItem;
      // The new children take the adopted element's own context, which may be null.
      if (!CreateChildren(adopted, *m_template, adopted->m_context)) return E_OUTOFMEMORY;
      // Empty or null text keeps the template's text.
      if (text && *text) adopted->m_text = text;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  if (m_itemTemplate && adopted->m_type == kSkinoraTypeItem && adopted->m_children.empty() && !adopted->m_parent) {
    // An empty item takes the shape and the elements of this element's template.
    const LayoutNode& shape = *m_itemTemplate;
    // The item takes the template's scaled design rect. Its reference size is this element's
    // design size, so its anchors measure against this element.
    adopted->m_design = {Scale(shape.rect.left), Scale(shape.rect.top), Scale(shape.rect.right), Scale(shape.rect.bottom)};
    adopted->m_anchors = shape.anchors;
    adopted->m_reference = {m_design.right - m_design.left, m_design.bottom - m_design.top};
    if (!CreateChildren(adopted, shape, m_context)) return E_OUTOFMEMORY;
  }
  if (text && *text) {
    try {
      adopted->m_text = text;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
  // AppendChild takes the reference, links the parent, and runs the checks against parents, self
  // and ancestors.
  return AppendChild(element);
}

// Every element answers as its own host. reserved is ignored, and the added reference belongs to
// the caller.
HRESULT CElement::GetHost(int reserved, ISkinoraHost** host) noexcept {
  if (!host) return E_POINTER;
  AddRef();
  *host = this;
  return S_OK;
}

HRESULT CElement::GetWindowHandle(HWND* window) noexcept {
  if (!window) return E_POINTER;
  *window = m_context ? m_context->window : nullptr;
  return S_OK;
}

// Each call makes a new carrier whose single reference goes to the caller. The carrier shares this
// element's SkinContext, so handing it to SetContext on another subtree makes both share focus,
// hover and window.
HRESULT CElement::GetContext(IUnknown** context) noexcept {
  if (!context) return E_POINTER;
  *context = nullptr;
  if (!m_context) return E_FAIL;
  auto* carrier = new (std::nothrow) CContextCarrier(m_context);
  if (!carrier) return E_OUTOFMEMORY;
  *context = carrier;
  return S_OK;
}

HRESULT CElement::SetContext(IUnknown* context) noexcept {
  if (!context) return E_INVALIDARG;
  // The carrier is this engine's own object; anything else is refused.
  IUnknown* carrier = nullptr;
  if (FAILED(context->QueryInterface(kIID_SkinoraContextCarrier, reinterpret_cast<void**>(&carrier))) || !carrier)
    return E_INVALIDARG;
  // Only the carrier answers its IID, with itself as its first base.
  SetContextShared(static_cast<CContextCarrier*>(carrier)->m_context);
  // This gives back the reference the query added, after the context has been copied into the
  // subtree.
  carrier->Release();
  return S_OK;
}

// ---- Geometry -------------------------------------------------------------------------------

void CElement::Layout(const RECT& parent) {
  // The root fills the rectangle it is given. Every other element is placed from its design rect,
  // reference size and anchors, offset from its parent's top-left corner, and its children are
  // then laid out inside the result.
  if (m_type == kSkinoraTypeRoot) {
    m_rect = parent;
  } else {
    const LONG width = parent.right - parent.left;
    const LONG height = parent.bottom - parent.top;
    // With both edges anchored, the span stretches: the low edge stays put and the high edge keeps
    // its distance from the far side, but it never crosses the low edge. With only the high edge
    // anchored, the whole span moves. Otherwise the design span is kept. For example, design
    // 10..90 with reference 100 and actual 200 gives 10..190 when stretched and 110..190 when only
    // the high edge is anchored.
    auto place = [](LONG designLow, LONG designHigh, LONG reference, LONG actual, bool low, bool high, LONG* outLow,
                    LONG* outHigh) {
      const LONG size = designHigh - designLow;
      if (low && high) {
        *outLow = designLow;
        *outHigh = std::max(designLow, actual - (reference - designHigh));
      } else if (high) {
        *outHigh = actual - (reference - designHigh);
        *outLow = *outHigh - size;
      } else {
        *outLow = designLow;
        *outHigh = designLow + size;
      }
    };
    LONG left, right, top, bottom;
    place(m_design.left, m_design.right, m_reference.cx, width, (m_anchors & kSkinoraAnchorLeft) != 0,
          (m_anchors & kSkinoraAnchorRight) != 0, &left, &right);
    place(m_design.top, m_design.bottom, m_reference.cy, height, (m_anchors & kSkinoraAnchorTop) != 0,
          (m_anchors & kSkinoraAnchorBottom) != 0, &top, &bottom);
    // Design rects are relative to the parent, while m_rect is in the root's coordinates.
    m_rect = {parent.left + left, parent.top + top, parent.left + right, parent.top + bottom};
  }
  for (CElement* child : m_children) child->Layout(m_rect);
}

HRESULT CElement::GetRect(RECT* rect) noexcept {
  if (!rect) return E_POINTER;
  *rect = m_rect;
  return S_OK;
}

// Empty rectangles are allowed and inverted ones are refused. With a parent, rect becomes the
// design rect, measured against the parent's current size, and the element is laid out again.
// Without a parent, rect is taken as the actual rect and its right and bottom serve as the
// reference size.
HRESULT CElement::SetRect(const RECT* rect, int repaint) noexcept {
  if (!rect || rect->right < rect->left || rect->bottom < rect->top) return E_INVALIDARG;
  // This first Invalidate repaints the old area. The one below covers the new area, and only when
  // repaint is set.
  Invalidate();
  m_design = *rect;
  if (m_parent) {
    m_reference = {m_parent->m_rect.right - m_parent->m_rect.left, m_parent->m_rect.bottom - m_parent->m_rect.top};
    Layout(m_parent->m_rect);
  } else {
    m_reference = {rect->right, rect->bottom};
    m_rect = *rect;
  }
  if (repaint) Invalidate();
  return S_OK;
}

HRESULT CElement::SetLayout(int anchors) noexcept {
  // Any value from 0 to kSkinoraAnchorAll is stored, but nothing moves until the next Layout.
  if (anchors < 0 || anchors > kSkinoraAnchorAll) return E_INVALIDARG;
  m_anchors = anchors;
  return S_OK;
}

// remove is applied before add, so a bit named in both ends up set. If the change hides the
// element, hover and pressed are dropped when they are no longer shown; IsShown walks the
// ancestors, so this covers descendants too. Focus is left alone.
HRESULT CElement::ModifyStyle(DWORD add, DWORD remove) noexcept {
  const bool wasShown = IsShown();
  m_style = (m_style & ~remove) | add;
  if (m_context && wasShown && !IsShown()) {
    // A hidden element keeps neither the pointer nor a press.
    if (m_context->hover && m_context->hover->IsShown() == false) m_context->hover = nullptr;
    if (m_context->pressed && !m_context->pressed->IsShown()) m_context->pressed = nullptr;
  }
  Invalidate();
  return S_OK;
}

HRESULT CElement::GetStyle(DWORD* style) noexcept {
  if (!style) return E_POINTER;
  *style = m_style;
  return S_OK;
}

// Every element from this one up the parent chain must be visible. The element itself must also
// have a context and either a parent or the root type.
bool CElement::IsShown() const {
  for (const CElement* e = this; e; e = e->m_parent)
    if (!e->Visible()) return false;
  return m_context && (m_parent || m_type == kSkinoraTypeRoot);
}

// A disabled bit on this element or on any ancestor disables it.
bool CElement::IsEnabled() const {
  for (const CElement* e = this; e; e = e->m_parent)
    if (e->m_style & kSkinoraStyleDisabled) return false;
  return true;
}

// Nothing is invalidated until the context has both a window and a skin. The background is not
// erased.
void CElement::Invalidate() {
  if (m_context && m_context->window && m_context->skin) InvalidateRect(m_context->window, &m_rect, FALSE);
}

// erase is unused. UpdateWindow paints the invalidated area straight away instead of waiting for
// the message loop.
HRESULT CElement::Redraw(int erase) noexcept {
  Invalidate();
  if (m_context && m_context->window && m_context->skin) UpdateWindow(m_context->window);
  return S_OK;
}

HRESULT CElement::SetCommandId(int id) noexcept {
  m_commandId = id;
  return S_OK;
}

HRESULT CElement::SetTooltip(const wchar_t* text) noexcept {
  try {
    m_tooltip = Text(text);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Children are tried from last to first, so the last-added child wins where children overlap. An
// element whose own visible bit is clear hides its whole subtree from hits. A point inside this
// element but in no child returns this element.
CElement* CElement::HitTest(POINT point) {
  if (!Visible() || !PtInRect(&m_rect, point)) return nullptr;
  for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
    if (CElement* hit = (*it)->HitTest(point)) return hit;
  return this;
}

bool CElement::Clickable() const {
  return m_type == kSkinoraTypeButton || m_type == kSkinoraTypeItem || m_type == kSkinoraTypeRichEdit;
}

// ---- Content --------------------------------------------------------------------------------

HRESULT CElement::SetImage(HSKINORAIMAGE image) noexcept {
  // A null handle clears the image, and a non-null handle that FromHandle cannot resolve is
  // refused. Either way the image name from the layout is cleared.
  Image* found = image ? FromHandle(image) : nullptr;
  if (image && !found) return E_INVALIDARG;
  m_image = found;
  m_imageName.clear();
  Invalidate();
  return S_OK;
}

HRESULT CElement::SetIcon(HSKINORAIMAGE image) noexcept {
  Image* found = image ? FromHandle(image) : nullptr;
  if (image && !found) return E_INVALIDARG;
  m_icon = found;
  m_iconName.clear();
  Invalidate();
  return S_OK;
}

HRESULT CElement::SetBackgroundColor(ISkinoraColor* color) noexcept {
  if (!color) return E_INVALIDARG;
  // The DWORD is written as "#" plus eight uppercase hex digits, for example 0xFF336699 gives
  // "#FF336699", and stored as the background string. These 9 characters and the terminator fit
  // the 12-slot buffer. literal[11] is set because _snwprintf may leave a full buffer
  // unterminated.
  DWORD argb = 0;
  if (FAILED(color->GetColor(&argb))) return E_INVALIDARG;
  wchar_t literal[12];
  _snwprintf(literal, 12, L"#%08lX", static_cast<unsigned long>(argb));
  literal[11] = 0;
  m_background = literal;
  Invalidate();
  return S_OK;
}

// Rich edits go through ReplaceText, which applies the single-line and length rules and may fire
// EN_CHANGE. Other elements store the text as given and, when word wrap is set, resize their
// height to fit.
HRESULT CElement::SetText(const wchar_t* text) noexcept {
  try {
    if (m_type == kSkinoraTypeRichEdit) {
      ReplaceText(Text(text));
    } else {
      m_text = Text(text);
      Invalidate();
      if (m_textFlags & kSkinoraTextWordWrap) FitWrappedHeight();
    }
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// The text is measured on the screen DC with the style's font, wrapped to the design width less 4
// scaled pixels on each side (at least 1). The design height becomes the measured height plus 2
// scaled pixels top and bottom. Empty text is measured as a single space, so an empty label keeps
// one line's height.
void CElement::FitWrappedHeight() {
  HDC dc = GetDC(nullptr);
  if (!dc) return;
  // SaveDC and RestoreDC put the screen DC's font back before the DC is released.
  const int saved = SaveDC(dc);
  SelectObject(dc, StyleFont(ResolveStyle(m_styleName)));
  // The text's room as drawn: the label's width less its side padding.
  RECT measured = {0, 0, std::max<LONG>(1, (m_design.right - m_design.left) - 2 * Scale(4)), 0};
  const std::wstring text = m_text.empty() ? std::wstring(L" ") : m_text;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured, DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
  RestoreDC(dc, saved);
  ReleaseDC(nullptr, dc);
  // Invalidating before and after the resize repaints both the old and the new area.
  Invalidate();
  m_design.bottom = m_design.top + (measured.bottom - measured.top) + 2 * Scale(2);
  if (m_parent) Layout(m_parent->m_rect);
  else m_rect.bottom = m_rect.top + (m_design.bottom - m_design.top);
  Invalidate();
}

// A height set through EM_SETCHARFORMAT wins once it is set. Otherwise a style size of 12 gives
// 180.
LONG CElement::CharHeight() const {
  // Style sizes are pixels at 96 dpi: 15 twips each.
  return m_charHeight > 0 ? m_charHeight : ResolveStyle(m_styleName).size * 15;
}

// The BSTR is allocated with the exact length, so embedded nulls are kept; the caller frees it.
HRESULT CElement::GetText(BSTR* text) noexcept {
  if (!text) return E_POINTER;
  *text = SysAllocStringLen(m_text.c_str(), static_cast<UINT>(m_text.size()));
  return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT CElement::SetTextStyle(ISkinoraTextStyle* style) noexcept {
  if (!style) return E_INVALIDARG;
  BSTR name = nullptr;
  // The name from GetName is owned here and freed below, whether or not the copy succeeds.
  if (FAILED(style->GetName(&name)) || !name) return E_INVALIDARG;
  HRESULT result = S_OK;
  try {
    m_styleName = name;
  } catch (...) {
    result = E_OUTOFMEMORY;
  }
  SysFreeString(name);
  Invalidate();
  return result;
}

// The new flags replace the old ones. Setting word wrap fits the height at once; clearing it
// leaves the height as it was last fitted.
HRESULT CElement::SetTextFlags(DWORD flags) noexcept {
  m_textFlags = flags;
  Invalidate();
  if (m_textFlags & kSkinoraTextWordWrap) FitWrappedHeight();
  return S_OK;
}

HRESULT CElement::SetCheck(int checked) noexcept {
  // The value is stored as given. A click toggles it between 0 and VARIANT_TRUE.
  m_check = checked;
  Invalidate();
  return S_OK;
}

HRESULT CElement::GetCheck(int* checked) noexcept {
  if (!checked) return E_POINTER;
  *checked = m_check;
  return S_OK;
}

// Setting an id again overwrites its value.
HRESULT CElement::SetProperty(int id, LONG_PTR value) noexcept {
  try {
    m_properties[id] = value;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CElement::GetProperty(int id, LONG_PTR* value) noexcept {
  if (!value) return E_POINTER;
  const auto found = m_properties.find(id);
  *value = found == m_properties.end() ? 0 : found->second;
  // An unknown id reads as 0 with S_FALSE, so only the HRESULT tells a stored 0 apart from a
  // missing one.
  return found == m_properties.end() ? S_FALSE : S_OK;
}

HRESULT CElement::RemoveAllChildren() noexcept {
  // keep holds this element alive through the loop, even if releasing a child drops the last other
  // reference to it. Children are removed from the back, and the selection is cleared afterwards.
  ComPtr<ISkinoraElement> keep(Element());
  while (!m_children.empty()) RemoveChild(m_children.back()->Element());
  m_selected = -1;
  return S_OK;
}

// Visible children flow left to right in child order and wrap to a new row when the next one would
// pass the right edge. A child wider than the row still starts at x 0 on a row of its own, and
// each row is as tall as its tallest child. For example, width 100 with children 60, 60 and 30
// wide gives 0 on row one, then 0 and 60 on row two. Hidden children keep their old positions.
HRESULT CElement::ArrangeChildren() noexcept {
  const LONG width = m_rect.right - m_rect.left;
  LONG x = 0, y = 0, lineHeight = 0;
  for (CElement* child : m_children) {
    if (!child->Visible()) continue;
    const LONG w = child->m_design.right - child->m_design.left;
    const LONG h = child->m_design.bottom - child->m_design.top;
    if (x > 0 && x + w > width) {
      x = 0;
      y += lineHeight;
      lineHeight = 0;
    }
    child->m_design = {x, y, x + w, y + h};
    child->m_reference = {width, m_rect.bottom - m_rect.top};
    // Arranged children lose their own anchors and are pinned to the left and top edges.
    child->m_anchors = kSkinoraAnchorLeft | kSkinoraAnchorTop;
    child->Layout(m_rect);
    x += w;
    lineHeight = std::max(lineHeight, h);
  }
  Invalidate();
  return S_OK;
}

HRESULT CElement::SetDrawFlags(DWORD flags) noexcept {
  // The flags are only stored; nothing is invalidated.
  m_drawFlags = flags;
  return S_OK;
}

// ---- List box -------------------------------------------------------------------------------

HRESULT CElement::SetSelection(ISkinoraElement* row) noexcept {
  // Only list boxes accept a selection. A null row clears it to -1; any other row must be an item
  // child of this list. ShowSelectedPage then updates the selected bit on every item.
  if (m_type != kSkinoraTypeListBox) return E_NOTIMPL;
  int index = -1;
  if (row && (FAILED(GetRowIndex(row, &index)) || index < 0)) return E_INVALIDARG;
  m_selected = index;
  ShowSelectedPage();
  return S_OK;
}

HRESULT CElement::GetSelection(ISkinoraElement** row) noexcept {
  if (!row) return E_POINTER;
  *row = nullptr;
  const auto items = Items();
  // m_selected counts items only, so it is checked against the current items each time.
  if (m_selected < 0 || m_selected >= static_cast<int>(items.size())) return S_FALSE;
  items[m_selected]->AddRef();
  *row = items[m_selected]->Element();
  return S_OK;
}

// index stays -1 on every failure. The row must be a direct child of item type.
HRESULT CElement::GetRowIndex(ISkinoraElement* row, int* index) noexcept {
  if (!index) return E_POINTER;
  *index = -1;
  CElement* element = ElementFromInterface(row);
  if (!element || element->m_parent != this) return E_INVALIDARG;
  *index = ItemIndex(element);
  return *index < 0 ? E_INVALIDARG : S_OK;
}

// ---- Rich edit ------------------------------------------------------------------------------

void CElement::ReplaceText(const std::wstring& text) {
  // Single-line edits keep the text only up to the first CR or LF, and the length limit applies
  // after that. For example, "ab\r\ncd" becomes "ab".
  std::wstring value = text;
  if (!(m_editStyle & ES_MULTILINE)) {
    const size_t lineEnd = value.find_first_of(L"\r\n");
    if (lineEnd != std::wstring::npos) value.resize(lineEnd);
  }
  if (value.size() > m_limit) value.resize(m_limit);
  m_text = value;
  m_caret = m_anchor = m_text.size();
  Invalidate();
  // One change notification per replacement, even when the text stays the same.
  if (m_eventMask & ENM_CHANGE) FireMessage(WM_NOTIFY, MAKEWPARAM(m_commandId ? m_commandId : m_id, EN_CHANGE), 0);
}

HRESULT CElement::SetPos(int position) noexcept {
  if (m_type != kSkinoraTypeProgressBar) return E_NOTIMPL;
  // Positions are clamped, so 150 becomes 100 and -5 becomes 0.
  m_position = std::clamp(position, 0, 100);
  Invalidate();
  return S_OK;
}

HRESULT CElement::GetPos(int* position) noexcept {
  if (!position) return E_POINTER;
  *position = m_position;
  return S_OK;
}

HRESULT CElement::LimitText(int characters) noexcept {
  // Zero or less sets the limit to 32767. Text longer than the new limit is cut, and the selection
  // collapses onto a caret no further than the new end.
  m_limit = characters <= 0 ? 32767 : static_cast<size_t>(characters);
  if (m_text.size() > m_limit) {
    m_text.resize(m_limit);
    m_caret = m_anchor = std::min(m_caret, m_limit);
    Invalidate();
  }
  return S_OK;
}

HRESULT CElement::ModifyEditStyle(DWORD add, DWORD remove) noexcept {
  if (m_type != kSkinoraTypeRichEdit) return E_NOTIMPL;
  // remove is applied before add. ES_MULTILINE here decides how ReplaceText treats line breaks and
  // whether OnChar accepts Enter.
  m_editStyle = (m_editStyle & ~remove) | add;
  return S_OK;
}

HRESULT CElement::SetInset(const RECT* himetric) noexcept {
  if (!himetric) return E_POINTER;
  const int dpi = ScreenDpi();
  // Each side is converted with the screen dpi; 254 himetric at 144 dpi is 14.4, which becomes 14
  // pixels.
  m_inset = {HimetricToPixels(himetric->left, dpi), HimetricToPixels(himetric->top, dpi),
             HimetricToPixels(himetric->right, dpi), HimetricToPixels(himetric->bottom, dpi)};
  Invalidate();
  return S_OK;
}

HRESULT CElement::GetTextDocument(IUnknown** document) noexcept {
  if (!document) return E_POINTER;
  *document = nullptr;
  if (m_type != kSkinoraTypeRichEdit) return E_NOINTERFACE;
  // The document is a member of the element, and its AddRef goes to the owner, so the caller's
  // reference keeps the element alive.
  m_document.AddRef();
  *document = &m_document;
  return S_OK;
}

// The edit works on a copy, so the text and the caret change together at the end.
void CElement::OnChar(wchar_t c) {
  const size_t low = std::min(m_caret, m_anchor);
  const size_t high = std::max(m_caret, m_anchor);
  std::wstring text = m_text;
  // Backspace deletes the selection, or else the character before the caret. At position 0 with no
  // selection it does nothing.
  if (c == L'\b') {
    if (low != high) text.erase(low, high - low), m_caret = low;
    else if (low > 0) text.erase(low - 1, 1), m_caret = low - 1;
    else return;
  } else if (c < 0x20 && !(c == L'\r' && (m_editStyle & ES_MULTILINE))) {
    return;
  } else {
    // The selection is about to be replaced, so its length is subtracted first. With limit 5, text
    // "abcde" and two characters selected, 3 is below 5 and the key is accepted.
    if (text.size() - (high - low) >= m_limit) {
      MessageBeep(MB_OK);
      return;
    }
    text.replace(low, high - low, 1, c == L'\r' ? L'\n' : c);
    m_caret = low + 1;
  }
  m_anchor = m_caret;
  m_text = text;
  Invalidate();
  if (m_eventMask & ENM_CHANGE) FireMessage(WM_NOTIFY, MAKEWPARAM(m_commandId ? m_commandId : m_id, EN_CHANGE), 0);
}

// Left, Right, Home and End move the caret and collapse the selection onto it. Delete removes only
// the character after the caret, whatever is selected, and does nothing at the end of the text.
// All other keys are ignored.
void CElement::OnKeyDown(UINT key) {
  switch (key) {
    case VK_LEFT:
      if (m_caret > 0) --m_caret;
      break;
    case VK_RIGHT:
      if (m_caret < m_text.size()) ++m_caret;
      break;
    case VK_HOME:
      m_caret = 0;
      break;
    case VK_END:
      m_caret = m_text.size();
      break;
    case VK_DELETE:
      if (m_caret < m_text.size()) {
        m_text.erase(m_caret, 1);
        m_anchor = m_caret;
        Invalidate();
        if (m_eventMask & ENM_CHANGE)
          FireMessage(WM_NOTIFY, MAKEWPARAM(m_commandId ? m_commandId : m_id, EN_CHANGE), 0);
      }
      return;
    default:
      return;
  }
  m_anchor = m_caret;
  Invalidate();
}

// Without a context nothing happens. Rich edits send EN_SETFOCUS or EN_KILLFOCUS whatever the
// event mask, and every element then fires a state change with kSkinoraStateFocused as gained or
// lost.
void CElement::OnFocus(bool gained) {
  if (!m_context) return;
  Invalidate();
  if (m_type == kSkinoraTypeRichEdit)
    FireMessage(WM_NOTIFY, MAKEWPARAM(m_commandId ? m_commandId : m_id, gained ? EN_SETFOCUS : EN_KILLFOCUS), 0);
  FireState(gained ? kSkinoraStateFocused : 0, gained ? 0 : kSkinoraStateFocused);
}

// Only the messages listed here are answered. handled is false for any other, and TxSendMessage
// turns that into S_FALSE.
LRESULT CElement::SendTextMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  *handled = true;
  switch (msg) {
    case EM_SETEVENTMASK: {
      const DWORD previous = m_eventMask;
      m_eventMask = static_cast<DWORD>(lParam);
      // The previous mask is returned. Only ENM_CHANGE is checked anywhere in this code.
      return previous;
    }
    case EM_GETEVENTMASK:
      return m_eventMask;
    case EM_GETCHARFORMAT: {
      // Only the size is kept; every range has the default format.
      auto* format = reinterpret_cast<CHARFORMATW*>(lParam);
      // Both CHARFORMATW and CHARFORMAT2W sizes are accepted, and only the shared leading fields
      // are touched. Any other size returns 0.
      if (!format || (format->cbSize != sizeof(CHARFORMATW) && format->cbSize != sizeof(CHARFORMAT2W))) return 0;
      format->dwMask = CFM_SIZE;
      format->yHeight = CharHeight();
      return CFM_SIZE;
    }
    case EM_SETCHARFORMAT: {
      const auto* format = reinterpret_cast<const CHARFORMATW*>(lParam);
      if (!format || (format->cbSize != sizeof(CHARFORMATW) && format->cbSize != sizeof(CHARFORMAT2W))) return FALSE;
      // A format without CFM_SIZE, or with a height of zero or less, changes nothing but still
      // returns TRUE.
      if ((format->dwMask & CFM_SIZE) && format->yHeight > 0) {
        m_charHeight = format->yHeight;
        Invalidate();
      }
      return TRUE;
    }
    case EM_EXSETSEL: {
      const auto* range = reinterpret_cast<const CHARRANGE*>(lParam);
      if (!range) return 0;
      const size_t size = m_text.size();
      // A negative position maps to the end of the text, and larger ones are capped there. The
      // pair 0 and -1 selects everything. For example, with 4 characters, {1, 10} gives anchor 1
      // and caret 4.
      auto clamp = [size](LONG v) { return v < 0 ? size : std::min<size_t>(static_cast<size_t>(v), size); };
      m_anchor = clamp(range->cpMin);
      m_caret = clamp(range->cpMax);
      if (range->cpMin == 0 && range->cpMax == -1) m_anchor = 0, m_caret = size;
      Invalidate();
      return static_cast<LRESULT>(m_caret);
    }
    case EM_EXGETSEL: {
      auto* range = reinterpret_cast<CHARRANGE*>(lParam);
      // The range is always reported low then high, whichever side the caret is on.
      if (range) range->cpMin = static_cast<LONG>(std::min(m_caret, m_anchor)), range->cpMax = static_cast<LONG>(std::max(m_caret, m_anchor));
      return 0;
    }
    case WM_KILLFOCUS:
      // Focus is cleared only when this element holds it.
      if (m_context && m_context->focus == this) {
        m_context->focus = nullptr;
        OnFocus(false);
      }
      return 0;
    case WM_SETFOCUS:
      if (m_context && m_context->focus != this) {
        CElement* previous = m_context->focus;
        // Focus moves before the notifications, so the element losing focus already sees the new
        // focus holder.
        m_context->focus = this;
        if (previous) previous->OnFocus(false);
        OnFocus(true);
      }
      return 0;
    case WM_SETTEXT:
      ReplaceText(Text(reinterpret_cast<const wchar_t*>(lParam)));
      return TRUE;
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<wchar_t*>(lParam);
      if (!buffer || wParam == 0) return 0;
      // wParam is the buffer size including the terminator. For example, size 4 with "hello"
      // copies "hel" and returns 3.
      const size_t count = std::min<size_t>(m_text.size(), wParam - 1);
      std::copy(m_text.begin(), m_text.begin() + count, buffer);
      buffer[count] = 0;
      return static_cast<LRESULT>(count);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(m_text.size());
    case EM_LIMITTEXT:
    case EM_EXLIMITTEXT:
      // EM_LIMITTEXT carries the limit in wParam and EM_EXLIMITTEXT in lParam; 0 gives 32767
      // through LimitText.
      LimitText(static_cast<int>(msg == EM_LIMITTEXT ? wParam : lParam));
      return 0;
    case WM_CHAR:
      OnChar(static_cast<wchar_t>(wParam));
      return 0;
    default:
      *handled = false;
      return 0;
  }
}

// ---- Tab bar --------------------------------------------------------------------------------

std::vector<CElement*> CElement::Items() const {
  // Only item-type children count, in child order. Tab-bar and list-box indexes are positions in
  // this list, not in m_children.
  std::vector<CElement*> items;
  for (CElement* child : m_children)
    if (child->m_type == kSkinoraTypeItem) items.push_back(child);
  return items;
}

int CElement::ItemIndex(CElement* item) const {
  const auto items = Items();
  const auto found = std::find(items.begin(), items.end(), item);
  return found == items.end() ? -1 : static_cast<int>(found - items.begin());
}

// An m_selected outside the items counts as no selection: every page is hidden and every item
// unselected. Pages are hidden through ModifyStyle, which also drops hover and press inside them.
void CElement::ShowSelectedPage() {
  const auto items = Items();
  CElement* selected = m_selected >= 0 && m_selected < static_cast<int>(items.size()) ? items[m_selected] : nullptr;
  for (auto& entry : m_pages) {
    if (!entry.second) continue;
    if (entry.first == selected) entry.second->ModifyStyle(kSkinoraStyleVisible, 0);
    else entry.second->ModifyStyle(0, kSkinoraStyleVisible);
  }
  for (CElement* item : items) {
    if (item == selected) item->m_style |= kSkinoraStyleSelected;
    else item->m_style &= ~kSkinoraStyleSelected;
  }
  Invalidate();
}

// Unlike a click, this fires no notifications.
HRESULT CElement::SelectItem(int index) noexcept {
  if (m_type != kSkinoraTypeTabBar) return E_NOTIMPL;
  if (index < 0 || index >= static_cast<int>(Items().size())) return E_INVALIDARG;
  m_selected = index;
  ShowSelectedPage();
  return S_OK;
}

HRESULT CElement::GetSelectedIndex(int* index) noexcept {
  if (!index) return E_POINTER;
  *index = m_selected;
  return S_OK;
}

HRESULT CElement::GetItemCount(int* count) noexcept {
  if (!count) return E_POINTER;
  *count = static_cast<int>(Items().size());
  return S_OK;
}

HRESULT CElement::GetItem(int index, ISkinoraElement** item) noexcept {
  if (!item) return E_POINTER;
  *item = nullptr;
  const auto items = Items();
  if (index < 0 || index >= static_cast<int>(items.size())) return E_INVALIDARG;
  items[index]->AddRef();
  *item = items[index]->Element();
  return S_OK;
}

// A new item copies the size of the last item. With no items, it is 120 scaled pixels wide and as
// tall as the bar.
HRESULT CElement::GetItemSize(SIZE* size) noexcept {
  if (!size) return E_POINTER;
  const auto items = Items();
  if (!items.empty()) {
    *size = {items.back()->m_design.right - items.back()->m_design.left,
             items.back()->m_design.bottom - items.back()->m_design.top};
  } else {
    *size = {Scale(120), m_rect.bottom - m_rect.top};
  }
  return S_OK;
}

// An item with zero design width is placed right after the last item, at the size GetItemSize
// gives; after an item spanning 0..120 the new one spans 120..240. Each appended item gets an
// m_pages entry with no page, holding its own reference. If the entry cannot be stored, the item
// stays a child without one.
HRESULT CElement::AddItem(ISkinoraElement* item) noexcept {
  CElement* element = ElementFromInterface(item);
  if (m_type != kSkinoraTypeTabBar || !element || element->m_type != kSkinoraTypeItem) return E_INVALIDARG;
  const auto items = Items();
  if (element->m_design.right == element->m_design.left) {
    SIZE size = {};
    GetItemSize(&size);
    const LONG left = items.empty() ? 0 : items.back()->m_design.right;
    element->m_design = {left, 0, left + size.cx, size.cy};
    element->m_reference = {m_rect.right - m_rect.left, m_rect.bottom - m_rect.top};
  }
  const HRESULT result = AppendChild(item);
  if (SUCCEEDED(result)) {
    try {
      m_pages.emplace_back(element, nullptr);
      element->AddRef();
    } catch (...) {
    }
  }
  return result;
}

// The page is tied to the most recently added item, replacing and releasing any page it had. The
// page is not made a child here; only its visibility follows the selection.
HRESULT CElement::AddPage(ISkinoraElement* page) noexcept {
  CElement* element = ElementFromInterface(page);
  if (m_type != kSkinoraTypeTabBar || !element || m_pages.empty()) return E_INVALIDARG;
  if (m_pages.back().second) m_pages.back().second->Release();
  element->AddRef();
  m_pages.back().second = element;
  ShowSelectedPage();
  return S_OK;
}

// The item's page is hidden and released and its entry dropped. A later selection shifts down, so
// removing index 1 while 3 is selected makes it 2, and removing the selected item clears the
// selection.
HRESULT CElement::RemoveItem(int index) noexcept {
  const auto items = Items();
  if (m_type != kSkinoraTypeTabBar || index < 0 || index >= static_cast<int>(items.size())) return E_INVALIDARG;
  CElement* item = items[index];
  for (auto it = m_pages.begin(); it != m_pages.end(); ++it) {
    if (it->first != item) continue;
    if (it->second) {
      it->second->ModifyStyle(0, kSkinoraStyleVisible);
      it->second->Release();
    }
    it->first->Release();
    m_pages.erase(it);
    break;
  }
  if (m_selected == index) m_selected = -1;
  else if (m_selected > index) --m_selected;
  return RemoveChild(item->Element());
}

// The item itself stays. S_FALSE means it had no page.
HRESULT CElement::RemovePage(int index) noexcept {
  const auto items = Items();
  if (m_type != kSkinoraTypeTabBar || index < 0 || index >= static_cast<int>(items.size())) return E_INVALIDARG;
  for (auto& entry : m_pages) {
    if (entry.first != items[index] || !entry.second) continue;
    entry.second->ModifyStyle(0, kSkinoraStyleVisible);
    entry.second->Release();
    entry.second = nullptr;
    return S_OK;
  }
  return S_FALSE;
}

// ---- Events ---------------------------------------------------------------------------------

HRESULT CElement::AdviseSink(IUnknown* sink, DWORD* cookie) {
  // The events dispinterface is tried first, then plain IDispatch; either way the query's
  // reference is kept in m_connections. The cookie is handed out only after the entry is stored,
  // and cookies count up from m_nextCookie.
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!sink) return E_POINTER;
  IDispatch* dispatch = nullptr;
  if (FAILED(sink->QueryInterface(DIID_ISkinora_events, reinterpret_cast<void**>(&dispatch))) || !dispatch) {
    if (FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) || !dispatch)
      return CONNECT_E_CANNOTCONNECT;
  }
  try {
    m_connections.emplace_back(m_nextCookie, dispatch);
  } catch (...) {
    dispatch->Release();
    return E_OUTOFMEMORY;
  }
  *cookie = m_nextCookie++;
  return S_OK;
}

HRESULT CElement::UnadviseSink(DWORD cookie) {
  for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
    if (it->first != cookie) continue;
    IDispatch* dispatch = it->second;
    // The entry is erased before Release, so m_connections no longer lists the sink while it is
    // released.
    m_connections.erase(it);
    dispatch->Release();
    return S_OK;
  }
  return CONNECT_E_NOCONNECTION;
}

namespace {

// Fires one event at every sink connected when it started that is still connected when its
// turn comes: sinks are looked up by cookie at each call, never kept across a handler.
bool FireOver(CElement* source, const std::vector<std::pair<DWORD, IDispatch*>>& live, DISPID dispid,
              VARIANT* reversed, UINT count, const std::function<IDispatch*(DWORD)>& lookUp) {
  // Cookies are copied because handlers may advise or unadvise, which changes m_connections while
  // the loop runs. Sinks advised during the event are not called.
  std::vector<DWORD> cookies;
  for (const auto& entry : live) cookies.push_back(entry.first);
  DISPPARAMS params = {reversed, nullptr, count, 0};
  bool aborted = false;
  for (DWORD cookie : cookies) {
    IDispatch* sink = lookUp(cookie);
    if (!sink) continue;
    VARIANT result;
    VariantInit(&result);
    sink->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    // A sink asks to abort by returning VT_I4 holding E_ABORT. Later sinks are still called; the
    // abort is only reported to the caller.
    if (result.vt == VT_I4 && result.lVal == E_ABORT) aborted = true;
    VariantClear(&result);
  }
  return aborted;
}

// The value goes in the 64-bit field on 64-bit builds and in the 32-bit field otherwise, so a full
// WPARAM or LPARAM reaches the sink.
void SetPointerSized(VARIANT& v, ULONG_PTR value) {
  v.vt = kSkinoraVtPointerSized;
  if constexpr (sizeof(void*) == 8) v.ullVal = value;
  else v.ulVal = static_cast<ULONG>(value);
}

}  // namespace

// The result is true when any sink returned E_ABORT. keep holds the element alive while handlers
// run.
bool CElement::FireMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_connections.empty()) return false;
  ComPtr<ISkinoraElement> keep(Element());
  VARIANT args[4];
  // DISPPARAMS holds the last argument first; the types are kSkinoraMessageEvent's.
  static_assert(kSkinoraMessageEvent.count == 4);
  VariantInit(&args[0]);
  args[0].vt = VT_DISPATCH;
  args[0].pdispVal = static_cast<IDispatch*>(this);
  SetPointerSized(args[1], static_cast<ULONG_PTR>(lParam));
  SetPointerSized(args[2], static_cast<ULONG_PTR>(wParam));
  args[3].vt = VT_UI4;
  args[3].ulVal = message;
  return FireOver(this, m_connections, kSkinoraDispidMessage, args, 4, [this](DWORD cookie) -> IDispatch* {
    for (const auto& entry : m_connections)
      if (entry.first == cookie) return entry.second;
    return nullptr;
  });
}

// The arguments are stored last first, so sinks see gained, lost and then the element.
void CElement::FireState(DWORD gained, DWORD lost) {
  if (m_connections.empty()) return;
  ComPtr<ISkinoraElement> keep(Element());
  VARIANT args[3];
  args[0].vt = VT_DISPATCH;
  args[0].pdispVal = static_cast<IDispatch*>(this);
  args[1].vt = VT_UI4;
  args[1].ulVal = lost;
  args[2].vt = VT_UI4;
  args[2].ulVal = gained;
  FireOver(this, m_connections, kSkinoraDispidStateChanged, args, 3, [this](DWORD cookie) -> IDispatch* {
    for (const auto& entry : m_connections)
      if (entry.first == cookie) return entry.second;
    return nullptr;
  });
}

// keep, and the parent holders below, keep the elements alive while handlers run, since a handler
// may remove them.
void CElement::OnClick() {
  ComPtr<ISkinoraElement> keep(Element());
  // Clicking an unknown item or the already selected tab does nothing. Otherwise SelChanging fires
  // with the old and new index; if the index still exists afterwards, the selection moves and
  // SelChanged fires, reusing the same notify. idFrom is the bar's command id, or its id when that
  // is 0.
  if (m_type == kSkinoraTypeItem && m_parent && m_parent->m_type == kSkinoraTypeTabBar) {
    CElement* bar = m_parent;
    ComPtr<ISkinoraElement> keepBar(bar->Element());
    const int index = bar->ItemIndex(this);
    if (index < 0 || index == bar->m_selected) return;
    SkinoraTabNotify notify = {};
    notify.hdr.hwndFrom = m_context ? m_context->window : nullptr;
    notify.hdr.idFrom = static_cast<UINT_PTR>(bar->m_commandId ? bar->m_commandId : bar->m_id);
    notify.hdr.code = kSkinoraTabSelChanging;
    notify.newIndex = index;
    notify.oldIndex = bar->m_selected;
    bar->FireMessage(WM_NOTIFY, notify.hdr.idFrom, reinterpret_cast<LPARAM>(&notify));
    if (index >= static_cast<int>(bar->Items().size())) return;  // a handler removed items
    bar->m_selected = index;
    bar->ShowSelectedPage();
    notify.hdr.code = kSkinoraTabSelChanged;
    bar->FireMessage(WM_NOTIFY, notify.hdr.idFrom, reinterpret_cast<LPARAM>(&notify));
    return;
  }
  // The select notification fires only when the clicked row is not already selected, and an abort
  // keeps the old selection. Activate always fires afterwards. wParam carries the row's interface
  // pointer instead of an id.
  if (m_type == kSkinoraTypeItem && m_parent && m_parent->m_type == kSkinoraTypeListBox) {
    CElement* list = m_parent;
    ComPtr<ISkinoraElement> keepList(list->Element());
    NMHDR header = {};
    header.hwndFrom = m_context ? m_context->window : nullptr;
    header.idFrom = static_cast<UINT_PTR>(list->m_commandId ? list->m_commandId : list->m_id);
    const WPARAM row = reinterpret_cast<WPARAM>(Element());
    const int index = list->ItemIndex(this);
    if (index != list->m_selected) {
      header.code = kSkinoraListSelect;
      const bool aborted = list->FireMessage(WM_NOTIFY, row, reinterpret_cast<LPARAM>(&header));
      if (m_parent != list) return;  // a handler removed the row
      if (!aborted) list->SetSelection(Element());
    }
    header.code = kSkinoraListActivate;
    list->FireMessage(WM_NOTIFY, row, reinterpret_cast<LPARAM>(&header));
    return;
  }
  // Clicking a rich edit only takes focus; no WM_COMMAND is sent.
  if (m_type == kSkinoraTypeRichEdit) {
    bool handled = false;
    SendTextMessage(WM_SETFOCUS, 0, 0, &handled);
    return;
  }
  // A check toggles between 0 and VARIANT_TRUE. A radio clears every checked radio sibling and
  // sets itself, so clicking it again keeps it checked. Plain buttons skip both branches, and
  // every path that reaches the end sends WM_COMMAND with the command id or the id.
  if (m_toggle == Toggle::kCheck) {
    m_check = m_check ? 0 : VARIANT_TRUE;
    Invalidate();
  } else if (m_toggle == Toggle::kRadio) {
    if (m_parent)
      for (CElement* sibling : m_parent->m_children)
        if (sibling != this && sibling->m_toggle == Toggle::kRadio && sibling->m_check) {
          sibling->m_check = 0;
          sibling->Invalidate();
        }
    m_check = VARIANT_TRUE;
    Invalidate();
  }
  FireMessage(WM_COMMAND, MAKEWPARAM(m_commandId ? m_commandId : m_id, 0), 0);
}

// ---- IDispatch and connection points ----------------------------------------------------------

HRESULT CElement::GetTypeInfoCount(UINT* count) noexcept {
  // No type information is offered, and names do not resolve.
  if (count) *count = 0;
  return S_OK;
}
HRESULT CElement::GetTypeInfo(UINT, LCID, ITypeInfo** info) noexcept {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}
HRESULT CElement::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) noexcept { return DISP_E_UNKNOWNNAME; }
HRESULT CElement::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) noexcept {
  return DISP_E_MEMBERNOTFOUND;
}

// Only FindConnectionPoint is supported; enumeration is not.
HRESULT CElement::EnumConnectionPoints(IEnumConnectionPoints** points) noexcept {
  if (points) *points = nullptr;
  return E_NOTIMPL;
}

HRESULT CElement::FindConnectionPoint(REFIID iid, IConnectionPoint** point) noexcept {
  if (!point) return E_POINTER;
  *point = nullptr;
  // Only the events dispinterface has a connection point.
  if (!IsEqualGUID(iid, DIID_ISkinora_events)) return CONNECT_E_NOCONNECTION;
  m_point.AddRef();
  *point = &m_point;
  return S_OK;
}

HRESULT CConnectionPoint::QueryInterface(REFIID iid, void** object) noexcept {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (QueryOne<IConnectionPoint>(iid, IID_IUnknown, this, object) ||
      QueryOne<IConnectionPoint>(iid, IID_IConnectionPoint, this, object))
    return S_OK;
  return E_NOINTERFACE;
}
// The connection point is a member of its owner and shares the owner's count, so holding the point
// holds the element.
ULONG CConnectionPoint::AddRef() noexcept { return m_owner->AddRef(); }
ULONG CConnectionPoint::Release() noexcept { return m_owner->Release(); }
HRESULT CConnectionPoint::GetConnectionInterface(IID* iid) noexcept {
  if (!iid) return E_POINTER;
  *iid = DIID_ISkinora_events;
  return S_OK;
}
HRESULT CConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) noexcept {
  if (!container) return E_POINTER;
  m_owner->AddRef();
  *container = m_owner;
  return S_OK;
}
// Exceptions from AdviseSink are turned into E_OUTOFMEMORY before they reach COM.
HRESULT CConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) noexcept {
  try {
    return m_owner->AdviseSink(sink, cookie);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}
HRESULT CConnectionPoint::Unadvise(DWORD cookie) noexcept { return m_owner->UnadviseSink(cookie); }
HRESULT CConnectionPoint::EnumConnections(IEnumConnections** connections) noexcept {
  if (connections) *connections = nullptr;
  return E_NOTIMPL;
}

// ---- Text services and document ---------------------------------------------------------------

HRESULT CTextServices::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // ITextServices is answered here. IUnknown and ITextDocument go to the document, so both objects
  // report the same IUnknown.
  if (IsEqualGUID(iid, kSkinoraIID_ITextServices)) {
    AddRef();
    *object = static_cast<ITextServices*>(this);
    return S_OK;
  }
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, kSkinoraIID_ITextDocument))
    return m_owner->Document().QueryInterface(iid, object);
  return E_NOINTERFACE;
}
ULONG CTextServices::AddRef() { return m_owner->AddRef(); }
ULONG CTextServices::Release() { return m_owner->Release(); }
// A handled message returns S_OK and an unhandled one S_FALSE, with the result written only when
// plresult is given.
HRESULT CTextServices::TxSendMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* plresult) {
  try {
    bool handled = false;
    const LRESULT result = m_owner->SendTextMessage(msg, wparam, lparam, &handled);
    if (plresult) *plresult = result;
    return handled ? S_OK : S_FALSE;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}
HRESULT CTextServices::TxGetText(BSTR* text) { return m_owner->GetText(text); }
HRESULT CTextServices::TxSetText(LPCWSTR text) { return m_owner->SetText(text); }

HRESULT CTextDocument::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // IDispatch is answered with the ITextDocument pointer. ITextServices goes to the owner's
  // services object, and every reference lands on the owning element.
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IDispatch) ||
      IsEqualGUID(iid, kSkinoraIID_ITextDocument)) {
    AddRef();
    *object = static_cast<ITextDocument*>(this);
    return S_OK;
  }
  if (IsEqualGUID(iid, kSkinoraIID_ITextServices)) {
    AddRef();
    *object = static_cast<ITextServices*>(&m_owner->Services());
    return S_OK;
  }
  return E_NOINTERFACE;
}
ULONG CTextDocument::AddRef() { return m_owner->AddRef(); }
ULONG CTextDocument::Release() { return m_owner->Release(); }

}  // namespace skinora
