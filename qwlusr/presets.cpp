// The user preset store: preset format strings, the preset file, atomic
// rewrites under a lock.
#include "qwlusr/presets.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "base/text.h"
#include "base/unique_fd.h"
#include "qwlkrn/atomicfile.h"

namespace qw {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxNameBytes = 39;  // the dialog record holds 40 with the NUL
// This counts a line without its line end. ReadLines skips a longer line and Save refuses to write
// one, so both must use the same limit: a line of exactly 4096 bytes passes in both.
constexpr size_t kMaxLineBytes = 4096;
constexpr size_t kMaxFileBytes = 16u << 20;
// The leading '#' makes ReadLines treat this line as a comment, and WriteLines takes a first line
// starting with '#' as a header already present.
constexpr char kHeader[] = "# qwfx user presets: module, title, name and values, separated by tabs";

// The cast matters where char is signed: without it the bytes of UTF-8 text from 0x80 up would be
// negative and count as control characters. Tab, CR and LF are all below 0x20, so a field that
// passes this test cannot split a line of the file.
bool IsControl(char c) { return (unsigned char)c < 0x20 || c == 0x7F; }

bool HasControl(std::string_view s) {
    for (char c : s)
        if (IsControl(c)) return true;
    return false;
}

// Reads errno at the time of the call, so call it directly after the function that failed, before
// anything else can change errno.
std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// Empty parts are kept, so n tabs give n + 1 parts: "a<tab><tab>b" gives "a", "" and "b". The
// parts are views into the line, whose text must outlive them.
std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    return parts;
}

// Module and title must match exactly; only the name is compared without regard to case. Save and
// Delete find their line with this.
bool SameKey(const UserPreset& a, std::string_view module, std::string_view title, std::string_view name) {
    return a.module == module && a.title == title && EqualsNoCase(a.name, name);
}

// What SameKey compares, as one text (fields hold no tabs).
std::string KeyText(const UserPreset& p) {
    // The tabs keep the fields apart, so "ab" with "c" and "a" with "bc" give different keys. The
    // folding of case here has to agree with EqualsNoCase in SameKey, or ReadLines would disagree
    // with Save and Delete on which presets are the same.
    std::string key = p.module + '\t' + p.title + '\t';
    for (char c : p.name) key += Lower(c);
    return key;
}

// Characters that reorder the text around them when it is shown (the
// embeddings, overrides and isolates, and the marks): a name holding one
// could show as another's. As UTF-8.
bool HasBidiControl(std::string_view s) {
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        const auto b0 = (unsigned char)s[i], b1 = (unsigned char)s[i + 1];
        // Tested before the check for a third byte, because this two-byte character may be the
        // last thing in the name.
        if (b0 == 0xD8 && b1 == 0x9C) return true;  // U+061C
        if (i + 2 >= s.size() || b0 != 0xE2) continue;
        const auto b2 = (unsigned char)s[i + 2];
        if (b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F || (b2 >= 0xAA && b2 <= 0xAE))) return true;  // U+200E-F, U+202A-E
        if (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) return true;                                  // U+2066-9
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Formats.

std::optional<PresetFormat> PresetFormat::Parse(std::string_view format, std::string& error) {
    // Literal text is gathered until a conversion closes it, so literals_ ends up one longer than
    // fields_. "Gain %d, %ld ms" gives the literals "Gain ", ", " and " ms" and the fields S16 and
    // S32, a record of 6 bytes.
    PresetFormat f;
    std::string literal;
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        // The literals become part of a preset's values, which share a line with tab-separated
        // fields; a tab or newline here would break that line.
        if (IsControl(c)) {
            error = "the preset format holds a control character";
            return std::nullopt;
        }
        if (c != '%') {
            // Digits and signs next to a number would make the text ambiguous.
            if ((c >= '0' && c <= '9') || c == '-' || c == '+') {
                // With "%d0", for example, the value 12 would be written as "120", and Read would
                // take all three digits as the number.
                error = std::string("the preset format holds '") + c + "' outside a conversion";
                return std::nullopt;
            }
            literal += c;
            continue;
        }
        // For a '%' at the very end this is empty, matches no conversion and ends in the error
        // below. Widths and flags such as "%5d" end there too.
        std::string_view rest = format.substr(i + 1);
        Field field;
        if (rest.starts_with("%")) {
            literal += '%';
            i += 1;
            continue;
        } else if (rest.starts_with("d")) {
            field = Field::S16;
            i += 1;
        } else if (rest.starts_with("u")) {
            field = Field::U16;
            i += 1;
        } else if (rest.starts_with("ld")) {
            field = Field::S32;
            i += 2;
        } else {
            error = "the preset format has a conversion other than %d, %u and %ld";
            return std::nullopt;
        }
        f.literals_.push_back(std::move(literal));
        // A moved-from string has an unspecified value, so it is emptied before the next literal
        // is gathered.
        literal.clear();
        f.fields_.push_back(field);
    }
    if (f.fields_.empty()) {
        error = "the preset format has no conversion";
        return std::nullopt;
    }
    // Added even when empty: Write and Read rely on literals_.back() being the text after the last
    // field.
    f.literals_.push_back(std::move(literal));
    return f;
}

// The record is packed, with no padding between fields: "%d%ld" takes 2 + 4 = 6 bytes.
size_t PresetFormat::RecordSize() const {
    size_t n = 0;
    for (Field f : fields_) n += f == Field::S32 ? 4 : 2;
    return n;
}

std::string PresetFormat::Write(std::span<const BYTE> record) const {
    std::string out;
    size_t at = 0;
    for (size_t i = 0; i < fields_.size(); ++i) {
        out += literals_[i];
        // Without the blank, 1 and 2 under "%d%d" would read back as 12. Read expects the same
        // blank, so the two rules must change together.
        if (i > 0 && literals_[i].empty()) out += ' ';
        int64_t v = 0;
        // Bytes past the end of a short record read as 0, so its missing fields come out as 0 or
        // partly filled. The unsigned 32-bit result lets the top byte be shifted by 24 without
        // signed overflow.
        auto byte = [&](size_t k) -> uint32_t { return at + k < record.size() ? record[at + k] : 0; };
        switch (fields_[i]) {
            // Fields are little-endian. The bytes FF FF make 0xFFFF, which the signed cast turns
            // into -1, while the U16 case gives 65535.
            case Field::S16: v = (int16_t)(uint16_t)(byte(0) | byte(1) << 8); at += 2; break;
            case Field::U16: v = (uint16_t)(byte(0) | byte(1) << 8); at += 2; break;
            case Field::S32: v = (int32_t)(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24); at += 4; break;
        }
        out += std::to_string(v);
    }
    out += literals_.back();
    return out;
}

std::optional<std::vector<BYTE>> PresetFormat::Read(std::string_view text) const {
    std::vector<BYTE> record;
    size_t pos = 0;
    for (size_t i = 0; i < fields_.size(); ++i) {
        std::string_view lit = literals_[i];
        if (i > 0 && lit.empty()) lit = " ";
        // substr clips at the end of the text, so a text that stops inside the literal compares
        // unequal. After a match pos is at most text.size(), which keeps the later substr calls
        // from throwing.
        if (text.substr(pos, lit.size()) != lit) return std::nullopt;
        pos += lit.size();
        bool negative = pos < text.size() && text[pos] == '-';
        if (negative) {
            if (fields_[i] == Field::U16) return std::nullopt;
            ++pos;
        }
        size_t digits = 0;
        int64_t v = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Ten digits are enough for 2147483648, the largest magnitude any field takes, and
            // keep v far from overflowing 64 bits before the range check.
            if (++digits > 10) return std::nullopt;
            v = v * 10 + (text[pos++] - '0');
        }
        if (digits == 0) return std::nullopt;
        // Canonical numbers only: no leading zeros, no "-0".
        size_t first = pos - digits;
        if (digits > 1 && text[first] == '0') return std::nullopt;
        if (negative && v == 0) return std::nullopt;
        if (negative) v = -v;
        int64_t lo = 0, hi = 0;
        switch (fields_[i]) {
            case Field::S16: lo = INT16_MIN; hi = INT16_MAX; break;
            case Field::U16: lo = 0; hi = UINT16_MAX; break;
            case Field::S32: lo = INT32_MIN; hi = INT32_MAX; break;
        }
        // "40000" is refused for %d but accepted for %u, where it is 0x9C40 and is stored as the
        // bytes 40 9C.
        if (v < lo || v > hi) return std::nullopt;
        // The conversion wraps modulo 2^32, which gives two's complement: -2 becomes 0xFFFFFFFE,
        // and a 16-bit field stores its low bytes FE FF.
        uint32_t u = (uint32_t)v;
        record.push_back((BYTE)(u & 0xFF));
        record.push_back((BYTE)((u >> 8) & 0xFF));
        if (fields_[i] == Field::S32) {
            record.push_back((BYTE)((u >> 16) & 0xFF));
            record.push_back((BYTE)((u >> 24) & 0xFF));
        }
    }
    if (text.substr(pos) != literals_.back()) return std::nullopt;
    return record;
}

// ---------------------------------------------------------------------------
// Names and places.

bool CheckPresetName(std::string_view name, std::string& error) {
    // Both Save and ReadLines apply these checks, so a name that Save accepts is not skipped when
    // the file is read again.
    if (name.empty()) {
        error = "a preset name cannot be empty";
        return false;
    }
    // The limit is in bytes, not characters: twenty two-byte UTF-8 letters make 40 bytes and are
    // refused.
    if (name.size() > kMaxNameBytes) {
        error = "the preset name '" + std::string(name) + "' is too long (at most " + std::to_string(kMaxNameBytes) +
                " bytes)";
        return false;
    }
    if (HasControl(name)) {
        error = "a preset name cannot hold tabs or other control characters";
        return false;
    }
    if (HasBidiControl(name)) {
        error = "a preset name cannot hold characters that change the direction of text";
        return false;
    }
    if (name.front() == ' ' || name.back() == ' ') {
        error = "a preset name cannot start or end with a blank";
        return false;
    }
    // qwfx params lists the dialog's own settings by that name.
    if (name == "(defaults)") {
        error = "'(defaults)' names the dialog's own settings: give the preset another name";
        return false;
    }
    return true;
}

fs::path DefaultPresetFile(std::string& error) {
    auto absolute = [](const char* v) { return v && v[0] == '/'; };
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative or empty value is passed over as if unset, so the store never depends on the
    // current directory. HOME is held to the same rule, with the password database as the last
    // resort.
    if (absolute(xdg)) return fs::path(xdg) / "qwfx" / "presets.txt";
    const char* home = std::getenv("HOME");
    if (!absolute(home)) {
        struct passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (absolute(home)) return fs::path(home) / ".config" / "qwfx" / "presets.txt";
    error = "no configuration directory for user presets (set XDG_CONFIG_HOME or HOME)";
    return {};
}

// ---------------------------------------------------------------------------
// The store.

bool PresetStore::ReadLines(std::vector<Line>& lines, std::vector<std::string>* warnings,
                            std::string& error) const {
    lines.clear();
    // Not blocking on a FIFO, and nothing but a regular file of a sensible
    // size: the store is read before every dialog.
    UniqueFd fd(::open(file_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.Get() < 0) {
        // A missing file leaves lines empty and counts as success, which is how the first Save
        // starts a store.
        if (errno == ENOENT) return true;
        error = Errno("cannot read " + file_.string());
        return false;
    }
    // Asks about the open descriptor rather than the path, so the checks hold for the very file
    // that is read even if the path is replaced meanwhile.
    struct stat st;
    if (fstat(fd.Get(), &st) != 0) {
        error = Errno("cannot read " + file_.string());
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "cannot read " + file_.string() + ": it is not a regular file";
        return false;
    }
    if (st.st_size > (off_t)kMaxFileBytes) {
        error = "cannot read " + file_.string() + ": it is larger than " + std::to_string(kMaxFileBytes >> 20) +
                " MiB, more than any store of presets needs";
        return false;
    }
    std::string all;
    {
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(fd.Get(), buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = Errno("cannot read " + file_.string());
                return false;
            }
            if (n == 0) break;
            all.append(buf, (size_t)n);
            // The size from fstat may be out of date by now. Checking after each block bounds the
            // memory used to the limit plus one buffer.
            if (all.size() > kMaxFileBytes) {
                error = "cannot read " + file_.string() + ": it grew past " + std::to_string(kMaxFileBytes >> 20) +
                        " MiB while it was read";
                return false;
            }
        }
    }
    // Holds the keys of the presets accepted so far: the first of several equal ones counts, and
    // later ones stay as plain text lines.
    std::unordered_set<std::string> seen;
    size_t number = 0;
    // Captures number by reference, so each warning names the current line. Update passes no list,
    // and then nothing is reported.
    auto warn = [&](const std::string& why) {
        if (warnings) warnings->push_back(file_.string() + ":" + std::to_string(number) + ": " + why + "; skipped");
    };
    for (size_t at = 0; at < all.size();) {
        const size_t nl = all.find('\n', at);
        std::string text = all.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        // A last line without a newline still counts, and a final newline adds no empty line:
        // "a\nb" and "a\nb\n" both give two lines.
        at = nl == std::string::npos ? all.size() : nl + 1;
        ++number;
        // Keeps the text with any '\r', so a rewrite gives the line back unchanged; only the view
        // t, used for parsing, loses it.
        Line line{text, std::nullopt};
        std::string_view t = text;
        if (t.ends_with('\r')) t.remove_suffix(1);
        if (t.empty() || t.front() == '#') {
            lines.push_back(std::move(line));
            continue;
        }
        if (t.size() > kMaxLineBytes) {
            warn("the line is too long");
        } else if (auto parts = SplitTabs(t); parts.size() != 4) {
            warn("expected module, title, name and values separated by tabs");
        } else if (parts[0].empty() || parts[1].empty() || parts[3].empty() || HasControl(parts[0]) ||
                   HasControl(parts[1]) || HasControl(parts[3])) {
            // The name is not tested here because CheckPresetName does that next, with a more
            // exact reason.
            warn("an empty field or a control character");
        } else if (std::string why; !CheckPresetName(parts[2], why)) {
            warn(why);
        } else {
            UserPreset p{std::string(parts[0]), std::string(parts[1]), std::string(parts[2]), std::string(parts[3])};
            // Reached only by lines that passed every other check, so a malformed line does not
            // use up a key that a good line needs.
            if (!seen.insert(KeyText(p)).second) {
                warn("a second preset '" + p.name + "' for " + p.title);
            } else {
                line.preset = std::move(p);
            }
        }
        // Added with or without a preset, so that skipped lines survive the next rewrite.
        lines.push_back(std::move(line));
    }
    return true;
}

bool PresetStore::Load(std::vector<UserPreset>& presets, std::vector<std::string>& warnings,
                       std::string& error) const {
    std::vector<Line> lines;
    if (!ReadLines(lines, &warnings, error)) return false;
    // Cleared only once reading has succeeded, so a failure leaves the caller's list as it was.
    // Warnings are added to what the caller's list already holds.
    presets.clear();
    for (Line& l : lines)
        if (l.preset) presets.push_back(std::move(*l.preset));
    return true;
}

bool PresetStore::WriteLines(const std::vector<Line>& lines, std::string& error) const {
    std::string data;
    bool hasHeader = !lines.empty() && lines.front().text.starts_with("#");
    if (!hasHeader) data = std::string(kHeader) + "\n";
    // Every line gets a newline, including a last one that had none, so a preset appended later
    // starts on its own line.
    for (const Line& l : lines) data += l.text + "\n";

    // A link to the file is kept: its target is what is replaced.
    return WriteFileAtomically(file_, data, error);
}

template <class Change>
bool PresetStore::Update(Change&& change, std::string& error) {
    std::error_code ec;
    fs::path dir = file_.parent_path();
    // This comes before the lock because the lock file lives in the same directory.
    if (!dir.empty() && !fs::is_directory(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec) {
            error = "cannot create " + dir.string() + ": " + ec.message();
            return false;
        }
    }
    // One writer at a time: read, change and write under the lock.
    std::string lockPath = file_.string() + ".lock";
    // The lock is a separate file because writing replaces the store by a rename: a lock on the
    // store itself would stay with the old file, and the next writer would lock the new one. It is
    // held until this function returns, after the write.
    UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock.Get() < 0) {
        error = Errno("cannot lock " + file_.string());
        return false;
    }
    while (flock(lock.Get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            error = Errno("cannot lock " + file_.string());
            return false;
        }
    }
    std::vector<Line> lines;
    // A read error ends the update here; going on would replace a store that could not be read
    // with one holding only the change.
    if (!ReadLines(lines, nullptr, error)) return false;
    // A change that returns false has altered nothing, so the file is not rewritten and the call
    // still succeeds.
    if (!change(lines)) return true;
    return WriteLines(lines, error);
}

bool PresetStore::Save(const UserPreset& preset, bool& replaced, std::string& error) {
    replaced = false;
    if (!CheckPresetName(preset.name, error)) return false;
    // Without tabs or newlines in any field, the line built below splits into exactly four parts
    // when read.
    for (const std::string* s : {&preset.module, &preset.title, &preset.values}) {
        if (s->empty() || HasControl(*s)) {
            error = "a preset's module, title and values must be non-empty text without control characters";
            return false;
        }
    }
    Line fresh{preset.module + "\t" + preset.title + "\t" + preset.name + "\t" + preset.values, preset};
    // Nothing that reading the file would skip: a comment, an overlong line.
    if (preset.module.front() == '#' || fresh.text.size() > kMaxLineBytes) {
        error = "a preset's module cannot start with '#', and its line holds at most " +
                std::to_string(kMaxLineBytes) + " bytes";
        return false;
    }
    return Update(
        [&](std::vector<Line>& lines) {
            for (Line& l : lines) {
                if (l.preset && SameKey(*l.preset, preset.module, preset.title, preset.name)) {
                    // Replaces the line in place, so the preset keeps its position but takes the
                    // new spelling of its name. The flag is set before the file is written, so it
                    // means something only when Save returns true.
                    l = fresh;
                    replaced = true;
                    return true;
                }
            }
            lines.push_back(fresh);
            return true;
        },
        error);
}

bool PresetStore::Delete(std::string_view module, std::string_view title, std::string_view name, bool& found,
                         std::string& error) {
    found = false;
    std::error_code ec;
    // Returns before Update so that deleting from a store that does not exist creates neither its
    // directory nor a lock file.
    if (!fs::exists(file_, ec)) return true;
    return Update(
        [&](std::vector<Line>& lines) {
            for (auto it = lines.begin(); it != lines.end(); ++it) {
                if (it->preset && SameKey(*it->preset, module, title, name)) {
                    // Erasing invalidates the iterator, so the loop must end here.
                    lines.erase(it);
                    found = true;
                    return true;
                }
            }
            return false;
        },
        error);
}

}  // namespace qw
