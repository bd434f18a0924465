// The layout of a dialog template (RT_DIALOG) in the 16-bit form, with a
// reader and a writer: the resource compiler writes it, the dialog manager
// reads it, and tests build and read templates with the same code.
// Little-endian, packed, strings NUL-terminated:
//
//   header   style DWORD, item count BYTE, x, y, cx, cy SHORT,
//            menu BYTE (0: none), dialog class BYTE (0: the dialog class),
//            caption; with DS_SETFONT the point size SHORT and the face
//   per item x, y, cx, cy SHORT, id WORD, style DWORD,
//            class (an ordinal byte 0x80 BUTTON, 0x81 EDIT, 0x82 STATIC, or
//            a name), text, the length of creation data BYTE, that data
//
// Menus, dialog classes and the other ordinal classes are not supported:
// the reader refuses such a template as it refuses a malformed one.
#pragma once
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "win16/window.h"

namespace dlgtemplate {

// Offsets of the header's fixed fields; the caption starts at kCaption.
inline constexpr size_t kStyle = 0;
inline constexpr size_t kCount = 4;
inline constexpr size_t kX = 5;
inline constexpr size_t kY = 7;
inline constexpr size_t kCx = 9;
inline constexpr size_t kCy = 11;
inline constexpr size_t kMenu = 13;
inline constexpr size_t kClass = 14;
inline constexpr size_t kCaption = 15;

// Offsets of an item's fixed fields; its class starts at kItemClass.
inline constexpr size_t kItemX = 0;
inline constexpr size_t kItemY = 2;
inline constexpr size_t kItemCx = 4;
inline constexpr size_t kItemCy = 6;
inline constexpr size_t kItemId = 8;
inline constexpr size_t kItemStyle = 10;
inline constexpr size_t kItemClass = 14;

// The most items a template holds (the count is one byte).
inline constexpr size_t kMaxItems = 255;

// Ordinal classes: a class byte with kOrdinal set names a built-in class.
inline constexpr BYTE kOrdinal = 0x80;
inline constexpr BYTE kButton = 0x80;
inline constexpr BYTE kEdit = 0x81;
inline constexpr BYTE kStatic = 0x82;

// The class an ordinal stands for; nullptr for one that is not supported.
inline const char* OrdinalClassName(BYTE ordinal) {
    switch (ordinal) {
        case kButton: return "BUTTON";
        case kEdit: return "EDIT";
        case kStatic: return "STATIC";
        default: return nullptr;
    }
}

// The ordinal of a built-in class name (in any case); 0 for other names.
inline BYTE ClassOrdinal(std::string_view name) {
    auto is = [&](std::string_view want) {
        if (name.size() != want.size()) return false;
        for (size_t i = 0; i < name.size(); ++i) {
            char c = name[i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c != want[i]) return false;
        }
        return true;
    };
    if (is("BUTTON")) return kButton;
    if (is("EDIT")) return kEdit;
    if (is("STATIC")) return kStatic;
    return 0;
}

struct Item {
    SHORT x = 0, y = 0, cx = 0, cy = 0;
    WORD id = 0;
    DWORD style = 0;
    BYTE ordinal = 0;  // the class byte when the class is an ordinal, else 0
    std::string cls;   // the class name (for an ordinal, the name it stands for)
    std::string text;
    std::vector<BYTE> data;  // creation data
};

struct Template {
    DWORD style = 0;
    SHORT x = 0, y = 0, cx = 0, cy = 0;
    std::string caption;
    SHORT points = 0;  // with DS_SETFONT
    std::string face;
    std::vector<Item> items;

    bool HasFont() const { return (style & DS_SETFONT) != 0; }
};

// A reader over outside bytes: every read is checked against the end.
class Reader {
public:
    Reader(const BYTE* p, size_t cb) : p_(p), cb_(cb) {}

    bool U8(BYTE& v) {
        if (cb_ - pos_ < 1) return false;
        v = p_[pos_++];
        return true;
    }
    bool U16(WORD& v) {
        if (cb_ - pos_ < 2) return false;
        v = static_cast<WORD>(p_[pos_] | (p_[pos_ + 1] << 8));
        pos_ += 2;
        return true;
    }
    bool S16(SHORT& v) {
        WORD w;
        if (!U16(w)) return false;
        v = static_cast<SHORT>(w);
        return true;
    }
    bool U32(DWORD& v) {
        WORD lo, hi;
        if (!U16(lo) || !U16(hi)) return false;
        v = static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16);
        return true;
    }
    bool Str(std::string& s) {
        const void* nul = std::memchr(p_ + pos_, 0, cb_ - pos_);
        if (!nul) return false;
        size_t n = static_cast<size_t>(static_cast<const BYTE*>(nul) - (p_ + pos_));
        s.assign(reinterpret_cast<const char*>(p_ + pos_), n);
        pos_ += n + 1;
        return true;
    }
    bool Bytes(size_t n, std::vector<BYTE>& out) {
        if (cb_ - pos_ < n) return false;
        out.assign(p_ + pos_, p_ + pos_ + n);
        pos_ += n;
        return true;
    }
    bool Peek(BYTE& v) const {
        if (cb_ - pos_ < 1) return false;
        v = p_[pos_];
        return true;
    }
    size_t Pos() const { return pos_; }

private:
    const BYTE* p_;
    size_t cb_;
    size_t pos_ = 0;
};

// Reads a template from the first cb bytes at p. Answers the number of bytes
// it takes (bytes after it are not looked at), or 0 when the bytes are not a
// supported template: too short, strings without a NUL, a menu, a dialog
// class, an ordinal class other than the three, an empty class name.
inline size_t Read(const BYTE* p, size_t cb, Template& t) {
    Reader r(p, cb);
    BYTE count, b;
    if (!r.U32(t.style) || !r.U8(count) || !r.S16(t.x) || !r.S16(t.y) || !r.S16(t.cx) || !r.S16(t.cy)) return 0;
    if (!r.U8(b) || b != 0) return 0;  // menu
    if (!r.U8(b) || b != 0) return 0;  // dialog class
    if (!r.Str(t.caption)) return 0;
    if (t.HasFont() && (!r.S16(t.points) || !r.Str(t.face))) return 0;
    t.items.assign(count, Item{});
    for (Item& it : t.items) {
        if (!r.S16(it.x) || !r.S16(it.y) || !r.S16(it.cx) || !r.S16(it.cy) || !r.U16(it.id) || !r.U32(it.style))
            return 0;
        if (!r.Peek(b)) return 0;
        if (b & kOrdinal) {
            const char* name = OrdinalClassName(b);
            if (!name) return 0;
            r.U8(it.ordinal);
            it.cls = name;
        } else if (!r.Str(it.cls) || it.cls.empty()) {
            return 0;
        }
        BYTE cbData;
        if (!r.Str(it.text) || !r.U8(cbData) || !r.Bytes(cbData, it.data)) return 0;
    }
    return r.Pos();
}

// Little-endian writers.
inline void PutU8(std::vector<BYTE>& out, BYTE v) { out.push_back(v); }
inline void PutU16(std::vector<BYTE>& out, WORD v) {
    out.push_back(static_cast<BYTE>(v));
    out.push_back(static_cast<BYTE>(v >> 8));
}
inline void PutU32(std::vector<BYTE>& out, DWORD v) {
    PutU16(out, static_cast<WORD>(v));
    PutU16(out, static_cast<WORD>(v >> 16));
}
inline void PutStr(std::vector<BYTE>& out, std::string_view s) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}

// Writes a template: no menu, the dialog class, the font when the style has
// DS_SETFONT; an item's class as its ordinal when it has one, else by name.
// The caller keeps to the limits (at most kMaxItems items, creation data of
// at most 255 bytes, strings without NULs); the writer writes what it is
// given, so that tests can build the templates the reader must refuse.
inline std::vector<BYTE> Write(const Template& t) {
    std::vector<BYTE> out;
    PutU32(out, t.style);
    PutU8(out, static_cast<BYTE>(t.items.size()));
    for (SHORT v : {t.x, t.y, t.cx, t.cy}) PutU16(out, static_cast<WORD>(v));
    PutU8(out, 0);  // no menu
    PutU8(out, 0);  // the dialog class
    PutStr(out, t.caption);
    if (t.HasFont()) {
        PutU16(out, static_cast<WORD>(t.points));
        PutStr(out, t.face);
    }
    for (const Item& it : t.items) {
        for (SHORT v : {it.x, it.y, it.cx, it.cy}) PutU16(out, static_cast<WORD>(v));
        PutU16(out, it.id);
        PutU32(out, it.style);
        if (it.ordinal != 0) PutU8(out, it.ordinal);
        else PutStr(out, it.cls);
        PutStr(out, it.text);
        PutU8(out, static_cast<BYTE>(it.data.size()));
        out.insert(out.end(), it.data.begin(), it.data.end());
    }
    return out;
}

}  // namespace dlgtemplate
