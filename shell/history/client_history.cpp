/*
 * Reads the pages' client history from shared local storage into the caller's buffer, with the
 * header's fixed length and lock wait.
 */
#include "shell/history/client_history.h"

#include "core/local_storage/local_storage.h"
#include "core/product_names.h"

int ReadClientHistory(wchar_t* buffer) {
  return ReadLocalStorageInto(InitLocalStorage(), kClientHistoryKey, buffer, kClientHistoryBufferLength,
                              kLocalStorageReadWaitMs);
}
