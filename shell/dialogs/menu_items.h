#pragma once

// What the skinned menus share: their item elements, looks by image and text-style name, and the
// hand cursor. Main thread only.

#include <windows.h>

#include <atlbase.h>

#include <skinora/skinora.h>

// Posts message (wParam 0, lParam 0) to window's owner, when it has one.
void PostToOwner(HWND window, UINT message);
// Hides window, when it still exists.
void HideWindow(HWND window);
// Gives element the cursor (ISkinoraContainer property 2036); nothing for a null element.
void SetElementCursor(ISkinoraElement* element, LPCWSTR cursorId);
// The theme's text style of that name, or null.
CComPtr<ISkinoraTextStyle> GetTextStyle(ISkinoraTheme* theme, const wchar_t* name);
// Gives item's first child (its label) the icon and text style by name, and redraws it; a style
// or image that the theme or image list lacks is passed on as null.
void ApplyItemLook(ISkinoraElement* item, ISkinoraTheme* theme, ISkinoraImageList* images, const wchar_t* icon,
                   const wchar_t* style);
