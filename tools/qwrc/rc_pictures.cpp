// Picture sources: character art, one character per pixel, turned into a
// packed 4-bit device-independent bitmap. The format:
//
//   ; a comment (a line whose first non-blank is ';'; also after a directive)
//   strip WIDTH HEIGHT   the bitmap's size in pixels
//   cell SIZE            pictures are SIZE x SIZE; picture k lies at rows
//                        k*SIZE .. k*SIZE+SIZE-1 from the top, columns 0..SIZE-1
//   background INDEX     palette index of every pixel that no picture sets
//   key C INDEX [words]  the character C stands for palette index INDEX
//   picture K            followed by SIZE rows of SIZE key characters
//
// strip, cell and background come once, before the first picture; a key
// comes before its first use.
#include <array>
#include <cctype>
#include <map>
#include <sstream>

#include "base/text.h"
#include "qwrc/rc_bytes.h"
#include "qwrc/rc_compiler.h"
#include "win16/resfmt.h"

namespace qwrc {

// Index order matters twice: a key's INDEX picks an entry here, and Dib writes the 16 entries in
// this same order as the bitmap's colour table. Moving an entry changes the colour of pictures
// that use its index.
const Rgb kStandardPalette[16] = {
    {0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0}, {0, 0, 128},   {128, 0, 128},
    {0, 128, 128}, {128, 128, 128}, {192, 192, 192}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};

namespace {

using qw::Trim;

// Bounds both sides of the strip, so a full 4096 x 4096 strip needs 16,777,216 bytes in pixels_
// and 2048 * 4096 = 8,388,608 bytes of packed rows, well inside the 32-bit sizes that Dib
// computes.
constexpr int kMaxSide = 4096;

// Reads the text line by line and paints pictures into one top-down array of palette indexes,
// which Dib packs once the input is used up. Run and Picture share the cursor next_: Run takes
// directive lines, and Picture takes the rows that follow its directive. The first error throws,
// so no partial bitmap is returned. An object serves one Run, because the cursor and the collected
// state are not reset.
class PictureParser {
public:
    PictureParser(std::string_view text, const std::string& name) : name_(name) {
        std::string line;
        // The braces are needed: with parentheses this line would declare a function instead of a
        // stream.
        std::istringstream in{std::string(text)};
        while (std::getline(in, line)) lines_.push_back(line);
    }

    Bytes Run() {
        while (next_ < lines_.size()) {
            // Taken before next_ moves on, and one higher because next_ counts from 0 while
            // messages count lines from 1.
            int lineNo = static_cast<int>(next_) + 1;
            std::string line = Trim(StripComment(lines_[next_++]));
            if (line.empty()) continue;
            std::istringstream words(line);
            std::string word;
            words >> word;
            if (word == "strip") {
                // Once comes before the numbers are read, so a second strip is refused without
                // changing width_ or height_.
                Once(haveStrip_, word, lineNo);
                width_ = Number(words, "width", 1, kMaxSide, lineNo);
                height_ = Number(words, "height", 1, kMaxSide, lineNo);
                End(words, lineNo);
            } else if (word == "cell") {
                Once(haveCell_, word, lineNo);
                cell_ = Number(words, "cell size", 1, 256, lineNo);
                End(words, lineNo);
            } else if (word == "background") {
                Once(haveBackground_, word, lineNo);
                background_ = static_cast<uint8_t>(Number(words, "palette index", 0, 15, lineNo));
                End(words, lineNo);
            } else if (word == "key") {
                std::string ch;
                words >> ch;
                // Since ';' and blanks cannot be keys, stripping comments from directive lines and
                // trailing blanks from rows never removes a pixel.
                if (ch.size() != 1 || !std::isgraph(static_cast<unsigned char>(ch[0])) || ch[0] == ';')
                    Fail(lineNo, "a key is one printable character other than ';'");
                if (keys_.count(ch[0]))
                    Fail(lineNo, std::string("key '") + ch + "' is already defined at line " + std::to_string(keyLine_[ch[0]]));
                // What follows the index is left unread, with no call to End, and that is what
                // permits the free words after a key.
                keys_[ch[0]] = static_cast<uint8_t>(Number(words, "palette index", 0, 15, lineNo));
                keyLine_[ch[0]] = lineNo;
            } else if (word == "picture") {
                Picture(words, lineNo);
            } else {
                Fail(lineNo, "unknown directive '" + word + "'");
            }
        }
        if (!haveStrip_ || !haveCell_ || !haveBackground_) Fail(0, "strip, cell and background must all be given");
        return Dib();
    }

private:
    [[noreturn]] void Fail(int line, const std::string& msg) const { throw SourceError(name_, line, msg); }

    static std::string StripComment(const std::string& s) {
        size_t p = s.find(';');
        return p == std::string::npos ? s : s.substr(0, p);
    }
    void Once(bool& flag, const std::string& word, int line) {
        if (flag) Fail(line, word + " is given twice");
        if (!pixels_.empty()) Fail(line, word + " must come before the first picture");
        flag = true;
    }
    // Takes the next word as an unsigned decimal number, so a sign or a hex prefix is refused as
    // bad. The limit on v is tested before each further digit, which keeps v at 1,000,009 or less
    // and the int from overflowing, however long the word is.
    int Number(std::istringstream& words, const char* what, int lo, int hi, int line) const {
        std::string w;
        if (!(words >> w)) Fail(line, std::string("missing ") + what);
        int v = 0;
        for (char c : w) {
            if (!std::isdigit(static_cast<unsigned char>(c)) || v > 100000)
                Fail(line, std::string("bad ") + what + " '" + w + "'");
            v = v * 10 + (c - '0');
        }
        if (v < lo || v > hi)
            Fail(line, std::string(what) + " " + w + " out of range " + std::to_string(lo) + ".." + std::to_string(hi));
        return v;
    }
    void End(std::istringstream& words, int line) const {
        std::string extra;
        if (words >> extra) Fail(line, "unexpected '" + extra + "'");
    }

    // Validates the directive first, then consumes cell_ lines through next_, so Run continues
    // after the last row. Keys are looked up as the rows are read, which is why a key must be
    // defined before the picture that uses it.
    void Picture(std::istringstream& words, int line) {
        if (!haveStrip_ || !haveCell_ || !haveBackground_)
            Fail(line, "strip, cell and background must come before the first picture");
        if (cell_ > width_) Fail(line, "the cell is wider than the strip");
        // The first picture allocates the strip, filled with the background. Later pictures find
        // it non-empty and leave earlier pixels alone.
        if (pixels_.empty()) pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), background_);
        // Rounds down, so rows left over at the bottom keep the background: height 40 with cell 16
        // gives pictures 0 and 1, and rows 32..39 belong to neither.
        int count = height_ / cell_;
        int k = Number(words, "picture number", 0, kMaxSide, line);
        End(words, line);
        if (k >= count)
            Fail(line, "picture " + std::to_string(k) + " does not fit: the strip holds pictures 0.." +
                           std::to_string(count - 1));
        if (pictureLine_.count(k))
            Fail(line, "picture " + std::to_string(k) + " is already given at line " + std::to_string(pictureLine_[k]));
        pictureLine_[k] = line;
        for (int r = 0; r < cell_; ++r) {
            int rowLine = static_cast<int>(next_) + 1;
            if (next_ >= lines_.size())
                Fail(line, "picture " + std::to_string(k) + " has " + std::to_string(r) + " rows, not " +
                               std::to_string(cell_));
            // Rows are used as they stand, without StripComment or Trim: leading blanks count as
            // columns, and a ';' is reported as not being a key. Blanks at the end are dropped,
            // including the carriage return of a CRLF file.
            std::string row = lines_[next_++];
            while (!row.empty() && std::isspace(static_cast<unsigned char>(row.back()))) row.pop_back();
            if (static_cast<int>(row.size()) != cell_)
                Fail(rowLine, "a row of picture " + std::to_string(k) + " must have " + std::to_string(cell_) +
                                  " characters, this one has " + std::to_string(row.size()));
            for (int c = 0; c < cell_; ++c) {
                auto it = keys_.find(row[static_cast<size_t>(c)]);
                if (it == keys_.end()) {
                    unsigned char uc = static_cast<unsigned char>(row[static_cast<size_t>(c)]);
                    std::string shown = std::isgraph(uc) ? std::string(1, static_cast<char>(uc)) : "?";
                    Fail(rowLine, "column " + std::to_string(c + 1) + ": '" + shown + "' is not a key");
                }
                // With cell 16 and width 64, row 3 of picture 2 is strip row 2 * 16 + 3 = 35, so
                // its first pixel has index 35 * 64 = 2240.
                pixels_[static_cast<size_t>(k * cell_ + r) * static_cast<size_t>(width_) + static_cast<size_t>(c)] =
                    it->second;
            }
        }
    }

    Bytes Dib() {
        // Without pictures the array is still empty here, and the result is a strip of plain
        // background.
        if (pixels_.empty()) pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), background_);
        // Rows are padded to whole 32-bit units: width 9 needs 36 bits, and (36 + 31) / 32 * 4
        // gives 8 bytes.
        const uint32_t stride = (static_cast<uint32_t>(width_) * 4 + 31) / 32 * 4;
        const uint32_t cbBits = stride * static_cast<uint32_t>(height_);
        Bytes out;
        PutLe32(out, sizeof(BITMAPINFOHEADER));
        PutLe32(out, static_cast<uint32_t>(width_));
        PutLe32(out, static_cast<uint32_t>(height_));  // positive: bottom-up
        PutLe16(out, 1);                                // planes
        PutLe16(out, 4);                                // bits per pixel
        PutLe32(out, 0);                                // no compression
        PutLe32(out, cbBits);
        PutLe32(out, 0);
        PutLe32(out, 0);
        PutLe32(out, 16);  // colours used
        PutLe32(out, 0);   // all of them important
        // The colour table stores blue first and a zero fourth byte, so the members go out in the
        // reverse of their order in Rgb.
        for (const Rgb& c : kStandardPalette) {
            PutU8(out, c.b);
            PutU8(out, c.g);
            PutU8(out, c.r);
            PutU8(out, 0);
        }
        // The array is top-down but the positive height promises bottom-up rows, so the last row
        // is written first.
        for (int y = height_ - 1; y >= 0; --y) {
            size_t rowStart = out.size();
            const uint8_t* px = &pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_)];
            for (int x = 0; x < width_; x += 2) {
                uint8_t hi = px[x];
                // The left pixel takes the high four bits: indexes 3 and 10 give 0x3A. An odd
                // width has no right partner for its last pixel, and 0 fills the low bits without
                // reading past the row.
                uint8_t lo = x + 1 < width_ ? px[x + 1] : 0;
                PutU8(out, static_cast<uint8_t>(hi << 4 | lo));
            }
            while (out.size() - rowStart < stride) PutU8(out, 0);
        }
        return out;
    }

    std::string name_;
    std::vector<std::string> lines_;
    size_t next_ = 0;
    bool haveStrip_ = false, haveCell_ = false, haveBackground_ = false;
    int width_ = 0, height_ = 0, cell_ = 0;
    uint8_t background_ = 0;
    std::map<char, uint8_t> keys_;
    std::map<char, int> keyLine_;
    std::map<int, int> pictureLine_;
    std::vector<uint8_t> pixels_;  // top-down, one palette index per pixel
};

}  // namespace

Bytes CompilePictures(std::string_view text, const std::string& name) { return PictureParser(text, name).Run(); }

}  // namespace qwrc
