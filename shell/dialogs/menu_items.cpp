#include "shell/dialogs/menu_items.h"

#include "shell/skin/skinned_window.h"

void PostToOwner(HWND window, UINT message) {
  HWND owner = window ? GetWindow(window, GW_OWNER) : nullptr;
  if (owner) PostMessageW(owner, message, 0, 0);
}

void HideWindow(HWND window) {
  if (IsWindow(window)) ShowWindow(window, SW_HIDE);
}

void SetElementCursor(ISkinoraElement* element, LPCWSTR cursorId) {
  CComPtr<ISkinoraContainer> container;
  if (!element || FAILED(element->QueryInterface(IID_ISkinoraContainer, reinterpret_cast<void**>(&container))) ||
      !container)
    return;
  container->SetProperty(kSkinoraPropertyCursor, reinterpret_cast<LONG_PTR>(LoadCursorW(nullptr, cursorId)));
}

CComPtr<ISkinoraTextStyle> GetTextStyle(ISkinoraTheme* theme, const wchar_t* name) {
  CComPtr<ISkinoraTextStyle> style;
  if (theme)
    theme->GetThemeResource(IID_ISkinoraTextStyle, kSkinoraResourceTextStyle, name, reinterpret_cast<void**>(&style));
  return style;
}

void ApplyItemLook(ISkinoraElement* item, ISkinoraTheme* theme, ISkinoraImageList* images, const wchar_t* icon,
                   const wchar_t* style) {
  CComPtr<ISkinoraLabel> label = GetSkinChild<ISkinoraLabel>(item, 0, IID_ISkinoraLabel);
  if (!label) return;
  // A style the theme lacks goes to the label as null, as an icon the image list lacks does.
  CComPtr<ISkinoraTextStyle> textStyle = GetTextStyle(theme, style);
  label->SetTextStyle(textStyle);
  label->SetIcon(images ? images->GetImage(icon) : nullptr);
  label->Redraw(1);
}
