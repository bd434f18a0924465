// Windows and menus of the original platform's user interface, headless.
#pragma once
#include "win16/win16.h"

// The menu of a window, 0 when it has none or is no window.
HMENU GetMenu(HWND hwnd);
// Gives a window a menu (the host's side of GetMenu); FALSE when hwnd is 0.
BOOL SetMenu(HWND hwnd, HMENU hMenu);
