// Strings of the platform layer: the lstr* family on far pointers and
// wsprintf with the 16-bit platform's argument sizes.
//
// Every write is bounded by the destination selector's limit. The copies
// fault when they would pass it (a protection fault, as the original
// platform gave for a write past a segment's end); the formatters stop at
// the limit and at 1024 bytes, and always terminate what they wrote.
#include "win16/lstring.h"

#include <cstdint>
#include <cstring>

namespace {

// Bytes writable through a far pointer, from its offset to the selector's
// limit. Faults when the pointer is not a writable data pointer.
DWORD WritableBytes(LPSTR p, const char* what) {
    ResolveFar(p.raw, 1, true, what);
    return GetSelectorLimit(p.selector()) - p.offset();
}

constexpr size_t kMaxFormatted = 1024;  // with the NUL, as on the original platform

// Output of the formatter: keeps at most cap - 1 characters and a NUL.
struct Sink {
    char* out;
    size_t cap;
    size_t n = 0;

    bool Full() const { return n + 1 >= cap; }
    void Put(char c) {
        if (!Full()) out[n++] = c;
    }
    void Put(const char* s, size_t len) {
        for (size_t i = 0; i < len && !Full(); ++i) out[n++] = s[i];
    }
    void Pad(char c, size_t count) {
        for (size_t i = 0; i < count && !Full(); ++i) out[n++] = c;
    }
    void Finish() {
        if (cap) out[n] = '\0';
    }
};

struct Conversion {
    bool left = false;   // '-'
    bool alt = false;    // '#'
    bool zero = false;   // '0'
    size_t width = 0;
    bool hasPrecision = false;
    size_t precision = 0;
    bool isLong = false;  // 'l'
};

// Reads a decimal count of a conversion; large counts are clamped, since nothing
// can be wider than the output anyway.
size_t ReadCount(const char*& f) {
    size_t v = 0;
    while (*f >= '0' && *f <= '9') {
        if (v < 100000) v = v * 10 + (size_t)(*f - '0');
        ++f;
    }
    return v;
}

// Writes body (with a prefix such as "-" or "0x") padded to the conv's width.
// zeroPad puts zeros between the prefix and the body instead of blanks in
// front of both.
void PutPadded(Sink& s, const Conversion& conv, const char* prefix, size_t cbPrefix, const char* body,
               size_t cbBody, bool zeroPad) {
    size_t len = cbPrefix + cbBody;
    size_t pad = conv.width > len ? conv.width - len : 0;
    if (conv.left) {
        s.Put(prefix, cbPrefix);
        s.Put(body, cbBody);
        s.Pad(' ', pad);
    } else if (zeroPad) {
        s.Put(prefix, cbPrefix);
        s.Pad('0', pad);
        s.Put(body, cbBody);
    } else {
        s.Pad(' ', pad);
        s.Put(prefix, cbPrefix);
        s.Put(body, cbBody);
    }
}

void PutNumber(Sink& s, const Conversion& conv, bool negative, uint32_t magnitude, unsigned base, bool upper,
               bool hexPrefix) {
    char digits[16];
    size_t nd = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (uint32_t v = magnitude; v != 0; v /= base) digits[nd++] = set[v % base];
    // The precision is the least number of digits; a zero with precision 0
    // has none.
    size_t minDigits = conv.hasPrecision ? conv.precision : 1;
    char body[kMaxFormatted + 16];
    size_t nb = 0;
    size_t zeros = minDigits > nd ? minDigits - nd : 0;
    if (zeros > kMaxFormatted) zeros = kMaxFormatted;
    for (size_t i = 0; i < zeros; ++i) body[nb++] = '0';
    while (nd) body[nb++] = digits[--nd];
    char prefix[2];
    size_t np = 0;
    if (negative) prefix[np++] = '-';
    if (hexPrefix && magnitude != 0) {
        prefix[np++] = '0';
        prefix[np++] = upper ? 'X' : 'x';
    }
    PutPadded(s, conv, prefix, np, body, nb, conv.zero && !conv.left && !conv.hasPrecision);
}

// A far string argument: at most precision characters (when given), which
// need no NUL within the limit; otherwise the whole NUL-terminated string.
void PutFarString(Sink& s, const Conversion& conv, LPCSTR p) {
    const char* str;
    size_t len;
    if (!p) {
        str = "(null)";
        len = 6;
    } else if (conv.hasPrecision) {
        str = static_cast<const char*>(ResolveFar(p.raw, 1, false, "wsprintf string argument"));
        size_t avail = GetSelectorLimit(p.selector()) - p.offset();
        size_t most = conv.precision < avail ? conv.precision : avail;
        const void* nul = std::memchr(str, 0, most);
        if (nul) {
            len = (size_t)(static_cast<const char*>(nul) - str);
        } else if (most == conv.precision) {
            len = most;
        } else {
            // Shorter than the precision and not terminated: let the
            // platform report the missing NUL.
            str = MapSZ(p, "wsprintf string argument");
            len = std::strlen(str);
        }
    } else {
        str = MapSZ(p, "wsprintf string argument");
        len = std::strlen(str);
    }
    if (conv.hasPrecision && len > conv.precision) len = conv.precision;
    PutPadded(s, conv, "", 0, str, len, false);
}

size_t Format(char* out, size_t cap, const char* f, va_list args) {
    Sink s{out, cap};
    if (cap == 0) return 0;
    while (*f && !s.Full()) {
        if (*f != '%') {
            s.Put(*f++);
            continue;
        }
        ++f;
        Conversion conv;
        for (;; ++f) {
            if (*f == '-') conv.left = true;
            else if (*f == '#') conv.alt = true;
            else if (*f == '0') conv.zero = true;
            else break;
        }
        conv.width = ReadCount(f);
        if (*f == '.') {
            ++f;
            conv.hasPrecision = true;
            conv.precision = ReadCount(f);
        }
        if (*f == 'l' || *f == 'L') {
            conv.isLong = true;
            ++f;
        } else if (*f == 'h') {
            ++f;
        }
        char type = *f;
        if (type == '\0') break;
        ++f;
        switch (type) {
            case 'd':
            case 'i': {
                int32_t v = conv.isLong ? (int32_t)va_arg(args, int) : (int32_t)(int16_t)va_arg(args, int);
                uint32_t mag = v < 0 ? (uint32_t)0 - (uint32_t)v : (uint32_t)v;
                PutNumber(s, conv, v < 0, mag, 10, false, false);
                break;
            }
            case 'u': {
                uint32_t v = va_arg(args, unsigned);
                if (!conv.isLong) v &= 0xFFFF;
                PutNumber(s, conv, false, v, 10, false, false);
                break;
            }
            case 'x':
            case 'X': {
                uint32_t v = va_arg(args, unsigned);
                if (!conv.isLong) v &= 0xFFFF;
                PutNumber(s, conv, false, v, 16, type == 'X', conv.alt);
                break;
            }
            case 'c': {
                char c = (char)(BYTE)va_arg(args, int);
                PutPadded(s, conv, "", 0, &c, 1, false);
                break;
            }
            case 's':
                // A far pointer travels as its 32-bit value.
                PutFarString(s, conv, FarPtr<const char>((DWORD)va_arg(args, unsigned)));
                break;
            default:
                // "%%" and any character that is not a conversion: the
                // character itself.
                s.Put(type);
                break;
        }
    }
    s.Finish();
    return s.n;
}

}  // namespace

LPSTR lstrcpy(LPSTR lpDest, LPCSTR lpSrc) {
    const char* src = MapSZ(lpSrc, "lstrcpy source");
    DWORD cb = (DWORD)std::strlen(src) + 1;
    char* dest = static_cast<char*>(ResolveFar(lpDest.raw, cb, true, "lstrcpy destination"));
    std::memmove(dest, src, cb);
    return lpDest;
}

LPSTR lstrcat(LPSTR lpDest, LPCSTR lpSrc) {
    DWORD cbDest = (DWORD)std::strlen(MapSZ(lpDest, "lstrcat destination"));
    const char* src = MapSZ(lpSrc, "lstrcat source");
    DWORD cbSrc = (DWORD)std::strlen(src) + 1;
    char* dest = static_cast<char*>(ResolveFar(lpDest.raw, cbDest + cbSrc, true, "lstrcat destination"));
    std::memmove(dest + cbDest, src, cbSrc);
    return lpDest;
}

SHORT lstrlen(LPCSTR lpString) {
    if (!lpString) return 0;
    return (SHORT)std::strlen(MapSZ(lpString, "lstrlen string"));
}

SHORT lstrcmp(LPCSTR a, LPCSTR b) {
    int r = std::strcmp(MapSZ(a, "lstrcmp first string"), MapSZ(b, "lstrcmp second string"));
    return (SHORT)(r < 0 ? -1 : r > 0 ? 1 : 0);
}

SHORT wvsprintf(LPSTR lpOut, LPCSTR lpFormat, va_list args) {
    DWORD avail = WritableBytes(lpOut, "wsprintf output");
    const char* fmt = MapSZ(lpFormat, "wsprintf format");
    char* out = static_cast<char*>(ResolveFar(lpOut.raw, avail, true, "wsprintf output"));
    va_list copy;
    va_copy(copy, args);
    size_t n = Format(out, avail < kMaxFormatted ? avail : kMaxFormatted, fmt, copy);
    va_end(copy);
    return (SHORT)n;
}

SHORT wsprintf(LPSTR lpOut, LPCSTR lpFormat, ...) {
    va_list args;
    va_start(args, lpFormat);
    SHORT n = wvsprintf(lpOut, lpFormat, args);
    va_end(args);
    return n;
}

int FormatWin16(char* pszOut, size_t cbOut, const char* pszFormat, va_list args) {
    if (!pszOut || cbOut == 0) return 0;
    if (!pszFormat) {
        pszOut[0] = '\0';
        return 0;
    }
    va_list copy;
    va_copy(copy, args);
    size_t n = Format(pszOut, cbOut < kMaxFormatted ? cbOut : kMaxFormatted, pszFormat, copy);
    va_end(copy);
    return (int)n;
}
