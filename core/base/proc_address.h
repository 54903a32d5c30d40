#pragma once

// Typed look-up of a DLL's export: the one place a FARPROC becomes a function pointer.

#include <windows.h>

#include <type_traits>

namespace tav {

// The export name of module as a Fn (a pointer to a function), or null when module is null or
// has no such export.
template <typename Fn>
Fn GetProcAddressAs(HMODULE module, const char* name) noexcept {
  static_assert(std::is_pointer_v<Fn> && std::is_function_v<std::remove_pointer_t<Fn>>,
                "Fn must be a pointer to a function");
  if (module == nullptr) return nullptr;
  // FARPROC is itself a pointer to a function: the cast stays between function pointers.
  return reinterpret_cast<Fn>(::GetProcAddress(module, name));
}

// The same for a DLL the process has loaded already (by GetModuleHandleW), such as a system DLL
// whose newer functions may be missing on older systems.
template <typename Fn>
Fn GetLoadedProcAddressAs(const wchar_t* moduleName, const char* name) noexcept {
  return GetProcAddressAs<Fn>(::GetModuleHandleW(moduleName), name);
}

}  // namespace tav
