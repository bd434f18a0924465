// The plug-in's shared state, set when the library starts.
#include "common/state.h"

HINSTANCE hInstance = 0;
PROGRESSINFO Progress = {};
LPPROGRESSINFO lpProgress;
LPPROGRESSPROC lpfnProgressCallback;
