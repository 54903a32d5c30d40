#pragma once

#include <optional>
#include <string>
#include <string_view>

// The value of the test-control variable name (TAV_STANDIN_...); nullopt when unset or empty.
// Keeps the thread's last-error value.
std::optional<std::wstring> StandinSetting(const wchar_t* name) noexcept;

// The setting name read as a whole number; nullopt when unset or not a number.
std::optional<long long> StandinSettingNumber(const wchar_t* name) noexcept;

// text as a whole number: decimal with an optional sign, or hexadecimal after 0x; nullopt otherwise.
std::optional<long long> ParseStandinNumber(std::wstring_view text) noexcept;

// Whether the setting name holds exactly value (case-insensitive).
bool StandinSettingIs(const wchar_t* name, const wchar_t* value) noexcept;

// Set to "1" by the test runner, and only there: the stand-ins' test controls that answer other
// processes (the engine's test message, the browser engine's control window) exist only then.
inline constexpr wchar_t kStandinTestControlVariable[] = L"TAV_STANDIN_TEST_CONTROL";

// Whether the test runner enabled the test controls: read once per process, at the first ask, so
// that nothing the process later does to its environment turns them on.
bool StandinTestControlEnabled() noexcept;
