// A run-time module that carries nothing but dialog templates (its resource
// section is compiled by qwrc from dlgmod.rc) and a start routine.
#include "win16/win16.h"

extern "C" BOOL LibEntry(HINSTANCE, WORD, WORD, LPSTR) { return 1; }
