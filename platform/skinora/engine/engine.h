#pragma once

// The engine's inner parts, shared by its source files: theme data, layout trees, images and
// storage, elements and skins. Threading: everything here belongs to the thread that made the
// windows (the program's UI thread); nothing takes a lock.

#include <windows.h>
#include <ocidl.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "skinora/skinora.h"

namespace skinora {

// ---- Scaling --------------------------------------------------------------------------------

// The screen's (or the pretended) dots per inch.
int ScreenDpi() noexcept;
// Within the outermost scope's life on this thread, ScreenDpi() answers what it read at its first
// call there: a layout or a paint asks for it hundreds of times, and the pretended value is a
// setting lookup. A scope that asks nothing reads nothing.
class CDpiScope {
 public:
  CDpiScope() noexcept;
  ~CDpiScope();
  CDpiScope(const CDpiScope&) = delete;
  CDpiScope& operator=(const CDpiScope&) = delete;
};
// pixels at 96 dpi scaled to ScreenDpi(), rounded.
int Scale(int pixels) noexcept;

// ---- Theme ----------------------------------------------------------------------------------

struct TextStyle {
  std::wstring name;
  std::wstring font = L"Microsoft YaHei";
  int size = 12;        // pixels at 96 dpi
  int weight = FW_NORMAL;
  DWORD color = 0xFF202020;  // 0xAARRGGBB
};

struct ThemeData {
  bool loaded = false;
  std::map<std::wstring, TextStyle> styles;
  std::map<std::wstring, DWORD> colors;
};

// The process's theme: what the last successful LoadTheme read ("default" style always present).
ThemeData& CurrentTheme();
// Reads a theme file; false (theme unchanged) when it is missing, malformed, or names a style or
// colour without a name or with a bad value.
bool LoadThemeFile(const std::wstring& path, std::wstring* error);
// "#RRGGBB" or "#AARRGGBB"; false for anything else.
bool ParseColor(const std::wstring& text, DWORD* argb);
// A colour reference of a layout: a theme colour's name or a literal; false when unknown.
bool ResolveColor(const std::wstring& reference, DWORD* argb);
// The style of that name, else "default".
const TextStyle& ResolveStyle(const std::wstring& name);
// The font of a style at the current DPI (pixels: another height, in pixels at the current DPI),
// kept for the life of the process.
HFONT StyleFont(const TextStyle& style, int pixels = 0);

// The theme object of the process (ISkinoraTheme, ISkinoraThemeLoader), AddRef'ed.
HRESULT GetThemeObject(REFIID iid, void** object);

// ---- Layout files ---------------------------------------------------------------------------

struct LayoutNode {
  int id = 0;
  int type = kSkinoraTypePanel;
  RECT rect = {};          // in the parent's box, 96-dpi pixels
  int anchors = kSkinoraAnchorLeft | kSkinoraAnchorTop;
  bool visible = true;
  bool enabled = true;
  bool caption = false;    // dragging here moves the window
  bool selected = false;
  int page = 0;            // items: the id of their page element
  int limit = 0;           // rich edits: most characters (0: default)
  bool multiline = false;
  std::wstring toggle;     // buttons: "check" (a click flips the tick) or "radio" (a click ticks it alone)
  std::wstring text, style, image, icon, background, hover, pressed, selectedBackground, border, align, tooltip;
  std::vector<LayoutNode> children;
  // A <template> child: what an empty item attached to this element at run time is made of.
  std::shared_ptr<const LayoutNode> itemTemplate;
};

struct Layout {
  std::wstring name;   // file name
  int width = 0;       // 96-dpi pixels
  int height = 0;
  std::wstring background;
  std::vector<std::pair<std::wstring, std::wstring>> images;  // name, storage file
  LayoutNode root;
};

// Reads a layout file; false with a reason when it is missing or malformed (unknown element type,
// bad rectangle, duplicate id, unknown attribute value).
bool LoadLayoutFile(const std::wstring& path, Layout& layout, std::wstring* error);
// The element type named in a layout file, or 0.
int ElementTypeFromName(const std::wstring& name);
const wchar_t* ElementTypeName(int type);

// ---- Storage and images ---------------------------------------------------------------------

// The storage folder: <engine folder>\..\themes\storage.
std::wstring StorageFolder();
// A storage file's full path; empty for a name that is not a plain file name.
std::wstring StoragePath(const wchar_t* name);

struct Image {
  std::wstring name;
  std::wstring file;
  void* bitmap = nullptr;  // Gdiplus::Bitmap*
  int width = 0;
  int height = 0;
};
// The named image, or null.
Image* FindImage(const std::wstring& name);
// Loads (once) the image name from storage file file; null when the file is missing or no image.
Image* LoadImageFromStorage(const std::wstring& name, const std::wstring& file);
inline HSKINORAIMAGE ToHandle(Image* image) { return reinterpret_cast<HSKINORAIMAGE>(image); }
// The image behind a handle this engine gave out, or null for any other value.
Image* FromHandle(HSKINORAIMAGE handle);

// ---- Elements and skins ---------------------------------------------------------------------

class CElement;
class CSkin;

// What the elements of one window share; outlives neither.
struct SkinContext {
  HWND window = nullptr;
  CSkin* skin = nullptr;          // cleared when the skin goes
  CElement* root = nullptr;       // not owned
  CElement* focus = nullptr;      // not owned; cleared when the element goes
  CElement* hover = nullptr;
  CElement* pressed = nullptr;
  std::wstring resourceName;
};

// Creates an element of type from a layout node (null: an empty element made at run time).
CElement* CreateElementObject(int type, const LayoutNode* node, const std::shared_ptr<SkinContext>& context);
// The element behind an ISkinoraElement of this engine, or null.
CElement* ElementFromInterface(IUnknown* element);

// IID of the internal object that carries a SkinContext through GetContext/SetContext.
inline constexpr IID kIID_SkinoraContextCarrier = {
    0x0C7D7E1A, 0x51B2, 0x4E5A, {0x9C, 0x3D, 0x41, 0x27, 0x6A, 0x88, 0x2E, 0x90}};

// IID under which an element of this engine answers with its CElement* (engine-internal).
inline constexpr IID kIID_SkinoraElementSelf = {
    0x5F0B2C64, 0x8E13, 0x4D2A, {0xB7, 0x49, 0x03, 0x6E, 0xC1, 0x5A, 0x92, 0x7D}};

// Window builder and image list objects.
HRESULT CreateWindowBuilder(REFIID iid, void** object);
HRESULT CreateImageList(REFIID iid, void** object);
HRESULT CreateResManager(REFIID iid, void** object);

// Repaints every window a skin is attached to (after a theme colour changed).
void RepaintAllSkins();

// Counts the engine's live COM objects (for DllCanUnloadNow-like checks in tests).
void ObjectCreated() noexcept;
void ObjectDestroyed() noexcept;

}  // namespace skinora
