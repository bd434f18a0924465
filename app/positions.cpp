/*
 * Turns the text of a position or a START:END range into frame numbers. ParseSelection splits at
 * the first colon, sends each non-empty side through ParsePosition, and then checks the pair
 * against the document's length. The first check that fails supplies the error text.
 */
#include "app/positions.h"

#include <cctype>

namespace qw {

namespace {

bool IsDigits(std::string_view s) {
    if (s.empty()) return false;
    // The cast matters: isdigit is undefined for a negative char, which a non-ASCII byte can be.
    for (char c : s)
        if (!std::isdigit((unsigned char)c)) return false;
    return true;
}

}  // namespace

std::optional<int64_t> ParsePosition(std::string_view text, uint32_t rate, std::string& error) {
    std::string_view s = text;
    bool seconds = !s.empty() && s.back() == 's';
    if (seconds) s.remove_suffix(1);
    std::string_view whole = s, frac;
    if (size_t dot = s.find('.'); dot != std::string_view::npos) {
        whole = s.substr(0, dot);
        frac = s.substr(dot + 1);
    }
    // .5s and 1.s pass, a lone point does not, and fraction digits need the s. The digit limits
    // keep total below within __int128.
    bool ok = (IsDigits(whole) || (whole.empty() && !frac.empty())) && (frac.empty() || IsDigits(frac)) &&
              (seconds || frac.empty()) && whole.size() <= 12 && frac.size() <= 9;
    if (!ok) {
        error = "'" + std::string(text) + "' is not a position (frames such as 44100, or seconds such as 1.5s)";
        return std::nullopt;
    }
    int64_t w = 0;
    for (char c : whole) w = w * 10 + (c - '0');
    if (!seconds) return w;
    // Exact decimal arithmetic: frames = round((whole + frac) x rate).
    __int128 scale = 1, num = 0;
    for (char c : frac) {
        num = num * 10 + (c - '0');
        scale *= 10;
    }
    // 1.5s at 44100: scale 10, num 5, total 15 x 44100 = 661500, and (661500 + 5) / 10 = 66150.
    // Adding half of scale rounds a half up.
    __int128 total = ((__int128)w * scale + num) * rate;
    return (int64_t)((total + scale / 2) / scale);
}

std::optional<FrameRange> ParseSelection(std::string_view text, uint32_t rate, int64_t length,
                                         std::string& error) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        error = "'" + std::string(text) + "' is not a selection START:END (either side may be empty)";
        return std::nullopt;
    }
    FrameRange r{0, length};
    // A second colon lands in b, where ParsePosition refuses it.
    std::string_view a = text.substr(0, colon), b = text.substr(colon + 1);
    if (!a.empty()) {
        auto p = ParsePosition(a, rate, error);
        if (!p) return std::nullopt;
        r.start = *p;
    }
    if (!b.empty()) {
        auto p = ParsePosition(b, rate, error);
        if (!p) return std::nullopt;
        r.end = *p;
    }
    // The end is exclusive and may equal length; the start may not, so a length of 0 refuses every
    // range.
    if (r.end > length || r.start >= length) {
        error = "selection " + std::string(text) + " is outside the document (0:" + std::to_string(length) +
                " frames)";
        return std::nullopt;
    }
    if (r.start >= r.end) {
        error = "selection " + std::string(text) + " is empty";
        return std::nullopt;
    }
    return r;
}

}  // namespace qw
