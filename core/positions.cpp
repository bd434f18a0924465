/*
 * Turns the text of a position or a selection into frame numbers. The work is layered: a private
 * parser reads the number notations, the ParsePosition overloads add marker names and then
 * counting back from the end, and ParseSelection splits a text into two sides and resolves each
 * through them. A text that cannot be used gives nullopt with error set, while notices carry
 * remarks that do not themselves refuse the selection. Positions are not held to the document's
 * length until ParseSelection checks them.
 */
#include "core/positions.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "qwlkrn/messages.h"

namespace qw {

namespace {

// An empty text is not a number here; callers that allow an empty part test for it themselves.
bool IsDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit((unsigned char)c)) return false;
    return true;
}

// Neither the characters nor overflow are checked: callers first make sure of digits and of at
// most 12 of them, which fits 64 bits. An empty text gives 0, which ".5s" relies on for its whole
// part.
int64_t Digits(std::string_view s) {
    int64_t v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

const char kNotations[] = "frames such as 44100, seconds such as 1.5s, mm:ss.fff or hh:mm:ss.fff";

// round((seconds + frac) x rate), in exact decimal arithmetic.
int64_t SecondsToFrames(int64_t seconds, std::string_view frac, uint32_t rate) {
    // The fraction is held as num / scale, so "1.5" at 44100 Hz is (1 x 10 + 5) x 44100 / 10 =
    // 66150. With nine decimals and a large whole part the product passes 64 bits, hence the
    // 128-bit type.
    __int128 scale = 1, num = 0;
    for (char c : frac) {
        num = num * 10 + (c - '0');
        scale *= 10;
    }
    __int128 total = ((__int128)seconds * scale + num) * rate;
    // Adding half the scale before the division rounds to nearest, a half going up: 0.0001 s at
    // 44100 Hz is (44100 + 5000) / 10000 = 4. Without a fraction, scale is 1 and nothing is added.
    __int128 frames = (total + scale / 2) / scale;
    // Beyond any document (at rates near 2^31 Hz): held there, not wrapped.
    return frames > INT64_MAX ? INT64_MAX : (int64_t)frames;
}

// "SS[.fff]" of a clock time: two digits below 60 and an optional fraction.
bool ClockSeconds(std::string_view s, int64_t& whole, std::string_view& frac) {
    std::string_view w = s;
    frac = {};
    if (size_t dot = s.find('.'); dot != std::string_view::npos) {
        w = s.substr(0, dot);
        frac = s.substr(dot + 1);
        // A dot must be followed by one to nine digits, so "1:05." is refused. The limit also
        // bounds the scale in SecondsToFrames.
        if (!IsDigits(frac) || frac.size() > 9) return false;
    }
    // Exactly two digits: "1:05" is a time and "1:5" is not.
    if (w.size() != 2 || !IsDigits(w)) return false;
    whole = Digits(w);
    return whole < 60;
}

// mm:ss.fff or hh:mm:ss.fff; the leading field may have any number of digits.
std::optional<int64_t> ParseClock(std::string_view s, uint32_t rate) {
    // The caller has already found a colon, so c1 is valid. c2 is npos for the two-field form.
    size_t c1 = s.find(':');
    size_t c2 = s.find(':', c1 + 1);
    // A third colon is refused. With only one colon the search starts at the end of the text and
    // finds nothing.
    if (s.find(':', c2 == std::string_view::npos ? s.size() : c2 + 1) != std::string_view::npos) return std::nullopt;
    std::string_view lead = s.substr(0, c1);
    // The leading field is not held below 60, so "90:00" is 5400 seconds. Its limit of nine digits
    // keeps the sums below within 64 bits.
    if (!IsDigits(lead) || lead.size() > 9) return std::nullopt;
    int64_t seconds = 0;
    std::string_view frac, rest;
    if (c2 == std::string_view::npos) {
        rest = s.substr(c1 + 1);
        seconds = Digits(lead) * 60;
    } else {
        std::string_view mm = s.substr(c1 + 1, c2 - c1 - 1);
        if (mm.size() != 2 || !IsDigits(mm) || Digits(mm) >= 60) return std::nullopt;
        rest = s.substr(c2 + 1);
        seconds = Digits(lead) * 3600 + Digits(mm) * 60;
    }
    int64_t ss = 0;
    if (!ClockSeconds(rest, ss, frac)) return std::nullopt;
    // "1:30.25" at 44100 Hz comes here as 90 seconds and "25", which makes 9025 x 44100 / 100 =
    // 3980025 frames.
    return SecondsToFrames(seconds + ss, frac, rate);
}

// Sets no error: nullopt only says that the text is none of the notations, so a caller can still
// try it as a marker's name.
std::optional<int64_t> ParseNotation(std::string_view s, uint32_t rate) {
    if (s.find(':') != std::string_view::npos) return ParseClock(s, rate);
    bool seconds = !s.empty() && s.back() == 's';
    if (seconds) s.remove_suffix(1);
    std::string_view whole = s, frac;
    if (size_t dot = s.find('.'); dot != std::string_view::npos) {
        whole = s.substr(0, dot);
        frac = s.substr(dot + 1);
    }
    // A fraction needs the 's', so "1.5" is refused and "1.5s" is not. Either side of the dot may
    // be empty when the other has digits, as in ".5s" or "5.s", but "s" and "." alone are refused.
    // The digit limits keep Digits and SecondsToFrames in range.
    bool ok = (IsDigits(whole) || (whole.empty() && !frac.empty())) && (frac.empty() || IsDigits(frac)) &&
              (seconds || frac.empty()) && whole.size() <= 12 && frac.size() <= 9;
    if (!ok) return std::nullopt;
    int64_t w = Digits(whole);
    return seconds ? SecondsToFrames(w, frac, rate) : w;
}

// Markers without a label are left out, so the result is empty when none has a name, which the
// caller tests for. Control characters in labels are escaped before they go into a message.
std::string MarkerNames(const std::vector<Marker>& markers) {
    std::string names;
    for (const Marker& m : markers)
        if (!m.label.empty()) names += (names.empty() ? "'" : ", '") + EscapeControls(m.label) + "'";
    return names;
}

}  // namespace

std::string TimeBeyondNotice(std::string_view text, int64_t frame, uint32_t rate, int64_t length) {
    const bool clock = text.find(':') != std::string_view::npos;
    const bool seconds = !clock && !text.empty() && text.back() == 's';
    if (!clock && !seconds) return "";
    std::string what, hint;
    if (seconds) {
        std::string_view n = text.substr(0, text.size() - 1);
        what = std::string(n) + (n == "1" ? " second" : " seconds");
        // Only a whole number gets this hint: "30" would also be accepted as frames, but "1.5"
        // without its 's' would not.
        if (IsDigits(n)) hint = "; a plain number is frames (" + std::string(n) + " is frame " + std::string(n) + ")";
    } else {
        what = std::count(text.begin(), text.end(), ':') == 2 ? "hours:minutes:seconds" : "minutes:seconds";
    }
    char len[64];
    // A rate of 0 gives a length of 0 seconds instead of a division by zero.
    const double secondsLong = rate ? (double)length / rate : 0;
    std::snprintf(len, sizeof len, "%.3f s", secondsLong);
    return EscapeControls(text) + " is " + what + ": frame " + std::to_string(frame) + " at " + std::to_string(rate) +
           " Hz, beyond the document's " + std::to_string(length) + " frames (" + len + ")" + hint;
}

std::optional<int64_t> ParsePosition(std::string_view text, uint32_t rate, std::string& error) {
    if (auto p = ParseNotation(text, rate)) return p;
    error = "'" + EscapeControls(text) + "' is not a position (" + kNotations + ")";
    return std::nullopt;
}

std::optional<int64_t> ParsePosition(std::string_view text, uint32_t rate, const std::vector<Marker>& markers,
                                     std::string& error) {
    // The notations go first, so a marker labelled "100" cannot be reached by that name: the text
    // means frame 100.
    if (auto p = ParseNotation(text, rate)) return p;
    // A name that several markers have is only a position when they all
    // stand at one frame: else the one meant cannot be told.
    std::vector<int64_t> at;
    // Collects distinct frames, not markers: two markers of one name at frame 500 leave a single
    // entry and resolve to 500. Unnamed markers never match.
    for (const Marker& m : markers)
        if (!m.label.empty() && m.label == text && std::find(at.begin(), at.end(), m.position) == at.end())
            at.push_back(m.position);
    if (at.size() == 1) return at.front();
    if (at.size() > 1) {
        std::sort(at.begin(), at.end());
        std::string frames;
        for (size_t k = 0; k < at.size(); ++k)
            frames += (k == 0 ? "" : k + 1 == at.size() ? " and " : ", ") + std::to_string(at[k]);
        error = "'" + EscapeControls(text) + "' is the name of " + std::to_string(at.size()) +
                " markers, at frames " + frames + "; give the frame instead";
        return std::nullopt;
    }
    std::string names = MarkerNames(markers);
    error = "'" + EscapeControls(text) + "' is not a position (" + kNotations + ") nor the name of a marker; " +
            (names.empty() ? std::string("the document has no named markers") : "the markers are " + names);
    return std::nullopt;
}

std::optional<int64_t> ParsePosition(std::string_view text, uint32_t rate, int64_t length,
                                     const std::vector<Marker>& markers, std::string& error) {
    if (text.empty()) {
        error = "an empty position (a variable that is not set?): give frames, seconds, a clock time or a marker's name";
        return std::nullopt;
    }
    // What follows the '-' is read by the overload without markers, so "-intro" does not count
    // back from a marker. With 441000 frames at 44100 Hz, "-3s" is 441000 - 132300 = 308700. A
    // lone '-' is passed on below and can still be a marker's name.
    if (text[0] == '-' && text.size() > 1) {
        auto back = ParsePosition(text.substr(1), rate, error);
        if (!back) return std::nullopt;
        // Counting back by exactly the length is allowed and gives frame 0.
        if (*back > length) {
            error = "'" + EscapeControls(text) + "' lies before the start of the document (" + std::to_string(length) +
                    " frames long)";
            return std::nullopt;
        }
        return length - *back;
    }
    // The result may lie beyond length: the caller decides whether to refuse it or hold it at the
    // end.
    return ParsePosition(text, rate, markers, error);
}

std::optional<FrameRange> ParseSelection(std::string_view text, uint32_t rate, int64_t length,
                                         const std::vector<Marker>& markers, std::string& error,
                                         std::vector<std::string>* notices) {
    if (text.empty()) {
        error = "an empty selection (a variable that is not set?): write ':' for the whole document";
        return std::nullopt;
    }
    std::string_view a, b;
    // ".." is looked for before any colon, so the colons in "1:30..2:00" stay with their sides.
    if (size_t dots = text.find(".."); dots != std::string_view::npos) {
        a = text.substr(0, dots);
        b = text.substr(dots + 2);
    } else {
        size_t colon = text.find(':');
        if (colon == std::string_view::npos) {
            error = "'" + EscapeControls(text) + "' is not a selection START:END (either side may be empty)";
            return std::nullopt;
        }
        // With a second colon it cannot be told which one separates the sides, so the text is
        // refused rather than guessed at.
        if (text.find(':', colon + 1) != std::string_view::npos) {
            error = "'" + EscapeControls(text) +
                    "' is not a selection: write START..END when a side is a clock time such as 1:30.5";
            return std::nullopt;
        }
        a = text.substr(0, colon);
        b = text.substr(colon + 1);
    }
    // Starts as the whole document; an empty side keeps its default, so ":" selects everything.
    FrameRange r{0, length};
    if (!a.empty()) {
        auto p = ParsePosition(a, rate, length, markers, error);
        if (!p) return std::nullopt;
        r.start = *p;
        // The notice comes before the refusal below, so the person learns what the time came to in
        // frames as well as that it is outside.
        if (r.start >= length && notices)
            if (std::string n = TimeBeyondNotice(a, r.start, rate, length); !n.empty()) notices->push_back(n);
    }
    // The whole of a document without frames is its one selection.
    const bool wholeOfEmpty = length == 0 && r.start == 0;
    // A start equal to the length is already outside, as no frame stands there. Only an empty
    // document accepts it, with start 0.
    if (r.start >= length && !wholeOfEmpty) {
        error = "selection " + EscapeControls(text) + " starts outside the document (0:" + std::to_string(length) +
                " frames)";
        return std::nullopt;
    }
    if (!b.empty()) {
        std::optional<int64_t> p;
        if (b[0] == '+' && b.size() > 1) {
            // A length from START.
            p = ParsePosition(b.substr(1), rate, error);
            // "1s:+0.5s" at 44100 Hz ends at 44100 + 22050 = 66150. A sum that would overflow is
            // held at the largest value, and the check against the length below then brings it to
            // the document's end.
            if (p) *p = *p > INT64_MAX - r.start ? INT64_MAX : r.start + *p;
        } else {
            p = ParsePosition(b, rate, length, markers, error);
        }
        if (!p) return std::nullopt;
        r.end = *p;
        // "0:30", read as SoX reads it, would be 30 seconds: a bare number
        // under a second's frames says how short it is.
        const bool bare = b.find_first_not_of("0123456789") == std::string_view::npos;
        // Only an end made of digits alone is remarked on, which leaves out "+30", "30s" and clock
        // times. For "0:30" at 44100 Hz the notice says 0.68 ms.
        if (bare && notices && rate > 0 && *p > 0 && *p < (int64_t)rate) {
            char said[160];
            std::snprintf(said, sizeof said, "selection %s ends at frame %lld, %.3g ms at %u Hz (a plain number is frames; write %ss for seconds)",
                          EscapeControls(text).c_str(), (long long)*p, 1000.0 * (double)*p / rate, rate,
                          std::string(b).c_str());
            notices->push_back(said);
        }
    }
    // The end is held before the test for an empty range, so that test sees the range that would
    // really be used.
    if (r.end > length) {
        // "fade-out --select 10s:20s" on a shorter file: up to its end.
        if (notices)
            notices->push_back("selection " + EscapeControls(text) + " ends beyond the document (" +
                               std::to_string(length) + " frames); it ends at the document's end");
        r.end = length;
    }
    // Catches reversed sides such as "5:3" as well as equal ones; the end is exclusive, so equal
    // sides hold no frame.
    if (r.start >= r.end && !wholeOfEmpty) {
        error = "selection " + EscapeControls(text) + " is empty";
        return std::nullopt;
    }
    return r;
}

std::optional<FrameRange> ParseSelection(std::string_view text, uint32_t rate, int64_t length,
                                         std::string& error) {
    // Without markers a name is refused as a position, and without notices an end beyond the
    // document is shortened silently.
    return ParseSelection(text, rate, length, {}, error, nullptr);
}

}  // namespace qw
