#pragma once

#include <string>
#include <vector>

// Names the file the stand-ins journal to; while it is unset they journal nothing.
inline constexpr wchar_t kStandinJournalVariable[] = L"TAV_STANDIN_JOURNAL";

// Appends "<module> <pid> <text>" as one UTF-8 line to the journal, written in a single append so
// that lines of parallel processes never interleave. format has the MS meaning (%s is a wide
// string); line breaks in the text become spaces. Keeps the thread's last-error value.
void StandinJournal(const wchar_t* module, const wchar_t* format, ...) noexcept;

// The lines of the journal at path, oldest first, without their line ends; none when it is missing.
std::vector<std::wstring> ReadStandinJournal(const std::wstring& path);
