// The plug-in's own shared state: the instance handle, the progress record
// and the far pointers that its code hands to the host.
#pragma once
#include "host/sounddoc.h"
#include "win16/win16.h"

// The module instance handle, kept from library start to exit; the dialog
// handlers hand it to the preset dialog as the module of their templates.
extern HINSTANCE hInstance;

// The one progress record, zero at load.
extern PROGRESSINFO Progress;

// Far pointers made when the library starts.
extern LPPROGRESSINFO lpProgress;           // to Progress
extern LPPROGRESSPROC lpfnProgressCallback;  // to ProgressCallback
