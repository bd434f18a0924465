// Far pointers to test memory: a buffer of exactly the mapped size, so that
// the selector's limit is the buffer's end, with guard bytes behind it that
// no call may touch; and read-only far strings.
#pragma once
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "win16/win16.h"

namespace qwtest {

constexpr char kGuard = '\x5A';

class FarBuffer {
public:
    // cb bytes reachable through the far pointer; 16 more that are not.
    explicit FarBuffer(size_t cb, bool writable = true) : cb_(cb), mem_(cb + 16, kGuard) {
        far_ = LPSTR(MapLSRaw(mem_.data(), (DWORD)cb, writable).raw);
    }
    FarBuffer(const FarBuffer&) = delete;
    FarBuffer& operator=(const FarBuffer&) = delete;
    ~FarBuffer() { UnMapLSRaw(far_.raw); }

    LPSTR far() const { return far_; }
    char* data() { return mem_.data(); }
    char at(size_t i) const { return mem_[i]; }
    // The text in the buffer, up to its NUL or the buffer's end.
    std::string str() const { return std::string(mem_.data(), strnlen(mem_.data(), cb_)); }
    void Set(const char* text) { std::memcpy(mem_.data(), text, std::strlen(text) + 1); }
    bool GuardIntact() const {
        for (size_t i = cb_; i < mem_.size(); ++i)
            if (mem_[i] != kGuard) return false;
        return true;
    }

private:
    size_t cb_;
    std::vector<char> mem_;
    LPSTR far_;
};

// A read-only far string; with terminate false its NUL lies outside the limit.
class FarString {
public:
    explicit FarString(std::string text, bool terminate = true) : text_(std::move(text)) {
        far_ = LPCSTR(MapLSRaw(text_.data(), (DWORD)text_.size() + (terminate ? 1 : 0), false).raw);
    }
    FarString(const FarString&) = delete;
    FarString& operator=(const FarString&) = delete;
    ~FarString() { UnMapLSRaw(far_.raw); }
    operator LPCSTR() const { return far_; }

private:
    std::string text_;
    LPCSTR far_;
};

}  // namespace qwtest
