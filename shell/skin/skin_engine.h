#pragma once

// The program's side of the UI engine: creating its objects, loading the theme and finding a
// window's layout, elements made at run time, and files read from the engine's storage.
// Main thread only.

#include <windows.h>

#include <atlbase.h>
#include <atlstr.h>

#include <skinora/skinora.h>

// Creates an engine object of class clsid as interface iid through getClassObject (a null entry:
// E_FAIL); the factory is released.
HRESULT CreateEngineObject(SkinoraDllGetClassObjectFn getClassObject, REFCLSID clsid, REFIID iid, void** object);
// The loaded engine's DllGetClassObject, looked up afresh; null when the engine is not loaded.
SkinoraDllGetClassObjectFn GetEngineClassObjectEntry();

// Loads <themes>\theme.xml into the resource manager's theme (handed to theme, replacing what it
// held), requires <themes>\ZMR_theme.ui, makes the themes folder the current directory, and sets
// layoutPath to <themes>\Reelcast\<layoutFile>. False on any failure.
bool LoadSkinLayout(const wchar_t* layoutFile, CString& layoutPath, ISkinoraResManager* resManager,
                    CComPtr<ISkinoraTheme>& theme);

// Whether point (client coordinates) lies in the element's rectangle; false for a null element.
bool IsPointInControl(ISkinoraElement* element, POINT point);

// A new element of elementClass made for parent's window and adopted by parent's host; null on
// failure or without a parent.
CComPtr<ISkinoraElement> CreateItemElement(REFCLSID elementClass, ISkinoraElement* parent);

// Sends message to the rich edit's text services (the engine's windowless edit takes its edit
// messages there); false when box is null or offers no text services.
bool SendRichEditMessage(ISkinoraRichEdit* box, UINT message, WPARAM wParam, LPARAM lParam);

// <bin>\Skinora.dll loaded for its storage (a new reference each call) when the base DLL is bound
// and self-protection is on or the file's signer type is known and not 3; else null.
HMODULE LoadEngineDll();
// The named storage file in a zero-filled movable block owned by the caller; null when the
// engine, the export or the file is missing (a block that cannot be locked comes back unfilled).
HGLOBAL ReadEngineStorageFile(const wchar_t* fileName);
