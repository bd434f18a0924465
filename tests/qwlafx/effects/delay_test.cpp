// Delay/Echo through the real host: the conversion of the times into frames
// and a feedback factor, the dialog with its presets, clamps and dependent
// controls, the three variants against a plain computation of the echo, the
// handler's results, and the command line.
#include <cmath>

#include "tests/support/cli_support.h"
#include "effects/delay.h"
#include "tests/support/param_dialog.h"

namespace {

using qwtest::RandomSamples;
using qwtest::Sets;

// ---------------------------------------------------------------------------
// A plain computation of the effect.

struct Echo {
    bool pre = false;
    // D is the delay in frames and G the feedback in ten-thousandths, so 4216 feeds back 0.4216 of
    // the delayed value. With G at 0 there is a single echo.
    LONG D = 1;
    LONG G = 0;
    // Levels in percent: out weighs the delayed signal and dry the direct one.
    int out = 50, dry = 50;
};

// The division drops the fraction toward zero, for negative samples too: P(-3, 50) is -150 / 100 =
// -1. Rounding or shifting instead would make the comparisons fail by one.
int P(int v, int p) { return (int)((int64_t)v * p / 100); }
int F(int w, LONG g) { return (int)((int64_t)w * g / 10000); }
int Clip(int v) { return v > 32767 ? 32767 : v < -32768 ? -32768 : v; }

// The samples are interleaved, while the length and the selection count frames. selEnd is the last
// selected frame, not the one after it.
struct Expected {
    std::vector<int16_t> samples;
    LONG length = 0;
    LONG selStart = 0, selEnd = 0;
};

// The processed channels of a document with chanSel (0 left, 1 right, 2 both).
std::vector<WORD> Processed(WORD channels, WORD chanSel) {
    // A mono document has just channel 0, whatever chanSel says. Below, a chanSel of 0 or 1 serves
    // directly as the channel index.
    if (channels == 1) return {0};
    if (chanSel == 2) return {0, 1};
    return {chanSel};
}

// The echo (pre = false) grows the region by D frames at its end; the
// pre-echo starts it D frames earlier, with silence in front of the document
// when the selection starts earlier than that. singlePre keeps the user's
// selection.
Expected Direct(const std::vector<int16_t>& in, WORD ch, LONG S, LONG E, WORD chanSel, const Echo& e,
                bool singlePre = false) {
    Expected r;
    // The samples are widened to int so that sums can pass the 16-bit range before Clip brings
    // them back.
    std::vector<int> x(in.begin(), in.end());
    LONG L = (LONG)(in.size() / ch);
    LONG first, last;
    if (!e.pre) {
        first = S;
        last = E + e.D;
        // Silence is added only when the tail passes the end. With 600 frames, E = 599 and D =
        // 100, last is 699 and the document grows to 700 frames; with E = 299 the tail ends at 399
        // and the length stays.
        if (last >= L) x.resize((size_t)(last + 1) * ch, 0);
    } else {
        // With S = 30 and D = 100, 70 silent frames go in front. The region then starts at 30 + 70
        // - 100 = 0, and a selection of 30 to 500 moves to 100 to 570 along with its samples.
        LONG ins = S < e.D ? e.D - S : 0;
        x.insert(x.begin(), (size_t)ins * ch, 0);
        first = S + ins - e.D;
        last = E + ins;
        S += ins;
        E += ins;
    }
    // Output goes to a copy, so x keeps supplying the unchanged input, and the frames outside the
    // region and the channels not selected come through as they were.
    std::vector<int> y = x;
    const LONG n = last - first + 1;
    for (WORD c : Processed(ch, chanSel)) {
        // w holds what enters the delay, one value per region frame. It is started afresh for each
        // channel, so the channels never feed each other.
        std::vector<int> w((size_t)n, 0);
        auto at = [&](LONG f) -> int& { return x[(size_t)f * ch + c]; };
        for (LONG k = 0; k < n; ++k) {
            // A pre-echo takes its delayed value from D frames later, so the region is walked from
            // its end; w[j] is then already computed, feedback included. The echo walks forward
            // for the same reason.
            LONG i = e.pre ? n - 1 - k : k;            // index in the region
            LONG j = e.pre ? i + e.D : i - e.D;        // the delayed one
            // The first D steps of the walk find no delayed value and use silence. For the echo, j
            // goes up to E - S at most, so input after the selection is scaled by the dry level
            // but does not echo itself.
            int wd = (j >= 0 && j < n) ? w[(size_t)j] : 0;
            int xv = at(first + i);
            // Each share is cut to a whole number before the sum, so two samples of 1 at 50 % give
            // 0 + 0 = 0, where scaling their sum would give 1.
            y[(size_t)(first + i) * ch + c] = Clip(P(wd, e.out) + P(xv, e.dry));
            // The delay takes the full input, not the input scaled by the dry level, and the
            // output level plays no part in the decay. Clipping happens inside the loop, so a
            // saturated value is what later echoes repeat.
            w[(size_t)i] = Clip(xv + F(wd, e.G));
        }
    }
    // The narrowing loses nothing: each value is either an original 16-bit sample or has been
    // through Clip.
    r.samples.assign(y.begin(), y.end());
    r.length = (LONG)(y.size() / ch);
    if (!e.pre) {
        r.selStart = S;
        r.selEnd = E + e.D;
    } else if (singlePre) {
        // S and E already include the silence put in front, so the selection still covers the same
        // samples as before.
        r.selStart = S;
        r.selEnd = E;
    } else {
        r.selStart = first;
        r.selEnd = last;
    }
    return r;
}

// The feedback factor for delay and decay times in units of 1/100000 s.
LONG FactorOf(LONG delay, LONG decay, DWORD rate) {
    // The delay is rounded down to whole frames while the decay keeps its fraction. The delay must
    // come to at least one frame, since d is a divisor below.
    double d = std::floor((double)delay * rate / 100000.0);
    double t = (double)decay * rate / 100000.0;
    if (t / d < 0.1) return 0;
    // The feedback is chosen so that t / d passes bring the level down to 0.0316. A delay of 11025
    // frames and a decay of 44100 give the power 0.25, hence 0.4216 and 4216. The cast cuts: 9.98
    // becomes 9, and 0.31 becomes 0.
    return (LONG)(std::pow(0.0316, d / t) * 10000.0);
}

// Unlike MakeDoc this takes the rate. Most tests below use 8000 Hz, where short delays come to
// round frame counts: 0.0125 s is 100 frames.
std::unique_ptr<qw::Document> MakeDocAt(DWORD rate, WORD channels, const std::vector<int16_t>& in,
                                        qw::HostOptions opt = {}) {
    std::string error;
    auto doc = qw::Document::Create(rate, channels, 16, in, opt, error);
    EXPECT_TRUE(doc) << error;
    return doc;
}

// ---------------------------------------------------------------------------
// The conversion of the times.

TEST(DelayConversion, FramesAndFactorForTimesAndRates) {
    struct Case {
        DWORD rate;
        LONG delay, decay;
        SHORT multiple;
        LONG D, G;
    };
    // Times are in 1/100000 s and quotients are cut, not rounded: 28999 at 44100 Hz is 12788.6 and
    // gives 12788, whereas 29000 would give 12789. In the last row the quotient is about 21
    // thousand million, more than a LONG holds, so the result is capped.
    const Case cases[] = {
        {44100, 25000, 100000, 1, 11025, 4216},
        {22050, 100000, 100000, 1, 22050, 316},
        {44100, 100000, 2000000, 1, 44100, 8413},
        {44100, 100000, 2000000, 2, 44100, 8413},   // any nonzero flag counts
        {44100, 100000, 2000000, 0, 44100, 0},      // a single echo
        {44100, 1000, 10000, 1, 441, 7078},
        {8000, 20000, 200000, 1, 1600, 7078},
        {11025, 40000, 200000, 1, 4410, 5011},
        {48000, 500000, 2000000, 1, 240000, 4216},
        {8000, 100000, 50000, 1, 8000, 9},
        {44100, 200000, 100000, 1, 88200, 9},
        {44100, 300000, 100000, 1, 132300, 0},      // the power is below 0.0001
        {44100, 100000, 9999, 1, 44100, 0},         // under a tenth of the delay
        {44100, 1, 100000, 1, 0, 0},                // under one sample period
        {8000, 1, 100000, 0, 0, 0},
        {96000, 1, 100000, 0, 0, 0},
        {100000, 1, 100000, 0, 1, 0},
        {44100, 3, 100000, 0, 1, 0},
        {44100, 28999, 100000, 0, 12788, 0},
        {0xFFFFFFFFu, 500000, 100000, 0, 2147483647, 0},  // held at the limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, delay " << c.delay << ", decay " << c.decay);
        LONG D = DelayFrames(c.delay, c.rate);
        EXPECT_EQ(D, c.D);
        // A delay of no frames leaves nothing to derive a factor from, so G is not compared in the
        // rows where D is 0.
        if (D > 0) {
            EXPECT_EQ(DecayFactor(c.multiple, c.decay, D, c.rate), c.G);
        }
    }
    // Every delay time at the common rates comes out as the exact quotient.
    for (DWORD rate : {8000u, 11025u, 22050u, 44100u, 48000u})
        for (LONG t = 1; t <= 500000; t += 7) ASSERT_EQ(DelayFrames(t, rate), (LONG)((int64_t)t * rate / 100000)) << t;
}

// ---------------------------------------------------------------------------
// The dialog.

class DelayTest : public qwtest::ParamTest {};


// The comparison is by bytes, so a flag of 2 differs from a flag of 1. The clamping tests depend
// on that to see that flags are brought to 1.
bool SameRecord(const DELAYPARAMS& a, const DELAYPARAMS& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The values come in the order in which the records below are initialised: pre-delay, multiple,
// delay time, decay time, delay level, dry level.
std::string Str(const DELAYPARAMS& p) {
    return testing::PrintToString(std::vector<long>{p.fPreDelay, p.fMultiple, (long)p.lDelayTime, (long)p.lDecayTime,
                                                    p.nDelayOut, p.nDryOut});
}

// The fields, the defaults and the six built-in rows as the host finds them
// (PDM_GETPARAMS with 0, 1, ... until the answer is 0, then shown).
TEST_F(DelayTest, DialogFieldsAndPresets) {
    auto doc = qwtest::MakeDoc(2, RandomSamples(2 * 100, 1));
    qw::DialogDescription d = Describe("delay-echo", *doc);
    EXPECT_EQ(d.title, "Delay/Echo");
    EXPECT_EQ(d.module, "qwlafx");
    // The format follows the order of the record, with the two long times in the middle, while the
    // fields below are listed in the order of the dialog, which starts with the dry level.
    EXPECT_EQ(d.format, "%d%d%ld%ld%d%d");
    std::vector<std::string> names;
    for (const qw::FieldInfo& f : d.fields) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Dry out", "Delay out", "Multiple delays/echoes", "Pre-delay/echo",
                                               "Delay time", "Decay time"}));
    const std::vector<qw::FieldValue> defaults = {{"Dry out", "50 %"},        {"Delay out", "50 %"},
                                                  {"Multiple delays/echoes", "off"}, {"Pre-delay/echo", "off"},
                                                  {"Delay time", "0.10000"},  {"Decay time", "1.00000"}};
    for (const qw::FieldValue& v : defaults) EXPECT_EQ(qwtest::ShownIn(d.fields, v.name), v.value) << v.name;
    for (const qw::FieldInfo& f : d.fields) EXPECT_EQ(f.enabled, f.name != "Decay time") << f.name;

    struct Row {
        std::string name;
        DELAYPARAMS p;
        std::vector<qw::FieldValue> shown;
    };
    // Row 0 holds the defaults. A record such as {0, 1, 40000, 200000, 30, 90} reads: no
    // pre-delay, multiple, 0.4 s delay, 2 s decay, 30 % delayed, 90 % dry; the shown values beside
    // it must say the same.
    const std::vector<Row> rows = {
        {"", {0, 0, 10000, 100000, 50, 50}, defaults},
        {"Echo chamber",
         {0, 1, 40000, 200000, 30, 90},
         {{"Dry out", "90 %"}, {"Delay out", "30 %"}, {"Multiple delays/echoes", "on"}, {"Pre-delay/echo", "off"},
          {"Delay time", "0.40000"}, {"Decay time", "2.00000"}}},
        {"Slap-back echo",
         {0, 0, 40000, 200000, 25, 90},
         {{"Dry out", "90 %"}, {"Delay out", "25 %"}, {"Multiple delays/echoes", "off"}, {"Pre-delay/echo", "off"},
          {"Delay time", "0.40000"}, {"Decay time", "2.00000"}}},
        {"Grand canyon",
         {0, 1, 100000, 300000, 20, 95},
         {{"Dry out", "95 %"}, {"Delay out", "20 %"}, {"Multiple delays/echoes", "on"}, {"Pre-delay/echo", "off"},
          {"Delay time", "1.00000"}, {"Decay time", "3.00000"}}},
        {"Pre-delay 1",
         {1, 1, 20000, 200000, 50, 95},
         {{"Dry out", "95 %"}, {"Delay out", "50 %"}, {"Multiple delays/echoes", "on"}, {"Pre-delay/echo", "on"},
          {"Delay time", "0.20000"}, {"Decay time", "2.00000"}}},
        {"Pseudo-stereo (select one channel only)",
         {0, 0, 1000, 10000, 100, 0},
         {{"Dry out", "0 %"}, {"Delay out", "100 %"}, {"Multiple delays/echoes", "off"}, {"Pre-delay/echo", "off"},
          {"Delay time", "0.01000"}, {"Decay time", "0.10000"}}},
    };
    // This has to be an ASSERT, because the loop indexes builtIn by the number of rows expected.
    ASSERT_EQ(d.builtIn.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(d.builtIn[i].name, rows[i].name);
        EXPECT_EQ(d.builtIn[i].values, rows[i].shown);
        // The defaults are checked by what they show; the named rows are also loaded and their
        // records compared.
        if (i == 0) continue;
        DELAYPARAMS got = Capture<DELAYPARAMS>("delay-echo", *doc, {}, rows[i].name);
        EXPECT_TRUE(SameRecord(got, rows[i].p)) << Str(got) << outcome.error;
    }
    // The user's decimal separator in what is shown and typed.
    qw::SetNumberSeparators(',', '.');
    DELAYPARAMS comma = Capture<DELAYPARAMS>("delay-echo", *doc, {{"Delay time", "0,25"}});
    // The unary plus passes the macro a plain value instead of a reference to the record's field.
    EXPECT_EQ(+comma.lDelayTime, 25000) << outcome.error;
    EXPECT_EQ(Shown("Delay time"), "0,25000");
    EXPECT_EQ(Shown("Decay time"), "1,00000");
    // The separators stay in force until set again, so they are put back here for the tests that
    // type times with a point.
    qw::SetNumberSeparators('.', ',');

    // Loading a preset that ticks the box enables the decay time.
    Capture<DELAYPARAMS>("delay-echo", *doc, {{"Decay time", "4"}}, "Pre-delay 1");
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(+Record<DELAYPARAMS>().lDecayTime, 400000);
}

// The times typed, the five-decimal conversion and the clamps; the levels
// from the faders; records from the store clamped field by field.
TEST_F(DelayTest, ValidatorClampsAndEditsConvert) {
    auto doc = qwtest::MakeDoc(1, RandomSamples(100, 2));
    struct Entry {
        std::string typed;
        LONG stored;
    };
    // 0.29 is expected one unit short of 29000: as a double, 0.29 * 100000 falls just below it and
    // the fraction is cut. Entries above 5 s are held at 500000, and zero or negative ones at 1,
    // the smallest time.
    const std::vector<Entry> delays = {{"0.25", 25000}, {"0.29", 28999}, {"7", 500000}, {"5", 500000},
                                       {"0", 1},        {"0.00001", 1},  {"-3", 1},     {"4.99999", 499999}};
    for (const Entry& e : delays) {
        SCOPED_TRACE(e.typed);
        DELAYPARAMS p = Capture<DELAYPARAMS>("delay-echo", *doc, {{"Delay time", e.typed}});
        EXPECT_EQ(+p.lDelayTime, e.stored) << outcome.error;
        // Clamping the delay must leave the decay time at its default, even where the delay
        // becomes longer than the decay.
        EXPECT_EQ(+p.lDecayTime, 100000);
    }
    const std::vector<Entry> decays = {{"1", 100000}, {"20", 2000000}, {"25", 2000000}, {"0", 1}, {"0.5", 50000}};
    for (const Entry& e : decays) {
        SCOPED_TRACE(e.typed);
        DELAYPARAMS p =
            Capture<DELAYPARAMS>("delay-echo", *doc, {{"Multiple delays/echoes", "on"}, {"Decay time", e.typed}});
        EXPECT_EQ(+p.lDecayTime, e.stored) << outcome.error;
        EXPECT_EQ(+p.fMultiple, 1);
    }
    DELAYPARAMS p = Capture<DELAYPARAMS>("delay-echo", *doc,
                                         {{"Delay out", "0"}, {"Dry out", "100"}, {"Pre-delay/echo", "on"}});
    EXPECT_TRUE(SameRecord(p, DELAYPARAMS{1, 0, 10000, 100000, 0, 100})) << Str(p) << outcome.error;
    EXPECT_EQ(Shown("Dry out"), "100 %");

    struct Stored {
        std::string values;
        DELAYPARAMS clamped;
    };
    // The numbers are in record order. In the first, both flags of 2 become 1, the delay of 0
    // becomes 1, the decay of 3000000 is held at 2000000, and the levels -5 and 150 at 0 and 100.
    const std::vector<Stored> stored = {
        {"2 2 0 3000000 -5 150", {1, 1, 1, 2000000, 0, 100}},
        {"-1 0 700000 0 101 -1", {0, 0, 500000, 1, 100, 0}},
        {"0 -7 500000 2000000 100 0", {0, 1, 500000, 2000000, 100, 0}},
    };
    for (size_t i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE(stored[i].values);
        std::string name = "Odd " + std::to_string(i);
        AddUserPreset("Delay/Echo", name, stored[i].values);
        p = Capture<DELAYPARAMS>("delay-echo", *doc, {}, name);
        EXPECT_TRUE(SameRecord(p, stored[i].clamped)) << Str(p) << outcome.error;
    }
    // Any nonzero flag ticks the box (which then reads back as 1) and enables
    // the decay time.
    for (const char* name : {"Odd 0", "Odd 2"}) {
        SCOPED_TRACE(name);
        p = Capture<DELAYPARAMS>("delay-echo", *doc, {{"Decay time", "3"}}, name);
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(+p.fMultiple, 1);
        EXPECT_EQ(+p.lDecayTime, 300000);
    }
}

// The decay time can be worked only while "Multiple delays/echoes" is ticked.
TEST_F(DelayTest, MultipleEnablesTheDecayControls) {
    auto doc = qwtest::MakeDoc(1, RandomSamples(100, 3));
    // The third case ticks the box and clears it again: the last setting decides. The fourth shows
    // that the other check box does not enable the decay time.
    const std::vector<std::pair<Sets, bool>> cases = {
        {{{"Decay time", "3"}}, false},
        {{{"Multiple delays/echoes", "on"}, {"Decay time", "3"}}, true},
        {{{"Multiple delays/echoes", "on"}, {"Multiple delays/echoes", "off"}, {"Decay time", "3"}}, false},
        {{{"Pre-delay/echo", "on"}, {"Decay time", "3"}}, false},
    };
    for (const auto& [sets, works] : cases) {
        SCOPED_TRACE(testing::PrintToString(sets));
        if (works) {
            DELAYPARAMS p = Capture<DELAYPARAMS>("delay-echo", *doc, sets);
            EXPECT_EQ(outcome.error, "");
            EXPECT_EQ(+p.lDecayTime, 300000);
        } else {
            EXPECT_EQ(RunDialog("delay-echo", *doc, sets), -1);
            EXPECT_EQ(outcome.error, "Decay time is used only with Multiple delays/echoes=on");
            // A refused setting must end the run before the handler adds an undo step.
            EXPECT_FALSE(doc->CanUndo());
        }
    }
    // The box is set before the fields it enables, whatever the order.
    DELAYPARAMS q = Capture<DELAYPARAMS>("delay-echo", *doc, {{"Decay time", "3"}, {"Multiple delays/echoes", "on"}});
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(+q.fMultiple, 1);
    EXPECT_EQ(+q.lDecayTime, 300000);
    // Clearing the box keeps the decay time in the record (Echo chamber's 2 s).
    DELAYPARAMS p = Capture<DELAYPARAMS>("delay-echo", *doc, {{"Multiple delays/echoes", "off"}}, "Echo chamber");
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(+p.fMultiple, 0);
    EXPECT_EQ(+p.lDecayTime, 200000);
}

// ---------------------------------------------------------------------------
// The handler end to end.

struct EchoRun {
    WORD channels;
    WORD chanSel;
    LONG S, E;            // the selection
    std::string delay;    // as typed
    // The same time as the typed one, in 1/100000 s, for the plain computation. The two must be
    // changed together: "0.0125" goes with 1250. The same holds for decay and decayUnits, which
    // are used only when multiple is set.
    LONG delayUnits;
    int out, dry;
    bool multiple;
    std::string decay;
    LONG decayUnits;
    bool pre;
    WORD cbIoBuffer;
};

// The three variants on small documents against the plain computation: a
// single echo, decaying echoes, the pre-echo with and without feedback; mono
// and stereo with one or both channels; in memory and through the delay
// file; tails inside and past the end; pre-echoes that need silence in front.
TEST_F(DelayTest, VariantsMatchTheDirectComputation) {
    const DWORD rate = 8000;
    const LONG frames = 600;
    // A buffer of 64 bytes holds 16 stereo frames, and each run using it has D = 100, so the delay
    // spans several buffers. Keep D well above the buffer in those rows, or they stop exercising
    // that path.
    const std::vector<EchoRun> runs = {
        {1, 0, 100, 299, "0.0125", 1250, 37, 80, false, "", 0, false, 32768},  // D = 100, tail inside
        {1, 0, 400, 599, "0.0125", 1250, 50, 50, false, "", 0, false, 32768},  // tail past the end
        {2, 2, 0, 599, "0.001", 100, 100, 0, false, "", 0, false, 32768},     // D = 8, whole document
        {2, 1, 50, 549, "0.0125", 1250, 100, 0, false, "", 0, false, 32768},  // one channel delayed
        {2, 0, 50, 549, "0.0125", 1250, 60, 70, false, "", 0, false, 64},     // delay file
        {1, 0, 10, 300, "0.0005", 50, 90, 90, true, "0.05", 5000, false, 32768},  // decaying echoes
        {2, 2, 10, 500, "0.0125", 1250, 80, 90, true, "0.05", 5000, false, 64},
        {2, 2, 20, 400, "0.01", 1000, 100, 100, true, "0.2", 20000, false, 32768},  // saturates
        {1, 0, 300, 500, "0.0125", 1250, 40, 90, false, "", 0, true, 32768},   // single pre-echo
        {2, 2, 30, 500, "0.0125", 1250, 40, 90, false, "", 0, true, 32768},    // needs 70 frames in front
        {2, 0, 0, 599, "0.0125", 1250, 40, 90, false, "", 0, true, 64},
        {1, 0, 300, 500, "0.0125", 1250, 40, 90, true, "0.05", 5000, true, 32768},  // pre-echo with feedback
        {2, 1, 30, 500, "0.0125", 1250, 70, 50, true, "0.1", 10000, true, 64},
    };
    int seed = 0;
    for (const EchoRun& r : runs) {
        SCOPED_TRACE(testing::Message() << "run " << seed << ": " << r.channels << " ch, sel " << r.chanSel << ", "
                                        << r.S << ".." << r.E << ", delay " << r.delay << (r.multiple ? " multiple" : "")
                                        << (r.pre ? " pre" : "") << ", buffer " << r.cbIoBuffer);
        // Each run gets input of its own. The seed is raised after the trace message is built, so
        // "run 0" uses seed 1.
        std::vector<int16_t> in = RandomSamples((size_t)frames * r.channels, (uint32_t)++seed);
        qw::HostOptions opt;
        opt.cbIoBuffer = r.cbIoBuffer;
        auto doc = MakeDocAt(rate, r.channels, in, opt);
        doc->Select(r.S, r.E, r.channels == 2 ? r.chanSel : 0);
        Sets sets = {{"Delay time", r.delay}, {"Delay out", std::to_string(r.out)}, {"Dry out", std::to_string(r.dry)}};
        if (r.multiple) {
            sets.push_back({"Multiple delays/echoes", "on"});
            sets.push_back({"Decay time", r.decay});
        }
        if (r.pre) sets.push_back({"Pre-delay/echo", "on"});

        Echo e;
        e.pre = r.pre;
        // Integer arithmetic cuts the frame count just as the conversion tests expect of
        // DelayFrames.
        e.D = (LONG)((int64_t)r.delayUnits * rate / 100000);
        e.G = r.multiple ? FactorOf(r.delayUnits, r.decayUnits, rate) : 0;
        e.out = r.out;
        e.dry = r.dry;
        // Only a pre-echo without feedback keeps the user's selection; with feedback the selection
        // becomes the whole region, which starts D frames earlier.
        Expected want = Direct(in, r.channels, r.S, r.E, r.channels == 2 ? r.chanSel : 0, e, r.pre && !r.multiple);

        ASSERT_EQ(RunDialog("delay-echo", *doc, sets), 0) << outcome.error;
        // The length is asserted first because the read below asks for that many frames.
        ASSERT_EQ(+doc->Rec().lLength, want.length);
        EXPECT_EQ(doc->ReadFrames(0, want.length), want.samples);
        EXPECT_EQ(+doc->Rec().lSelStart, want.selStart);
        EXPECT_EQ(+doc->Rec().lSelEnd, want.selEnd);
        // Just the low three bits matter here; the exact value, with the flags for list changes,
        // is checked in ResultsAndChangeFlags.
        EXPECT_EQ(+doc->Rec().dwChanges & 7u, 7u);
        EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
        EXPECT_TRUE(doc->HostBytesIntact());
        EXPECT_EQ(doc->UndoText(), r.pre ? "Pre-Delay/Echo" : "Delay/Echo");
        std::string error;
        ASSERT_TRUE(doc->Undo(error)) << error;
        // Undo has to take back the change of length as well, whether frames were added at the end
        // or in front.
        EXPECT_EQ(+doc->Rec().lLength, frames);
        EXPECT_EQ(doc->ReadFrames(0, frames), in);
    }
}

// A randomised comparison of single echoes over delays, levels and
// selections, through both passes.
TEST_F(DelayTest, RandomSingleEchoesMatch) {
    // The fixed seed repeats the same 24 cases. The draws depend on their order, so adding or
    // moving one changes the cases that follow.
    std::mt19937 rng(77);
    const DWORD rate = 8000;
    for (int i = 0; i < 24; ++i) {
        WORD ch = (WORD)(1 + rng() % 2);
        WORD sel = ch == 2 ? (WORD)(rng() % 3) : 0;
        LONG frames = 200 + (LONG)(rng() % 400);
        LONG S = (LONG)(rng() % (frames - 1));
        // E can equal S, a selection of one frame, and reaches at most frames - 1, the last frame.
        LONG E = S + (LONG)(rng() % (frames - S));
        // The lower bound matters: 13 units at 8000 Hz are 1.04 frames, while 12 would be 0.96,
        // cut to no delay at all, for which the handler answers -1. The upper end, 3012, gives
        // 240.
        LONG units = 13 + (LONG)(rng() % 3000);  // 1 to 240 frames
        int out = (int)(rng() % 101), dry = (int)(rng() % 101);
        qw::HostOptions opt;
        // Sizes run from 4 to 1200 bytes in steps of 4, so a buffer holds whole frames in stereo
        // as well as in mono.
        opt.cbIoBuffer = (WORD)(4 * (1 + rng() % 300));
        SCOPED_TRACE(testing::Message() << "case " << i << ": " << ch << " ch, sel " << sel << ", " << S << ".." << E
                                        << " of " << frames << ", units " << units << ", " << out << "/" << dry
                                        << ", buffer " << opt.cbIoBuffer);
        std::vector<int16_t> in = RandomSamples((size_t)frames * ch, (uint32_t)(1000 + i));
        auto doc = MakeDocAt(rate, ch, in, opt);
        doc->SetUndoPolicy(qw::UndoPolicy::Skip);
        doc->Select(S, E, sel);
        char typed[32];
        // The fraction is padded to five digits, so 13 units are typed as "0.00013" and not as
        // "0.13".
        std::snprintf(typed, sizeof typed, "%ld.%05ld", (long)units / 100000, (long)units % 100000);
        Echo e;
        e.D = (LONG)((int64_t)units * rate / 100000);
        e.out = out;
        e.dry = dry;
        Expected want = Direct(in, ch, S, E, sel, e);
        ASSERT_EQ(RunDialog("delay-echo", *doc,
                            {{"Delay time", typed}, {"Delay out", std::to_string(out)}, {"Dry out", std::to_string(dry)}}),
                  0)
            << outcome.error;
        ASSERT_EQ(+doc->Rec().lLength, want.length);
        EXPECT_EQ(doc->ReadFrames(0, want.length), want.samples);
        // The cursor is left on the first frame after the grown selection.
        EXPECT_EQ(+doc->Rec().lCursor, want.selEnd + 1);
    }
}

// Delays under one sample period, a cancelled dialog, a refused undo step
// and a stop part-way: what the handler answers and leaves.
TEST_F(DelayTest, ResultsAndChangeFlags) {
    std::vector<int16_t> in = RandomSamples(2 * 300, 9);
    {
        // A pre-echo that inserts frames at the start moves the markers;
        // the list changes stay for the next run, even one that does
        // nothing.
        auto doc = MakeDocAt(8000, 2, in);
        // The delay is 100 frames and the selection starts at 10, so 90 frames go in front: the
        // length becomes 390 and the marker moves from 150 to 240.
        doc->Select(10, 100, 2);
        doc->SetMarkers({{1, 150, "m"}});
        ASSERT_EQ(RunDialog("delay-echo", *doc, {{"Delay time", "0.0125"}, {"Pre-delay/echo", "on"}}), 0)
            << outcome.error;
        EXPECT_EQ(+doc->Rec().lLength, 390);
        EXPECT_EQ(doc->Markers()[0].position, 240);
        EXPECT_EQ(+doc->Rec().dwChanges, 7u | QW_CHANGED_MARKERS);

        auto other = MakeDocAt(44100, 2, in);
        // The low three bits of this pattern are clear, so the 7 found later must have been
        // written by the handler, and none of the other bits may survive.
        other->Rec().dwChanges = 0x12345678;
        qw::Trace::Get().Clear();
        qw::Trace::Get().Enable(true);
        EXPECT_EQ(RunDialog("delay-echo", *other, {{"Delay time", "0.00001"}}), -1);  // 0.441 frames
        qw::Trace::Get().Enable(false);
        EXPECT_EQ(other->ReadFrames(0, 300), in);
        EXPECT_EQ(+other->Rec().lLength, 300);
        // The marker flag comes from the run above, on another document. These runs therefore
        // belong together in this order; on its own this one would not show the flag being carried
        // over.
        EXPECT_EQ(+other->Rec().dwChanges, 7u | QW_CHANGED_MARKERS);
        EXPECT_FALSE(other->CanUndo());
        EXPECT_TRUE(messages.empty());
        const auto& ev = qw::Trace::Get().Events();
        // Even a run that finds nothing to do must close its progress display.
        EXPECT_LT(qwtest::FindEvent(ev, "PROGRESSUNPREPARE"), ev.size());
        EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);

        // The next run that makes no list change clears them.
        ASSERT_EQ(RunDialog("delay-echo", *other, {{"Delay time", "0.001"}}), 0);
        EXPECT_EQ(+other->Rec().dwChanges, 7u);
    }
    {
        auto doc = MakeDocAt(8000, 2, in);
        doc->Rec().dwChanges = 0x12345678;
        EXPECT_EQ(RunDialog("delay-echo", *doc, {{"Delay time", "0.01"}}, {}, true), -1);
        EXPECT_EQ(doc->ReadFrames(0, 300), in);
        // A cancelled dialog also answers -1, but unlike the delay under one sample it leaves the
        // change flags untouched.
        EXPECT_EQ(+doc->Rec().dwChanges, 0x12345678u);
        EXPECT_FALSE(doc->CanUndo());
    }
    {
        qw::HostOptions opt;
        opt.undo = qw::UndoPolicy::Refuse;
        auto doc = MakeDocAt(8000, 2, in, opt);
        doc->Rec().dwChanges = 0x12345678;
        EXPECT_EQ(RunDialog("delay-echo", *doc, {{"Delay time", "0.01"}}), -2);
        EXPECT_EQ(doc->ReadFrames(0, 300), in);
        EXPECT_EQ(+doc->Rec().lLength, 300);
        // The flags are replaced even though the refusal leaves the samples and the length as they
        // were.
        EXPECT_EQ(+doc->Rec().dwChanges, 7u);
        EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
    }
    {
        qw::HostOptions opt;
        // 16 bytes are four stereo frames, so the 280 frames of the region take many buffers and a
        // stop at the second update falls part-way.
        opt.cbIoBuffer = 16;
        auto doc = MakeDocAt(8000, 2, in, opt);
        doc->SetUndoPolicy(qw::UndoPolicy::Skip);
        doc->Select(0, 199, 2);
        qw::ArmStopAtUpdate(2);
        EXPECT_EQ(RunDialog("delay-echo", *doc, {{"Delay time", "0.01"}}), QW_STOPPED);
        EXPECT_EQ(+doc->Rec().dwChanges, 7u);
        EXPECT_EQ(+doc->Rec().lSelEnd, 199 + 80);  // grown before the processing
        // Stopping does not put the samples back: what was processed up to then stays in the
        // document.
        EXPECT_NE(doc->ReadFrames(0, 300), in);
        EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
    }
}

// ---------------------------------------------------------------------------
// The command line.

class DelayCli : public clitest::CliTest {
protected:
    // Input writes these samples to the file and the tests compute their expected echo from them,
    // so both start from the same data.
    std::vector<int16_t> in = RandomSamples(2 * 5000, 42);

    std::filesystem::path Input() {
        std::filesystem::path p = dir / "in.wav";
        std::string error;
        auto doc = MakeDocAt(8000, 2, in);
        EXPECT_TRUE(doc && doc->Save(p, error)) << error;
        return p;
    }
    // When the file cannot be opened, frames keeps the caller's value and the result is empty; the
    // callers start it at 0 so that the comparisons then fail.
    std::vector<int16_t> Output(LONG& frames) {
        std::string error;
        std::vector<std::string> notices;
        auto doc = qw::Document::Open(dir / "out.wav", {}, error, notices);
        EXPECT_TRUE(doc) << error;
        if (!doc) return {};
        frames = doc->Rec().lLength;
        return doc->ReadFrames(0, frames);
    }
};

TEST_F(DelayCli, ParamsNameTheFields) {
    clitest::Result r = Qwfx({"params", "delay-echo"});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t at = 0;
    for (const std::string part :
         {"Delay/Echo", "Dry out", "0 - 100 %", "Delay out", "Multiple delays/echoes", "Pre-delay/echo", "Delay time",
          "0.00001 - 5.0 seconds", "Decay time", "0.00001 - 20.0 seconds", "Echo chamber", "Slap-back echo",
          "Grand canyon", "Pre-delay 1", "Pseudo-stereo (select one channel only)"}) {
        // Each search starts after the previous match, so the order of the texts is checked as
        // well as their presence.
        size_t found = r.out.find(part, at);
        ASSERT_NE(found, std::string::npos) << "'" << part << "' in\n" << r.out;
        at = found + part.size();
    }
}

TEST_F(DelayCli, AppliesAPresetAndFieldsSet) {
    std::filesystem::path input = Input();
    const std::string out = (dir / "out.wav").string();
    {
        clitest::Result r = Qwfx({"apply", "delay-echo", input.string(), "-o", out, "-q", "--preset", "Echo chamber"});
        ASSERT_EQ(r.status, 0) << r.err;
        Echo e;
        e.D = 3200;  // 0.4 s
        e.G = FactorOf(40000, 200000, 8000);
        // Comparing with a literal guards FactorOf itself: 3200 frames of delay over 16000 of
        // decay give 0.0316 to the power 0.2, or 0.5011.
        EXPECT_EQ(e.G, 5011);
        e.out = 30;
        e.dry = 90;
        // Without a selection or channel on the command line, the whole file and both channels are
        // processed, and the tail of 3200 frames makes 5000 into 8200.
        Expected want = Direct(in, 2, 0, 4999, 2, e);
        LONG frames = 0;
        std::vector<int16_t> got = Output(frames);
        EXPECT_EQ(frames, 8200);
        EXPECT_EQ(got, want.samples);
    }
    {
        clitest::Result r =
            Qwfx({"apply", "delay-echo", input.string(), "-o", out, "-q", "--select", "1000:3000", "--channel", "right",
                  "--set", "Delay time=0.25", "--set", "Multiple delays/echoes=on", "--set", "Decay time=1", "--set",
                  "Delay out=40", "--set", "Dry out=100"});
        ASSERT_EQ(r.status, 0) << r.err;
        Echo e;
        e.D = 2000;
        e.G = FactorOf(25000, 100000, 8000);
        EXPECT_EQ(e.G, 4216);
        e.out = 40;
        e.dry = 100;
        // The range on the command line excludes its end, so 1000:3000 selects up to frame 2999.
        // The tail then ends at 2999 + 2000 = 4999, exactly the last frame, and the length stays
        // 5000.
        Expected want = Direct(in, 2, 1000, 2999, 1, e);
        LONG frames = 0;
        std::vector<int16_t> got = Output(frames);
        EXPECT_EQ(frames, 5000);
        EXPECT_EQ(got, want.samples);
    }
    {
        // The decay time cannot be set while the box is clear.
        clitest::Result r =
            Qwfx({"apply", "delay-echo", input.string(), "-o", (dir / "no.wav").string(), "--set", "Decay time=1"});
        EXPECT_NE(r.status, 0);
        // A refused setting must not leave an output file behind, not even an empty one.
        EXPECT_FALSE(std::filesystem::exists(dir / "no.wav"));
    }
}

}  // namespace
