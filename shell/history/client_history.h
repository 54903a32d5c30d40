#pragma once

// The main program's read of the client history that pages keep in the shared local storage.

// Characters ReadClientHistory may write, its terminating zero included.
inline constexpr int kClientHistoryBufferLength = 200;

// Reads the local-storage key "zmr_client_history" into buffer (kClientHistoryBufferLength
// characters: at most 199 and a terminating zero; nothing when null), waiting up to 20 s for the
// storage lock. The text's full length in characters, 0 when there is none; -1, buffer untouched,
// when the lock was not taken. Any thread.
int ReadClientHistory(wchar_t* buffer);
