#pragma once

// Bounded, type-checked reads of single registry values. Whatever another program stored, a read
// gives a value of the asked type and size, terminated, or nothing.

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>

namespace tav {

// The string types a read accepts; REG_EXPAND_SZ is returned as stored, never expanded.
enum class RegStringTypes { kSz, kSzOrExpandSz };

// A REG_DWORD of exactly four bytes under root\subKey (subKey null: root itself); nothing when the
// key or value is missing or of another type or size. view adds KEY_WOW64_32KEY or _64KEY.
std::optional<DWORD> ReadRegDword(HKEY root, const wchar_t* subKey, const wchar_t* name, REGSAM view = 0);
// A value of exactly four bytes under root\subKey, of any type, read as a DWORD; nothing when the
// key or value is missing or of another size. For flags honoured whatever type wrote them.
std::optional<DWORD> ReadRegFourBytes(HKEY root, const wchar_t* subKey, const wchar_t* name, REGSAM view = 0);

// A string value of at most maxChars characters, up to its first NUL (a stored terminator is
// optional); nothing when the key or value is missing, of another type, or longer than maxChars.
std::optional<std::wstring> ReadRegString(HKEY root, const wchar_t* subKey, const wchar_t* name, size_t maxChars,
                                          RegStringTypes types = RegStringTypes::kSz, REGSAM view = 0);

// A REG_SZ of minChars to maxChars printable ASCII characters, as bytes; fallback when the value
// is missing or not of that form. For keys and texts agreed with a peer, kept as settings.
std::string ReadRegAsciiOr(HKEY root, const wchar_t* subKey, const wchar_t* name, size_t minChars, size_t maxChars,
                           const char* fallback);

}  // namespace tav
