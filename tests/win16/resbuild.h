// Compile-time writer of resource sections and version resources, shared by
// the test module (which carries the section) and the tests (which build
// malformed variants at run time).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "win16/module.h"
#include "win16/resfmt.h"

namespace testres {

template <size_t N>
struct ByteWriter {
    std::array<BYTE, N> b{};
    size_t n = 0;

    constexpr void u8(unsigned v) { b[n++] = (BYTE)v; }
    constexpr void u16(unsigned v) {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    constexpr void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    constexpr void str(const char* s, bool nul) {
        while (*s) u8((BYTE)*s++);
        if (nul) u8(0);
    }
    constexpr void pad4() {
        while (n % 4) u8(0);
    }
    constexpr void patch16(size_t at, unsigned v) {
        b[at] = (BYTE)(v & 0xFF);
        b[at + 1] = (BYTE)((v >> 8) & 0xFF);
    }
    constexpr void patch32(size_t at, uint32_t v) {
        patch16(at, v & 0xFFFF);
        patch16(at + 2, v >> 16);
    }
};

constexpr size_t Len(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// Version resource blocks: Begin writes the header and key, the caller the
// value and children, End fixes wLength.
template <size_t N>
constexpr size_t BeginBlock(ByteWriter<N>& w, const char* key, unsigned cbValue) {
    w.pad4();
    size_t start = w.n;
    w.u16(0);
    w.u16(cbValue);
    w.str(key, true);
    w.pad4();
    return start;
}
template <size_t N>
constexpr void EndBlock(ByteWriter<N>& w, size_t start) {
    w.patch16(start, (unsigned)(w.n - start));
}
template <size_t N>
constexpr void StringEntry(ByteWriter<N>& w, const char* key, const char* value) {
    size_t s = BeginBlock(w, key, (unsigned)Len(value) + 1);
    w.str(value, true);
    EndBlock(w, s);
}

// The version resource of the test module: file version 1.2.3.4, product
// version 5.6.7.8, strings in block 040904E4.
template <size_t N>
constexpr void WriteVersion(ByteWriter<N>& w) {
    size_t root = BeginBlock(w, "VS_VERSION_INFO", sizeof(VS_FIXEDFILEINFO));
    const uint32_t fixed[13] = {VS_FFI_SIGNATURE, 0x00010000, 0x00010002, 0x00030004, 0x00050006,
                                0x00070008, 0x3F,       0,          VOS_DOS_WINDOWS16, VFT_DLL,
                                0,          0,          0};
    for (uint32_t v : fixed) w.u32(v);
    size_t sfi = BeginBlock(w, "StringFileInfo", 0);
    size_t table = BeginBlock(w, "040904E4", 0);
    StringEntry(w, "FileDescription", "Platform test module");
    StringEntry(w, "ProductName", "Quillwave");
    StringEntry(w, "Comments", "");
    EndBlock(w, table);
    EndBlock(w, sfi);
    size_t vfi = BeginBlock(w, "VarFileInfo", 0);
    size_t tr = BeginBlock(w, "Translation", 4);
    w.u16(0x0409);
    w.u16(1252);
    EndBlock(w, tr);
    EndBlock(w, vfi);
    EndBlock(w, root);
}

// A string block: strings[i] is string 16 (block - 1) + i; an empty string
// is a missing one.
template <size_t N>
constexpr void WriteStringBlock(ByteWriter<N>& w, const char* const (&strings)[16]) {
    for (const char* s : strings) {
        w.u8((unsigned)Len(s));
        w.str(s, false);
    }
}

// Texts of the test module.
inline constexpr const char kModuleName[] = "QWTEST";
inline constexpr const char kModuleDescription[] = "Quillwave platform test module";
inline constexpr const char kString5[] = "Test module strings";
inline constexpr const char kString15[] = "Fifteen";
inline constexpr const char kString5000[] = "A string in the block of 5000";
inline constexpr BYTE kDialogBytes[5] = {1, 2, 3, 4, 5};
inline constexpr WORD kDialogId = 100;
// String 16 is 255 characters long: 'a' + i % 26 for character i.
inline constexpr size_t kLongLength = 255;

constexpr size_t kSectionSize = 2048;
constexpr WORD kResourceCount = 6;

// The test module's resource section, in this order: string blocks 1, 2 and
// 313, module info, version, a dialog of 5 bytes.
constexpr ByteWriter<kSectionSize> MakeTestSection() {
    ByteWriter<kSectionSize> w;
    w.str("QWRS", false);
    w.u16(1);
    w.u16(kResourceCount);
    size_t entries = w.n;
    for (size_t i = 0; i < kResourceCount * sizeof(QWRESENTRY); ++i) w.u8(0);
    size_t k = 0;
    auto begin = [&](WORD type, WORD id) {
        w.pad4();
        size_t e = entries + k * sizeof(QWRESENTRY);
        w.patch16(e, type);
        w.patch16(e + 2, id);
        w.patch32(e + 4, (uint32_t)w.n);
        return w.n;
    };
    auto end = [&](size_t start) {
        w.patch32(entries + k * sizeof(QWRESENTRY) + 8, (uint32_t)(w.n - start));
        ++k;
    };

    size_t s = begin(RT_STRING, 1);
    const char* const block1[16] = {"", "One", "", "", "", kString5, "", "", "", "", "", "", "", "", "", kString15};
    WriteStringBlock(w, block1);
    end(s);

    s = begin(RT_STRING, 2);
    w.u8(kLongLength);
    for (size_t i = 0; i < kLongLength; ++i) w.u8('a' + i % 26);
    for (int i = 1; i < 16; ++i) w.u8(0);
    end(s);

    s = begin(RT_STRING, 5000 / 16 + 1);
    const char* const block313[16] = {"", "", "", "", "", "", "", "", kString5000, "", "", "", "", "", "", ""};
    WriteStringBlock(w, block313);
    end(s);

    s = begin(RT_MODULEINFO, 1);
    w.str(kModuleName, true);
    w.str(kModuleDescription, true);
    end(s);

    s = begin(RT_VERSION, 1);
    WriteVersion(w);
    end(s);

    s = begin(RT_DIALOG, kDialogId);
    for (BYTE b : kDialogBytes) w.u8(b);
    end(s);
    return w;
}

}  // namespace testres
