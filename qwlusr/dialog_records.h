// What the preset dialog's two ways of running (headless, and worked by a
// person through a front end) share: the dialog window that goes on every
// way out, a parameter record of the host's own with a far pointer for the
// plug-in, a string and the bytes a far pointer reaches. Private to this library.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "win16/win16.h"
#include "win16/window.h"

namespace qw {

// The dialog, destroyed on every way out.
class DialogWindow {
public:
    explicit DialogWindow(HWND h) : h_(h) {}
    ~DialogWindow() {
        if (h_ && IsWindow(h_)) DestroyWindow(h_);
    }
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;
    HWND get() const { return h_; }

private:
    HWND h_;
};

// A parameter record of the host's own, with a far pointer for the plug-in:
// cb zero bytes, or a copy of cb bytes.
class HostRecord {
public:
    explicit HostRecord(size_t cb) : bytes_(cb) { Map(); }
    HostRecord(const BYTE* from, size_t cb) : bytes_(from, from + cb) { Map(); }
    ~HostRecord() { UnMapLSRaw(far_.raw); }
    HostRecord(const HostRecord&) = delete;
    HostRecord& operator=(const HostRecord&) = delete;
    LPVOID far() const { return far_; }
    std::vector<BYTE>& bytes() { return bytes_; }
    const std::vector<BYTE>& bytes() const { return bytes_; }

private:
    void Map() { far_ = MapLSRaw(bytes_.data(), (DWORD)bytes_.size(), true); }
    std::vector<BYTE> bytes_;
    LPVOID far_;
};

// A string the plug-in passed, empty for a null pointer.
inline std::string FarString(LPCSTR p, const char* what) { return p ? MapSZ(p, what) : ""; }

// Bytes reachable through a far pointer from its offset, 0 for none.
inline DWORD FarBytesAvailable(DWORD fp) {
    if (fp == 0) return 0;
    DWORD limit = GetSelectorLimit(HIWORD(fp));
    return limit > LOWORD(fp) ? limit - LOWORD(fp) : 0;
}

}  // namespace qw
