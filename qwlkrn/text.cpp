// The host's text services: message boxes, the low-memory notice, the
// directory of a path, and the formatting and parsing of numbers with the
// user's separators.
//
// Every service is a C boundary: nothing is thrown out of it, and every one
// records a trace event with its arguments.
#include <langinfo.h>
#include <locale.h>

#include <charconv>
#include <cstdarg>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/qwlkrn.h"
#include "qwlkrn/guard.h"
#include "qwlkrn/messages.h"
#include "qwlkrn/text.h"
#include "qwlkrn/trace.h"
#include "win16/lstring.h"

namespace qw {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A byte that can stand for a separator: it must not read as part of a
// number's other syntax nor as a conversion of a format.
bool UsableSeparator(char c) {
    unsigned char u = (unsigned char)c;
    if (u < 0x20 || u == 0x7F) return false;
    return !IsDigit(c) && c != '+' && c != '-' && c != '%';
}

NumberSeparators Sanitize(char chDecimal, char chThousands) {
    NumberSeparators s{chDecimal, chThousands};
    if (!UsableSeparator(s.chDecimal) || s.chDecimal == ' ') s.chDecimal = '.';
    if (!UsableSeparator(s.chThousands)) s.chThousands = ',';
    if (s.chThousands == s.chDecimal) s.chThousands = s.chDecimal == ',' ? '.' : ',';
    return s;
}

// The single byte of a locale string, or 0 when it is empty or longer.
char SingleByte(const char* psz) {
    return (psz && psz[0] && !psz[1]) ? psz[0] : '\0';
}

NumberSeparators LocaleSeparators() {
    static const NumberSeparators s = [] {
        char chDecimal = 0, chThousands = 0;
        if (locale_t loc = newlocale(LC_NUMERIC_MASK, "", (locale_t)0)) {
            chDecimal = SingleByte(nl_langinfo_l(RADIXCHAR, loc));
            chThousands = SingleByte(nl_langinfo_l(THOUSEP, loc));
            freelocale(loc);
        }
        return Sanitize(chDecimal, chThousands);
    }();
    return s;
}

std::optional<NumberSeparators>& Override() {
    static std::optional<NumberSeparators> o;
    return o;
}

// Bytes writable from a far pointer's offset to its selector's limit; faults
// when the pointer is not a writable data pointer.
DWORD WritableBytes(LPSTR p, const char* what) {
    ResolveFar(p.raw, 1, true, what);
    return GetSelectorLimit(p.selector()) - p.offset();
}

// Stores text with its NUL when it fits in cap bytes; otherwise stores an
// empty string (cap is at least 1). Returns the length or -1.
SHORT StoreBounded(LPSTR out, DWORD cap, const std::string& text, const char* what) {
    char* dest = static_cast<char*>(ResolveFar(out.raw, 1, true, what));
    if (text.size() + 1 > cap) {
        dest[0] = '\0';
        return -1;
    }
    dest = static_cast<char*>(ResolveFar(out.raw, (DWORD)text.size() + 1, true, what));
    std::memcpy(dest, text.c_str(), text.size() + 1);
    return (SHORT)text.size();
}

// A number as typed by the user: blanks, an optional sign, digits whose
// integer part may be grouped by thousands separators (groups of three after
// the first of one to three digits), an optional decimal separator with
// more digits, blanks. At least one digit.
struct ParsedNumber {
    bool negative = false;
    std::string intDigits;
    std::string fracDigits;
};

bool ParseNumber(const char* s, NumberSeparators sep, bool allowFraction, ParsedNumber& p) {
    size_t i = 0;
    while (IsBlank(s[i])) ++i;
    if (s[i] == '-' || s[i] == '+') p.negative = s[i++] == '-';
    size_t group = 0;
    bool grouped = false;
    for (;;) {
        if (IsDigit(s[i])) {
            p.intDigits += s[i++];
            ++group;
        } else if (s[i] == sep.chThousands && group > 0 && IsDigit(s[i + 1])) {
            if (grouped ? group != 3 : group > 3) return false;
            grouped = true;
            group = 0;
            ++i;
        } else {
            break;
        }
    }
    if (grouped && group != 3) return false;
    if (allowFraction && s[i] == sep.chDecimal) {
        ++i;
        while (IsDigit(s[i])) p.fracDigits += s[i++];
    }
    while (IsBlank(s[i])) ++i;
    if (s[i] != '\0') return false;
    return !p.intDigits.empty() || !p.fracDigits.empty();
}

std::string GroupDigits(const std::string& in, char chThousands) {
    size_t i = 0, n = in.size();
    while (i < n && IsBlank(in[i])) ++i;
    if (i < n && (in[i] == '-' || in[i] == '+')) ++i;
    size_t first = i;
    while (i < n && IsDigit(in[i])) ++i;
    size_t digits = i - first;
    if (digits <= 3) return in;
    std::string out = in.substr(0, first);
    for (size_t k = 0; k < digits; ++k) {
        if (k > 0 && (digits - k) % 3 == 0) out += chThousands;
        out += in[first + k];
    }
    out += in.substr(i);
    return out;
}

// The format with the marker characters of literal text replaced; the
// conversions ("%#x", "%.05ld") are copied unchanged.
std::string Internationalize(const std::string& fmt, char chDecimal, char chThousands,
                             NumberSeparators sep) {
    std::string out;
    out.reserve(fmt.size());
    size_t i = 0, n = fmt.size();
    while (i < n) {
        char c = fmt[i];
        if (c == '%') {
            out += fmt[i++];
            while (i < n && (fmt[i] == '-' || fmt[i] == '#' || fmt[i] == '0')) out += fmt[i++];
            while (i < n && IsDigit(fmt[i])) out += fmt[i++];
            if (i < n && fmt[i] == '.') {
                out += fmt[i++];
                while (i < n && IsDigit(fmt[i])) out += fmt[i++];
            }
            if (i < n && (fmt[i] == 'l' || fmt[i] == 'L' || fmt[i] == 'h')) out += fmt[i++];
            if (i < n) out += fmt[i++];
            continue;
        }
        if (c == chDecimal) out += sep.chDecimal;
        else if (c == chThousands) out += sep.chThousands;
        else out += c;
        ++i;
    }
    return out;
}

MessageKind KindOfStyle(WORD wStyle) {
    switch (wStyle & 0x00F0) {
        case 0x0010: return MessageKind::Error;  // the stop icon
        case MB_ICONWARNING: return MessageKind::Warning;
        default: return MessageKind::Information;
    }
}

SHORT MessageBoxV(HWND hwnd, WORD wStyle, LPCSTR lpszFormat, va_list args) noexcept {
    return GuardService<SHORT>("_QWMSGBOX", 0, [&] {
        const char* fmt = MapSZ(lpszFormat, "_QWMSGBOX format");
        char text[1024];
        FormatWin16(text, sizeof text, fmt, args);
        TraceCall("_QWMSGBOX", {hwnd, wStyle}, text);
        NotePluginMessage(text);
        ShowMessage(KindOfStyle(wStyle), text);
        return (SHORT)1;  // IDOK
    });
}

}  // namespace

NumberSeparators GetNumberSeparators() {
    if (const auto& o = Override()) return *o;
    return LocaleSeparators();
}

NumberSeparators UserLocaleSeparators() { return LocaleSeparators(); }

void SetNumberSeparators(char chDecimal, char chThousands) {
    if (chDecimal == 0 && chThousands == 0) Override().reset();
    else Override() = Sanitize(chDecimal, chThousands);
}

}  // namespace qw

using namespace qw;

extern "C" {

SHORT SHOWLOWMEMORY(DWORD dwZero) {
    return GuardService<SHORT>("SHOWLOWMEMORY", -1, [&]() -> SHORT {
        static const char kText[] = "There is not enough memory to complete this operation.";
        TraceCall("SHOWLOWMEMORY", {dwZero}, kText);
        ShowMessage(MessageKind::Warning, kText);
        return 0;
    });
}

SHORT _QWMSGBOX(HWND hwnd, WORD wStyle, LPCSTR lpszFormat, ...) {
    va_list args;
    va_start(args, lpszFormat);
    SHORT r = MessageBoxV(hwnd, wStyle, lpszFormat, args);
    va_end(args);
    return r;
}

SHORT QWGETPATHNAMEFROMFILEPATH(LPCSTR lpszPath, LPSTR lpszOut, WORD cbOut) {
    return GuardService<SHORT>("QWGETPATHNAMEFROMFILEPATH", -1, [&]() -> SHORT {
        std::string path = MapSZ(lpszPath, "QWGETPATHNAMEFROMFILEPATH path");
        TraceCall("QWGETPATHNAMEFROMFILEPATH", {cbOut}, path);
        size_t slash = path.rfind('/');
        std::string dir = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
        if (cbOut == 0) return -1;
        DWORD avail = WritableBytes(lpszOut, "QWGETPATHNAMEFROMFILEPATH output");
        return StoreBounded(lpszOut, avail < cbOut ? avail : cbOut, dir,
                            "QWGETPATHNAMEFROMFILEPATH output");
    });
}

SHORT INTERNATIONALIZEFMT(LPSTR lpszOut, LPCSTR lpszFormat, char chDecimal, char chThousands) {
    return GuardService<SHORT>("INTERNATIONALIZEFMT", -1, [&]() -> SHORT {
        std::string fmt = MapSZ(lpszFormat, "INTERNATIONALIZEFMT format");
        TraceCall("INTERNATIONALIZEFMT", {(BYTE)chDecimal, (BYTE)chThousands}, fmt);
        std::string out = Internationalize(fmt, chDecimal, chThousands, GetNumberSeparators());
        DWORD avail = WritableBytes(lpszOut, "INTERNATIONALIZEFMT output");
        return StoreBounded(lpszOut, avail, out, "INTERNATIONALIZEFMT output");
    });
}

SHORT PRETTYNUMBER(LPSTR lpszText) {
    return GuardService<SHORT>("PRETTYNUMBER", -1, [&]() -> SHORT {
        std::string text = MapSZ(lpszText, "PRETTYNUMBER text");
        TraceCall("PRETTYNUMBER", {}, text);
        DWORD avail = WritableBytes(lpszText, "PRETTYNUMBER text");
        std::string out = GroupDigits(text, GetNumberSeparators().chThousands);
        if (out.size() + 1 > avail) return -1;  // does not fit: left as it was
        char* dest = static_cast<char*>(ResolveFar(lpszText.raw, (DWORD)out.size() + 1, true, "PRETTYNUMBER text"));
        std::memcpy(dest, out.c_str(), out.size() + 1);
        return (SHORT)out.size();
    });
}

SHORT MYATOF(LPCSTR lpszText, FarPtr<double> lpValue) {
    return GuardService<SHORT>("MYATOF", -1, [&]() -> SHORT {
        const char* text = MapSZ(lpszText, "MYATOF text");
        TraceCall("MYATOF", {}, text);
        void* dest = ResolveFar(lpValue.raw, sizeof(double), true, "MYATOF value");
        ParsedNumber p;
        if (!ParseNumber(text, GetNumberSeparators(), true, p)) return -1;
        std::string canonical = (p.intDigits.empty() ? std::string("0") : p.intDigits) + "." +
                                (p.fracDigits.empty() ? std::string("0") : p.fracDigits);
        double value = 0;
        auto [end, ec] = std::from_chars(canonical.data(), canonical.data() + canonical.size(), value,
                                         std::chars_format::fixed);
        if (ec != std::errc() || end != canonical.data() + canonical.size()) return -1;
        if (p.negative) value = -value;
        std::memcpy(dest, &value, sizeof value);
        return 0;
    });
}

SHORT MYATOL(LPCSTR lpszText, LPLONG lpValue) {
    return GuardService<SHORT>("MYATOL", -1, [&]() -> SHORT {
        const char* text = MapSZ(lpszText, "MYATOL text");
        TraceCall("MYATOL", {}, text);
        void* dest = ResolveFar(lpValue.raw, sizeof(LONG), true, "MYATOL value");
        ParsedNumber p;
        if (!ParseNumber(text, GetNumberSeparators(), false, p)) return -1;
        const int64_t limit = p.negative ? 2147483648LL : 2147483647LL;
        int64_t magnitude = 0;
        for (char c : p.intDigits) {
            magnitude = magnitude * 10 + (c - '0');
            if (magnitude > limit) return -1;
        }
        LONG value = (LONG)(p.negative ? -magnitude : magnitude);
        std::memcpy(dest, &value, sizeof value);
        return 0;
    });
}

}  // extern "C"
