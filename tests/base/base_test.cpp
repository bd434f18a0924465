// The helpers that the platform layer, the host libraries, the core and the
// resource compiler share: byte order against plain shifts on random
// values, the owned descriptor's closing and moving, and the text helpers'
// edge cases (non-ASCII bytes are never folded, whatever the locale).
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <random>

#include "base/byteorder.h"
#include "base/text.h"
#include "base/unique_fd.h"

namespace {

TEST(ByteOrder, ReadersAndWritersAgreeWithPlainShifts) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 2000; ++i) {
        const uint64_t v = rng();
        uint8_t le[8], be[4];
        for (int k = 0; k < 8; ++k) le[k] = static_cast<uint8_t>(v >> (8 * k));
        for (int k = 0; k < 4; ++k) be[k] = static_cast<uint8_t>(v >> (8 * (3 - k)));
        ASSERT_EQ(qw::Le16(le), static_cast<uint16_t>(v));
        ASSERT_EQ(qw::Le32(le), static_cast<uint32_t>(v));
        ASSERT_EQ(qw::Le64(le), v);
        ASSERT_EQ(qw::Be16(be + 2), static_cast<uint16_t>(v));
        ASSERT_EQ(qw::Be32(be), static_cast<uint32_t>(v));

        std::vector<uint8_t> out;
        qw::PutLe16(out, static_cast<uint16_t>(v));
        qw::PutLe32(out, static_cast<uint32_t>(v));
        qw::PutBe16(out, static_cast<uint16_t>(v));
        qw::PutBe32(out, static_cast<uint32_t>(v));
        ASSERT_EQ(out, (std::vector<uint8_t>{le[0], le[1], le[0], le[1], le[2], le[3], be[2], be[3], be[0], be[1],
                                             be[2], be[3]}));
    }
}

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

TEST(UniqueFd, ClosesOnceAndMovesOwnership) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    {
        qw::UniqueFd a(p[0]), b(p[1]);
        qw::UniqueFd c(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(c.Get(), p[0]);
        c = std::move(b);  // closes p[0], holds p[1]
        EXPECT_FALSE(IsOpen(p[0]));
        EXPECT_EQ(c.Get(), p[1]);
        const int raw = c.Release();
        EXPECT_FALSE(c);
        EXPECT_TRUE(c.Reset());  // nothing held: nothing closed
        c.Reset(raw);
    }
    EXPECT_FALSE(IsOpen(p[1]));
}

TEST(Text, CaseAndTrimming) {
    EXPECT_EQ(qw::Lower("FLAC.Wav"), "flac.wav");
    EXPECT_EQ(qw::Lower("\xC4\xD6"), "\xC4\xD6");
    EXPECT_EQ(qw::Upper("dialog@[z`{"), "DIALOG@[Z`{");
    EXPECT_EQ(qw::Upper("\xE4"), "\xE4");
    struct Case {
        const char *a, *b;
        bool equal;
    } cases[] = {
        {"Fade In", "fade in", true}, {"", "", true},        {"a", "", false},
        {"ab", "abc", false},         {"\xC4", "\xE4", false}, {"[", "{", false},  // 0x5B and 0x7B differ by 0x20 too
    };
    for (const Case& c : cases) EXPECT_EQ(qw::EqualsNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_TRUE(qw::StartsWithNoCase("PRESET name", "preset"));
    EXPECT_FALSE(qw::StartsWithNoCase("pre", "preset"));

    EXPECT_EQ(qw::Trim("  a b\t\r\n"), "a b");
    EXPECT_EQ(qw::Trim(" \t\n"), "");
    EXPECT_EQ(qw::Trim(""), "");
    EXPECT_EQ(qw::Trim("\r x \n", " \t"), "\r x \n");
    EXPECT_EQ(qw::Trim("\t x  ", " \t"), "x");
}

}  // namespace
