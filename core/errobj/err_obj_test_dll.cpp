// A second module of the test process that joins the error-object store on load and leaves it on
// unload, as any module built with the store's code does.
#include <windows.h>

#include "core/errobj/err_obj.h"

extern "C" {
VyqErrStore* WINAPI ErrObjDllStore() noexcept;
int WINAPI ErrObjDllSetAppError(int code, const wchar_t* text) noexcept;
VYQ_ERROR_RECORD* WINAPI ErrObjDllRecord() noexcept;
}

VyqErrStore* WINAPI ErrObjDllStore() noexcept { return ProcessSingleton()->m_store; }

int WINAPI ErrObjDllSetAppError(int code, const wchar_t* text) noexcept {
  return SetAppError(__FILE__, __LINE__, code, L"%ls", text);
}

VYQ_ERROR_RECORD* WINAPI ErrObjDllRecord() noexcept { return GetThreadErrorObject(); }
