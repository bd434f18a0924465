#include "win16/window.h"

#include <map>

namespace {

std::map<HWND, HMENU>& Menus() {
    static std::map<HWND, HMENU> menus;
    return menus;
}

}  // namespace

HMENU GetMenu(HWND hwnd) {
    auto it = Menus().find(hwnd);
    return it == Menus().end() ? 0 : it->second;
}

BOOL SetMenu(HWND hwnd, HMENU hMenu) {
    if (hwnd == 0) return FALSE;
    Menus()[hwnd] = hMenu;
    return TRUE;
}
