// The dialog template layout: what the writer writes the reader reads back,
// field for field, and takes exactly its bytes; the named offsets are where
// the writer puts the fields.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "win16/dlgtemplate.h"

namespace {

// Checks the dialog template writer and reader against each other on 300 random templates, and the
// table of class names beside them. Each round fills a Template, writes it, reads the bytes into a
// fresh one and compares the fields. RandomText supplies strings of 0 to most characters; it draws
// from 1 to 255, because a zero would end a string early in the template.
std::string RandomText(std::mt19937& rng, size_t most) {
    std::uniform_int_distribution<int> len(0, (int)most), ch(1, 255);
    std::string s((size_t)len(rng), 'x');
    for (char& c : s) c = (char)ch(rng);
    return s;
}

TEST(DlgTemplateLayout, WhatIsWrittenReadsBack) {
    // The fixed seed makes a failing round repeat on the next run.
    std::mt19937 rng(0xD16);
    std::uniform_int_distribution<int> s16(-32768, 32767), u8(0, 255), items(0, 12);
    const BYTE ordinals[] = {0, dlgtemplate::kButton, dlgtemplate::kEdit, dlgtemplate::kStatic};
    for (int round = 0; round < 300; ++round) {
        dlgtemplate::Template t;
        t.style = (DWORD)rng() | (round % 2 ? DS_SETFONT : 0);
        // The random style may already contain the font bit, so even rounds clear it: half the
        // rounds have a font and half do not.
        if (round % 2 == 0) t.style &= ~(DWORD)DS_SETFONT;
        t.x = (SHORT)s16(rng);
        t.y = (SHORT)s16(rng);
        t.cx = (SHORT)s16(rng);
        t.cy = (SHORT)s16(rng);
        t.caption = RandomText(rng, 20);
        // Point size and face are stored only with the font bit; otherwise they keep their
        // defaults, which the comparison below expects back.
        if (t.HasFont()) {
            t.points = (SHORT)s16(rng);
            t.face = RandomText(rng, 10);
        }
        for (int i = items(rng); i > 0; --i) {
            dlgtemplate::Item it;
            it.x = (SHORT)s16(rng);
            it.y = (SHORT)s16(rng);
            it.cx = (SHORT)s16(rng);
            it.cy = (SHORT)s16(rng);
            it.id = (WORD)rng();
            it.style = (DWORD)rng();
            it.ordinal = ordinals[rng() % 4];
            // The Q keeps a named class from being empty.
            it.cls = it.ordinal ? dlgtemplate::OrdinalClassName(it.ordinal) : "Q" + RandomText(rng, 8);
            for (char& c : it.cls) if ((BYTE)c >= 0x80) c = 'q';  // a name's first byte has no ordinal bit
            it.text = RandomText(rng, 30);
            // 0 to 4 extra bytes, covering both an absent and a present block.
            it.data.resize((size_t)u8(rng) % 5);
            for (BYTE& b : it.data) b = (BYTE)rng();
            t.items.push_back(it);
        }
        std::vector<BYTE> bytes = dlgtemplate::Write(t);
        // The reader must stop before this byte and answer the size without it.
        bytes.push_back(0xEE);  // bytes after the template are not its
        dlgtemplate::Template back;
        ASSERT_EQ(dlgtemplate::Read(bytes.data(), bytes.size(), back), bytes.size() - 1) << round;
        EXPECT_EQ(back.style, t.style);
        EXPECT_EQ(std::vector<SHORT>({back.x, back.y, back.cx, back.cy}), std::vector<SHORT>({t.x, t.y, t.cx, t.cy}));
        EXPECT_EQ(back.caption, t.caption);
        EXPECT_EQ(back.points, t.points);
        EXPECT_EQ(back.face, t.face);
        ASSERT_EQ(back.items.size(), t.items.size());
        for (size_t i = 0; i < t.items.size(); ++i) {
            const dlgtemplate::Item &a = t.items[i], &b = back.items[i];
            EXPECT_EQ(std::vector<SHORT>({b.x, b.y, b.cx, b.cy}), std::vector<SHORT>({a.x, a.y, a.cx, a.cy}));
            EXPECT_EQ(b.id, a.id);
            EXPECT_EQ(b.style, a.style);
            EXPECT_EQ(b.ordinal, a.ordinal);
            EXPECT_EQ(b.cls, a.cls);
            EXPECT_EQ(b.text, a.text);
            EXPECT_EQ(b.data, a.data);
        }
        // The fixed fields are at their named offsets.
        EXPECT_EQ(bytes[dlgtemplate::kCount], (BYTE)t.items.size());
        // Joined low byte first; the cast restores the sign, so FF FF is -1.
        EXPECT_EQ((SHORT)(bytes[dlgtemplate::kCy] | bytes[dlgtemplate::kCy + 1] << 8), t.cy);
        EXPECT_EQ(bytes[dlgtemplate::kMenu], 0);
        EXPECT_EQ(bytes[dlgtemplate::kClass], 0);
    }
}

TEST(DlgTemplateLayout, ClassNamesAndOrdinals) {
    // Case is ignored but the whole name must match: STATICS gets 0, the answer for a class
    // without an ordinal.
    EXPECT_EQ(dlgtemplate::ClassOrdinal("button"), dlgtemplate::kButton);
    EXPECT_EQ(dlgtemplate::ClassOrdinal("Edit"), dlgtemplate::kEdit);
    EXPECT_EQ(dlgtemplate::ClassOrdinal("STATIC"), dlgtemplate::kStatic);
    EXPECT_EQ(dlgtemplate::ClassOrdinal("STATICS"), 0);
    EXPECT_EQ(dlgtemplate::ClassOrdinal("QwFader"), 0);
    EXPECT_EQ(dlgtemplate::OrdinalClassName(0x83), nullptr);
}

}  // namespace
