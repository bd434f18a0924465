/*
 * Turns any byte string into well-formed UTF-8 for display. ShownText first has IsUtf8 judge the
 * whole text, then walks it again, taking code points from Decode or, if the text failed, from
 * single bytes and the Windows-1252 table. Append writes each code point as UTF-8 or as an escape.
 */
#include "editor/server/names.h"

#include <cstdint>
#include <cstdio>

namespace qw::editor {

namespace {

// Windows-1252's 0x80..0x9F; 0 where it has no character.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The length of the UTF-8 sequence at text[i] and its code point; 0 when
// it is not well-formed (overlong, a surrogate, past U+10FFFF, cut short).
size_t Decode(std::string_view text, size_t i, char32_t& c) {
    const auto b = [&](size_t k) { return (unsigned char)text[i + k]; };
    const unsigned char lead = b(0);
    // The lead byte's top bits give the length: 0xE2 >> 4 is 14, so three bytes. A stray
    // continuation byte such as 0x80 matches no case and gives 0.
    size_t n = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return 0;
    c = n == 1 ? lead : n == 2 ? lead & 0x1F : n == 3 ? lead & 0x0F : lead & 0x07;
    for (size_t k = 1; k < n; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b(k) & 0x3F);
    }
    // The least code point each length may carry: C0 80 decodes to 0 with n = 2, which is below
    // 0x80, so it is refused as overlong.
    static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kLeast[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return n;
}

bool Hidden(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void Append(std::string& out, char32_t c) {
    // Hidden goes no higher than U+2069, so four hex digits are enough and the six characters fit
    // in e.
    if (Hidden(c)) {
        char e[12];
        std::snprintf(e, sizeof e, "\\u%04X", (unsigned)c);
        out += e;
    } else if (c < 0x80) {
        out += (char)c;
    } else if (c < 0x800) {
        out += (char)(0xC0 | (c >> 6));
        out += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += (char)(0xE0 | (c >> 12));
        out += (char)(0x80 | ((c >> 6) & 0x3F));
        out += (char)(0x80 | (c & 0x3F));
    } else {
        out += (char)(0xF0 | (c >> 18));
        out += (char)(0x80 | ((c >> 12) & 0x3F));
        out += (char)(0x80 | ((c >> 6) & 0x3F));
        out += (char)(0x80 | (c & 0x3F));
    }
}

}  // namespace

bool IsUtf8(std::string_view text) {
    char32_t c = 0;
    for (size_t i = 0, n = 0; i < text.size(); i += n)
        if ((n = Decode(text, i, c)) == 0) return false;
    return true;
}

std::string ShownText(std::string_view text) {
    std::string out;
    // One malformed byte switches the whole text: C3 A9 alone is "é", but C3 A9 FF is shown as
    // "Ã©ÿ".
    const bool utf8 = IsUtf8(text);
    char32_t c = 0;
    for (size_t i = 0, n = 1; i < text.size(); i += n) {
        if (utf8) {
            // Never 0 here, since IsUtf8 accepted the text; a 0 would keep the loop from
            // advancing.
            n = Decode(text, i, c);
        } else {
            const unsigned char b = (unsigned char)text[i];
            c = b >= 0x80 && b <= 0x9F && kCp1252High[b - 0x80] ? kCp1252High[b - 0x80] : b;
            n = 1;
        }
        Append(out, c);
    }
    return out;
}

}  // namespace qw::editor
