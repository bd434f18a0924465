// The effect table's binding at library start.
#pragma once
#include "win16/win16.h"

// Binds the effect table, the shared far pointers (common/state.h) and the
// dialog procedures; FALSE when it cannot.
BOOL BindPluginData(HINSTANCE hInst);
