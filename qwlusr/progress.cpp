// The progress display: the PROGRESS* services that the plug-in calls, the
// one-line text bar on standard error, stop requests and protocol checks.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "host/qwlusr.h"
#include "qwlkrn/guard.h"
#include "qwlkrn/messages.h"
#include "qwlkrn/trace.h"
#include "qwlusr/progress_display.h"

namespace qw {

namespace {

// Follows the plug-in's progress calls and shows them as one line that is redrawn in place.
// PROGRESSPREPARE adds a record, PROGRESSINITEX opens a phase on it, PROGRESSUPDATEEX moves it,
// PROGRESSEND closes the phase and PROGRESSUNPREPARE removes the record; a record may go through
// several phases. The states live in the one Display, keyed by the record's mapped address, and
// calls that break the order are counted there. A stop reaches the plug-in as the answer 0 of
// PROGRESSUPDATEEX, from this flag or from an armed update count.
volatile std::sig_atomic_t g_stopRequested = 0;
volatile std::sig_atomic_t g_resized = 0;

// Sets a flag and no more, as little else is allowed in a signal handler; the next Show picks it
// up.
void OnWindowChange(int) { g_resized = 1; }

// Asks about standard error, where the bar goes, even if standard output is redirected. A reported
// width of 0 counts as unknown; then COLUMNS is used if it is between 1 and 9999, else 80.
size_t TerminalWidth() {
    struct winsize ws {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    if (const char* c = std::getenv("COLUMNS")) {
        const long v = std::strtol(c, nullptr, 10);
        if (v > 0 && v < 10000) return (size_t)v;
    }
    return 80;
}

// The bar's length when no width is given (width 0).
constexpr size_t kBarCells = 20;

// A fresh state means prepared but not yet in a phase.
struct RecordState {
    bool fInPhase = false;
    std::string caption;
    DWORD dwTotal = 0;
    DWORD dwPosition = 0;
    uint64_t startMs = 0;  // when the phase began, for the time left
};

class Display {
public:
    std::map<const void*, RecordState> records;
    DWORD cProtocolErrors = 0;
    DWORD nStopAt = 0;   // armed update, 0 = none
    DWORD cUpdates = 0;  // updates since arming
    bool fStopAsUser = false;  // the armed update requests a stop as Ctrl-C does
    ProgressObserver observer;

    // Called whether or not the display is enabled, so an observer follows the phases even when
    // nothing is drawn.
    void Notify(ProgressEvent e, const RecordState& r) {
        if (observer) observer(e, r.caption, r.dwPosition, r.dwTotal);
    }

    bool Enabled() const { return enabled_; }

    void Enable(bool on) {
        // Needed for the signal handler: enabling twice would save OnWindowChange as the old
        // handler, and disabling could no longer restore the real one.
        if (on == enabled_) return;
        if (!on) Erase();
        enabled_ = on;
        // A resized terminal is redrawn at once, to its new width.
        struct sigaction sa {};
        if (on) {
            sa.sa_handler = OnWindowChange;
            // System calls that a resize interrupts are restarted where the system can do so,
            // instead of failing with EINTR elsewhere in the program.
            sa.sa_flags = SA_RESTART;
            sigemptyset(&sa.sa_mask);
            sigaction(SIGWINCH, &sa, &oldWinch_);
        } else {
            sigaction(SIGWINCH, &oldWinch_, nullptr);
        }
        // A message printed while the bar is on the line clears it first.
        SetBeforeMessageHook(on ? &Display::EraseForMessage : nullptr);
    }

    // These setters return the previous hook, so a caller can put it back afterwards. An empty one
    // brings back the built-in behaviour.
    ProgressWriter SetWriter(ProgressWriter w) { return std::exchange(writer_, std::move(w)); }
    ProgressClock SetClock(ProgressClock c) { return std::exchange(clock_, std::move(c)); }
    ProgressWidth SetWidth(ProgressWidth w) { return std::exchange(width_, std::move(w)); }
    std::string prefix;

    // Draws the record's line when it differs from what is shown, at once
    // when nothing is shown, else no sooner than kProgressRedrawMs after the
    // last drawing.
    void Show(const RecordState& r) {
        if (!enabled_) return;
        uint64_t now = Now();
        const bool resized = g_resized != 0;
        // Cleared before the width is read: a resize that comes later sets the flag again and
        // leads to another drawing.
        g_resized = 0;
        // A writer of its own (a test) without a width keeps the fixed bar.
        const size_t width = width_ ? width_() : writer_ ? 0 : TerminalWidth();
        // If the clock reads earlier than the start of the phase, the elapsed time is 0 instead of
        // a huge unsigned difference, and no time left is shown.
        std::string line = FormatProgressLine(prefix + r.caption, r.dwPosition, r.dwTotal,
                                              EstimateTimeLeft(now > r.startMs ? now - r.startMs : 0, r.dwPosition, r.dwTotal),
                                              width);
        if (!resized && drawn_ && line == shown_) return;
        // A change that comes too soon is dropped, not queued; a later Show draws whatever is
        // current then.
        if (!resized && drawn_ && now - lastDraw_ < kProgressRedrawMs) return;
        std::string out = "\r" + line;
        // What the old line left beyond the new one is blanked; after a
        // resize the old one may have wrapped, so the rest of the line is
        // cleared as the terminal knows it.
        if (resized) out += "\x1b[K";
        else if (shown_.size() > line.size()) out.append(shown_.size() - line.size(), ' ');
        Write(out);
        shown_ = std::move(line);
        drawn_ = true;
        lastDraw_ = now;
    }

    // Overwrites the line with blanks and returns to its start, so that other output begins in the
    // first column. It does nothing when no line is shown, so callers need not check. The next
    // Show then draws without waiting.
    void Erase() {
        if (!drawn_) return;
        std::string out = "\r";
        out.append(shown_.size(), ' ');
        out += '\r';
        Write(out);
        shown_.clear();
        drawn_ = false;
    }

    uint64_t Now() const {
        if (clock_) return clock_();
        using namespace std::chrono;
        // The steady clock does not jump when the system time is set, so elapsed times stay right.
        return (uint64_t)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

    static Display& Get() {
        static Display d;
        return d;
    }

private:
    static void EraseForMessage() {
        // A failure to erase must not keep the message itself from being printed.
        try {
            Get().Erase();
        } catch (...) {
        }
    }

    void Write(const std::string& s) {
        if (writer_) {
            writer_(s);
            return;
        }
        std::fwrite(s.data(), 1, s.size(), stderr);
        // The line has no newline, so it might stay in a buffer if the stream has one.
        std::fflush(stderr);
    }

    bool enabled_ = false;
    struct sigaction oldWinch_ {};
    ProgressWidth width_;
    ProgressWriter writer_;
    ProgressClock clock_;
    bool drawn_ = false;
    std::string shown_;
    uint64_t lastDraw_ = 0;
};

// Counts and traces without ending the service; the caller decides on its answer.
void ProtocolError(const char* what) {
    ++Display::Get().cProtocolErrors;
    TraceCall("PROGRESS_PROTOCOL_ERROR", {}, what);
}

// All the services and GetProgressState map the record here, so that the pointer they use as a key
// is the same.
PROGRESSINFO* Record(LPPROGRESSINFO prog, const char* what) { return MapSL(prog, 1, what); }

// A caption as it may be put on a terminal: control characters become blanks.
std::string Printable(const char* psz) {
    // A newline or an escape sequence in a caption could move the cursor off the line that Show
    // and Erase rewrite from '\r'.
    std::string s = psz;
    for (char& c : s)
        if ((unsigned char)c < 0x20 || c == 0x7F) c = ' ';
    return s;
}

}  // namespace

// A single store to a sig_atomic_t, which a signal handler may do. The request stays until
// ClearStopRequest; ResetProgressDisplay does not clear it.
void RequestStop() noexcept { g_stopRequested = 1; }
bool StopRequested() noexcept { return g_stopRequested != 0; }
void ClearStopRequest() noexcept { g_stopRequested = 0; }

// Makes the n-th update from now answer 0, once: with n = 3 the third update stops and a fourth
// would be told to go on. Zero disarms.
void ArmStopAtUpdate(DWORD n) {
    Display& d = Display::Get();
    d.nStopAt = n;
    d.cUpdates = 0;
    d.fStopAsUser = false;
}

void ArmStopRequestAtUpdate(DWORD n) {
    ArmStopAtUpdate(n);
    // Set after arming, which clears it. With it the stop lasts, because later updates find the
    // request still set.
    Display::Get().fStopAsUser = true;
}

// The count stands still once the armed update has fired, so it then equals the armed number.
DWORD StopArmedUpdates() { return Display::Get().cUpdates; }

DWORD ProgressProtocolErrors() { return Display::Get().cProtocolErrors; }

void SetProgressPrefix(std::string prefix) { Display::Get().prefix = std::move(prefix); }

ProgressWidth SetProgressWidth(ProgressWidth width) { return Display::Get().SetWidth(std::move(width)); }

// Forgets records and counters but keeps the prefix, the hooks, the observer and whether the
// display is enabled.
void ResetProgressDisplay() {
    Display& d = Display::Get();
    d.Erase();
    d.records.clear();
    d.cProtocolErrors = 0;
    d.nStopAt = 0;
    d.cUpdates = 0;
}

void EnableProgressDisplay(bool on) { Display::Get().Enable(on); }
bool ProgressDisplayEnabled() { return Display::Get().Enabled(); }
ProgressWriter SetProgressWriter(ProgressWriter writer) { return Display::Get().SetWriter(std::move(writer)); }
ProgressClock SetProgressClock(ProgressClock clock) { return Display::Get().SetClock(std::move(clock)); }
ProgressObserver SetProgressObserver(ProgressObserver observer) {
    return std::exchange(Display::Get().observer, std::move(observer));
}

std::string FormatTimeLeft(uint64_t ms) {
    // Rounds up, so 1 ms shows as "0:01" and not "0:00". Adding the remainder test instead of 999
    // cannot overflow. 3725000 ms gives "1:02:05".
    uint64_t s = ms / 1000 + (ms % 1000 != 0);
    char text[40];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02u:%02u", (unsigned long long)(s / 3600), (unsigned)(s / 60 % 60),
                      (unsigned)(s % 60));
    else
        std::snprintf(text, sizeof text, "%u:%02u", (unsigned)(s / 60), (unsigned)(s % 60));
    return text;
}

std::optional<uint64_t> EstimateTimeLeft(uint64_t msElapsed, DWORD dwPosition, DWORD dwTotal) {
    // Position 0 would divide by zero, and a position at or past the total has nothing left; below
    // the minimum time there is no estimate yet.
    if (dwPosition == 0 || dwPosition >= dwTotal || msElapsed < kProgressEstimateMs) return std::nullopt;
    // elapsed * (total - position) / position, without overflow for any
    // 32-bit counts and elapsed times below 2^32 ms.
    unsigned __int128 left = (unsigned __int128)msElapsed * (dwTotal - dwPosition) / dwPosition;
    return left > UINT64_MAX ? UINT64_MAX : (uint64_t)left;
}

std::string FormatProgressLine(std::string_view caption, DWORD dwPosition, DWORD dwTotal,
                               std::optional<uint64_t> msLeft, size_t width) {
    std::string line(caption);
    // Without a total there is no percentage, so the caption stands alone. At width 80 a longer
    // one is cut to 76 bytes and "...", 79 in all, which leaves the last column free so the
    // terminal does not wrap.
    if (dwTotal == 0) {
        if (width > 1 && line.size() > width - 1) line = line.substr(0, width > 4 ? width - 4 : 0) + "...";
        // At widths 2 to 4 even the dots may be too long and are cut as well.
        return width > 1 && line.size() > width - 1 ? line.substr(0, width - 1) : line;
    }
    // Widened to 64 bits because the product can exceed 32. A position past the total is held at
    // 100, which also keeps the filled cells within the bar.
    uint64_t percent = (uint64_t)dwPosition * 100 / dwTotal;
    if (percent > 100) percent = 100;
    char pct[16];
    // Padded to three digits, so this part is six characters at any percentage and the bar does
    // not shift as it fills.
    std::snprintf(pct, sizeof pct, "] %3u%%", (unsigned)percent);
    std::string left = msLeft ? "  " + FormatTimeLeft(*msLeft) + " left" : "";
    size_t cells = kBarCells;
    if (width > 0) {
        // Room: width - 1 columns for caption, " [", the cells, "] 100%" and the time left.
        constexpr size_t kMinCells = 10, kMaxCells = 60;
        // Computed anew at each call, since the steps below shorten line and left. Signed, as it
        // can be negative. Width 80, a caption of 20 and "  1:30 left" (11) leave 79 - 20 - 2 - 6
        // - 11 = 40 cells.
        auto room = [&]() -> long {
            return (long)width - 1 - (long)line.size() - (line.empty() ? 1 : 2) - (long)std::strlen(pct) -
                   (long)left.size();
        };
        if (room() < (long)kMinCells && !left.empty() && line.size() <= 3) left.clear();
        if (room() < (long)kMinCells && line.size() > 3) {
            // Takes the missing cells and the three dots from the caption. Width 40 with a caption
            // of 30 and 11 for the time has room -10, so 30 - 20 - 3 = 7 bytes stay; with the dots
            // that makes 10, and the room is exactly 10.
            const long keep = (long)line.size() - ((long)kMinCells - room()) - 3;
            line = keep > 0 ? line.substr(0, (size_t)keep) + "..." : std::string();
        }
        // The time left goes only when shortening the caption was not enough.
        if (room() < (long)kMinCells) left.clear();
        const long r = room();
        // One cell remains even where the line then exceeds the width.
        cells = r < 1 ? 1 : std::min<size_t>((size_t)r, kMaxCells);
    }
    // Rounds down, so the bar is full only at 100%: 99% of 20 cells fills 19.
    size_t filled = (size_t)(percent * cells / 100);
    if (!line.empty()) line += ' ';
    line += '[';
    line.append(filled, '=');
    line.append(cells - filled, ' ');
    line += pct;
    line += left;
    return line;
}

std::optional<ProgressState> GetProgressState(LPPROGRESSINFO prog) {
    Display& d = Display::Get();
    // A record that was not prepared gives nothing; one between phases is returned with fInPhase
    // false.
    auto it = d.records.find(Record(prog, "progress record"));
    if (it == d.records.end()) return std::nullopt;
    const RecordState& r = it->second;
    return ProgressState{r.fInPhase, r.caption, r.dwTotal, r.dwPosition};
}

}  // namespace qw

using namespace qw;

extern "C" {

SHORT PROGRESSPREPARE(HWND hwnd, LPPROGRESSINFO prog, DWORD dwZero1, DWORD dwZero2, DWORD dwOptions) {
    return qw::GuardService<SHORT>("PROGRESSPREPARE", -1, [&]() -> SHORT {
        TraceCall("PROGRESSPREPARE", {hwnd, dwZero1, dwZero2, dwOptions});
        PROGRESSINFO* p = Record(prog, "PROGRESSPREPARE progress record");
        Display& d = Display::Get();
        SHORT result = 0;
        // try_emplace leaves an existing entry alone and reports it through fresh. A second
        // prepare discards the old state and answers -1, yet the record can be used afterwards.
        auto [it, fresh] = d.records.try_emplace(p);
        if (!fresh) {
            ProtocolError("PROGRESSPREPARE twice");
            d.Erase();
            it->second = RecordState{};
            result = -1;
        }
        p->dwPosition = 0;
        return result;
    });
}

SHORT PROGRESSINITEX(WORD wZero, LPPROGRESSINFO prog, LPCSTR lpszCaption, DWORD dwTotal) {
    return qw::GuardService<SHORT>("PROGRESSINITEX", -1, [&]() -> SHORT {
        const char* caption = lpszCaption ? MapSZ(lpszCaption, "PROGRESSINITEX caption") : nullptr;
        TraceCall("PROGRESSINITEX", {wZero, dwTotal}, caption ? caption : "");
        PROGRESSINFO* p = Record(prog, "PROGRESSINITEX progress record");
        p->dwPosition = 0;
        Display& d = Display::Get();
        auto it = d.records.find(p);
        if (it == d.records.end()) {
            ProtocolError("PROGRESSINITEX without PROGRESSPREPARE");
            return -1;
        }
        RecordState& r = it->second;
        // Without a caption the one from the record's previous phase stays.
        if (caption) r.caption = Printable(caption);
        r.fInPhase = true;
        r.dwTotal = dwTotal;
        r.dwPosition = 0;
        // Must be set before Show, which works out the elapsed time from it.
        r.startMs = d.Now();
        d.Show(r);
        d.Notify(ProgressEvent::Init, r);
        return 0;
    });
}

WORD PROGRESSUPDATEEX(LPPROGRESSINFO prog, DWORD dwZero, DWORD dwPosition, WORD wOne) {
    // Kept outside the guarded call, so that a stop already decided survives a failure in the
    // drawing or the observer.
    bool stop = false;
    // When the display fails, the handler call is not kept (as for every
    // service), but the answer is still the user's.
    qw::GuardService<int>("PROGRESSUPDATEEX", 0, [&] {
        TraceCall("PROGRESSUPDATEEX", {dwZero, dwPosition, wOne});
        PROGRESSINFO* p = Record(prog, "PROGRESSUPDATEEX progress record");
        p->dwPosition = dwPosition;
        Display& d = Display::Get();
        // Counts only while armed, and before the phase check, so an update outside a phase counts
        // too. Disarming at once makes it fire a single time.
        if (d.nStopAt != 0 && ++d.cUpdates == d.nStopAt) {
            d.nStopAt = 0;
            stop = true;
            if (d.fStopAsUser) RequestStop();
        }
        auto it = d.records.find(p);
        if (it == d.records.end() || !it->second.fInPhase) {
            ProtocolError("PROGRESSUPDATEEX outside a phase");
        } else {
            it->second.dwPosition = dwPosition;
            d.Show(it->second);
            d.Notify(ProgressEvent::Update, it->second);
        }
        return 0;
    });
    // 0 tells the plug-in to stop, 1 to go on.
    return (stop || StopRequested()) ? 0 : 1;
}

SHORT PROGRESSEND(LPPROGRESSINFO prog) {
    return qw::GuardService<SHORT>("PROGRESSEND", -1, [&]() -> SHORT {
        TraceCall("PROGRESSEND", {});
        PROGRESSINFO* p = Record(prog, "PROGRESSEND progress record");
        Display& d = Display::Get();
        auto it = d.records.find(p);
        if (it == d.records.end() || !it->second.fInPhase) {
            ProtocolError("PROGRESSEND outside a phase");
            return -1;
        }
        // The entry and its caption stay, so another PROGRESSINITEX can follow without a new
        // prepare.
        it->second.fInPhase = false;
        d.Erase();
        d.Notify(ProgressEvent::End, it->second);
        return 0;
    });
}

SHORT PROGRESSUNPREPARE(LPPROGRESSINFO prog) {
    return qw::GuardService<SHORT>("PROGRESSUNPREPARE", -1, [&]() -> SHORT {
        TraceCall("PROGRESSUNPREPARE", {});
        PROGRESSINFO* p = Record(prog, "PROGRESSUNPREPARE progress record");
        Display& d = Display::Get();
        // The line goes even if the record turns out to be unknown. A phase still open is dropped
        // with its record, without an End event.
        d.Erase();
        if (d.records.erase(p) == 0) {
            ProtocolError("PROGRESSUNPREPARE without PROGRESSPREPARE");
            return -1;
        }
        return 0;
    });
}

}  // extern "C"
