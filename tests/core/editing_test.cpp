// The editing commands on real documents and a real clipboard: a table of
// cases at the edges (position 0, the end, one frame, the whole document,
// one channel), the refusals, and a randomised run against a plain model
// held in memory, with undo and redo.
#include "core/editing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "qwlkrn/messages.h"

namespace {

using qw::Clipboard;
using qw::Document;
using qw::EditCommand;

using Markers = std::vector<std::pair<int64_t, std::string>>;

// A document whose left channel holds its frame numbers and whose right
// channel holds 100 + the frame number, with cue points.
std::unique_ptr<Document> Numbered(int channels, int frames, const Markers& markers = {}, uint32_t rate = 44100) {
    std::vector<int16_t> v;
    // Samples are interleaved, so two stereo frames come out as 0, 100, 1, 101. The channels stay
    // distinguishable while there are at most 100 frames; beyond that a left value could equal a
    // right one.
    for (int i = 0; i < frames; ++i) {
        v.push_back((int16_t)i);
        if (channels == 2) v.push_back((int16_t)(100 + i));
    }
    qw::HostOptions options;
    std::string error;
    auto doc = Document::Create(rate, (WORD)channels, 16, v, options, error);
    EXPECT_TRUE(doc) << error;
    std::vector<qw::Marker> m;
    uint32_t id = 1;
    // Ids run from 1 in the order the markers are given. No check here depends on them, since
    // MarkersOf drops them.
    for (const auto& [pos, label] : markers) m.push_back({id++, pos, label});
    doc->SetMarkers(m);
    return doc;
}

Markers MarkersOf(const Document& doc) {
    Markers out;
    for (const qw::Marker& m : doc.Markers()) out.push_back({m.position, m.label});
    // Pairs sort by position and then by label, so two lists with markers at the same position
    // compare equal whatever order the document keeps them in.
    std::stable_sort(out.begin(), out.end());
    return out;
}

// Takes a half-open range and hands the document an inclusive one. An empty range at 5 becomes 5
// to 4, which the commands treat as nothing selected. On stereo, channel -1 becomes 2, meaning
// both; a mono document gets 0 whatever is passed.
void Select(Document& doc, int64_t first, int64_t end, int channel = -1) {
    doc.Select((LONG)first, (LONG)(end - 1), doc.Channels() == 2 ? (WORD)(channel < 0 ? 2 : channel) : 0);
}

// What a document must look like after a command. The selection is half-open here, so an empty one
// has selFirst equal to selEnd.
struct Expect {
    std::vector<int> left;   // frame numbers in the left (or only) channel
    std::vector<int> right;  // and the right; empty for mono
    Markers markers;
    int64_t selFirst, selEnd, cursor;
};

// Interleaves the two expected channels and compares them with the whole document, so a wrong
// length fails as well as a wrong sample. When right is not empty it must be as long as left,
// because it is indexed by left's positions. The checks are EXPECTs, so one mismatch does not hide
// the others.
void CheckDoc(Document& doc, const Expect& e, const std::string& what) {
    std::vector<int16_t> want;
    for (size_t i = 0; i < e.left.size(); ++i) {
        want.push_back((int16_t)e.left[i]);
        if (!e.right.empty()) want.push_back((int16_t)e.right[i]);
    }
    EXPECT_EQ(doc.ReadFrames(0, (LONG)doc.Length()), want) << what;
    EXPECT_EQ(MarkersOf(doc), e.markers) << what;
    EXPECT_EQ(doc.Rec().lSelStart, e.selFirst) << what;
    // The record's end is inclusive, so 1 is added before comparing it with the exclusive selEnd.
    // An empty selection at 0 is stored with an end of -1.
    EXPECT_EQ((int64_t)doc.Rec().lSelEnd + 1, e.selEnd) << what;
    EXPECT_EQ(doc.Rec().lCursor, e.cursor) << what;
}

// Counts from first up to but not including end. With add = 100 it gives what Numbered puts in the
// right channel: Range(3, 7, 100) is 103, 104, 105, 106.
std::vector<int> Range(int first, int end, int add = 0) {
    std::vector<int> v;
    for (int i = first; i < end; ++i) v.push_back(i + add);
    return v;
}

std::vector<int> Cat(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class EditingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Swallows messages for the length of a test. SetMessageSink hands back the sink it
        // replaces, which is kept so that TearDown can put it back for the tests that follow.
        sink = qw::SetMessageSink([](qw::MessageKind, const std::string&) {});
    }
    void TearDown() override { qw::SetMessageSink(std::move(sink)); }
    qw::MessageSink sink;
};

// Each case runs one command on a 10-frame document (cue points at 0, 4
// and 9), checks the result, then that Undo gives the document back and
// Redo the result again.
TEST_F(EditingTest, CommandsAtTheEdges) {
    const Markers marks = {{0, "a"}, {4, "b"}, {9, "c"}};
    struct Case {
        const char* what;
        int channels;
        // Equal values mean no selection, and then Paste goes to the cursor: "paste at 0" has an
        // empty selection at 5 but inserts at cursor 0.
        int64_t selFirst, selEnd;
        // -1 is both channels (or the only one), 0 the left, 1 the right. clipChannel counts the
        // same way.
        int channel;
        int64_t cursor;
        // The clipboard's content before the command: frames [first, end)
        // of a fresh numbered document (first < 0: left empty).
        int clipFirst, clipEnd, clipChannel;
        EditCommand command;
        Expect expect;
    };
    const auto L = [](int a, int b) { return Range(a, b); };
    const auto R = [](int a, int b) { return Range(a, b, 100); };
    // The expected markers follow two rules. Removing frames drops the markers inside them and
    // pulls later ones back: deleting frame 0 loses "a" and moves "b" from 4 to 3. Inserting
    // pushes on every marker at or after the insertion point, so pasting two frames at 0 moves "a"
    // from 0 to 2. Whole-frame pastes bring the clipboard's markers along; one-channel edits leave
    // the markers as they were.
    const Case cases[] = {
        {"delete the first frame",
         1,
         0,
         1,
         -1,
         0,
         -1,
         0,
         -1,
         EditCommand::Delete,
         {L(1, 10), {}, {{3, "b"}, {8, "c"}}, 0, 0, 0}},
        {"delete the last frame",
         2,
         9,
         10,
         -1,
         0,
         -1,
         0,
         -1,
         EditCommand::Delete,
         {L(0, 9), R(0, 9), {{0, "a"}, {4, "b"}}, 9, 9, 9}},
        {"delete everything", 2, 0, 10, -1, 0, -1, 0, -1, EditCommand::Delete, {{}, {}, {}, 0, 0, 0}},
        {"cut the middle",
         1,
         3,
         6,
         -1,
         0,
         -1,
         0,
         -1,
         EditCommand::Cut,
         {Cat(L(0, 3), L(6, 10)), {}, {{0, "a"}, {6, "c"}}, 3, 3, 3}},
        {"paste at 0",
         2,
         5,
         5,
         -1,
         0,
         2,
         4,
         -1,
         EditCommand::Paste,
         {Cat(L(2, 4), L(0, 10)), Cat(R(2, 4), R(0, 10)), {{2, "a"}, {6, "b"}, {11, "c"}}, 0, 2, 0}},
        {"paste at the end",
         1,
         0,
         0,
         -1,
         10,
         0,
         1,
         -1,
         EditCommand::Paste,
         {Cat(L(0, 10), L(0, 1)), {}, {{0, "a"}, {4, "b"}, {9, "c"}, {10, "a"}}, 10, 11, 10}},
        {"paste over the whole document",
         2,
         0,
         10,
         -1,
         0,
         4,
         5,
         -1,
         EditCommand::Paste,
         {L(4, 5), R(4, 5), {{0, "b"}}, 0, 1, 0}},
        {"paste over one frame",
         1,
         9,
         10,
         -1,
         0,
         3,
         6,
         -1,
         EditCommand::Paste,
         {Cat(L(0, 9), L(3, 6)), {}, {{0, "a"}, {4, "b"}, {10, "b"}}, 9, 12, 9}},
        {"trim to one frame", 2, 4, 5, -1, 0, -1, 0, -1, EditCommand::Trim, {L(4, 5), R(4, 5), {{0, "b"}}, 0, 1, 0}},
        {"trim keeps the end", 1, 8, 10, -1, 0, -1, 0, -1, EditCommand::Trim, {L(8, 10), {}, {{1, "c"}}, 0, 2, 0}},
        {"duplicate the last frame",
         2,
         9,
         10,
         -1,
         0,
         -1,
         0,
         -1,
         EditCommand::Duplicate,
         {Cat(L(0, 10), L(9, 10)), Cat(R(0, 10), R(9, 10)), {{0, "a"}, {4, "b"}, {9, "c"}, {10, "c"}}, 10, 11, 10}},
        {"duplicate the first frame",
         1,
         0,
         1,
         -1,
         0,
         -1,
         0,
         -1,
         EditCommand::Duplicate,
         {Cat(L(0, 1), L(0, 10)), {}, {{0, "a"}, {1, "a"}, {5, "b"}, {10, "c"}}, 1, 2, 1}},
        {"delete on the left channel silences it",
         2,
         2,
         4,
         0,
         0,
         -1,
         0,
         -1,
         EditCommand::Delete,
         {{0, 1, 0, 0, 4, 5, 6, 7, 8, 9}, R(0, 10), marks, 2, 4, 2}},
        {"paste the right channel into the left at the end grows the document",
         2,
         9,
         9,
         0,
         9,
         2,
         5,
         1,
         EditCommand::Paste,
         {Cat(L(0, 9), {102, 103, 104}), Cat(R(0, 10), {0, 0}), marks, 9, 12, 9}},
        {"paste one channel over a selection of the right",
         2,
         1,
         2,
         1,
         0,
         0,
         2,
         0,
         EditCommand::Paste,
         {L(0, 10), Cat({100, 0, 1}, R(3, 10)), marks, 1, 3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = Numbered(c.channels, 10, marks);
        Clipboard clip;
        std::string error;
        if (c.clipFirst >= 0) {
            auto from = Numbered(c.channels, 10, marks);
            // The clipboard is filled from a second document, so the one under test has no edit
            // behind it but the command itself.
            ASSERT_TRUE(clip.Take(*from, c.clipFirst, c.clipEnd, c.clipChannel, error)) << error;
        }
        Select(*doc, c.selFirst, c.selEnd, c.channel);
        // Set after the selection, so that the case's cursor stands whatever selecting does to it.
        doc->SetCursor((LONG)c.cursor);
        const std::vector<int16_t> before = doc->ReadFrames(0, 10);
        ASSERT_TRUE(qw::RunEdit(c.command, *doc, clip, error)) << error;
        CheckDoc(*doc, c.expect, "after the command");
        // Makes sure that the step about to be undone is this command's own, not merely that some
        // step exists.
        ASSERT_EQ(doc->UndoText(), qw::InfoOf(c.command).undo);
        ASSERT_TRUE(doc->Undo(error)) << error;
        EXPECT_EQ(doc->ReadFrames(0, (LONG)doc->Length()), before);
        EXPECT_EQ(MarkersOf(*doc), marks);
        ASSERT_TRUE(doc->Redo(error)) << error;
        // Redo must bring back the selection and cursor too, as CheckDoc compares them. After Undo
        // only samples and markers are compared.
        CheckDoc(*doc, c.expect, "after redo");
    }
}

TEST_F(EditingTest, CutAndPasteBackGivesTheDocumentBack) {
    for (int channels : {1, 2}) {
        auto doc = Numbered(channels, 20, {{0, "start"}, {5, "in"}, {12, "after"}});
        const std::vector<int16_t> before = doc->ReadFrames(0, 20);
        const Markers marks = MarkersOf(*doc);
        Clipboard clip;
        std::string error;
        // The range is [5, 12), so "in" at 5 travels with the cut, while "after" at 12 lies just
        // outside. It moves to 5 with the cut and must return to 12 with the paste.
        Select(*doc, 5, 12);
        ASSERT_TRUE(qw::RunEdit(EditCommand::Cut, *doc, clip, error)) << error;
        EXPECT_EQ(clip.Markers().size(), 1u);
        // Nothing is selected again in between: Cut leaves an empty selection with the cursor at
        // 5, and that is where Paste inserts.
        ASSERT_TRUE(qw::RunEdit(EditCommand::Paste, *doc, clip, error)) << error;
        // Asks for more than the 20 frames there should be, so leftover frames at the end would
        // show up as a mismatch.
        EXPECT_EQ(doc->ReadFrames(0, 30), before);
        EXPECT_EQ(MarkersOf(*doc), marks);
        EXPECT_EQ(doc->UndoTexts(), (std::vector<std::string>{"Cut", "Paste"}));
    }
}

TEST_F(EditingTest, RefusalsSayWhyAndChangeNothing) {
    Clipboard clip;
    std::string error;
    auto stereo = Numbered(2, 10);
    auto mono = Numbered(1, 10);
    auto other = Numbered(2, 10, {}, 48000);

    EXPECT_FALSE(qw::RunEdit(EditCommand::Paste, *stereo, clip, error));
    EXPECT_EQ(error, "the clipboard is empty");
    Select(*stereo, 3, 3);
    EXPECT_FALSE(qw::RunEdit(EditCommand::Cut, *stereo, clip, error));
    EXPECT_EQ(error, "nothing is selected to cut");
    EXPECT_FALSE(qw::PasteAsNew(clip, {}, error));

    Select(*mono, 0, 4);
    ASSERT_TRUE(qw::RunEdit(EditCommand::Copy, *mono, clip, error)) << error;
    // Both channels are selected here, which is what makes the mono clipboard unusable. With one
    // channel selected the same paste would be accepted.
    Select(*stereo, 0, 10);
    EXPECT_FALSE(qw::RunEdit(EditCommand::Paste, *stereo, clip, error));
    EXPECT_EQ(error,
              "cannot paste 44,100 Hz mono sound into a 44,100 Hz stereo document"
              " (select one channel to paste it into)");
    // This copy replaces the mono sound in the clipboard, so the next two refusals come from
    // stereo sound: first into a document of another rate, then into a mono one.
    Select(*stereo, 0, 2);
    ASSERT_TRUE(qw::RunEdit(EditCommand::Copy, *stereo, clip, error)) << error;
    EXPECT_FALSE(qw::RunEdit(EditCommand::Paste, *other, clip, error));
    EXPECT_EQ(error, "cannot paste 44,100 Hz stereo sound into a 48,000 Hz stereo document");
    EXPECT_FALSE(qw::RunEdit(EditCommand::Paste, *mono, clip, error));
    for (Document* d : {stereo.get(), mono.get(), other.get()}) {
        EXPECT_EQ(d->Length(), 10);
        // Two of these documents were copied from, so this also shows that Copy leaves no undo
        // step.
        EXPECT_FALSE(d->CanUndo());
    }
}

TEST_F(EditingTest, PasteAsNewHoldsTheClipboard) {
    auto doc = Numbered(2, 10, {{4, "b"}});
    Clipboard clip;
    std::string error;
    Select(*doc, 3, 7);
    ASSERT_TRUE(qw::RunEdit(EditCommand::Copy, *doc, clip, error)) << error;
    auto fresh = qw::PasteAsNew(clip, {}, error);
    ASSERT_TRUE(fresh) << error;
    // Positions count from the start of the copied range: the marker at 4 in frames 3 to 6 lands
    // at 1. All four new frames are selected.
    CheckDoc(*fresh, {Range(3, 7), Range(3, 7, 100), {{1, "b"}}, 0, 4, 0}, "new document");
    EXPECT_FALSE(fresh->CanUndo());
    EXPECT_EQ(fresh->Rec().dwSamplesPerSec, 44100u);
}

// --- A plain model of the commands, held in memory ---

struct Model {
    int ch = 1;
    std::vector<int16_t> data;  // interleaved
    Markers markers;
    int64_t selFirst = 0, selEnd = 0, cursor = 0;
    // -1 is both channels; 0 or 1 is used only when ch is 2.
    int channel = -1;
    int64_t Len() const { return (int64_t)data.size() / ch; }
};
// ch stays 0 until the first copy. Whoever divides by it must first check that there is data or
// that ch is not 0.
struct ClipModel {
    int ch = 0;
    std::vector<int16_t> data;
    Markers markers;
};

void SortMarkers(Markers& m) { std::stable_sort(m.begin(), m.end()); }

// Removes frames [first, end). With [3, 6), a marker at 4 goes and one at 6 moves to 3. The kept
// markers stay in order, so no sorting is needed. The selection and cursor are left for the caller
// to set.
void ModelRemove(Model& m, int64_t first, int64_t end) {
    m.data.erase(m.data.begin() + first * m.ch, m.data.begin() + end * m.ch);
    Markers kept;
    for (auto [p, l] : m.markers) {
        if (p >= first && p < end) continue;
        kept.push_back({p >= end ? p - (end - first) : p, l});
    }
    m.markers = kept;
}

void ModelInsert(Model& m, int64_t at, const ClipModel& c) {
    // The document's own markers move before the clipboard's are added. The other way round, the
    // new ones would be shifted as well.
    for (auto& [p, l] : m.markers)
        if (p >= at) p += (int64_t)c.data.size() / c.ch;
    m.data.insert(m.data.begin() + at * m.ch, c.data.begin(), c.data.end());
    for (auto [p, l] : c.markers) m.markers.push_back({p + at, l});
    SortMarkers(m.markers);
}

ClipModel ModelCopy(const Model& m, int channel) {
    ClipModel c;
    // A copy of one channel is mono and carries no markers. A copy of both keeps the document's
    // channel count and its markers, counted from the selection's start.
    c.ch = channel < 0 ? m.ch : 1;
    for (int64_t f = m.selFirst; f < m.selEnd; ++f)
        for (int k = 0; k < m.ch; ++k)
            if (channel < 0 || k == channel) c.data.push_back(m.data[(size_t)(f * m.ch + k)]);
    if (channel < 0)
        for (auto [p, l] : m.markers)
            if (p >= m.selFirst && p < m.selEnd) c.markers.push_back({p - m.selFirst, l});
    return c;
}

// Puts the cursor at the selection's start, which is where every command that calls this must
// leave it.
void ModelSelect(Model& m, int64_t first, int64_t end, int channel) {
    m.selFirst = first;
    m.selEnd = end;
    m.channel = channel;
    m.cursor = first;
}

// false: refused (the model is unchanged).
bool ModelRun(EditCommand cmd, Model& m, ClipModel& clip) {
    const bool sel = m.selEnd > m.selFirst;
    switch (cmd) {
        case EditCommand::Copy:
            if (!sel) return false;
            clip = ModelCopy(m, m.channel);
            return true;
        case EditCommand::Cut:
        case EditCommand::Delete:
            if (!sel) return false;
            // The copy has to come before the removal or silencing below, which would destroy what
            // it reads.
            if (cmd == EditCommand::Cut) clip = ModelCopy(m, m.channel);
            // With one channel selected the frames cannot go, since the other channel still needs
            // them. They become zeros, and the length, markers and selection stay.
            if (m.channel >= 0) {
                for (int64_t f = m.selFirst; f < m.selEnd; ++f) m.data[(size_t)(f * 2 + m.channel)] = 0;
                m.cursor = m.selFirst;
            } else {
                ModelRemove(m, m.selFirst, m.selEnd);
                ModelSelect(m, m.selFirst, m.selFirst, -1);
            }
            return true;
        case EditCommand::Paste: {
            if (clip.data.empty()) return false;
            const int64_t n = (int64_t)clip.data.size() / clip.ch;
            const int64_t at = sel ? m.selFirst : m.cursor;
            // Matching channel counts with no single channel chosen means an insert. The only
            // other paste accepted is mono sound into one channel of a stereo document, which
            // overwrites in place.
            if (clip.ch == m.ch && m.channel < 0) {
                // Removing the selection does not disturb the insertion point, as at is the
                // selection's own start.
                if (sel) ModelRemove(m, m.selFirst, m.selEnd);
                ModelInsert(m, at, clip);
                ModelSelect(m, at, at + n, -1);
                return true;
            }
            if (clip.ch != 1 || m.ch != 2 || m.channel < 0) return false;
            // Growing adds silence to both channels. Pasting 3 frames at 9 into a 10-frame
            // document makes 12 frames, or 24 samples, and the channel not pasted into ends with
            // two zeros.
            if (at + n > m.Len()) m.data.resize((size_t)((at + n) * 2), 0);
            // The clipboard's length decides how much is overwritten, not the selection's: two
            // frames pasted over a one-frame selection at 1 replace frames 1 and 2.
            for (int64_t i = 0; i < n; ++i) m.data[(size_t)((at + i) * 2 + m.channel)] = clip.data[(size_t)i];
            ModelSelect(m, at, at + n, m.channel);
            return true;
        }
        case EditCommand::Trim:
            if (!sel) return false;
            // The tail goes first because selFirst and selEnd are not adjusted by ModelRemove.
            // Removing the head first would leave selEnd pointing at the wrong frame.
            ModelRemove(m, m.selEnd, m.Len());
            ModelRemove(m, 0, m.selFirst);
            ModelSelect(m, 0, m.Len(), -1);
            return true;
        case EditCommand::Duplicate: {
            if (!sel) return false;
            // Takes both channels even when one is selected, and uses a local copy, so Duplicate
            // leaves the clipboard alone.
            const ClipModel copy = ModelCopy(m, -1);
            const int64_t at = m.selEnd;
            ModelInsert(m, at, copy);
            ModelSelect(m, at, at + (m.selEnd - m.selFirst), -1);
            return true;
        }
    }
    return false;
}

// Random commands, selections, undo and redo on mono and stereo documents:
// after every action the document matches the model (samples, cue points,
// selection, cursor, history), and the clipboard matches the model's.
TEST_F(EditingTest, RandomEditsMatchAPlainModel) {
    std::mt19937 rng(2026);
    // Both bounds are included, and lo must not exceed hi.
    auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    for (int round = 0; round < 40; ++round) {
        const int ch = round % 2 ? 2 : 1;
        const int frames = (int)pick(0, 40);
        std::vector<int16_t> v((size_t)(frames * ch));
        for (auto& x : v) x = (int16_t)pick(-32768, 32767);
        std::string error;
        auto doc = Document::Create(8000, (WORD)ch, 16, v, {}, error);
        ASSERT_TRUE(doc) << error;
        Model m;
        m.ch = ch;
        m.data = v;
        // The frames check keeps pick from being called with the range 0 to -1 on an empty
        // document. Several markers may share a position.
        for (int k = 0; k < 3 && frames > 0; ++k) m.markers.push_back({pick(0, frames - 1), "m" + std::to_string(k)});
        SortMarkers(m.markers);
        std::vector<qw::Marker> dm;
        for (auto& [p, l] : m.markers) dm.push_back({(uint32_t)dm.size() + 1, p, l});
        doc->SetMarkers(dm);
        ModelSelect(m, 0, 0, -1);
        Select(*doc, 0, 0);
        doc->SetCursor(0);
        Clipboard clip;
        ClipModel cm;
        // before is the state Undo returns to. after is filled in only when the entry is undone,
        // and is what Redo returns to.
        struct Entry {
            Model before, after;
            std::string name;
        };
        std::vector<Entry> undo, redo;

        for (int step = 0; step < 30; ++step) {
            // Of the ten values, 0 and 1 select, 2 undoes, 3 redoes, and 4 to 9 run an edit
            // command.
            const int what = (int)pick(0, 9);
            if (what <= 1) {
                // a may be the document's end and b may equal a, so empty selections and pastes at
                // the end come up too. No selection is longer than 12 frames.
                const int64_t a = pick(0, m.Len()), b = pick(a, std::min<int64_t>(m.Len(), a + 12));
                const int channel = ch == 2 && pick(0, 2) == 0 ? (int)pick(0, 1) : -1;
                ModelSelect(m, a, b, channel);
                Select(*doc, a, b, channel);
                doc->SetCursor((LONG)a);
            } else if (what == 2) {
                const bool can = !undo.empty();
                ASSERT_EQ(doc->Undo(error), can);
                if (can) {
                    Entry e = undo.back();
                    undo.pop_back();
                    // Stores the state at the moment of undoing, not the one right after the
                    // command. If the selection was changed in between, Redo must bring back that
                    // later selection. The clipboard is not part of an entry, so undo and redo
                    // leave it as it is.
                    e.after = m;
                    m = e.before;
                    redo.push_back(e);
                }
            } else if (what == 3) {
                const bool can = !redo.empty();
                ASSERT_EQ(doc->Redo(error), can) << error;
                if (can) {
                    Entry e = redo.back();
                    redo.pop_back();
                    m = e.after;
                    undo.push_back(e);
                }
            } else {
                const EditCommand cmd = qw::kEditCommands[(size_t)pick(0, 5)].command;
                // Taken before ModelRun changes m: it becomes the undo entry, and the Trim test
                // below needs the old selection and length.
                Model before = m;
                const bool ok = ModelRun(cmd, m, cm);
                ASSERT_EQ(qw::RunEdit(cmd, *doc, clip, error), ok)
                    << qw::InfoOf(cmd).name << ": " << error << " round " << round << " step " << step;
                // Not every accepted command adds a step: Copy has no undo name, and Trim with the
                // whole document selected removes nothing. In those cases the redo list must
                // survive as well.
                const bool changes =
                    ok && qw::InfoOf(cmd).undo &&
                    !(cmd == EditCommand::Trim && before.selFirst == 0 && before.selEnd == before.Len());
                if (changes) {
                    undo.push_back({before, {}, qw::InfoOf(cmd).undo});
                    redo.clear();
                }
            }
            SCOPED_TRACE("round " + std::to_string(round) + " step " + std::to_string(step));
            // These are ASSERTs because a later step would build on the mismatch and only report
            // its consequences.
            ASSERT_EQ(doc->ReadFrames(0, (LONG)doc->Length()), m.data);
            ASSERT_EQ(MarkersOf(*doc), m.markers);
            ASSERT_EQ(doc->Rec().lSelStart, m.selFirst);
            ASSERT_EQ((int64_t)doc->Rec().lSelEnd + 1, m.selEnd);
            ASSERT_EQ(doc->Rec().lCursor, m.cursor);
            std::vector<std::string> names;
            for (const Entry& e : undo) names.push_back(e.name);
            ASSERT_EQ(doc->UndoTexts(), names);
            // Before the first copy cm.ch is 0, so the expected length is given as 0 instead of
            // dividing. Only the length is compared here; wrong contents would show in the
            // document after a later Paste.
            ASSERT_EQ(clip.Frames(), cm.ch ? (int64_t)cm.data.size() / cm.ch : 0);
        }
    }
}

}  // namespace
