#include "core/app_state/app_state.h"

CAppState* CAppState::Instance() {
  static CAppState state;
  return &state;
}
