// The undo store: snapshots, insertions and format changes taken back
// exactly, and the answers of the undo services under each policy.
#include "support.h"

using namespace qwtest;

namespace {

// Everything that an undo restores.
struct State {
    // Capture fills this by position, so a new member must be added in the same place in both. The
    // defaulted comparison then includes it by itself.
    std::vector<int16_t> samples;
    LONG length, selStart, selEnd, cursor;
    WORD bits, channelSel;
    std::vector<qw::Marker> markers;
    std::vector<qw::Loop> loops;
    bool operator==(const State&) const = default;
};

// Reads the whole document at its current length, so two states of different length differ in
// their samples as well.
State Capture(qw::Document& d) {
    const SOUNDDOC& r = d.Rec();
    return State{d.ReadFrames(0, r.lLength), r.lLength,    r.lSelStart,  r.lSelEnd,
                 r.lCursor,                  r.wBitsPerSample, r.wChannelSel, d.Markers(), d.Loops()};
}


// Undo gives before; redo gives what the step left; undo again gives before.
void UndoRedoUndo(qw::Document& doc, const State& before, const char* what) {
    // Taken before the undo, as it is what the redo must bring back. The helper expects a single
    // step to redo and leaves the document undone. A failed ASSERT returns from here and not from
    // the calling test.
    const State after = Capture(doc);
    std::string error;
    ASSERT_TRUE(doc.Undo(error)) << error;
    EXPECT_EQ(Capture(doc), before) << what;
    ASSERT_TRUE(doc.CanRedo());
    ASSERT_TRUE(doc.Redo(error)) << error;
    EXPECT_EQ(Capture(doc), after) << what << ": redo";
    EXPECT_FALSE(doc.CanRedo());
    ASSERT_TRUE(doc.Undo(error)) << error;
    EXPECT_EQ(Capture(doc), before) << what << ": undo after redo";
}

// Far copies of records and texts, released at the end of a test.
struct Far {
    // Records and texts live on the heap, one allocation each, so their addresses stay put while
    // the vectors grow and the far pointers already given out remain good. The destructor body
    // unmaps them before the members free the storage.
    std::vector<DWORD> maps;
    std::vector<std::unique_ptr<UNDOREC>> recs;
    std::vector<std::unique_ptr<std::string>> texts;
    ~Far() {
        for (DWORD m : maps) UnMapLSRaw(m);
    }
    // Position and count default to 0 for records that need neither, such as UNDO_NEWSTEP.
    LPCUNDOREC Rec(WORD type, DWORD pos = 0, DWORD count = 0) {
        recs.push_back(std::make_unique<UNDOREC>(UNDOREC{type, pos, count}));
        auto p = MapLS(recs.back().get());
        maps.push_back(p.raw);
        return p;
    }
    LPCSTR Text(const char* s) {
        texts.push_back(std::make_unique<std::string>(s));
        // One byte more than the size, so that the closing NUL lies inside the mapped range.
        auto p = MapLS(texts.back()->data(), (DWORD)texts.back()->size() + 1);
        maps.push_back(p.raw);
        return p;
    }
};

// The plug-in's undo snapshot as its shared helper makes it.
SHORT Snapshot(qw::Document& d, LONG startFrame, DWORD samples, const char* text,
               LPPROGRESSPROC cb = Callback()) {
    // Returns 0 when the operation may go ahead, with or without undo, and -1 when it must not
    // run. The far copies last until the return, which covers every call that is handed one.
    Far far;
    LPSOUNDDOC fp = d.FarDoc();
    SHORT answer = CHECKUNDOOK(fp, samples);
    // Answer 1 means that the operation runs without undo, so nothing is recorded and the caller
    // still gets 0. Answer 2 refuses the operation.
    if (answer == 1) return 0;
    if (answer == 2) return -1;
    // The order matters: the new step must be open before records go into it. The format record
    // carries the bits per sample in its count field.
    ADDUNDOOPERATION(fp, far.Rec(UNDO_NEWSTEP), 0, LPPROGRESSPROC());
    ADDUNDOOPERATION(fp, far.Rec(UNDO_FORMAT, 0, d.Rec().wBitsPerSample), 0, LPPROGRESSPROC());
    // Snapshot records count samples over all channels: frame 500 of a stereo document is position
    // 1000. Insertion records count frames.
    const DWORD pos = (DWORD)(startFrame * d.Rec().nChannels);
    SHORT r = ADDUNDOOPERATION(fp, far.Rec(UNDO_SNAPSHOT, pos, samples), pos, cb);
    if (r >= 0) {
        // The step is named once the snapshot has succeeded. A step without a name cannot be
        // undone, so a failed one is not offered.
        QWSETUNDOTEXT(fp, far.Text(text));
        return 0;
    }
    // The error policy decides between going on without undo and giving up. The answer 2 gives up
    // and becomes -1.
    return HANDLEUNDOERROR(fp, r) == 2 ? -1 : 0;
}

// Fills the document with markers, a loop, a selection and a cursor away from their plain starting
// values, so an undo that forgets one of them is noticed. The last marker sits on the final frame,
// and one marker has an empty text.
std::unique_ptr<qw::Document> RandomDoc(std::mt19937& rng, WORD channels, LONG length, WORD cb = 256) {
    auto doc = MakeDoc(channels, RandomSamples(rng, (size_t)length * channels), cb);
    doc->SetMarkers({{1, length / 4, "quarter"}, {2, length / 2, ""}, {7, length - 1, "last"}});
    doc->SetLoops({{qw::kLoopForward, length / 4, length / 2, 0}});
    doc->Select(length / 3, length / 2, channels == 2 ? 2 : 0);
    doc->SetCursor(length / 5);
    return doc;
}

TEST(Undo, SnapshotRestoresExactlyAfterEveryKindOfChange) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 30; ++round) {
        // Mono and stereo take turns, as sample positions and frame positions are equal in mono
        // and a mix-up would not show there.
        const WORD channels = (WORD)(1 + round % 2);
        const LONG length = 50 + (LONG)(rng() % 5000);
        auto doc = RandomDoc(rng, channels, length, (WORD)(4 * (1 + rng() % 100)));
        LPSOUNDDOC fp = doc->FarDoc();
        // At least one frame and at most up to the end: with length 100 and a = 90, n lies between
        // 1 and 10.
        const LONG a = (LONG)(rng() % length), n = 1 + (LONG)(rng() % (length - a));
        const State before = Capture(*doc);
        ASSERT_EQ(Snapshot(*doc, a, (DWORD)(n * channels), "Change"), 0);
        ASSERT_TRUE(doc->CanUndo());
        EXPECT_EQ(doc->UndoText(), "Change");

        // Changes inside the snapshot, through every path the plug-in has.
        for (int k = 0; k < 6; ++k) {
            // Each change stays inside a to a + n. A change outside would not be in the snapshot,
            // and the undo could not bring the samples back.
            const LONG s = a + (LONG)(rng() % n), m = 1 + (LONG)(rng() % (a + n - s));
            switch (rng() % 6) {
                case 0: SAMPLEMODIFY(fp, SM_INVERT, s, m, 2, 0, 0, LPPROGRESSPROC()); break;
                case 1: QWFADE(fp, s, m, MAKELONG(100, 0), 0, 0, LPPROGRESSPROC()); break;
                case 2:
                    for (LONG f = s; f < s + m; ++f) SETSAMPLEVALUE16(fp, f, 0, (SHORT)(f * 7));
                    break;
                case 3: {
                    // The sample calls work through a buffer. It is flushed before the direct
                    // write, so that older buffered values do not land on top of the new frames,
                    // and a sample is read again afterwards.
                    FLUSHBUFFER(fp);
                    doc->WriteFramesDirect(s, RandomSamples(rng, (size_t)m * channels));
                    GETSAMPLEVALUE16(fp, s, 0, 1);
                    break;
                }
                case 4: SAMPLEMODIFY(fp, SM_OFFSET, s, m, 2, (DWORD)-300, 0, LPPROGRESSPROC()); break;
                case 5: SAMPLEMODIFY(fp, SM_SCALE, s, m, 2, 3, 2, LPPROGRESSPROC()); break;
            }
        }
        // The record fields the plug-in writes, and the markers.
        doc->Rec().wBitsPerSample = 8;
        doc->Rec().lSelStart = 0;
        doc->Rec().lSelEnd = length - 1;
        doc->Rec().lCursor = length;
        Far far;
        // Moves the markers and the loop as for five frames at the middle, although no frames are
        // inserted. The lists must therefore be restored from the step itself and not worked out
        // from a change in length.
        FIXLISTSANDLOOPS(fp, far.Rec(0, (DWORD)(length / 2), 5), 1);
        // Closes the step, so the direct changes to the record above still belong to it.
        doc->EndOperation();

        UndoRedoUndo(*doc, before, ("round " + std::to_string(round)).c_str());
        // The document had one step, and it has just been undone.
        EXPECT_FALSE(doc->CanUndo());
        EXPECT_TRUE(doc->HostBytesIntact());
    }
}

TEST(Undo, InsertionsAreTakenOutAgain) {
    std::mt19937 rng(77);
    for (WORD channels : {WORD(1), WORD(2)}) {
        const LONG length = 3000;
        // Insert Silence: a type-1 and a type-4 record, the gap, its silence
        // and the markers moved.
        {
            auto doc = RandomDoc(rng, channels, length);
            LPSOUNDDOC fp = doc->FarDoc();
            const State before = Capture(*doc);
            Far far;
            const LONG at = 1234, frames = 4410;
            ADDUNDOOPERATION(fp, far.Rec(UNDO_NEWSTEP), 0, LPPROGRESSPROC());
            // The record is in frames, the insertion call below in samples. In stereo, frame 1234
            // becomes sample 2468 and 4410 frames become 8820 samples.
            ADDUNDOOPERATION(fp, far.Rec(UNDO_INSERTED, at, frames), at, LPPROGRESSPROC());
            QWSETUNDOTEXT(fp, far.Text("Insert Silence"));
            ASSERT_EQ(INSERTSPACEINTMPFILE(fp, (DWORD)(at * channels), (DWORD)(frames * channels), Callback()), 0);
            SAMPLEMODIFY(fp, SM_SILENCE, at, frames, 2, 0, 0, Callback());
            EXPECT_EQ(FIXLISTSANDLOOPS(fp, far.Rec(0, at, frames), 1), 0x18u);
            // The plus makes a plain value of the record's field, so the macro does not bind a
            // reference to the field itself.
            ASSERT_EQ(+doc->Rec().lLength, length + frames);
            UndoRedoUndo(*doc, before, "insertion");
        }
        // The echo: a snapshot up to the end, then frames appended and the
        // whole region rewritten.
        {
            auto doc = RandomDoc(rng, channels, length);
            LPSOUNDDOC fp = doc->FarDoc();
            const State before = Capture(*doc);
            Far far;
            // The snapshot holds frames 2000 to 2999 and the insertion adds 3000 to 3699. The loop
            // below rewrites both, so the undo needs both: old samples for the first part, removal
            // for the second.
            const LONG s = 2000, over = 700;
            ASSERT_EQ(Snapshot(*doc, s, (DWORD)((length - s) * channels), "Delay/Echo"), 0);
            ADDUNDOOPERATION(fp, far.Rec(UNDO_INSERTED, length, over), length, LPPROGRESSPROC());
            // The selection and cursor are moved before the file grows and for a moment point past
            // its end. They too must go back to their old places.
            doc->Rec().lSelEnd += over;
            doc->Rec().lCursor = doc->Rec().lSelEnd + 1;
            ASSERT_EQ(ADDBLANKSTOTMPFILE(fp, (DWORD)(over * channels), Callback()), 0);
            GETSAMPLEVALUE16(fp, s, 0, 1);
            for (LONG f = s; f < length + over; ++f) SETSAMPLEVALUE16(fp, f, 0, (SHORT)f);
            FIXLISTSANDLOOPS(fp, far.Rec(0, length, over), 1);
            UndoRedoUndo(*doc, before, "insertion");
        }
        // The pre-echo: the insertion announced first, the snapshot taken in
        // the old positions, then frames inserted at the start.
        {
            auto doc = RandomDoc(rng, channels, length);
            LPSOUNDDOC fp = doc->FarDoc();
            const State before = Capture(*doc);
            Far far;
            // After the insertion the 900 saved frames stand at 300 to 1199. The undo has to take
            // the 300 new frames out first and then put the snapshot back at 0; the other way
            // round, the removal would cut off restored frames.
            const LONG ins = 300, frames = 900;
            ADDUNDOOPERATION(fp, far.Rec(UNDO_NEWSTEP), 0, LPPROGRESSPROC());
            ADDUNDOOPERATION(fp, far.Rec(UNDO_INSERTED, 0, ins), 0, LPPROGRESSPROC());
            ASSERT_EQ(ADDUNDOOPERATION(fp, far.Rec(UNDO_SNAPSHOT, 0, (DWORD)(frames * channels)), 0, Callback()), 0);
            QWSETUNDOTEXT(fp, far.Text("Pre-Delay/Echo"));
            ASSERT_EQ(INSERTSPACEINTMPFILE(fp, 0, (DWORD)(ins * channels), Callback()), 0);
            // Writes the last channel, the second one in stereo, over the gap and the shifted
            // frames together, 1200 in all.
            for (LONG f = 0; f < ins + frames; ++f) SETSAMPLEVALUE16(fp, f, channels - 1, (SHORT)-f);
            doc->Rec().lSelStart = 0;
            doc->Rec().lSelEnd += ins;
            FIXLISTSANDLOOPS(fp, far.Rec(0, 0, ins), 1);
            UndoRedoUndo(*doc, before, "insertion");
        }
    }
}

TEST(Undo, AnAnnouncedInsertionThatFailedRemovesNothing) {
    std::mt19937 rng(3);
    auto doc = RandomDoc(rng, 2, 1000);
    LPSOUNDDOC fp = doc->FarDoc();
    Far far;
    ADDUNDOOPERATION(fp, far.Rec(UNDO_NEWSTEP), 0, LPPROGRESSPROC());
    ADDUNDOOPERATION(fp, far.Rec(UNDO_INSERTED, 10, 500), 10, LPPROGRESSPROC());
    QWSETUNDOTEXT(fp, far.Text("Insert Silence"));
    // Makes the progress callback ask for a stop, so the announced insertion is broken off with
    // QW_STOPPED.
    Progress().Reset(1);
    ASSERT_EQ(INSERTSPACEINTMPFILE(fp, 20, 1000, Callback()), QW_STOPPED);
    // Taken after the failure, since the undo must change nothing from here. Had it trusted the
    // announcement, it would have cut 500 real frames out of the 1000.
    const State after = Capture(*doc);
    std::string error;
    ASSERT_TRUE(doc->Undo(error)) << error;  // the step is still named here
    EXPECT_EQ(Capture(*doc), after);
    EXPECT_EQ(+doc->Rec().lLength, 1000);
}

TEST(Undo, StepsAreUndoneNewestFirst) {
    std::mt19937 rng(4);
    auto doc = RandomDoc(rng, 2, 2000);
    LPSOUNDDOC fp = doc->FarDoc();
    const State s0 = Capture(*doc);
    // The two steps overlap: this one saves frames 0 to 999, the next one 500 to 1999. The second
    // snapshot contains inverted samples, so undoing in the wrong order would leave them in the
    // document.
    ASSERT_EQ(Snapshot(*doc, 0, 2 * 1000, "Invert/Flip"), 0);
    SAMPLEMODIFY(fp, SM_INVERT, 0, 1000, 2, 0, 0, Callback());
    const State s1 = Capture(*doc);
    ASSERT_EQ(Snapshot(*doc, 500, 2 * 1500, "Mute"), 0);
    SAMPLEMODIFY(fp, SM_SILENCE, 500, 1500, 1, 0, 0, Callback());
    EXPECT_EQ(doc->UndoStepCount(), 2u);
    EXPECT_EQ(doc->UndoText(), "Mute");
    std::string error;
    ASSERT_TRUE(doc->Undo(error));
    EXPECT_EQ(Capture(*doc), s1);
    EXPECT_EQ(doc->UndoText(), "Invert/Flip");
    ASSERT_TRUE(doc->Undo(error));
    EXPECT_EQ(Capture(*doc), s0);
    // The failed call also replaces the error text, which the successful ones had no reason to
    // fill.
    EXPECT_FALSE(doc->Undo(error));
    EXPECT_EQ(error, "there is nothing to undo");
}

TEST(Undo, SnapshotReportsProgressPerChunk) {
    auto doc = MakeDoc(2, std::vector<int16_t>(2 * 1000, 1), 64);
    Progress().Reset();
    ASSERT_EQ(Snapshot(*doc, 100, 2 * 900, "Fade"), 0);
    ASSERT_FALSE(Progress().calls.empty());
    // 900 frames in chunks of 64 are 14 full chunks and a rest of 4 frames. The first call
    // announces 14, rounded down, while the steps reported are 15, as the rest counts as a step
    // too.
    EXPECT_EQ(Progress().calls[0], std::make_pair(WORD(0), DWORD(900 / 64)));
    EXPECT_EQ(Progress().Steps(), (size_t)((900 + 63) / 64));
}

TEST(Undo, AStopDuringTheSnapshotAbandonsWithoutAMessage) {
    // Declared outside the loop, so the check at the end covers both policies.
    MessageCatcher messages;
    for (auto policy : {qw::UndoErrorPolicy::Continue, qw::UndoErrorPolicy::Abandon}) {
        std::mt19937 rng(5);
        auto doc = RandomDoc(rng, 1, 5000);
        ASSERT_EQ(Snapshot(*doc, 0, 100, "Earlier"), 0);
        doc->SetUndoErrorPolicy(policy);
        const State before = Capture(*doc);
        // Reset after the earlier snapshot, whose own callbacks would otherwise count towards the
        // stop.
        Progress().Reset(2);
        // A stop is the user's decision and not an error, so even the policy that goes on without
        // undo must give the operation up here.
        EXPECT_EQ(Snapshot(*doc, 0, 5000, "Fade"), -1);
        EXPECT_EQ(Capture(*doc), before);
        EXPECT_EQ(doc->UndoText(), "Earlier");  // the older step survives
        EXPECT_EQ(doc->UndoStepCount(), 1u);
    }
    EXPECT_TRUE(messages.messages.empty());
}

TEST(Undo, PoliciesDecideTheAnswers) {
    std::mt19937 rng(6);
    struct {
        qw::UndoPolicy policy;
        SHORT answer;
    } check[] = {{qw::UndoPolicy::Record, 0}, {qw::UndoPolicy::Skip, 1}, {qw::UndoPolicy::Refuse, 2}};
    for (auto c : check) {
        auto doc = RandomDoc(rng, 1, 100);
        doc->SetUndoPolicy(c.policy);
        EXPECT_EQ(CHECKUNDOOK(doc->FarDoc(), 100), c.answer);
    }

    // A failed snapshot: a range outside the document, then a full disk.
    struct {
        qw::UndoErrorPolicy policy;
        SHORT answer;
        // Going on without undo clears the history, because the older steps would no longer match
        // the document after an unrecorded change. Giving up changes nothing, so the step
        // "Earlier" stays.
        size_t stepsLeft;
        const char* says;
    } failures[] = {{qw::UndoErrorPolicy::Continue, 1, 0, "goes on without undo"},
                    {qw::UndoErrorPolicy::Abandon, 2, 1, "was not run"}};
    for (auto f : failures) {
        for (int kind = 0; kind < 2; ++kind) {
            // A fresh catcher for each failure, so the count of one message holds for that failure
            // alone.
            MessageCatcher messages;
            auto doc = RandomDoc(rng, 2, 1000);
            ASSERT_EQ(Snapshot(*doc, 0, 2, "Earlier"), 0);
            doc->SetUndoErrorPolicy(f.policy);
            Far far;
            LPSOUNDDOC fp = doc->FarDoc();
            ADDUNDOOPERATION(fp, far.Rec(UNDO_NEWSTEP), 0, LPPROGRESSPROC());
            SHORT r;
            if (kind == 0) {
                // The document has 2000 samples, and 1800 + 400 reaches 2200.
                r = ADDUNDOOPERATION(fp, far.Rec(UNDO_SNAPSHOT, 1800, 400), 1800, Callback());
                EXPECT_EQ(r, QW_ERR_REQUEST);
            } else {
                // The cap is too small for the snapshot. It is lifted right after the call, before
                // any check can leave the test with the cap still set.
                qw::testhooks::SetWorkDirCap(1);
                r = ADDUNDOOPERATION(fp, far.Rec(UNDO_SNAPSHOT, 0, 2000), 0, Callback());
                qw::testhooks::SetWorkDirCap(0);
                EXPECT_EQ(r, QW_ERR_NOSPACE);
            }
            EXPECT_EQ(HANDLEUNDOERROR(fp, r), f.answer);
            ASSERT_EQ(messages.messages.size(), 1u);
            EXPECT_EQ(messages.messages[0].first, qw::MessageKind::Warning);
            EXPECT_NE(messages.messages[0].second.find(f.says), std::string::npos) << messages.messages[0].second;
            // Going on without undo leaves no history behind.
            EXPECT_EQ(doc->UndoStepCount(), f.stepsLeft);
        }
    }
}

TEST(Undo, ChangesWithoutUndoEndTheHistory) {
    std::mt19937 rng(8);
    auto doc = RandomDoc(rng, 2, 1000);
    LPSOUNDDOC fp = doc->FarDoc();
    ASSERT_EQ(Snapshot(*doc, 0, 200, "First"), 0);
    SAMPLEMODIFY(fp, SM_INVERT, 0, 100, 2, 0, 0, LPPROGRESSPROC());
    // Ends the step, so that the change below falls outside it. Without this it would count as
    // part of "First".
    doc->EndOperation();
    ASSERT_TRUE(doc->CanUndo());
    // A change outside any step.
    SETSAMPLEVALUE16(fp, 500, 0, 1);
    // "First" itself was complete, but the unrecorded sample came after it, and undoing would no
    // longer lead back to a state the document once had.
    EXPECT_FALSE(doc->CanUndo());

    // An operation that goes on without undo.
    ASSERT_EQ(Snapshot(*doc, 0, 200, "Second"), 0);
    doc->SetUndoPolicy(qw::UndoPolicy::Skip);
    EXPECT_EQ(Snapshot(*doc, 0, 200, "Third"), 0);
    // The history ends as soon as the service answers that the operation runs without undo; no
    // sample has been changed yet.
    EXPECT_FALSE(doc->CanUndo());

    // A step whose name was withdrawn cannot be undone, and as it changed
    // the document it takes the history with it.
    doc->SetUndoPolicy(qw::UndoPolicy::Record);
    ASSERT_EQ(Snapshot(*doc, 0, 200, "Fourth"), 0);
    doc->EndOperation();
    ASSERT_EQ(Snapshot(*doc, 0, 200, "Fifth"), 0);
    SAMPLEMODIFY(fp, SM_INVERT, 0, 100, 2, 0, 0, LPPROGRESSPROC());
    // A null text takes the name away again. UndoText then passes over the open step and shows the
    // one before it.
    QWSETUNDOTEXT(fp, LPCSTR());
    EXPECT_EQ(doc->UndoText(), "Fourth");
    doc->EndOperation();
    EXPECT_FALSE(doc->CanUndo());
}

}  // namespace

namespace {

TEST(Redo, AHistoryOfStepsGoesBothWaysExactly) {
    std::mt19937 rng(515);
    for (WORD channels : {WORD(1), WORD(2)}) {
        auto doc = RandomDoc(rng, channels, 4000);
        LPSOUNDDOC fp = doc->FarDoc();
        // states[k] is the document after k steps, so an undo from k must give states[k - 1] and a
        // redo must give states[k] again.
        std::vector<State> states{Capture(*doc)};
        for (int k = 0; k < 8; ++k) {
            Far far;
            const LONG length = doc->Rec().lLength;
            if (k % 3 == 2) {
                // The position may equal the length, which appends at the end.
                const LONG at = (LONG)(rng() % (length + 1)), frames = 1 + (LONG)(rng() % 700);
                // No UNDO_INSERTED record is made here, and the undo must still remove the frames.
                // It goes by what INSERTSPACEINTMPFILE really inserted and not by an announcement.
                ADDUNDOOPERATION(fp, far.Rec(UNDO_NEWSTEP), 0, LPPROGRESSPROC());
                QWSETUNDOTEXT(fp, far.Text("Insert"));
                ASSERT_EQ(INSERTSPACEINTMPFILE(fp, (DWORD)(at * channels), (DWORD)(frames * channels), Callback()), 0);
                FIXLISTSANDLOOPS(fp, far.Rec(0, (DWORD)at, (DWORD)frames), 1);
            } else {
                const LONG a = (LONG)(rng() % length), n = 1 + (LONG)(rng() % (length - a));
                ASSERT_EQ(Snapshot(*doc, a, (DWORD)(n * channels), "Change"), 0);
                SAMPLEMODIFY(fp, SM_INVERT, a, n, 2, 0, 0, LPPROGRESSPROC());
                // Changed straight in the record, without a call to the store, and still part of
                // what undo and redo have to restore.
                doc->Rec().lCursor = a;
            }
            doc->EndOperation();
            states.push_back(Capture(*doc));
        }
        std::string error;
        for (size_t k = states.size() - 1; k > 0; --k) {
            ASSERT_TRUE(doc->Undo(error)) << error;
            EXPECT_EQ(Capture(*doc), states[k - 1]) << "undo to " << k - 1;
        }
        EXPECT_EQ(doc->RedoTexts().size(), 8u);
        for (size_t k = 1; k < states.size(); ++k) {
            ASSERT_TRUE(doc->Redo(error)) << error;
            EXPECT_EQ(Capture(*doc), states[k]) << "redo to " << k;
        }
        // Half way back, then a new step: nothing is left to redo.
        for (int k = 0; k < 4; ++k) ASSERT_TRUE(doc->Undo(error));
        // Saves a single frame and changes nothing, but opening the step is enough to drop the
        // four steps that could be redone.
        ASSERT_EQ(Snapshot(*doc, 0, channels, "New"), 0);
        doc->EndOperation();
        EXPECT_FALSE(doc->CanRedo());
        EXPECT_FALSE(doc->Redo(error));
        // Dropping the oldest steps keeps the newer ones undoable.
        const size_t steps = doc->UndoStepCount();
        const uint64_t bytes = doc->UndoBytes();
        // Five steps are held: the four not undone and "New". Dropping the oldest must also free
        // its bytes.
        ASSERT_TRUE(doc->DropOldestStep());
        EXPECT_EQ(doc->UndoStepCount(), steps - 1);
        EXPECT_LT(doc->UndoBytes(), bytes);
        ASSERT_TRUE(doc->Undo(error)) << error;
        // "New" made no change, so undoing it gives the state after four steps, although the first
        // of them can no longer be undone.
        EXPECT_EQ(Capture(*doc), states[4]);
    }
}

}  // namespace
