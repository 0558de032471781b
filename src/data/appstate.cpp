/*
 * App() returns the state g_current points to; each ScopedAppState redirects and later restores
 * it, so nested scopes must end in reverse order.
 */
#include "data/appstate.h"

namespace {
AppState g_default;
AppState *g_current = &g_default;
} // namespace

AppState &App() { return *g_current; }

ScopedAppState::ScopedAppState() : current_(std::make_unique<AppState>()), previous_(g_current) {
  g_current = current_.get();
}

ScopedAppState::~ScopedAppState() {
  // The items are released while App() still returns this state.
  current_->tree.Clear();
  g_current = previous_;
}
