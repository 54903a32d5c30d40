// The theme: text styles and colours by name, read from the theme file, and the theme object that
// hands them out.

#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <map>
#include <string>

#include <tinyxml.h>

#include "com_object.h"
#include "engine.h"
#include "skinora/skinora_test_control.h"
#include "standin/standin_journal.h"
#include "xml_text.h"

namespace skinora {
namespace {

ThemeData MakeDefaultTheme() {
  ThemeData theme;
  TextStyle style;
  style.name = L"default";
  theme.styles[style.name] = style;
  return theme;
}

bool ParseBoundedInt(const std::wstring& text, int low, int high, int* value) {
  if (text.empty() || text.size() > 9) return false;
  for (wchar_t c : text)
    if (!iswdigit(c)) return false;
  const int parsed = std::stoi(text);
  if (parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

}  // namespace

ThemeData& CurrentTheme() {
  static ThemeData theme = MakeDefaultTheme();
  return theme;
}

bool ParseColor(const std::wstring& text, DWORD* argb) {
  if ((text.size() != 7 && text.size() != 9) || text[0] != L'#') return false;
  DWORD value = 0;
  for (size_t i = 1; i < text.size(); ++i) {
    const wchar_t c = text[i];
    DWORD digit = 0;
    if (c >= L'0' && c <= L'9') digit = c - L'0';
    else if (c >= L'a' && c <= L'f') digit = c - L'a' + 10;
    else if (c >= L'A' && c <= L'F') digit = c - L'A' + 10;
    else return false;
    value = (value << 4) | digit;
  }
  if (text.size() == 7) value |= 0xFF000000u;
  *argb = value;
  return true;
}

bool ResolveColor(const std::wstring& reference, DWORD* argb) {
  if (reference.empty()) return false;
  if (reference[0] == L'#') return ParseColor(reference, argb);
  const auto& colors = CurrentTheme().colors;
  const auto found = colors.find(reference);
  if (found == colors.end()) return false;
  *argb = found->second;
  return true;
}

const TextStyle& ResolveStyle(const std::wstring& name) {
  const auto& styles = CurrentTheme().styles;
  auto found = styles.find(name.empty() ? std::wstring(L"default") : name);
  if (found == styles.end()) found = styles.find(L"default");
  return found->second;
}

HFONT StyleFont(const TextStyle& style, int pixels) {
  // Fonts live as long as the process: styles and heights are few and windows repaint often.
  static std::map<std::wstring, HFONT> fonts;
  const int height = pixels > 0 ? pixels : Scale(style.size);
  const std::wstring key =
      style.font + L"|" + std::to_wstring(height) + L"|" + std::to_wstring(style.weight);
  auto found = fonts.find(key);
  if (found != fonts.end()) return found->second;
  LOGFONTW font = {};
  font.lfHeight = -height;
  font.lfWeight = style.weight;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = CLEARTYPE_QUALITY;
  wcsncpy(font.lfFaceName, style.font.c_str(), LF_FACESIZE - 1);
  HFONT handle = CreateFontIndirectW(&font);
  fonts[key] = handle;
  return handle;
}

bool LoadThemeFile(const std::wstring& path, std::wstring* error) {
  TiXmlDocument document;
  if (!LoadXmlFile(path, document, error)) return false;
  const TiXmlElement* root = document.RootElement();
  if (!root || std::string(root->Value()) != "theme") {
    *error = L"the root element is not <theme>";
    return false;
  }
  ThemeData theme = MakeDefaultTheme();
  for (const TiXmlElement* item = root->FirstChildElement(); item; item = item->NextSiblingElement()) {
    const std::string kind = item->Value();
    const std::wstring name = XmlAttribute(item, "name");
    if (name.empty()) {
      *error = L"a <" + Widen(kind) + L"> without a name";
      return false;
    }
    if (kind == "color") {
      DWORD argb = 0;
      if (!ParseColor(XmlAttribute(item, "value"), &argb)) {
        *error = L"colour " + name + L" has no #RRGGBB value";
        return false;
      }
      theme.colors[name] = argb;
    } else if (kind == "style") {
      TextStyle style;
      style.name = name;
      const std::wstring font = XmlAttribute(item, "font");
      if (!font.empty()) style.font = font.substr(0, LF_FACESIZE - 1);
      const std::wstring size = XmlAttribute(item, "size");
      const std::wstring weight = XmlAttribute(item, "weight");
      const std::wstring color = XmlAttribute(item, "color");
      bool colorOk = true;
      if (!color.empty()) {
        const auto named = theme.colors.find(color);
        if (named != theme.colors.end()) style.color = named->second;
        else colorOk = ParseColor(color, &style.color);
      }
      if ((!size.empty() && !ParseBoundedInt(size, 1, 200, &style.size)) ||
          (!weight.empty() && !ParseBoundedInt(weight, 1, 1000, &style.weight)) || !colorOk) {
        *error = L"style " + name + L" has a bad size, weight or colour";
        return false;
      }
      theme.styles[name] = style;
    } else {
      *error = L"unknown theme entry <" + Widen(kind) + L">";
      return false;
    }
  }
  theme.loaded = true;
  CurrentTheme() = std::move(theme);
  return true;
}

namespace {

class CTextStyleObject : public ISkinoraTextStyle, public CRefCounted {
 public:
  explicit CTextStyleObject(std::wstring name) : m_name(std::move(name)) {}
  SKINORA_IUNKNOWN_METHODS
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) noexcept override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (QueryOne<ISkinoraTextStyle>(iid, IID_IUnknown, this, object) ||
        QueryOne<ISkinoraTextStyle>(iid, IID_ISkinoraTextStyle, this, object))
      return S_OK;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetName(BSTR* name) noexcept override {
    if (!name) return E_POINTER;
    *name = SysAllocString(m_name.c_str());
    return *name ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::wstring m_name;
};

class CColorObject : public ISkinoraColor, public CRefCounted {
 public:
  explicit CColorObject(std::wstring name) : m_name(std::move(name)) {}
  SKINORA_IUNKNOWN_METHODS
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) noexcept override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (QueryOne<ISkinoraColor>(iid, IID_IUnknown, this, object) ||
        QueryOne<ISkinoraColor>(iid, IID_ISkinoraColor, this, object))
      return S_OK;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE SetColor(DWORD argb, int repaint) noexcept override {
    CurrentTheme().colors[m_name] = argb;
    if (repaint) RepaintAllSkins();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetColor(DWORD* argb) noexcept override {
    if (!argb) return E_POINTER;
    return ResolveColor(m_name, argb) ? S_OK : E_FAIL;
  }

 private:
  std::wstring m_name;
};

// One per process: the theme is process-wide, as the program's windows share it.
class CThemeObject : public ISkinoraTheme, public ISkinoraThemeLoader, public CRefCounted {
 public:
  SKINORA_IUNKNOWN_METHODS
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) noexcept override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (QueryOne<ISkinoraTheme>(iid, IID_IUnknown, this, object) ||
        QueryOne<ISkinoraTheme>(iid, IID_ISkinoraTheme, this, object) ||
        QueryOne<ISkinoraThemeLoader>(iid, IID_ISkinoraThemeLoader, this, object))
      return S_OK;
    return E_NOINTERFACE;
  }

  HRESULT STDMETHODCALLTYPE GetThemeResource(REFIID iid, int kind, const wchar_t* name,
                                             void** resource) noexcept override {
    if (!resource) return E_POINTER;
    *resource = nullptr;
    if (!name || !*name) return E_INVALIDARG;
    try {
      if (kind == kSkinoraResourceTextStyle) {
        if (!CurrentTheme().styles.count(name)) return E_INVALIDARG;
        auto* style = new CTextStyleObject(name);
        const HRESULT hr = style->QueryInterface(iid, resource);
        style->Release();
        return hr;
      }
      if (kind == kSkinoraResourceColor) {
        if (!CurrentTheme().colors.count(name)) return E_INVALIDARG;
        auto* color = new CColorObject(name);
        const HRESULT hr = color->QueryInterface(iid, resource);
        color->Release();
        return hr;
      }
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    return E_INVALIDARG;
  }

  HRESULT STDMETHODCALLTYPE LoadTheme(const wchar_t* path) noexcept override {
    if (!path) return E_POINTER;
    std::wstring error;
    bool loaded = false;
    try {
      loaded = LoadThemeFile(path, &error);
    } catch (...) {
      error = L"out of memory";
    }
    StandinJournal(kSkinoraJournalModule, L"LoadTheme %s -> %s%s", path, loaded ? L"ok" : L"failed: ",
                   loaded ? L"" : error.c_str());
    return loaded ? S_OK : E_FAIL;
  }

  HRESULT STDMETHODCALLTYPE LoadPackedTheme(const wchar_t* path) noexcept override {
    if (!path) return E_POINTER;
    // The packed theme holds nothing this engine draws with; it must exist, as the real one reads it.
    const DWORD attributes = GetFileAttributesW(path);
    const bool present = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    StandinJournal(kSkinoraJournalModule, L"LoadPackedTheme %s -> %s", path, present ? L"ok" : L"missing");
    return present ? S_OK : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
};

}  // namespace

HRESULT GetThemeObject(REFIID iid, void** object) {
  static CThemeObject* theme = new CThemeObject();  // lives with the process
  return theme->QueryInterface(iid, object);
}

}  // namespace skinora
