#pragma once

// Cancelling drag-and-drop out of pages: the browser engine's import of Ole32's DoDragDrop is
// pointed at CancelDragDrop.

#include <windows.h>
#include <ole2.h>

#include <vector>

// The replacement of DoDragDrop: cancels at once without calling the original, and writes
// DROPEFFECT_NONE where the caller asked for the effect.
HRESULT WINAPI CancelDragDrop(IDataObject* dataObject, IDropSource* dropSource, DWORD allowedEffects, DWORD* effect);

// The import format of an image: PE32 (x86) or PE32+ (x86_64).
enum class ImageFormat { kNone, kPe32, kPe32Plus };

// The format of the image at base (the loaded module or a copy laid out as loaded), or kNone when
// its headers are not a consistent PE32 or PE32+ set.
ImageFormat GetImageFormat(const void* base);

// Every import-address-table slot through which the image at base imports DoDragDrop by name
// from Ole32.dll (names compared without regard to case), the first of each import descriptor,
// in descriptor order. Every offset is checked against the image's size.
std::vector<void*> FindDragDropImportSlots(const void* base);

// Points the first writable DoDragDrop slot of the module at base at CancelDragDrop; 1 when a
// slot was replaced, 0 when none (or the image is not of this program's own format).
int PatchDragDropImport(void* base);

// Makes sure Ole32.dll is loaded, then patches the loaded browser engine (libcef.dll).
void InstallDragDropHook();
