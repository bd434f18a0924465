// A run-time module that carries the preset dialog tests' templates (its
// resource section is compiled by qwrc from hostdlg.rc) and a start routine.
#include "win16/win16.h"

extern "C" BOOL LibEntry(HINSTANCE, WORD, WORD, LPSTR) { return 1; }
