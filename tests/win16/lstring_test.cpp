// The platform's strings: lstr* on far pointers and wsprintf with the 16-bit
// platform's argument sizes, bounded by the destination's limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "tests/support/far_buffer.h"
#include "win16/lstring.h"

using qwtest::FarBuffer;
using qwtest::FarString;

namespace {

// ---------------------------------------------------------------------------
// wsprintf: argument sizes, flags, widths and precisions.

struct FormatCase {
    const char* expected;
    const char* format;
    // A lambda without captures converts to this plain pointer, so each row carries its own
    // variadic call with the argument types written in that row.
    SHORT (*call)(LPSTR out, LPCSTR format);
};

// The arguments go through unconverted, so a row for a 32-bit conversion casts to LONG or DWORD.
// At least one argument is needed after the format, which is why rows without a conversion pass an
// unused 0.
#define FORMAT_CASE(expected, format, ...) \
    FormatCase { expected, format, [](LPSTR o, LPCSTR f) { return wsprintf(o, f, __VA_ARGS__); } }

// Values wider than 16 bits show the truncation: 70000 - 65536 = 4464, and 0x8000 read as signed
// is -32768. "%c" takes the low byte, so 0x141 gives 0x41, "A". An unknown letter such as "%q"
// loses its percent sign and is printed.
const FormatCase kFormatCases[] = {
    // 16-bit conversions take the low 16 bits of what is passed.
    FORMAT_CASE("5", "%d", 5),
    FORMAT_CASE("-5", "%d", -5),
    FORMAT_CASE("-1", "%d", 0xFFFF),
    FORMAT_CASE("-32768", "%d", 0x8000),
    FORMAT_CASE("4464", "%d", 70000),
    FORMAT_CASE("-3", "%i", -3),
    FORMAT_CASE("65535", "%u", -1),
    FORMAT_CASE("100 %", "%u %%", 100),
    FORMAT_CASE("50 %", "%d %%", 50),
    FORMAT_CASE("abcd", "%x", 0x1ABCD),
    FORMAT_CASE("ABCD", "%X", 0xABCD),
    FORMAT_CASE("A", "%c", 0x141),
    // 32-bit conversions.
    FORMAT_CASE("-2147483648", "%ld", (LONG)INT32_MIN),
    FORMAT_CASE("2147483647", "%li", (LONG)INT32_MAX),
    FORMAT_CASE("4294967295", "%lu", (DWORD)0xFFFFFFFFu),
    FORMAT_CASE("deadbeef", "%lx", (DWORD)0xDEADBEEFu),
    FORMAT_CASE("0000BEEF", "%08lX", (DWORD)0xBEEFu),
    FORMAT_CASE("1 %", "%ld %%", (LONG)1),
    // The five-decimal display of the dialogs.
    FORMAT_CASE("10000", "%.05ld", (LONG)10000),
    FORMAT_CASE("00029", "%.05ld", (LONG)29),
    FORMAT_CASE("00000", "%.05ld", (LONG)0),
    FORMAT_CASE("0#10000", "%ld#%.05ld", (LONG)0, (LONG)10000),
    FORMAT_CASE("1#00029", "%ld#%.05ld", (LONG)1, (LONG)29),
    FORMAT_CASE("1.50", "%u.%.02u", 1, 50),
    // Mixed sizes consume their arguments in order.
    FORMAT_CASE("-1 -1 65535 7", "%d %ld %u %d", -1, (LONG)-1, -1, 7),
    // Flags and widths.
    FORMAT_CASE("   42", "%5d", 42),
    FORMAT_CASE("42   |", "%-5d|", 42),
    FORMAT_CASE("-0042", "%05d", -42),
    FORMAT_CASE("  -042", "%6.3d", -42),
    FORMAT_CASE("0xff", "%#x", 255),
    FORMAT_CASE("0XFF", "%#X", 255),
    FORMAT_CASE("    A|", "%5c|", 'A'),
    // Not conversions.
    FORMAT_CASE("%", "%%", 0),
    FORMAT_CASE("100", "100%", 0),
    FORMAT_CASE("q", "%q", 0),
};

TEST(Wsprintf, ArgumentSizesFlagsAndWidths) {
    for (const FormatCase& c : kFormatCases) {
        // The buffer is larger than any expected text, so the output limit plays no part here.
        FarBuffer out(64);
        FarString fmt(c.format);
        SHORT n = c.call(out.far(), fmt);
        EXPECT_EQ(out.str(), c.expected) << "format " << c.format;
        EXPECT_EQ(n, (SHORT)std::strlen(c.expected)) << "format " << c.format;
        EXPECT_TRUE(out.GuardIntact());
    }
}

TEST(Wsprintf, FarStringArguments) {
    FarString name("QUILLWRK.TMP");
    struct {
        const char* format;
        const char* expected;
    } cases[] = {
        {"file %s!", "file QUILLWRK.TMP!"},
        {"%-14s|", "QUILLWRK.TMP  |"},
        {"%14s|", "  QUILLWRK.TMP|"},
        {"%.5s|", "QUILL|"},
        {"%8.3s|", "     QUI|"},
    };
    for (const auto& c : cases) {
        FarBuffer out(64);
        FarString fmt(c.format);
        // A variadic argument has no parameter type to convert to, so the cast must turn the
        // FarString into a far pointer.
        wsprintf(out.far(), fmt, (LPCSTR)name);
        EXPECT_EQ(out.str(), c.expected) << c.format;
    }
    FarBuffer out(64);
    // A null string argument is printed as text and does not fault, unlike a null destination in
    // lstrcpy.
    wsprintf(out.far(), FarString("<%s>"), LPCSTR());
    EXPECT_EQ(out.str(), "<(null)>");
}

TEST(Wsprintf, PrecisionBoundsAStringWithoutTerminator) {
    char raw[4] = {'a', 'b', 'c', 'd'};  // no NUL within its selector
    LPCSTR p = LPCSTR(MapLSRaw(raw, sizeof raw, false).raw);
    FarBuffer out(16);
    wsprintf(out.far(), FarString("%.3s"), p);
    EXPECT_EQ(out.str(), "abc");
    // A precision of 4 is met by the 4 bytes present, so no NUL is looked for beyond them. Without
    // a precision, or with 9, the search runs into the selector's limit.
    wsprintf(out.far(), FarString("%.4s"), p);
    EXPECT_EQ(out.str(), "abcd");
    EXPECT_DEATH(wsprintf(out.far(), FarString("%s"), p), "wsprintf string argument.*no terminating NUL");
    EXPECT_DEATH(wsprintf(out.far(), FarString("%.9s"), p), "wsprintf string argument.*no terminating NUL");
    UnMapLSRaw(p.raw);
}

// Randomised: every numeric conversion against the C library's, with the
// 16-bit conversions given the values truncated as the platform does.
TEST(Wsprintf, MatchesDirectFormattingOfTruncatedValues) {
    std::mt19937 rng(1234);
    const char* types[] = {"d", "i", "u", "x", "X", "ld", "li", "lu", "lx", "lX"};
    for (int iter = 0; iter < 20000; ++iter) {
        std::string conv = "%";
        if (rng() % 3 == 0) conv += '-';
        if (rng() % 3 == 0) conv += '0';
        const char* type = types[rng() % 10];
        bool hex = type[std::strlen(type) - 1] == 'x' || type[std::strlen(type) - 1] == 'X';
        // C leaves "#" undefined for decimal conversions, so only the hexadecimal ones get it.
        if (hex && rng() % 3 == 0) conv += '#';
        if (rng() % 2) conv += std::to_string(rng() % 14);
        if (rng() % 2) {
            conv += '.';
            // One time in four the point stands alone, which means a precision of 0. The optional
            // "0" gives forms such as "%.05ld".
            if (rng() % 4) conv += (rng() % 2 ? "0" : "") + std::to_string(rng() % 9);
        }
        // The native format omits the "l", because the value goes to snprintf as a 32-bit int
        // while a native long may be wider.
        std::string cconv = conv;
        conv += type;
        uint32_t raw = rng();
        if (rng() % 4 == 0) raw = (uint32_t)(int32_t)(int16_t)raw;  // small negatives too
        bool isLong = type[0] == 'l';
        char expected[128];
        char t = type[std::strlen(type) - 1];
        std::string c = cconv + t;
        if (t == 'd' || t == 'i') {
            // For raw 0x0001FFFF, "%d" expects -1 and "%ld" expects 131071; in the unsigned branch
            // "%u" expects 65535.
            int v = isLong ? (int32_t)raw : (int16_t)raw;
            std::snprintf(expected, sizeof expected, c.c_str(), v);
        } else {
            unsigned v = isLong ? raw : (raw & 0xFFFF);
            std::snprintf(expected, sizeof expected, c.c_str(), v);
        }
        FarBuffer out(128);
        FarString fmt("[" + conv + "]");
        // The full 32 bits are passed even for 16-bit conversions, so dropping the upper half is
        // left to wsprintf.
        wsprintf(out.far(), fmt, (int)raw);
        ASSERT_EQ(out.str(), "[" + std::string(expected) + "]") << "format " << conv << " value " << raw;
    }
}

// ---------------------------------------------------------------------------
// Limits of the output.

TEST(WsprintfLimits, StopsAtTheDestinationsLimit) {
    // 8 bytes hold 7 characters and the NUL, so the ten digits are cut and the return value counts
    // what was stored.
    FarBuffer out(8);
    SHORT n = wsprintf(out.far(), FarString("%ld"), (LONG)1234567890);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(out.str(), "1234567");
    EXPECT_TRUE(out.GuardIntact());
}

TEST(WsprintfLimits, WritesAtMost1024BytesWithTheTerminator) {
    FarBuffer out(4000);
    // The 3000 characters would fit the 4000-byte buffer, so the cut comes from the fixed cap:
    // 1023 characters and a NUL at index 1023. The byte at 1024 keeps its guard value.
    SHORT n = wsprintf(out.far(), FarString("%3000d"), 7);
    EXPECT_EQ(n, 1023);
    EXPECT_EQ(out.str().size(), 1023u);
    EXPECT_EQ(out.data()[1024], qwtest::kGuard);
}

// FormatWin16 takes a va_list, and this wrapper supplies one from ordinary arguments.
SHORT CallFormat(char* out, size_t cb, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = FormatWin16(out, cb, fmt, args);
    va_end(args);
    return (SHORT)n;
}

TEST(WsprintfLimits, NativeFormattingFollowsTheSameRules) {
    char buf[8];
    std::memset(buf, 'Z', sizeof buf);
    // The low half of 0x1FFFF is -1, and "70000" is cut after its first digit: 4 characters and
    // the NUL fill the 5 bytes allowed. buf[5] is the first byte beyond them.
    EXPECT_EQ(CallFormat(buf, 5, "%d|%ld", 0x1FFFF, (LONG)70000), 4);
    EXPECT_STREQ(buf, "-1|7");
    EXPECT_EQ(buf[5], 'Z');
    std::string big(3000, '\0');
    // The cap of 1024 bytes holds here too, although the buffer has 3000.
    EXPECT_EQ(CallFormat(big.data(), big.size(), "%2000s", LPCSTR()), 1023);
    FarString name("x.wav");
    char msg[64];
    // 0x10064 is cut to 0x64, which is 100.
    EXPECT_EQ(CallFormat(msg, sizeof msg, "file %s: %u%%", (LPCSTR)name, 0x10064), 16);
    EXPECT_STREQ(msg, "file x.wav: 100%");
}

TEST(WsprintfLimits, ReadOnlyOutputIsAFault) {
    FarBuffer out(16, /*writable=*/false);
    // The text would fit, so the fault is due to the access right alone.
    EXPECT_DEATH(wsprintf(out.far(), FarString("%d"), 1), "wsprintf output.*read-only");
}

// ---------------------------------------------------------------------------
// lstr*.

TEST(LString, CopyConcatenateMeasureCompare) {
    FarBuffer buf(16);
    lstrcpy(buf.far(), FarString("QUILL"));
    EXPECT_EQ(buf.str(), "QUILL");
    // lstrcat returns its destination.
    EXPECT_EQ(lstrcat(buf.far(), FarString("WRK.TMP")).raw, buf.far().raw);
    EXPECT_EQ(buf.str(), "QUILLWRK.TMP");
    EXPECT_EQ(lstrlen(buf.far()), 12);
    EXPECT_EQ(lstrlen(LPCSTR()), 0);
    EXPECT_EQ(lstrcmp(FarString("abc"), FarString("abd")), -1);
    EXPECT_EQ(lstrcmp(FarString("abc"), FarString("abc")), 0);
    // The first differing byte decides, not the length, so the shorter "b" comes after "abc".
    EXPECT_EQ(lstrcmp(FarString("b"), FarString("abc")), 1);
    EXPECT_TRUE(buf.GuardIntact());
}

TEST(LString, ExactFitIsAllowed) {
    // 3 + 4 characters and the NUL fill the 8 bytes exactly.
    FarBuffer buf(8);
    lstrcpy(buf.far(), FarString("abc"));
    lstrcat(buf.far(), FarString("defg"));
    EXPECT_EQ(buf.str(), "abcdefg");
    EXPECT_TRUE(buf.GuardIntact());
}

TEST(LStringDeathTest, CopyPastTheLimitIsAProtectionFault) {
    FarBuffer buf(8);
    // The 8 characters would fit on their own; the NUL makes it 9 bytes.
    EXPECT_DEATH(lstrcpy(buf.far(), FarString("abcdefgh")),
                 "protection fault: lstrcpy destination .*9 bytes pass the selector's limit of 8");
}

TEST(LStringDeathTest, ConcatenationPastTheLimitIsAProtectionFault) {
    FarBuffer buf(8);
    lstrcpy(buf.far(), FarString("abcd"));
    // The check covers the joined string, 4 + 4 + 1 = 9 bytes. The source alone would have fitted.
    EXPECT_DEATH(lstrcat(buf.far(), FarString("efgh")),
                 "protection fault: lstrcat destination .*9 bytes pass the selector's limit of 8");
}

TEST(LStringDeathTest, UnterminatedAndNullStringsAreFaults) {
    FarBuffer buf(4);
    std::memset(buf.data(), 'x', 4);
    // The destination has ample room, so the missing NUL in the source is what faults.
    FarBuffer dest(16);
    EXPECT_DEATH(lstrcpy(dest.far(), buf.far()), "lstrcpy source.*no terminating NUL");
    // Even an empty source needs the end of the destination, and the search for it finds no NUL
    // within the 4 bytes.
    EXPECT_DEATH(lstrcat(buf.far(), FarString("")), "lstrcat destination.*no terminating NUL");
    EXPECT_DEATH(lstrcpy(LPSTR(), FarString("a")), "null far pointer used as lstrcpy destination");
}

}  // namespace
