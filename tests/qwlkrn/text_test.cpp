// The host's text services: message boxes, the low-memory notice, the
// directory of a path, and numbers with the user's separators.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/qwlkrn.h"
#include "qwlkrn/messages.h"
#include "qwlkrn/text.h"
#include "qwlkrn/trace.h"
#include "tests/support/far_buffer.h"
#include "win16/lstring.h"

using qwtest::FarBuffer;
using qwtest::FarString;

namespace {

// One message as the sink received it. The fixture appends them in order of arrival, so shown_[0]
// is the first message of a test.
struct Shown {
    qw::MessageKind kind;
    std::string text;
};

// Gives a test a known start: messages go to shown_ instead of the screen, the trace is empty and
// recording, and the separators are '.' and ','. This state belongs to the process and not to the
// fixture, so TearDown has to undo what SetUp did or it would reach later tests.
class TextServices : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda holds the address of this fixture, so it must not stay installed once the
        // test object is gone. The sink it replaces is kept in previous_ for TearDown.
        previous_ = qw::SetMessageSink([this](qw::MessageKind k, const std::string& t) { shown_.push_back({k, t}); });
        // Cleared before it is enabled, so event 0 is the first service call of the test itself.
        qw::Trace::Get().Clear();
        qw::Trace::Get().Enable(true);
        qw::SetNumberSeparators('.', ',');
    }
    void TearDown() override {
        qw::SetMessageSink(std::move(previous_));
        qw::Trace::Get().Enable(false);
        qw::Trace::Get().Clear();
        qw::SetNumberSeparators(0, 0);
    }

    std::vector<Shown> shown_;
    qw::MessageSink previous_;
};

// ---------------------------------------------------------------------------
// Messages.

TEST_F(TextServices, MessageBoxFormatsWith16BitArgumentsAndAnswersOk) {
    FarString path("/tmp/QUILLWRK.TMP");
    // In the 16-bit format rules %d and %u take one word and %ld takes two. 0x1FFFF is cut to
    // 0xFFFF, which prints as -1, and 0x10032 to 0x32, which prints as 50, while 100000 survives
    // whole. The cast passes the far pointer and not the FarString object.
    EXPECT_EQ(_QWMSGBOX(0, MB_ICONWARNING, FarString("%s: %d of %ld (%u%%)"), (LPCSTR)path, 0x1FFFF,
                        (LONG)100000, 0x10032),
              1);
    EXPECT_EQ(_QWMSGBOX(0, MB_ICONINFORMATION, FarString("Only Stereo files can be panned.")), 1);
    ASSERT_EQ(shown_.size(), 2u);
    EXPECT_EQ(shown_[0].kind, qw::MessageKind::Warning);
    EXPECT_EQ(shown_[0].text, "/tmp/QUILLWRK.TMP: -1 of 100000 (50%)");
    EXPECT_EQ(shown_[1].kind, qw::MessageKind::Information);
    EXPECT_EQ(shown_[1].text, "Only Stereo files can be panned.");

    const auto& ev = qw::Trace::Get().Events();
    // One event per call. The event's text is the finished message and not the format string, and
    // its numbers are the first two arguments, the window and the flags.
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].call, "_QWMSGBOX");
    EXPECT_EQ(ev[0].args, (std::vector<int64_t>{0, 0x30}));
    EXPECT_EQ(ev[0].text, shown_[0].text);
}

TEST_F(TextServices, LowMemoryIsAWarning) {
    SHOWLOWMEMORY(0);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].kind, qw::MessageKind::Warning);
    EXPECT_EQ(shown_[0].text, "There is not enough memory to complete this operation.");
    // The notice reaches the sink without a second traced call: had SHOWLOWMEMORY gone through the
    // traced _QWMSGBOX, that name would stand in the list too.
    EXPECT_EQ(qw::Trace::Get().Calls(), std::vector<std::string>{"SHOWLOWMEMORY"});
}

TEST_F(TextServices, AThrowingSinkDoesNotCrossTheBoundary) {
    // This takes the place of the fixture's own sink. previous_ still holds the one from before
    // SetUp, so TearDown restores the right sink all the same.
    qw::SetMessageSink([](qw::MessageKind, const std::string&) { throw std::runtime_error("sink"); });
    // The exception has to end inside the service, because the 16-bit caller could not handle it.
    // The caller sees a failure value instead: 0 here, where an answered box gives 1, and -1 from
    // the low-memory notice.
    EXPECT_EQ(_QWMSGBOX(0, MB_ICONWARNING, FarString("x")), 0);
    EXPECT_EQ(SHOWLOWMEMORY(0), -1);
}

// A plain TEST, as the fixture would put its own sink in front of the default one that is examined
// here.
TEST(DefaultMessageSink, PrintsWithTheProgramsNameAndCallsTheHookFirst) {
    static int hookCalls;
    // A static local can be used by the hook without a capture. It keeps its value when the test
    // is repeated in one process, so it is set back to zero by hand.
    hookCalls = 0;
    qw::MessageHook old = qw::SetBeforeMessageHook([] { ++hookCalls; });
    testing::internal::CaptureStderr();
    qw::ShowMessage(qw::MessageKind::Warning, "w");
    qw::ShowMessage(qw::MessageKind::Information, "i");
    qw::ShowMessage(qw::MessageKind::Error, "e");
    // Warnings and errors carry a label after the program's name; an information message has none.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "qwfx: warning: w\nqwfx: i\nqwfx: error: e\n");
    EXPECT_EQ(hookCalls, 3);
    qw::SetBeforeMessageHook(old);
}

// ---------------------------------------------------------------------------
// Paths.

TEST_F(TextServices, DirectoryOfAPath) {
    // The directory is everything up to and including the last slash, so "a/b/" comes back whole.
    // A path without a slash, the empty one included, gives "./", so a file name can be appended
    // to any of these answers.
    struct {
        const char* path;
        const char* dir;
    } cases[] = {
        {"/tmp/work/doc.wav", "/tmp/work/"}, {"doc.wav", "./"}, {"/doc.wav", "/"},
        {"a/b/", "a/b/"},                    {"", "./"},        {"rel/dir/x", "rel/dir/"},
    };
    for (const auto& c : cases) {
        FarBuffer out(260);
        // The answer is the length without the closing NUL.
        EXPECT_EQ(QWGETPATHNAMEFROMFILEPATH(FarString(c.path), out.far(), 260), (SHORT)std::strlen(c.dir));
        EXPECT_EQ(out.str(), c.dir) << c.path;
    }
}

TEST_F(TextServices, DirectoryIsBoundedByCountAndLimit) {
    FarString path("/tmp/work/doc.wav");  // directory: 10 bytes and the NUL
    {
        FarBuffer out(260);
        // A count of 11 is the smallest that works: ten characters and the NUL.
        EXPECT_EQ(QWGETPATHNAMEFROMFILEPATH(path, out.far(), 11), 10);
        EXPECT_EQ(out.str(), "/tmp/work/");
    }
    {
        FarBuffer out(260);
        out.Set("untouched");
        EXPECT_EQ(QWGETPATHNAMEFROMFILEPATH(path, out.far(), 10), -1);
        EXPECT_EQ(out.str(), "");  // never a truncated directory
        // On failure just the first byte was set to NUL. The rest of the old text is still there,
        // so nothing was copied before the size was checked.
        EXPECT_EQ(std::string(out.data() + 1), "ntouched");
    }
    {
        // Two bounds apply, the count the caller states and the limit of the far pointer's
        // segment, and the smaller one decides. Ten bytes are one too few even though the caller
        // claims 260, and the guard shows that nothing was written past them.
        FarBuffer out(10);  // the limit is smaller than the count
        EXPECT_EQ(QWGETPATHNAMEFROMFILEPATH(path, out.far(), 260), -1);
        EXPECT_EQ(out.str(), "");
        EXPECT_TRUE(out.GuardIntact());
    }
    {
        FarBuffer out(11);
        EXPECT_EQ(QWGETPATHNAMEFROMFILEPATH(path, out.far(), 260), 10);
        EXPECT_EQ(out.str(), "/tmp/work/");
        EXPECT_TRUE(out.GuardIntact());
    }
    // With a count of 0 there is no room even for the NUL, so the failure is reported and the
    // buffer keeps its text, unlike the failures above.
    FarBuffer out(4);
    out.Set("abc");
    EXPECT_EQ(QWGETPATHNAMEFROMFILEPATH(path, out.far(), 0), -1);
    EXPECT_EQ(out.str(), "abc");
}

TEST_F(TextServices, ALongPathCanStillTakeTheDelayFileName) {
    // The caller appends "QUILLWRK.TMP" to the directory in its 260 bytes.
    std::string dir = "/" + std::string(245, 'd') + "/";
    // The sizes meet exactly: the directory has 1 + 245 + 1 = 247 characters, the appended name
    // 12, and with the NUL that makes 260. One more character in the directory would overrun the
    // buffer in lstrcat.
    FarBuffer out(260);
    ASSERT_EQ(QWGETPATHNAMEFROMFILEPATH(FarString(dir + "work.dat"), out.far(), 260), 247);
    lstrcat(out.far(), FarString("QUILLWRK.TMP"));
    EXPECT_EQ(out.str(), dir + "QUILLWRK.TMP");
}

// ---------------------------------------------------------------------------
// Separators.

TEST(NumberSeparators, UnusableSeparatorsAreReplaced) {
    // An unusable decimal becomes '.', and an unusable thousands character becomes ',' or, where
    // ',' is already the decimal, '.'. A space may group digits but not mark decimals, so a pair
    // of spaces keeps the second one. Digits, '%', '-', control characters and NUL are refused.
    struct {
        char dec, thou;
        char wantDec, wantThou;
    } cases[] = {
        {'.', ',', '.', ','}, {',', '.', ',', '.'}, {',', ' ', ',', ' '}, {'.', '\'', '.', '\''},
        {',', ',', ',', '.'}, {'.', '.', '.', ','}, {'%', '%', '.', ','}, {'5', '-', '.', ','},
        {' ', ' ', '.', ' '}, {'\n', 0, '.', ','},
    };
    for (const auto& c : cases) {
        qw::SetNumberSeparators(c.dec, c.thou);
        qw::NumberSeparators s = qw::GetNumberSeparators();
        EXPECT_EQ(s.chDecimal, c.wantDec) << "decimal '" << c.dec << "'";
        EXPECT_EQ(s.chThousands, c.wantThou) << "thousands '" << c.thou << "'";
        // The two must differ, or a text such as "1,234" could be read in two ways.
        EXPECT_NE(s.chDecimal, s.chThousands);
    }
    // There is no TearDown here, so the last row of the table would otherwise stay in force for
    // later tests.
    qw::SetNumberSeparators(0, 0);
}

// The separator pairs of the tables below.
struct Pair {
    char dec, thou;
};
// Here '.' and ',' each appear in both roles, so code that took one of them for granted would fail
// in at least one row.
const Pair kPairs[] = {{'.', ','}, {',', '.'}, {',', ' '}, {'.', '\''}};

// ---------------------------------------------------------------------------
// INTERNATIONALIZEFMT.

TEST_F(TextServices, InternationalizedFormats) {
    // The last two arguments of the call name the marker characters in the format: '#' stands for
    // the decimal separator and ',' for the thousands separator. With ',' and ' ' in force
    // "1,000#5" becomes "1 000,5". Both markers have to be replaced in one pass, since a ',' just
    // written for '#' would otherwise be taken for a thousands marker.
    struct {
        Pair sep;
        const char* format;
        const char* expected;
    } cases[] = {
        {{'.', ','}, "%ld#%.05ld", "%ld.%.05ld"},
        {{',', '.'}, "%ld#%.05ld", "%ld,%.05ld"},
        {{',', '.'}, "%u#%.02u", "%u,%.02u"},
        {{',', ' '}, "1,000#5", "1 000,5"},
        {{',', '.'}, "%#x#", "%#x,"},  // a marker inside a conversion is not a marker
        {{',', '.'}, "100%%#", "100%%,"},
        {{'.', ','}, "", ""},
    };
    for (const auto& c : cases) {
        qw::SetNumberSeparators(c.sep.dec, c.sep.thou);
        FarBuffer out(20);
        EXPECT_EQ(INTERNATIONALIZEFMT(out.far(), FarString(c.format), '#', ','), (SHORT)std::strlen(c.expected));
        EXPECT_EQ(out.str(), c.expected) << c.format;
    }
}

TEST_F(TextServices, InternationalizedFormatShowsFiveDecimals) {
    qw::SetNumberSeparators(',', '.');
    FarBuffer fmt(20);
    INTERNATIONALIZEFMT(fmt.far(), FarString("%ld#%.05ld"), '#', ',');
    FarBuffer out(40);
    const LONG value = 10000;
    // The converted format is "%ld,%.05ld". 10000 splits into 0 and 10000; the precision of five
    // keeps leading zeros, so a remainder of 42 would print as 00042.
    wsprintf(out.far(), fmt.far(), value / 100000, value % 100000);
    EXPECT_EQ(out.str(), "0,10000");
}

TEST_F(TextServices, InternationalizedFormatNeverPassesTheOutputsLimit) {
    // The converted format "%ld.%.05ld" has ten characters, so 11 bytes hold it with its NUL and
    // 10 do not. When it does not fit, the output becomes the empty string and not a cut format,
    // which wsprintf could misread.
    FarBuffer exact(11);
    EXPECT_EQ(INTERNATIONALIZEFMT(exact.far(), FarString("%ld#%.05ld"), '#', ','), 10);
    EXPECT_TRUE(exact.GuardIntact());
    FarBuffer small(10);
    small.Set("untouched");
    EXPECT_EQ(INTERNATIONALIZEFMT(small.far(), FarString("%ld#%.05ld"), '#', ','), -1);
    EXPECT_EQ(small.str(), "");
    EXPECT_TRUE(small.GuardIntact());
}

// ---------------------------------------------------------------------------
// PRETTYNUMBER.

TEST_F(TextServices, DigitGrouping) {
    // Grouping touches the first run of digits. Leading blanks, a sign, the fraction and any tail
    // such as " %" stay as they are, and a text already grouped is not grouped twice.
    struct {
        char thou;
        const char* in;
        const char* out;
    } cases[] = {
        {',', "-1234567", "-1,234,567"},
        {',', "-2147483648", "-2,147,483,648"},
        {',', "0", "0"},
        {',', "999", "999"},
        {',', "1000", "1,000"},
        {',', "123456", "123,456"},
        {',', "1234567.891", "1,234,567.891"},
        {',', "12345 %", "12,345 %"},
        {',', "  98765", "  98,765"},
        {',', "+4096", "+4,096"},
        {',', "abc", "abc"},
        {',', "", ""},
        {',', "1,234", "1,234"},  // already grouped
        {'.', "1234567", "1.234.567"},
        {' ', "1234567", "1 234 567"},
        {'\'', "50000", "50'000"},
    };
    for (const auto& c : cases) {
        // The decimal is chosen to differ from the thousands character under test; an equal pair
        // would be changed by SetNumberSeparators and the row would test something else.
        qw::SetNumberSeparators(c.thou == '.' ? ',' : '.', c.thou);
        // The text grows in place, so the buffer must be larger than the input. The longest result
        // here, "-2,147,483,648", needs 15 bytes.
        FarBuffer text(20);
        text.Set(c.in);
        EXPECT_EQ(PRETTYNUMBER(text.far()), (SHORT)std::strlen(c.out));
        EXPECT_EQ(text.str(), c.out) << c.in;
    }
}

TEST_F(TextServices, GroupingThatDoesNotFitLeavesTheText) {
    // Seven digits and the NUL fill the eight bytes, and two separators would make it ten. The
    // buffer is input and output at once, so a failure must leave the number readable rather than
    // empty it.
    FarBuffer tight(8);
    tight.Set("1234567");
    EXPECT_EQ(PRETTYNUMBER(tight.far()), -1);
    EXPECT_EQ(tight.str(), "1234567");
    EXPECT_TRUE(tight.GuardIntact());
    FarBuffer fits(10);
    fits.Set("1234567");
    EXPECT_EQ(PRETTYNUMBER(fits.far()), 9);
    EXPECT_EQ(fits.str(), "1,234,567");
    EXPECT_TRUE(fits.GuardIntact());
}

// ---------------------------------------------------------------------------
// MYATOF and MYATOL.

struct ParseCase {
    Pair sep;
    const char* text;
    bool ok;
    double value;
};

TEST_F(TextServices, DecimalNumbers) {
    // Grouping is optional, but once used it must be complete: one to three digits first, then
    // groups of three. That is why "1234,567" and "1,23" fail. Blanks and tabs are allowed around
    // the number and not inside it, except where the space itself groups, as in "1 234,5".
    const ParseCase cases[] = {
        {{'.', ','}, "1.5", true, 1.5},
        {{'.', ','}, " -0.25 ", true, -0.25},
        {{'.', ','}, "\t+3\t", true, 3},
        {{'.', ','}, ".5", true, 0.5},
        {{'.', ','}, "5.", true, 5},
        {{'.', ','}, "0.29", true, 0.29},
        {{'.', ','}, "1,234.5", true, 1234.5},
        {{'.', ','}, "12,345,678", true, 12345678},
        {{'.', ','}, "", false, 0},
        {{'.', ','}, "   ", false, 0},
        {{'.', ','}, "-", false, 0},
        {{'.', ','}, ".", false, 0},
        {{'.', ','}, "1.2.3", false, 0},
        {{'.', ','}, "1,23", false, 0},
        {{'.', ','}, "1234,567", false, 0},
        {{'.', ','}, "1,234,56", false, 0},
        {{'.', ','}, ",123", false, 0},
        {{'.', ','}, "1.234,5", false, 0},
        {{'.', ','}, "1e5", false, 0},
        {{'.', ','}, "abc", false, 0},
        {{'.', ','}, "1.5x", false, 0},
        {{'.', ','}, "1 .5", false, 0},
        {{'.', ','}, "--1", false, 0},
        {{',', '.'}, "1,5", true, 1.5},
        {{',', '.'}, "1.234,5", true, 1234.5},
        {{',', '.'}, "1.5", false, 0},  // a grouping slip, not one and a half
        {{',', '.'}, "0,10000", true, 0.1},
        {{',', ' '}, "1 234,5", true, 1234.5},
        {{',', ' '}, " 1 234 ", true, 1234},
        {{',', ' '}, "12 34", false, 0},
        {{'.', '\''}, "1'000.25", true, 1000.25},
    };
    for (const ParseCase& c : cases) {
        qw::SetNumberSeparators(c.sep.dec, c.sep.thou);
        // A value that no row yields, so a write by a rejected text would show up.
        double value = -777.0;
        // The service writes through a far pointer, so the local variable is mapped for the call
        // and unmapped right after it, before the checks.
        LPVOID far = MapLSRaw(&value, sizeof value, true);
        SHORT r = MYATOF(FarString(c.text), FarPtr<double>(far.raw));
        UnMapLSRaw(far.raw);
        EXPECT_EQ(r == 0, c.ok) << '"' << c.text << '"';
        // The comparison is exact, without a tolerance: the parser must give the same double that
        // the compiler makes of the literal.
        EXPECT_EQ(value, c.ok ? c.value : -777.0) << '"' << c.text << '"';
    }
}

TEST_F(TextServices, WholeNumbers) {
    // The negative limit reaches one further than the positive one, so the sign has to count in
    // the range check: "-2147483648" is accepted and "2147483648" is not. The row of twenty nines
    // exceeds even 64 bits, so a check after the sum would come too late. "0042" is decimal 42,
    // not octal.
    struct {
        Pair sep;
        const char* text;
        bool ok;
        LONG value;
    } cases[] = {
        {{'.', ','}, "0", true, 0},
        {{'.', ','}, " 42 ", true, 42},
        {{'.', ','}, "0042", true, 42},
        {{'.', ','}, "-32768", true, -32768},
        {{'.', ','}, "2147483647", true, INT32_MAX},
        {{'.', ','}, "-2147483648", true, INT32_MIN},
        {{'.', ','}, "-2,147,483,648", true, INT32_MIN},
        {{'.', ','}, "2147483648", false, 0},
        {{'.', ','}, "-2147483649", false, 0},
        {{'.', ','}, "99999999999999999999", false, 0},
        {{'.', ','}, "1.0", false, 0},
        {{'.', ','}, "1,000", true, 1000},
        {{'.', ','}, "1,00", false, 0},
        {{'.', ','}, "12a", false, 0},
        {{'.', ','}, "", false, 0},
        {{',', '.'}, "1.000", true, 1000},
        {{',', '.'}, "1,0", false, 0},
        {{',', ' '}, "-1 000 000", true, -1000000},
    };
    for (const auto& c : cases) {
        qw::SetNumberSeparators(c.sep.dec, c.sep.thou);
        LONG value = -777;
        LPVOID far = MapLSRaw(&value, sizeof value, true);
        SHORT r = MYATOL(FarString(c.text), LPLONG(far.raw));
        UnMapLSRaw(far.raw);
        EXPECT_EQ(r == 0, c.ok) << '"' << c.text << '"';
        EXPECT_EQ(value, c.ok ? c.value : -777) << '"' << c.text << '"';
    }
}

// Randomised round trips through the dialogs' show and read steps: a value
// formatted with wsprintf and grouped by PRETTYNUMBER reads back as itself.
TEST_F(TextServices, GroupedTextReadsBackAsTheValue) {
    // The seed is fixed, so a failure comes back on the next run with the same values.
    std::mt19937 rng(99);
    for (const Pair& sep : kPairs) {
        qw::SetNumberSeparators(sep.dec, sep.thou);
        for (int i = 0; i < 3000; ++i) {
            LONG v = (LONG)rng();
            // Full-range values mostly have nine or ten digits. Every third one is reduced to at
            // most five, so texts with one separator or none are covered too.
            if (i % 3 == 0) v %= 100000;
            FarBuffer text(20);
            wsprintf(text.far(), FarString("%ld"), v);
            ASSERT_GE(PRETTYNUMBER(text.far()), 0);
            LONG back = 0;
            LPVOID far = MapLSRaw(&back, sizeof back, true);
            ASSERT_EQ(MYATOL(text.far(), LPLONG(far.raw)), 0) << text.str();
            UnMapLSRaw(far.raw);
            ASSERT_EQ(back, v) << text.str();
        }
    }
}

// Randomised: a five-decimal value shown as the dialogs show it parses to the
// same double as the C library makes of the plain decimal text.
TEST_F(TextServices, FiveDecimalTextParsesLikeThePlainDecimal) {
    std::mt19937 rng(7);
    for (const Pair& sep : kPairs) {
        qw::SetNumberSeparators(sep.dec, sep.thou);
        FarBuffer fmt(20);
        INTERNATIONALIZEFMT(fmt.far(), FarString("%ld#%.05ld"), '#', ',');
        for (int i = 0; i < 3000; ++i) {
            // The value stays below 2000000000 and is not negative. A negative one would give the
            // remainder its own sign, and -5 would be shown as "0.-00005".
            LONG v = (LONG)(rng() % 2000000000u);
            FarBuffer text(40);
            wsprintf(text.far(), fmt.far(), v / 100000, v % 100000);
            double got = -1;
            LPVOID far = MapLSRaw(&got, sizeof got, true);
            ASSERT_EQ(MYATOF(text.far(), FarPtr<double>(far.raw)), 0) << text.str();
            UnMapLSRaw(far.raw);
            char plain[32];
            std::snprintf(plain, sizeof plain, "%d.%05d", v / 100000, v % 100000);
            // Both sides start from the same digits; the plain text keeps '.' whatever the user's
            // separators are. Equality is exact, so an error in the last bit fails.
            ASSERT_EQ(got, std::strtod(plain, nullptr)) << text.str();
        }
    }
}

TEST_F(TextServices, FiveDecimalReadTruncates) {
    // The dialogs multiply by 100000 and truncate: 0.29 holds 28999.
    double v = 0;
    LPVOID far = MapLSRaw(&v, sizeof v, true);
    ASSERT_EQ(MYATOF(FarString("0.29"), FarPtr<double>(far.raw)), 0);
    UnMapLSRaw(far.raw);
    // The double nearest to 0.29 lies slightly below it, so the product falls just short of 29000
    // and the cast drops the fraction. A parser that rounded upwards would give 29000.
    EXPECT_EQ((LONG)(v * 100000.0), 28999);
}

TEST_F(TextServices, EveryServiceIsTraced) {
    FarBuffer out(64);
    LONG l = 0;
    double d = 0;
    LPVOID fl = MapLSRaw(&l, sizeof l, true), fd = MapLSRaw(&d, sizeof d, true);
    QWGETPATHNAMEFROMFILEPATH(FarString("/a/b"), out.far(), 260);
    INTERNATIONALIZEFMT(out.far(), FarString("%ld#%.05ld"), '#', ',');
    // The buffer still holds the converted format from the call before, so the digits are set
    // afresh.
    out.Set("1234");
    PRETTYNUMBER(out.far());
    MYATOL(FarString("12"), LPLONG(fl.raw));
    MYATOF(FarString("1.5"), FarPtr<double>(fd.raw));
    UnMapLSRaw(fl.raw);
    UnMapLSRaw(fd.raw);
    const auto& ev = qw::Trace::Get().Events();
    ASSERT_EQ(qw::Trace::Get().Calls(),
              (std::vector<std::string>{"QWGETPATHNAMEFROMFILEPATH", "INTERNATIONALIZEFMT", "PRETTYNUMBER",
                                        "MYATOL", "MYATOF"}));
    // The path service records the count it was given, 260, and not the 64 bytes the buffer has.
    // Texts are recorded as they come in: the third event holds "1234" and not "1,234".
    EXPECT_EQ(ev[0].args, std::vector<int64_t>{260});
    EXPECT_EQ(ev[0].text, "/a/b");
    EXPECT_EQ(ev[1].args, (std::vector<int64_t>{'#', ','}));
    EXPECT_EQ(ev[2].text, "1234");
    EXPECT_EQ(ev[4].text, "1.5");
}

TEST_F(TextServices, BadPointersAreFaults) {
    // The buffer is read-only through its far pointer, while Set fills it from the host side.
    FarBuffer ro(20, /*writable=*/false);
    ro.Set("1234");
    // A fault ends the process, so each call runs in a child process and the test goes on in the
    // parent. The pattern checks that the report names the service and the argument at fault.
    EXPECT_DEATH(PRETTYNUMBER(ro.far()), "PRETTYNUMBER text.*read-only");
    EXPECT_DEATH(INTERNATIONALIZEFMT(ro.far(), FarString("%d"), '#', ','), "INTERNATIONALIZEFMT output.*read-only");
    EXPECT_DEATH(QWGETPATHNAMEFROMFILEPATH(FarString("/a/b"), ro.far(), 20), "QWGETPATHNAMEFROMFILEPATH output");
    LONG l = 0;
    LPVOID small = MapLSRaw(&l, 2, true);  // too small for a LONG
    EXPECT_DEATH(MYATOL(FarString("1"), LPLONG(small.raw)), "MYATOL value");
    UnMapLSRaw(small.raw);
}

}  // namespace
