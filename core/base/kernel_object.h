#pragma once

// Questions about the kernel object behind a handle that another process named. Only the object's
// type and its basic information are asked: neither waits on the object, whereas asking some
// objects for their name (a pipe with a pending read) can block the asker.

#include <windows.h>
#include <winternl.h>

#include <cwchar>

#include "core/base/proc_address.h"

namespace tav {

using NtQueryObjectFunction = NTSTATUS(NTAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);

// ntdll's NtQueryObject, or null where it is missing.
inline NtQueryObjectFunction NtQueryObjectExport() noexcept {
  static const NtQueryObjectFunction query =
      GetLoadedProcAddressAs<NtQueryObjectFunction>(L"ntdll.dll", "NtQueryObject");
  return query;
}

// TRUE when handle is open and names an object of the type typeName ("Event", "Section"), asked
// through query (the system's when null).
inline bool IsObjectOfType(HANDLE handle, const wchar_t* typeName, NtQueryObjectFunction query = nullptr) noexcept {
  if (query == nullptr) query = NtQueryObjectExport();
  if (query == nullptr || handle == nullptr) return false;
  alignas(8) BYTE buffer[1024] = {};
  ULONG returned = 0;
  if (!NT_SUCCESS(query(handle, ObjectTypeInformation, buffer, sizeof(buffer), &returned))) return false;
  const UNICODE_STRING& name = reinterpret_cast<const PUBLIC_OBJECT_TYPE_INFORMATION*>(buffer)->TypeName;
  const auto* begin = reinterpret_cast<const BYTE*>(name.Buffer);
  // The text must lie inside what was returned.
  if (begin == nullptr || begin < buffer || begin + name.Length > buffer + sizeof(buffer)) return false;
  const size_t length = std::wcslen(typeName);
  return name.Length == length * sizeof(wchar_t) && std::wmemcmp(name.Buffer, typeName, length) == 0;
}

}  // namespace tav
