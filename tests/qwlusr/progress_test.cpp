// The progress display: the protocol as the plug-in drives it, the position
// kept in the record, stop requests, and the text bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/qwlusr.h"
#include "qwlkrn/messages.h"
#include "qwlkrn/trace.h"
#include "qwlusr/progress_display.h"
#include "tests/support/far_buffer.h"

using qwtest::FarString;

namespace {

// Each test gets one zeroed record and its far pointer, but the display, the stop request and the
// trace belong to the whole process. Both SetUp and TearDown therefore reset them, so a test that
// breaks off early leaves nothing behind for the next one.
class Progress : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&info_, 0, sizeof info_);
        // The mapping has to last for the whole test, since every protocol call goes through this
        // pointer; TearDown gives it back last.
        prog_ = MapLS(&info_);
        qw::ResetProgressDisplay();
        qw::ClearStopRequest();
        qw::Trace::Get().Clear();
        qw::Trace::Get().Enable(true);
    }
    void TearDown() override {
        // The writer and clock set by CaptureBar capture this, so they must be replaced before the
        // fixture object is destroyed, or a later drawing would call into a dead object.
        qw::EnableProgressDisplay(false);
        qw::SetProgressWriter({});
        qw::SetProgressClock({});
        qw::ResetProgressDisplay();
        qw::ClearStopRequest();
        qw::Trace::Get().Enable(false);
        qw::Trace::Get().Clear();
        UnMapLS(prog_);
    }

    // The u32 at offset 328, read as bytes.
    DWORD PositionBytes() const {
        // Assembling the value from single bytes, low byte first, checks the offset and byte order
        // without relying on how PROGRESSINFO declares its field.
        const BYTE* b = reinterpret_cast<const BYTE*>(&info_) + 328;
        return (DWORD)b[0] | (DWORD)b[1] << 8 | (DWORD)b[2] << 16 | (DWORD)b[3] << 24;
    }

    // Sends the drawn text to bar_ and takes the time from now_, which moves only when a test adds
    // to it. Pacing and estimates then come out the same on each run. The display is enabled last,
    // once both hooks are in place.
    void CaptureBar() {
        bar_.clear();
        qw::SetProgressWriter([this](std::string_view s) { bar_ += s; });
        qw::SetProgressClock([this] { return now_; });
        qw::EnableProgressDisplay(true);
    }

    PROGRESSINFO info_;
    LPPROGRESSINFO prog_;
    std::string bar_;
    // Milliseconds, compared by the display with kProgressRedrawMs and kProgressEstimateMs.
    uint64_t now_ = 1000;
};

TEST_F(Progress, PositionIsKeptAtOffset328AndTheCaptionOnNull) {
    ASSERT_EQ(PROGRESSPREPARE(0, prog_, 0, 0, 0), 0);
    ASSERT_EQ(PROGRESSINITEX(0, prog_, FarString("Creating Undo"), 0), 0);
    // The progress callback's mode 0 announces the host's steps, caption kept.
    ASSERT_EQ(PROGRESSINITEX(0, prog_, LPCSTR(), 100), 0);
    EXPECT_EQ(PROGRESSUPDATEEX(prog_, 0, 1, 1), 1);
    // The caller reads the position back from the record and adds to it, as a plug-in without a
    // counter of its own would: 1 was stored above, so 2 is passed and must be found next.
    EXPECT_EQ(PROGRESSUPDATEEX(prog_, 0, PositionBytes() + 1, 1), 1);
    EXPECT_EQ(PositionBytes(), 2u);
    // Far above the phase's 100 steps, yet stored unchanged: the record is not clamped to the
    // total. Four different bytes also show up a swapped or shortened write.
    EXPECT_EQ(PROGRESSUPDATEEX(prog_, 0, 0x12345678, 1), 1);
    EXPECT_EQ(PositionBytes(), 0x12345678u);
    auto state = qw::GetProgressState(prog_);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->caption, "Creating Undo");
    // The second init replaced the total of 0 with 100, while its null caption left the first
    // caption standing.
    EXPECT_EQ(state->dwTotal, 100u);
    EXPECT_TRUE(state->fInPhase);
    // A new phase starts at 0 again.
    ASSERT_EQ(PROGRESSEND(prog_), 0);
    ASSERT_EQ(PROGRESSINITEX(0, prog_, FarString("Reversing"), 50), 0);
    EXPECT_EQ(PositionBytes(), 0u);
    EXPECT_EQ(qw::GetProgressState(prog_)->caption, "Reversing");
    ASSERT_EQ(PROGRESSEND(prog_), 0);
    ASSERT_EQ(PROGRESSUNPREPARE(prog_), 0);
    EXPECT_FALSE(qw::GetProgressState(prog_));
    EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
    EXPECT_EQ(info_.bFlags, 0);  // the plug-in's byte is not the host's
}

TEST_F(Progress, EveryCallIsTracedWithItsArgumentsAndCaption) {
    PROGRESSPREPARE(7, prog_, 0, 0, 18);
    PROGRESSINITEX(0, prog_, FarString("Normalizing"), 99);
    PROGRESSUPDATEEX(prog_, 0, 5, 1);
    PROGRESSINITEX(0, prog_, LPCSTR(), 3);
    PROGRESSEND(prog_);
    PROGRESSUNPREPARE(prog_);
    const auto& ev = qw::Trace::Get().Events();
    // This has to be an ASSERT: it ends the test if a call is absent, so the indexes 0 to 3 into
    // ev below are known to exist.
    ASSERT_EQ(qw::Trace::Get().Calls(),
              (std::vector<std::string>{"PROGRESSPREPARE", "PROGRESSINITEX", "PROGRESSUPDATEEX", "PROGRESSINITEX",
                                        "PROGRESSEND", "PROGRESSUNPREPARE"}));
    // The far pointer is left out of the traced arguments, because its value differs between runs:
    // 7, prog_, 0, 0, 18 is recorded as 7, 0, 0, 18. A caption goes to text instead of args, and a
    // null one reads as empty there.
    EXPECT_EQ(ev[0].args, (std::vector<int64_t>{7, 0, 0, 18}));
    EXPECT_EQ(ev[1].args, (std::vector<int64_t>{0, 99}));
    EXPECT_EQ(ev[1].text, "Normalizing");
    EXPECT_EQ(ev[2].args, (std::vector<int64_t>{0, 5, 1}));
    EXPECT_EQ(ev[3].text, "");
}

// An armed stop counts updates and fires a single time: with 3 armed, the answers are 1, 1, 0 and
// then 1 again, without any call to ClearStopRequest.
TEST_F(Progress, ArmedStopStrikesAtTheNthUpdateOnce) {
    PROGRESSPREPARE(0, prog_, 0, 0, 0);
    PROGRESSINITEX(0, prog_, FarString("Smoothing"), 10);
    qw::ArmStopAtUpdate(3);
    std::vector<WORD> answers;
    for (DWORD i = 1; i <= 5; ++i) answers.push_back(PROGRESSUPDATEEX(prog_, 0, i, 1));
    EXPECT_EQ(answers, (std::vector<WORD>{1, 1, 0, 1, 1}));
    EXPECT_EQ(PositionBytes(), 5u);
    // Arming again replaces the pending count. Four updates follow, so a leftover 2 would show as
    // a 0 answer on the second.
    qw::ArmStopAtUpdate(2);
    qw::ArmStopAtUpdate(0);  // disarmed
    for (int i = 0; i < 4; ++i) EXPECT_EQ(PROGRESSUPDATEEX(prog_, 0, 1, 1), 1);
    PROGRESSEND(prog_);
    PROGRESSUNPREPARE(prog_);
}

// Unlike an armed stop, a requested one answers 0 to each update until it is cleared. The refused
// updates still store their position, which is why 2 is found after two answers of 0.
TEST_F(Progress, RequestedStopHoldsUntilCleared) {
    PROGRESSPREPARE(0, prog_, 0, 0, 0);
    PROGRESSINITEX(0, prog_, FarString("Fading"), 10);
    qw::RequestStop();
    EXPECT_TRUE(qw::StopRequested());
    EXPECT_EQ(PROGRESSUPDATEEX(prog_, 0, 1, 1), 0);
    EXPECT_EQ(PROGRESSUPDATEEX(prog_, 0, 2, 1), 0);
    EXPECT_EQ(PositionBytes(), 2u);
    qw::ClearStopRequest();
    EXPECT_EQ(PROGRESSUPDATEEX(prog_, 0, 3, 1), 1);
    PROGRESSEND(prog_);
    PROGRESSUNPREPARE(prog_);
}

enum Step { Prepare, Init, Update, End, Unprepare };

// Checks the count of protocol errors for whole call sequences. A rejected call opens nothing: in
// "init without prepare" the init fails, so the update and the end after it are counted too,
// making 3. A second init inside a phase is allowed, and a second prepare costs one error but
// leaves the record usable for the calls that follow.
TEST_F(Progress, CallsOutOfOrderAreCounted) {
    struct {
        const char* name;
        std::vector<Step> steps;
        DWORD errors;
    } cases[] = {
        {"in order", {Prepare, Init, Update, End, Init, Update, End, Unprepare}, 0},
        {"nested init", {Prepare, Init, Init, Update, End, Unprepare}, 0},
        {"update before prepare", {Update}, 1},
        {"update outside a phase", {Prepare, Update, Init, End, Update, Unprepare}, 2},
        {"end outside a phase", {Prepare, End, Init, End, End, Unprepare}, 2},
        {"init without prepare", {Init, Update, End}, 3},
        {"unprepare without prepare", {Unprepare}, 1},
        {"unprepare twice", {Prepare, Unprepare, Unprepare}, 1},
        {"prepare twice", {Prepare, Prepare, Init, End, Unprepare}, 1},
    };
    for (const auto& c : cases) {
        // Some cases stop without an unprepare, so the record's state and the error count must be
        // dropped before the next case, or they would be added to its result.
        qw::ResetProgressDisplay();
        qw::Trace::Get().Clear();
        for (Step s : c.steps) {
            switch (s) {
                case Prepare: PROGRESSPREPARE(0, prog_, 0, 0, 0); break;
                case Init: PROGRESSINITEX(0, prog_, FarString("x"), 4); break;
                case Update: PROGRESSUPDATEEX(prog_, 0, 1, 1); break;
                case End: PROGRESSEND(prog_); break;
                case Unprepare: PROGRESSUNPREPARE(prog_); break;
            }
        }
        EXPECT_EQ(qw::ProgressProtocolErrors(), c.errors) << c.name;
        DWORD traced = 0;
        // The comparison adds 0 or 1 per event, so this requires one trace entry for each counted
        // error, and not just a matching counter.
        for (const auto& e : qw::Trace::Get().Events()) traced += e.call == "PROGRESS_PROTOCOL_ERROR";
        EXPECT_EQ(traced, c.errors) << c.name;
    }
}

// The order error is counted, but the caller still gets 1 and the record still receives 9, so a
// plug-in that relies on its stored position keeps advancing.
TEST_F(Progress, UpdateOutsideAPhaseStillKeepsThePosition) {
    EXPECT_EQ(PROGRESSUPDATEEX(prog_, 0, 9, 1), 1);
    EXPECT_EQ(PositionBytes(), 9u);
    EXPECT_EQ(qw::ProgressProtocolErrors(), 1u);
}

// State is held per record. The second one is closed first, and the first must keep its caption
// and phase until its own end and unprepare.
TEST_F(Progress, RecordsAreKeptApart) {
    PROGRESSINFO other{};
    LPPROGRESSINFO prog2 = MapLS(&other);
    PROGRESSPREPARE(0, prog_, 0, 0, 0);
    PROGRESSPREPARE(0, prog2, 0, 0, 0);
    PROGRESSINITEX(0, prog_, FarString("one"), 10);
    PROGRESSINITEX(0, prog2, FarString("two"), 10);
    PROGRESSUPDATEEX(prog_, 0, 4, 1);
    EXPECT_EQ(other.dwPosition, 0u);
    EXPECT_EQ(qw::GetProgressState(prog_)->caption, "one");
    EXPECT_EQ(qw::GetProgressState(prog2)->caption, "two");
    PROGRESSEND(prog2);
    PROGRESSUNPREPARE(prog2);
    EXPECT_TRUE(qw::GetProgressState(prog_));
    PROGRESSEND(prog_);
    PROGRESSUNPREPARE(prog_);
    EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
    // The fixture releases prog_ only, so this mapping has to be released here, while other still
    // exists.
    UnMapLS(prog2);
}

// The record is checked before use: it must span 332 bytes, the position at 328 plus its 4 bytes,
// and it must be writable. EXPECT_DEATH runs the call in a child process, so the mappings remain
// in this one and have to be released here.
TEST_F(Progress, ARecordShorterThanItsSizeIsAFault) {
    BYTE small[100] = {};
    LPPROGRESSINFO bad(MapLSRaw(small, sizeof small, true).raw);
    EXPECT_DEATH(PROGRESSPREPARE(0, bad, 0, 0, 0), "PROGRESSPREPARE progress record.*332 bytes pass");
    EXPECT_DEATH(PROGRESSUPDATEEX(bad, 0, 1, 1), "PROGRESSUPDATEEX progress record");
    UnMapLSRaw(bad.raw);
    PROGRESSINFO ro{};
    LPPROGRESSINFO readOnly(MapLSRaw(&ro, sizeof ro, false).raw);
    EXPECT_DEATH(PROGRESSINITEX(0, readOnly, LPCSTR(), 1), "PROGRESSINITEX progress record.*read-only");
    UnMapLSRaw(readOnly.raw);
}

// ---------------------------------------------------------------------------
// The text bar.

TEST(ProgressLine, Format) {
    // The bar has 20 cells and both figures round down: 42 of 100 gives 8.4, so 8 cells, and 1 of
    // 3 gives 6.67, so 6 cells and 33%. A position past the total is held at 100%. The row of
    // 0xFFFFFFFF needs a product wider than 32 bits. A total of 0 leaves the caption alone, and an
    // empty caption takes its separating space with it.
    struct {
        const char* caption;
        DWORD pos, total;
        const char* line;
    } cases[] = {
        {"Caption", 42, 100, "Caption [========            ]  42%"},
        {"Caption", 0, 100, "Caption [                    ]   0%"},
        {"Caption", 100, 100, "Caption [====================] 100%"},
        {"Caption", 250, 100, "Caption [====================] 100%"},
        {"Caption", 0xFFFFFFFF, 0xFFFFFFFF, "Caption [====================] 100%"},
        {"Caption", 1, 3, "Caption [======              ]  33%"},
        {"Creating Undo", 5, 0, "Creating Undo"},
        {"", 1, 2, "[==========          ]  50%"},
    };
    for (const auto& c : cases) EXPECT_EQ(qw::FormatProgressLine(c.caption, c.pos, c.total), c.line);
}

TEST_F(Progress, BarIsDrawnPacedAndErased) {
    CaptureBar();
    PROGRESSPREPARE(0, prog_, 0, 0, 0);
    EXPECT_EQ(bar_, "");
    // The first init draws at once, while prepare alone draws nothing, having no caption or total
    // to show.
    PROGRESSINITEX(0, prog_, FarString("Reversing"), 200);
    const std::string zero = "\rReversing [                    ]   0%";
    EXPECT_EQ(bar_, zero);
    PROGRESSUPDATEEX(prog_, 0, 84, 1);  // too soon after the last drawing
    EXPECT_EQ(bar_, zero);
    now_ += qw::kProgressRedrawMs;
    // 85 of 200 is 42.5%, shown as 42%, with 8.5 cells cut to 8. The drawing is due because the
    // clock moved by exactly kProgressRedrawMs.
    PROGRESSUPDATEEX(prog_, 0, 85, 1);
    const std::string at42 = zero + "\rReversing [========            ]  42%";
    EXPECT_EQ(bar_, at42);
    now_ += qw::kProgressRedrawMs;
    // Enough time has passed for a drawing, but 84 of 200 gives the identical line, and an
    // identical line is not written again.
    PROGRESSUPDATEEX(prog_, 0, 84, 1);  // still 42%: the same line
    PROGRESSUPDATEEX(prog_, 0, 85, 1);
    EXPECT_EQ(bar_, at42);
    PROGRESSEND(prog_);
    // 37 is the length of the drawn line: 9 for the caption, 1 space, 22 for the bar with its
    // brackets and 5 for the percentage. The final return leaves the cursor at column 0.
    const std::string erased = at42 + "\r" + std::string(37, ' ') + "\r";
    EXPECT_EQ(bar_, erased);
    // A phase of 0 steps shows its caption alone; a shorter line is padded
    // over the longer one.
    PROGRESSINITEX(0, prog_, FarString("Creating Undo"), 0);
    EXPECT_EQ(bar_, erased + "\rCreating Undo");
    now_ += qw::kProgressRedrawMs;
    PROGRESSINITEX(0, prog_, LPCSTR(), 4);
    EXPECT_EQ(bar_, erased + "\rCreating Undo" + "\rCreating Undo [                    ]   0%");
    PROGRESSUNPREPARE(prog_);  // erases even inside a phase
    // 41 is the same sum with the 13 letters of "Creating Undo". Only the tail of bar_ is
    // compared, since the earlier output was checked above.
    const std::string erase = "\r" + std::string(41, ' ') + "\r";
    EXPECT_EQ(bar_.substr(bar_.size() - erase.size()), erase);
}

TEST_F(Progress, NothingIsDrawnWhenDisabled) {
    CaptureBar();
    // CaptureBar enables the display, so it is switched off afterwards; the writer stays in place
    // and would catch stray output.
    qw::EnableProgressDisplay(false);
    PROGRESSPREPARE(0, prog_, 0, 0, 0);
    PROGRESSINITEX(0, prog_, FarString("Muting"), 10);
    // Moves the clock far enough that silence cannot be put down to the redraw pacing.
    now_ += 1000;
    PROGRESSUPDATEEX(prog_, 0, 5, 1);
    PROGRESSEND(prog_);
    PROGRESSUNPREPARE(prog_);
    EXPECT_EQ(bar_, "");
}

TEST_F(Progress, ControlCharactersOfACaptionAreBlanked) {
    CaptureBar();
    PROGRESSPREPARE(0, prog_, 0, 0, 0);
    // The escape byte and the newline each become one space, so the caption cannot steer the
    // terminal; the "[2J" left over is plain text. A total of 0 keeps the bar out of the expected
    // line.
    PROGRESSINITEX(0, prog_, FarString("a\x1b[2Jb\n"), 0);
    EXPECT_EQ(bar_, "\ra [2Jb ");
    PROGRESSEND(prog_);
    PROGRESSUNPREPARE(prog_);
}

TEST_F(Progress, AMessageClearsTheBarFirst) {
    CaptureBar();
    PROGRESSPREPARE(0, prog_, 0, 0, 0);
    PROGRESSINITEX(0, prog_, FarString("Echo"), 0);
    ASSERT_EQ(bar_, "\rEcho");
    testing::internal::CaptureStderr();
    // The message goes to stderr and the erasing to the bar's writer, so the two are checked
    // apart: four spaces wipe out "Echo".
    qw::ShowMessage(qw::MessageKind::Warning, "disk full");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "qwfx: warning: disk full\n");
    EXPECT_EQ(bar_, "\rEcho\r    \r");
    // The next update draws the bar again.
    now_ += qw::kProgressRedrawMs;
    PROGRESSINITEX(0, prog_, LPCSTR(), 2);
    EXPECT_EQ(bar_, "\rEcho\r    \r\rEcho [                    ]   0%");
    PROGRESSEND(prog_);
    PROGRESSUNPREPARE(prog_);
}

TEST_F(Progress, TimeLeftIsEstimatedFromThePhasesRate) {
    // The rows fit elapsed * (total - pos) / pos: 2000 * 150 / 50 = 6000. There is no estimate
    // below kProgressEstimateMs, at position 0, or once the total is reached. The last row's
    // product just fits into 64 bits.
    struct Case {
        uint64_t elapsed;
        DWORD pos, total;
        std::optional<uint64_t> left;
    } cases[] = {
        {2000, 50, 200, 6000},                    // a quarter in 2 s: 6 s to go
        {1000, 1, 3, 2000},
        {qw::kProgressEstimateMs - 1, 50, 200, std::nullopt},  // too early to say
        {5000, 0, 200, std::nullopt},             // nothing done yet
        {5000, 200, 200, std::nullopt},           // all done
        {5000, 300, 200, std::nullopt},           // past the end
        {5000, 10, 0, std::nullopt},              // a phase of 0 steps
        {0xFFFFFFFFull, 1, 0xFFFFFFFFu, (uint64_t)0xFFFFFFFFull * 0xFFFFFFFEull},  // no overflow
    };
    for (const auto& c : cases)
        EXPECT_EQ(qw::EstimateTimeLeft(c.elapsed, c.pos, c.total), c.left) << c.elapsed << " " << c.pos;

    // Part seconds round up, so 1 ms still reads 0:01 and 59999 ms becomes a full 1:00. Hours
    // appear only when needed: 3723 s is 1 h, 2 min and 3 s.
    struct Text {
        uint64_t ms;
        const char* text;
    } texts[] = {{0, "0:00"}, {1, "0:01"}, {1000, "0:01"}, {1001, "0:02"}, {59999, "1:00"},
                 {725000, "12:05"}, {3723000, "1:02:03"}, {360000000, "100:00:00"}};
    for (const auto& t : texts) EXPECT_EQ(qw::FormatTimeLeft(t.ms), t.text) << t.ms;
    EXPECT_EQ(qw::FormatProgressLine("Echo", 50, 200, 6000), "Echo [=====               ]  25%  0:06 left");
}

TEST_F(Progress, BarShowsTheTimeLeftOnceThePhaseHasRun) {
    CaptureBar();
    PROGRESSPREPARE(0, prog_, 0, 0, 0);
    PROGRESSINITEX(0, prog_, FarString("Echo"), 100);
    now_ += 500;
    PROGRESSUPDATEEX(prog_, 0, 10, 1);  // half a second in: no estimate yet
    // Looking from the last return onward compares only the latest drawing.
    EXPECT_EQ(bar_.substr(bar_.rfind('\r')), "\rEcho [==                  ]  10%");
    now_ += 1500;
    PROGRESSUPDATEEX(prog_, 0, 20, 1);  // a fifth in 2 s: 8 s to go
    EXPECT_EQ(bar_.substr(bar_.rfind('\r')), "\rEcho [====                ]  20%  0:08 left");
    PROGRESSEND(prog_);
    // The next phase's clock starts at its own beginning.
    PROGRESSINITEX(0, prog_, FarString("Mixing"), 10);
    // 5 of 10 in 1000 ms leaves another 1000 ms. Measured from the first phase's start, 3000 ms
    // would have passed and the line would say 0:03.
    now_ += 1000;
    PROGRESSUPDATEEX(prog_, 0, 5, 1);
    EXPECT_EQ(bar_.substr(bar_.rfind('\r')), "\rMixing [==========          ]  50%  0:01 left");
    PROGRESSEND(prog_);
    PROGRESSUNPREPARE(prog_);
}

// Whatever the terminal's width, the line fits in one column less (it never
// wraps), the bar keeps at least 10 cells while a caption can give way, and
// the percentage is always there.
TEST(ProgressWidth, TheLineFitsEveryWidth) {
    const std::string caption = "step 2 of 3: Applying Delay/Echo";
    for (size_t width = 30; width <= 200; ++width) {
        // Runs each width without and with a time, since 65000 ms adds the 11 characters of "
        // 1:05 left", which must come out of the caption or the bar.
        for (std::optional<uint64_t> left : {std::optional<uint64_t>{}, std::optional<uint64_t>{65000}}) {
            const std::string line = qw::FormatProgressLine(caption, 3, 4, left, width);
            SCOPED_TRACE(line);
            EXPECT_LE(line.size(), width - 1);
            EXPECT_NE(line.find(" 75%"), std::string::npos);
            const size_t open = line.find('['), close = line.find(']');
            ASSERT_TRUE(open != std::string::npos && close != std::string::npos);
            const size_t cells = close - open - 1;
            EXPECT_GE(cells, 10u);
            EXPECT_LE(cells, 60u);
            // The filled cells round down at whatever bar length was chosen: 3 of 4 on 10 cells
            // gives 7. Only the part between the brackets is counted.
            EXPECT_EQ(std::count(line.begin() + (long)open, line.begin() + (long)close, '='), (long)(cells * 3 / 4));
            if (width >= 80) {
                EXPECT_EQ(line.find(caption), 0u) << "room enough for the caption";
            }
        }
    }
    EXPECT_EQ(qw::FormatProgressLine("Echo", 50, 200, 6000), "Echo [=====               ]  25%  0:06 left")
        << "no width: the fixed bar";
}

}  // namespace
