/*
 * Takes the options that describe headerless sample data out of the words of apply and turns them
 * into a checked format. TakeRawInputWords comes first: it finds which word is the input, then
 * moves the options before it into (long name, value) pairs. ReadRawInput goes through those
 * pairs, checks their values and fills the RawInputFormat. The pairs link the two steps, so the
 * long names in kRawOptions must match the ones ReadRawInput compares.
 */
#include "app/raw_input.h"

#include <charconv>

#include "app/chain.h"
#include "qwlkrn/messages.h"

namespace qw {

namespace {

struct RawOption {
    const char* shortName;
    const char* longName;
};
constexpr RawOption kRawOptions[] = {
    {"-r", "--rate"}, {"-e", "--encoding"}, {"-b", "--bits"}, {"-c", "--channels"}};

// The raw option a word starts (and its value when the word holds it:
// "--rate=8000", "-r8000"), or nullptr.
const RawOption* RawOptionOf(const std::string& w, std::string& value, bool& valueInWord) {
    // valueInWord ends false just for an exact match such as "-r", whose value is the next word;
    // "--rate=8000" and "-r8000" leave it true and both give "8000". It is also true when nothing
    // matches, so callers test the pointer first.
    for (const RawOption& o : kRawOptions) {
        const std::string s = o.shortName, l = o.longName;
        valueInWord = true;
        if (w == s || w == l) {
            valueInWord = false;
            return &o;
        }
        if (w.starts_with(l + "=")) {
            value = w.substr(l.size() + 1);
            return &o;
        }
        if (w.size() > 2 && w.starts_with(s)) {
            value = w.substr(2);
            return &o;
        }
    }
    return nullptr;
}

// from_chars accepts no leading space or sign and reports overflow in ec; p == end refuses
// trailing text, so "8000Hz" fails.
bool ParseNumber(const std::string& text, unsigned long& out) {
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, out);
    return !text.empty() && ec == std::errc() && p == end;
}

}  // namespace

bool TakeRawInputWords(std::vector<std::string>& words, std::vector<std::pair<std::string, std::string>>& taken,
                       std::string& error) {
    // The input is the second positional word after "qwfx apply" (the
    // first is the operation).
    size_t input = 0;
    int positional = 0;
    // Index 0 can mean "no input found" because the scan starts at 2.
    for (size_t i = 2; i < words.size() && !input; ++i) {
        const std::string& w = words[i];
        if (w == "--") {
            // After "--" the words are all positional, so the place is counted out: in "qwfx apply
            // -- op in.raw", i is 2 and positional 0, which gives index 4.
            if (positional < 2 && i + (size_t)(2 - positional) < words.size()) input = i + (size_t)(2 - positional);
            break;
        }
        if (w.size() < 2 || w[0] != '-') {
            if (++positional == 2) input = i;
            continue;
        }
        std::string value;
        bool inWord = false;
        // Steps over a separate value, so that the 8000 of "-r 8000" is not counted as the
        // operation.
        if ((RawOptionOf(w, value, inWord) && !inWord) || (w.find('=') == std::string::npos && TakesValue(w))) ++i;
    }
    // -c is no option of the output: it says only what a raw input holds.
    for (size_t i = 2; i < words.size() && words[i] != "--"; ++i) {
        std::string value;
        bool inWord = false;
        const RawOption* o = RawOptionOf(words[i], value, inWord);
        // This comes before the return for inputs that are not raw, so a -c is refused there too.
        // On that failure words and taken are still untouched.
        if (o && o->shortName == std::string_view("-c") && !(input && i < input && IsRawInputName(words[input]))) {
            error = "-c CHANNELS says how many channels a raw input (.raw, .pcm) holds: write it before the input's "
                    "name";
            return false;
        }
    }
    if (!input || !IsRawInputName(words[input])) return true;
    std::vector<std::string> kept(words.begin(), words.begin() + 2);
    bool options = true;  // before a "--"
    for (size_t i = 2; i < words.size(); ++i) {
        std::string value;
        bool inWord = false;
        // The "--" itself turns options off, so it and the words after it are kept.
        options = options && words[i] != "--";
        const RawOption* o = options && i < input ? RawOptionOf(words[i], value, inWord) : nullptr;
        if (!o) {
            kept.push_back(words[i]);
            continue;
        }
        if (!inWord && i + 1 < input) value = words[++i];
        // Repeats stay in order and ReadRawInput overwrites as it goes: after "-r 8000 -r 44100"
        // the rate is 44100.
        taken.emplace_back(o->longName, value);
    }
    words = std::move(kept);
    return true;
}

bool ReadRawInput(const std::vector<std::pair<std::string, std::string>>& taken, const std::filesystem::path& input,
                  RawInputFormat& raw, std::string& error) {
    for (const auto& [name, value] : taken) {
        unsigned long n = 0;
        if (name == "--rate") {
            if (!ParseNumber(value, n) || n < 1 || n > 1000000) {
                error = "-r " + EscapeControls(value) + " before a raw input: expected its rate in Hz, 1 to 1000000";
                return false;
            }
            raw.rate = (uint32_t)n;
        } else if (name == "--encoding") {
            if (!ParseSampleEncoding(value, raw.encoding)) {
                error = "-e takes signed-integer, unsigned-integer or floating-point";
                return false;
            }
        } else if (name == "--bits") {
            if (!ParseNumber(value, n) || (n != 8 && n != 16 && n != 24 && n != 32 && n != 64)) {
                error = "-b " + EscapeControls(value) + " before a raw input: expected 8, 16, 24, 32 or 64 bits";
                return false;
            }
            raw.bits = (int)n;
        } else if (name == "--channels") {
            if (!ParseNumber(value, n) || n < 1 || n > 2) {
                error = "-c " + EscapeControls(value) + " before a raw input: expected 1 or 2 channels (mono or stereo)";
                return false;
            }
            raw.channels = (int)n;
        }
    }
    // Another input needs no full description, but the values in taken have been checked by now.
    if (!IsRawInputName(input.string())) return true;
    if (const std::string missing = MissingRawOptions(raw); !missing.empty()) {
        error = EscapeControls(input.string()) + " is raw sample data without a header: give its " + missing +
                " before it";
        return false;
    }
    return RawSfFormat(raw, error) != 0;
}

}  // namespace qw
