// Growth of the working data and the markers behind inserted frames.
#include <sys/stat.h>

#include "support.h"

using namespace qwtest;

namespace {

off_t FileSize(const qw::Document& doc) {
    struct stat st;
    return stat(doc.WorkFilePath().c_str(), &st) == 0 ? st.st_size : -1;
}

std::vector<int16_t> Inserted(std::vector<int16_t> v, size_t atSample, size_t samples) {
    v.insert(v.begin() + (ptrdiff_t)atSample, samples, 0);
    return v;
}

// A work-directory cap for the length of one test.
struct CapGuard {
    explicit CapGuard(uint64_t bytes) { qw::testhooks::SetWorkDirCap(bytes); }
    ~CapGuard() { qw::testhooks::SetWorkDirCap(0); }
};

TEST(InsertSpace, OpensAZeroGapAtAnyPosition) {
    std::mt19937 rng(7);
    struct {
        WORD channels;
        LONG length, pos, count;
        WORD cb;
    } cases[] = {
        {1, 1000, 0, 10, 64},     {1, 1000, 1000, 10, 64}, {1, 1000, 500, 2000, 64},
        {2, 777, 3, 1, 4},        {2, 777, 776, 333, 100}, {2, 10000, 5000, 3, 32768},
        {1, 0, 0, 100, 16},       {2, 50, 25, 50, 8},
    };
    for (auto c : cases) {
        std::vector<int16_t> data = RandomSamples(rng, (size_t)c.length * c.channels);
        auto doc = MakeDoc(c.channels, data, c.cb);
        // Values left in the buffer reach the file before the move.
        if (c.length > 0) {
            SETSAMPLEVALUE16(doc->FarDoc(), c.length - 1, 0, 4321);
            data[(size_t)(c.length - 1) * c.channels] = 4321;
        }
        Progress().Reset();
        ASSERT_EQ(INSERTSPACEINTMPFILE(doc->FarDoc(), (DWORD)(c.pos * c.channels), (DWORD)(c.count * c.channels),
                                       Callback()),
                  0);
        const auto expect = Inserted(data, (size_t)c.pos * c.channels, (size_t)c.count * c.channels);
        EXPECT_EQ(+doc->Rec().lLength, c.length + c.count);
        EXPECT_EQ(FileSize(*doc), (off_t)expect.size() * 2);
        EXPECT_EQ(doc->ReadFrames(0, c.length + c.count), expect) << "pos " << c.pos << " count " << c.count;
        // The sample buffer sees the new layout at once.
        if (c.length > 0) {
            EXPECT_EQ(GETSAMPLEVALUE16(doc->FarDoc(), c.length - 1 + (c.pos < c.length ? c.count : 0), 0, 0), 4321);
        }
        const LONG tail = c.length - c.pos, zeros = std::min(tail, c.count);
        EXPECT_EQ(Progress().calls[0].second, (DWORD)((tail + zeros) / c.cb));
        EXPECT_TRUE(doc->HostBytesIntact());
    }
}

TEST(InsertSpace, AStopAtAnyPointPutsEverythingBack) {
    std::mt19937 rng(8);
    for (WORD channels : {WORD(1), WORD(2)}) {
        const LONG length = 1000;
        std::vector<int16_t> data = RandomSamples(rng, (size_t)length * channels);
        auto doc = MakeDoc(channels, data, 64);
        // Every call of the callback in turn answers stop: the announcement,
        // the moves of the tail and the clearing of the gap.
        const LONG pos = 100, count = 150;
        const long calls = 1 + (900 + 63) / 64 + (150 + 63) / 64;
        for (long stop = 0; stop < calls; ++stop) {
            Progress().Reset(stop);
            ASSERT_EQ(INSERTSPACEINTMPFILE(doc->FarDoc(), (DWORD)(pos * channels), (DWORD)(count * channels),
                                           Callback()),
                      QW_STOPPED)
                << stop;
            ASSERT_EQ(+doc->Rec().lLength, length);
            ASSERT_EQ(FileSize(*doc), (off_t)data.size() * 2);
            ASSERT_EQ(doc->ReadFrames(0, length), data) << "stopped at call " << stop;
        }
        Progress().Reset(calls);  // past the last call: no stop
        ASSERT_EQ(INSERTSPACEINTMPFILE(doc->FarDoc(), (DWORD)(pos * channels), (DWORD)(count * channels),
                                       Callback()),
                  0);
        EXPECT_EQ((long)Progress().calls.size(), calls);
    }
}

TEST(InsertSpace, NoRoomFailsCleanly) {
    std::mt19937 rng(9);
    std::vector<int16_t> data = RandomSamples(rng, 2000);
    auto doc = MakeDoc(2, data);
    {
        CapGuard cap(4000 + 100);  // the working data and 100 bytes more
        Progress().Reset();
        EXPECT_EQ(INSERTSPACEINTMPFILE(doc->FarDoc(), 10, 200, Callback()), QW_ERR_NOSPACE);
        EXPECT_EQ(ADDBLANKSTOTMPFILE(doc->FarDoc(), 200, Callback()), QW_ERR_NOSPACE);
        EXPECT_TRUE(Progress().calls.empty());
        EXPECT_EQ(+doc->Rec().lLength, 1000);
        EXPECT_EQ(FileSize(*doc), 4000);
        EXPECT_EQ(doc->ReadFrames(0, 1000), data);
        // What fits still goes in.
        EXPECT_EQ(ADDBLANKSTOTMPFILE(doc->FarDoc(), 50, Callback()), 0);
    }
    EXPECT_EQ(+doc->Rec().lLength, 1025);
}

TEST(InsertSpace, BadRequestsFailAndChangeNothing) {
    auto doc = MakeDoc(2, std::vector<int16_t>(200, 5));
    LPSOUNDDOC fp = doc->FarDoc();
    EXPECT_EQ(INSERTSPACEINTMPFILE(fp, 1, 10, Callback()), -1);    // not a frame boundary
    EXPECT_EQ(INSERTSPACEINTMPFILE(fp, 10, 3, Callback()), -1);    // not whole frames
    EXPECT_EQ(INSERTSPACEINTMPFILE(fp, 202, 10, Callback()), -1);  // past the end
    EXPECT_EQ(ADDBLANKSTOTMPFILE(fp, 7, Callback()), -1);
    // The working data may not pass 2^31 - 1 bytes.
    EXPECT_EQ(ADDBLANKSTOTMPFILE(fp, 0x40000000u, Callback()), QW_ERR_NOSPACE);
    EXPECT_EQ(INSERTSPACEINTMPFILE(fp, 0, 0, Callback()), 0);  // nothing to insert
    EXPECT_EQ(+doc->Rec().lLength, 100);
    EXPECT_EQ(doc->ReadFrames(0, 100), std::vector<int16_t>(200, 5));
}

TEST(AddBlanks, AppendsZerosAndAStopTakesThemBack) {
    std::mt19937 rng(10);
    std::vector<int16_t> data = RandomSamples(rng, 600);
    auto doc = MakeDoc(2, data, 40);
    for (long stop = 0; stop <= 3; ++stop) {
        Progress().Reset(stop);
        ASSERT_EQ(ADDBLANKSTOTMPFILE(doc->FarDoc(), 2 * 100, Callback()), QW_STOPPED);
        ASSERT_EQ(+doc->Rec().lLength, 300);
        ASSERT_EQ(FileSize(*doc), 1200);
    }
    Progress().Reset();
    ASSERT_EQ(ADDBLANKSTOTMPFILE(doc->FarDoc(), 2 * 100, Callback()), 0);
    EXPECT_EQ(Progress().calls[0], std::make_pair(WORD(0), DWORD(100 / 40)));
    EXPECT_EQ(Progress().Steps(), 3u);
    auto expect = data;
    expect.resize(800, 0);
    EXPECT_EQ(+doc->Rec().lLength, 400);
    EXPECT_EQ(doc->ReadFrames(0, 400), expect);
}

TEST(FixListsAndLoops, MarkersAndLoopsMoveBehindTheInsertion) {
    struct Case {
        LONG pos, count;
        std::vector<int64_t> markersAfter;
        std::vector<std::pair<int64_t, int64_t>> loopsAfter;
        DWORD bits;
    };
    // Markers at 0, 100, 200; loops [50, 150) and [200, 300).
    const Case cases[] = {
        {0, 10, {10, 110, 210}, {{60, 160}, {210, 310}}, 0x18},
        {100, 10, {0, 110, 210}, {{50, 160}, {210, 310}}, 0x18},   // inside the first loop: it grows
        {150, 10, {0, 100, 210}, {{50, 150}, {210, 310}}, 0x18},   // just after the first loop
        {250, 10, {0, 100, 200}, {{50, 150}, {200, 310}}, 0x10},   // inside the second loop only
        {300, 10, {0, 100, 200}, {{50, 150}, {200, 300}}, 0x00},   // after everything
        {201, 5, {0, 100, 200}, {{50, 150}, {200, 305}}, 0x10},
    };
    for (const Case& c : cases) {
        auto doc = MakeDoc(1, std::vector<int16_t>(400, 0));
        doc->SetMarkers({{1, 0, "a"}, {2, 100, "b"}, {3, 200, ""}});
        doc->SetLoops({{qw::kLoopForward, 50, 150, 0}, {qw::kLoopAlternating, 200, 300, 4}});
        UNDOREC ins{0, (DWORD)c.pos, (DWORD)c.count};
        auto far = MapLS(&ins);
        EXPECT_EQ(FIXLISTSANDLOOPS(doc->FarDoc(), far, 1), c.bits) << c.pos;
        UnMapLS(far);
        std::vector<int64_t> m;
        for (auto& x : doc->Markers()) m.push_back(x.position);
        EXPECT_EQ(m, c.markersAfter) << c.pos;
        std::vector<std::pair<int64_t, int64_t>> l;
        for (auto& x : doc->Loops()) l.push_back({x.start, x.end});
        EXPECT_EQ(l, c.loopsAfter) << c.pos;
        EXPECT_EQ(doc->Markers()[1].label, "b");
        EXPECT_EQ(doc->Loops()[1].count, 4u);
    }
}

}  // namespace

namespace {

// Markers and loops that lie past the document's end (a file may say
// anything) stay where they are when frames go in: moving them would carry
// them past the 32-bit fields they are saved in.
TEST(FixListsAndLoops, WhatLiesPastTheEndStays) {
    auto doc = MakeDoc(1, std::vector<int16_t>(400, 0));
    doc->SetMarkers({{1, 400, "end"}, {2, 401, "past"}, {3, 0xFFFFFFFFll, "far"}});
    doc->SetLoops({{qw::kLoopForward, 100, 401, 0}, {qw::kLoopForward, 500, 0xFFFFFFFFll, 0}});
    ASSERT_EQ(ADDBLANKSTOTMPFILE(doc->FarDoc(), 50, Callback()), 0);
    UNDOREC ins{0, 400, 50};
    auto far = MapLS(&ins);
    EXPECT_EQ(FIXLISTSANDLOOPS(doc->FarDoc(), far, 1), (DWORD)QW_CHANGED_MARKERS);
    UnMapLS(far);
    std::vector<int64_t> m;
    for (auto& x : doc->Markers()) m.push_back(x.position);
    EXPECT_EQ(m, (std::vector<int64_t>{450, 401, 0xFFFFFFFFll}));
    EXPECT_EQ(doc->Loops()[0].end, 401);
    EXPECT_EQ(doc->Loops()[1].start, 500);
}

}  // namespace
