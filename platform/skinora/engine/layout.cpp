// Layout files: a window's element tree with each element's id, type, rectangle and anchors,
// visibility, text, text style, images and colours, and the images the window uses.

#include <windows.h>

#include <cwctype>
#include <set>
#include <string>

#include <tinyxml.h>

#include "engine.h"
#include "xml_text.h"

namespace skinora {
namespace {

// Pairs each tag a layout file may use for an element with its type. kSkinoraTypeRoot has no entry
// here, so a nested <window> is refused as an unknown type; ElementTypeName still names the root.
struct TypeName {
  int type;
  const char* name;
};
constexpr TypeName kTypeNames[] = {
    {kSkinoraTypePanel, "panel"},       {kSkinoraTypeLabel, "label"},     {kSkinoraTypeButton, "button"},
    {kSkinoraTypeRichEdit, "richedit"}, {kSkinoraTypeTabBar, "tabbar"},   {kSkinoraTypeHostPane, "hostpane"},
    {kSkinoraTypeItem, "item"},         {kSkinoraTypeContainer, "container"}, {kSkinoraTypeListBox, "listbox"},
    {kSkinoraTypeProgressBar, "progress"},
};

// Every attribute name an element may carry; ReadElement refuses any other, so a misspelt
// attribute fails the load instead of being dropped. A new LayoutNode field read from the file
// needs its name here too.
constexpr const char* kElementAttributes[] = {
    "id",   "rect",  "anchor", "visible", "enabled", "caption", "selected", "page",  "limit",  "multiline", "text",
    "style", "image", "icon",  "background", "hover", "pressed", "selectedbackground", "border", "align", "tooltip", "toggle"};

// Limits on one file: coordinates and window sides stay within plus or minus kMaxCoordinate, the
// file holds at most kMaxElements elements (template elements included), and elements nest at most
// kMaxDepth levels below the window.
constexpr int kMaxCoordinate = 20000;
constexpr size_t kMaxElements = 5000;
constexpr int kMaxDepth = 32;

// Accepts only an optional minus sign followed by decimal digits, at most 7 characters in all,
// within [low, high]; *value is untouched on failure. The length cap keeps std::stoi far from int
// overflow, and the digit loop rejects what stoi would take: "12" passes, while " 12", "+12",
// "12px" and "-" do not.
bool ParseInt(const std::wstring& text, int low, int high, int* value) {
  if (text.empty() || text.size() > 7) return false;
  size_t start = text[0] == L'-' ? 1 : 0;
  if (start == text.size()) return false;
  for (size_t i = start; i < text.size(); ++i)
    if (!iswdigit(text[i])) return false;
  const int parsed = std::stoi(text);
  if (parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

// Only "1" and "0" count; "true", "yes" and an empty string are refused.
bool ParseFlag(const std::wstring& text, bool* value) {
  if (text == L"1") *value = true;
  else if (text == L"0") *value = false;
  else return false;
  return true;
}

// Reads "left,top,right,bottom" as exactly four integers, each within plus or minus
// kMaxCoordinate. For example, "0,0,100,20" gives a 100-by-20 box, while "0,0,100" and
// "0,0,100,20,5" fail.
bool ParseRect(const std::wstring& text, RECT* rect) {
  int values[4];
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t comma = text.find(L',', start);
    // The first three parts must end at a comma and the fourth must not, so a missing or extra
    // part is refused. An empty part fails in ParseInt.
    if ((i < 3) != (comma != std::wstring::npos)) return false;
    const std::wstring part = text.substr(start, i < 3 ? comma - start : std::wstring::npos);
    if (!ParseInt(part, -kMaxCoordinate, kMaxCoordinate, &values[i])) return false;
    start = comma + 1;
  }
  // A right edge left of the left edge, or a bottom above the top, is refused. Equal edges (an
  // empty box) pass.
  if (values[2] < values[0] || values[3] < values[1]) return false;
  *rect = {values[0], values[1], values[2], values[3]};
  return true;
}

// Walks one file's element tree. The id set and element count persist across every ReadElement
// call on one reader, so duplicate ids and the element limit are judged over the whole file,
// templates included.
class CLayoutReader {
 public:
  explicit CLayoutReader(std::wstring* error) : m_error(error) {}

  // Fills node from xml, then recurses into its children, stopping at the first problem with its
  // reason in *m_error. Absent attributes leave node's defaults; text-like attributes are copied
  // as they stand. The checks run in a fixed order, so the reported reason is the first one met.
  bool ReadElement(const TiXmlElement* xml, LayoutNode& node, int parentType, int depth) {
    const std::string tag = xml->Value();
    // The type is checked before depth and count, so an unknown tag is reported as such even when
    // it is also too deep. Depth is 1 for the window's direct children, so a 33rd level fails.
    node.type = ElementTypeFromName(Widen(tag));
    if (node.type == 0) return Fail(L"unknown element type <" + Widen(tag) + L">");
    if (depth > kMaxDepth) return Fail(L"elements nested too deeply");
    if (++m_count > kMaxElements) return Fail(L"too many elements");
    // Items outside a tab bar are rows of a list box or templates that rows are copied from.
    if (parentType == kSkinoraTypeTabBar && node.type != kSkinoraTypeItem)
      return Fail(L"a <tabbar> holds only items");

    for (const TiXmlAttribute* a = xml->FirstAttribute(); a; a = a->Next()) {
      bool known = false;
      for (const char* name : kElementAttributes) known = known || std::string(a->Name()) == name;
      if (!known) return Fail(L"unknown attribute " + Widen(a->Name()) + L" on <" + Widen(tag) + L">");
    }
    const std::wstring id = XmlAttribute(xml, "id");
    // An id is optional, and 0 is never accepted from a file, so id 0 on a node means it has none.
    // Any id that is given must be unique in the file.
    if (!id.empty()) {
      if (!ParseInt(id, 1, 65535, &node.id)) return Fail(L"bad id " + id);
      if (!m_ids.insert(node.id).second) return Fail(L"id " + id + L" is used twice");
    }
    const std::wstring rect = XmlAttribute(xml, "rect");
    // rect is required on every element, templates included.
    if (rect.empty() || !ParseRect(rect, &node.rect)) return Fail(L"element " + id + L" has no valid rect");
    const std::wstring anchor = XmlAttribute(xml, "anchor");
    if (!anchor.empty() && !ParseInt(anchor, 0, kSkinoraAnchorAll, &node.anchors))
      return Fail(L"element " + id + L" has a bad anchor");
    if (!Flag(xml, "visible", &node.visible) || !Flag(xml, "enabled", &node.enabled) ||
        !Flag(xml, "caption", &node.caption) || !Flag(xml, "selected", &node.selected) ||
        !Flag(xml, "multiline", &node.multiline))
      return Fail(L"element " + id + L" has a flag that is not 0 or 1");
    // page and limit, like id, must be positive when given; when absent they stay 0.
    const std::wstring page = XmlAttribute(xml, "page");
    if (!page.empty() && !ParseInt(page, 1, 65535, &node.page)) return Fail(L"bad page " + page);
    const std::wstring limit = XmlAttribute(xml, "limit");
    if (!limit.empty() && !ParseInt(limit, 1, 1 << 20, &node.limit)) return Fail(L"bad limit " + limit);
    node.text = XmlAttribute(xml, "text");
    node.style = XmlAttribute(xml, "style");
    node.image = XmlAttribute(xml, "image");
    node.icon = XmlAttribute(xml, "icon");
    node.background = XmlAttribute(xml, "background");
    node.hover = XmlAttribute(xml, "hover");
    node.pressed = XmlAttribute(xml, "pressed");
    node.selectedBackground = XmlAttribute(xml, "selectedbackground");
    node.border = XmlAttribute(xml, "border");
    node.align = XmlAttribute(xml, "align");
    node.tooltip = XmlAttribute(xml, "tooltip");
    node.toggle = XmlAttribute(xml, "toggle");
    // toggle is allowed only on buttons, and only as check or radio.
    if (!node.toggle.empty() && (node.type != kSkinoraTypeButton || (node.toggle != L"check" && node.toggle != L"radio")))
      return Fail(L"bad toggle " + node.toggle + L" (check or radio, on buttons)");
    if (!node.align.empty() && node.align != L"left" && node.align != L"center" && node.align != L"right")
      return Fail(L"bad align " + node.align);
    // Only literal colours starting with # are checked here. Any other value is kept as a theme
    // colour name and is not looked up while reading.
    for (const std::wstring* colour :
         {&node.background, &node.hover, &node.pressed, &node.selectedBackground, &node.border}) {
      DWORD argb = 0;
      if (!colour->empty() && (*colour)[0] == L'#' && !ParseColor(*colour, &argb))
        return Fail(L"bad colour " + *colour);
    }

    for (const TiXmlElement* child = xml->FirstChildElement(); child; child = child->NextSiblingElement()) {
      // A <template> is not an element of the tree. Its single element is parsed one level deeper
      // under a panel parent, so an item is allowed there even inside a tab bar, and it is stored
      // as itemTemplate.
      if (std::string(child->Value()) == "template") {
        const TiXmlElement* made = child->FirstChildElement();
        if (node.itemTemplate || !made || made->NextSiblingElement())
          return Fail(L"a <template> holds one element, and an element has at most one <template>");
        auto templateNode = std::make_shared<LayoutNode>();
        if (!ReadElement(made, *templateNode, kSkinoraTypePanel, depth + 1)) return false;
        // The template's element is read fully first, so any id on it has already been entered in
        // m_ids. It is refused anyway, because the template is copied many times and an id would
        // repeat.
        if (templateNode->id) return Fail(L"a <template>'s element has no id: it is made many times");
        node.itemTemplate = std::move(templateNode);
        continue;
      }
      // The child is appended before it is read so the recursion fills it in place; on failure it
      // stays in the partly built tree.
      node.children.emplace_back();
      if (!ReadElement(child, node.children.back(), node.type, depth + 1)) return false;
    }
    return true;
  }

  bool Fail(const std::wstring& reason) {
    *m_error = reason;
    return false;
  }

 private:
  // An absent attribute passes and leaves *value at its default; a present one must be 0 or 1.
  static bool Flag(const TiXmlElement* xml, const char* name, bool* value) {
    const std::wstring text = XmlAttribute(xml, name);
    return text.empty() || ParseFlag(text, value);
  }

  // Must not be null, since Fail writes through it.
  std::wstring* m_error;
  std::set<int> m_ids;
  size_t m_count = 0;
};

}  // namespace

// Linear search with exact comparison, so names are case-sensitive: "Panel" gives 0.
int ElementTypeFromName(const std::wstring& name) {
  for (const auto& entry : kTypeNames)
    if (name == Widen(entry.name)) return entry.type;
  return 0;
}

// The reverse of ElementTypeFromName, plus "window" for the root; any other type gives "?".
const wchar_t* ElementTypeName(int type) {
  switch (type) {
    case kSkinoraTypeRoot: return L"window";
    case kSkinoraTypePanel: return L"panel";
    case kSkinoraTypeLabel: return L"label";
    case kSkinoraTypeButton: return L"button";
    case kSkinoraTypeRichEdit: return L"richedit";
    case kSkinoraTypeTabBar: return L"tabbar";
    case kSkinoraTypeHostPane: return L"hostpane";
    case kSkinoraTypeItem: return L"item";
    case kSkinoraTypeContainer: return L"container";
    case kSkinoraTypeListBox: return L"listbox";
    case kSkinoraTypeProgressBar: return L"progress";
    default: return L"?";
  }
}

// Reads the <window> root's size and background, gathers <images> blocks into layout.images, and
// parses every other child as a top-level element. layout is written as reading goes, so after a
// false return it may hold part of the file.
bool LoadLayoutFile(const std::wstring& path, Layout& layout, std::wstring* error) {
  TiXmlDocument document;
  if (!LoadXmlFile(path, document, error)) return false;
  const TiXmlElement* window = document.RootElement();
  CLayoutReader reader(error);
  if (!window || std::string(window->Value()) != "window") return reader.Fail(L"the root element is not <window>");
  // Keeps only what follows the last slash or backslash: themes\main.xml gives main.xml.
  const size_t slash = path.find_last_of(L"\\/");
  layout.name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  int width = 0;
  int height = 0;
  // Both width and height are required, each within 1..kMaxCoordinate.
  if (!ParseInt(XmlAttribute(window, "width"), 1, kMaxCoordinate, &width) ||
      !ParseInt(XmlAttribute(window, "height"), 1, kMaxCoordinate, &height))
    return reader.Fail(L"the window has no valid width and height");
  layout.width = width;
  layout.height = height;
  layout.background = XmlAttribute(window, "background");
  // The root node stands for the window itself: its box is the whole window, it carries
  // kSkinoraAnchorAll, and it takes the window's background.
  layout.root = LayoutNode();
  layout.root.type = kSkinoraTypeRoot;
  layout.root.rect = {0, 0, width, height};
  layout.root.anchors = kSkinoraAnchorAll;
  layout.root.background = layout.background;

  for (const TiXmlElement* child = window->FirstChildElement(); child; child = child->NextSiblingElement()) {
    // Any number of <images> blocks may appear, each holding only <image> entries with a non-empty
    // name and file. Duplicate names are not checked here.
    if (std::string(child->Value()) == "images") {
      for (const TiXmlElement* image = child->FirstChildElement(); image; image = image->NextSiblingElement()) {
        const std::wstring name = XmlAttribute(image, "name");
        const std::wstring file = XmlAttribute(image, "file");
        if (std::string(image->Value()) != "image" || name.empty() || file.empty())
          return reader.Fail(L"an image needs a name and a file");
        layout.images.emplace_back(name, file);
      }
      continue;
    }
    // Top-level elements are read with the root as parent type and at depth 1.
    layout.root.children.emplace_back();
    if (!reader.ReadElement(child, layout.root.children.back(), kSkinoraTypeRoot, 1)) return false;
  }
  return true;
}

}  // namespace skinora
