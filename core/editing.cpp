/*
 * Carries out the editing commands by turning the document's selection into a half-open frame
 * range and handing it to Remove, PasteInto or the clipboard. RunEdit reads the selection once,
 * checks that the command can work, and only then opens an EditStep, so a refused command adds no
 * undo step. Inside the step any early return takes the partial change back, and Done keeps it.
 * InsertClip and Duplicate go through PasteInto as well, with an empty selection at the place of
 * insertion.
 */
#include "core/editing.h"

#include <algorithm>

#include "host/qwlkrn.h"

namespace qw {

namespace {

// A document's selection: frames [first, end) of channel (-1 every
// channel, else 0 or 1 of a stereo document).
struct Selection {
    int64_t first = 0, end = 0;
    int channel = -1;
    bool Empty() const { return end <= first; }
    int64_t Count() const { return end - first; }
};

Selection SelectionOf(const Document& doc) {
    const SOUNDDOC& r = doc.Rec();
    Selection s;
    s.first = std::clamp<int64_t>(r.lSelStart, 0, doc.Length());
    // lSelEnd is the last selected frame, so 100 and 199 become [100, 200), while 100 and 99 mean
    // nothing selected. The sum is made in 64 bits so that the largest LONG does not overflow, and
    // the lower bound s.first keeps Count from going negative.
    s.end = std::clamp<int64_t>((int64_t)r.lSelEnd + 1, s.first, doc.Length());
    // On a mono document, or with both channels selected, this is -1, which the code below takes
    // as whole frames.
    s.channel = doc.Channels() == 2 && r.wChannelSel < 2 ? r.wChannelSel : -1;
    return s;
}

int64_t CursorOf(const Document& doc) { return std::clamp<int64_t>(doc.Rec().lCursor, 0, doc.Length()); }

void SelectFrames(Document& doc, int64_t first, int64_t end, int channel) {
    const WORD sel = doc.Channels() == 2 ? (WORD)(channel < 0 ? 2 : channel) : 0;
    // With end equal to first this selects first to first - 1, the document's form of an empty
    // selection.
    doc.Select((LONG)first, (LONG)(end - 1), sel);
    doc.SetCursor((LONG)first);
}

// One undo step around a change: ended on success, taken back on failure.
class EditStep {
public:
    EditStep(Document& doc, const char* text) : doc_(doc) { doc_.BeginEdit(text); }
    // Runs on each way out of the scope. The error from AbandonEdit is dropped so that the caller
    // still reports what made the edit fail, and EndOperation closes the step in both cases.
    ~EditStep() {
        std::string ignored;
        if (!done_) doc_.AbandonEdit(ignored);
        doc_.EndOperation();
    }
    EditStep(const EditStep&) = delete;
    EditStep& operator=(const EditStep&) = delete;
    bool Done() {
        done_ = true;
        return true;
    }

private:
    Document& doc_;
    bool done_ = false;
};

// The clipboard's cue points, at position, with ids the document does not
// use yet.
void AddClipMarkers(Document& doc, const Clipboard& clip, int64_t position) {
    if (clip.Markers().empty()) return;
    std::vector<Marker> markers = doc.Markers();
    uint32_t id = MarkerList{markers, {}}.FreeId();
    // Clip positions count from the clip's first frame: a cue point at 50 pasted at 1,000 lands at
    // 1,050.
    for (const Marker& m : clip.Markers()) markers.push_back(Marker{id++, position + m.position, m.label});
    // A stable sort keeps the document's own cue points ahead of pasted ones at the same position,
    // since the pasted ones were added last.
    std::stable_sort(markers.begin(), markers.end(),
                     [](const Marker& a, const Marker& b) { return a.position < b.position; });
    doc.SetMarkers(std::move(markers));
}

bool NeedSelection(const Selection& s, const char* what, std::string& error) {
    if (!s.Empty()) return true;
    error = std::string("nothing is selected to ") + what;
    return false;
}

std::string Mismatch(const Document& doc, const Clipboard& clip) {
    return "cannot paste " + clip.FormatText() + " sound into a " +
           SoundFormatText(doc.Rec().dwSamplesPerSec, doc.Channels()) + " document";
}

// Silences one channel of frames [first, end) (Cut and Delete of one
// channel).
bool SilenceChannel(Document& doc, const Selection& s, std::string& error) {
    // The snapshot has to come before Modify, which overwrites the samples in place.
    if (!doc.SnapshotRange(s.first, s.Count(), error)) return false;
    if (doc.Modify(SM_SILENCE, (LONG)s.first, (LONG)s.Count(), (WORD)s.channel, 0, 1, LPPROGRESSPROC()) != 0) {
        error = "the working data could not be changed";
        return false;
    }
    return true;
}

bool Remove(Document& doc, const Selection& s, const char* text, std::string& error) {
    EditStep step(doc, text);
    // One channel cannot lose frames while the other keeps them, so the range is silenced and the
    // length stays.
    if (s.channel >= 0) {
        if (!SilenceChannel(doc, s, error)) return false;
        SelectFrames(doc, s.first, s.end, s.channel);
        return step.Done();
    }
    if (!doc.RemoveRange(s.first, s.Count(), error)) return false;
    SelectFrames(doc, s.first, s.first, -1);
    return step.Done();
}

bool PasteInto(Document& doc, const Clipboard& clip, const Selection& s, bool replace, int64_t at, const char* text,
               std::string& error) {
    if (clip.Empty()) {
        error = "the clipboard is empty";
        return false;
    }
    const bool sameRate = clip.Rate() == doc.Rec().dwSamplesPerSec;
    // Whole frames need equal channel counts and no single channel selected; a stereo clip is
    // therefore refused while one channel of a stereo document is selected. The checks come before
    // the EditStep, so a refusal touches nothing.
    const bool frames = clip.Channels() == doc.Channels() && s.channel < 0;
    const bool oneChannel = clip.Channels() == 1 && doc.Channels() == 2 && s.channel >= 0;
    if (!sameRate || (!frames && !oneChannel)) {
        error = Mismatch(doc, clip);
        if (sameRate && clip.Channels() == 1 && doc.Channels() == 2) error += " (select one channel to paste it into)";
        return false;
    }
    const int64_t n = clip.Frames();
    EditStep step(doc, text);
    if (oneChannel) {
        // Pasting 300 frames at 900 into a document of 1,000 first appends 200 frames of silence,
        // so that the overwrite stays inside the document. Here replace plays no part: a clip
        // longer than the selection writes on past its end.
        if (at + n > doc.Length() && !doc.AppendSilence(at + n - doc.Length(), error)) return false;
        if (!doc.OverwriteChannel(at, n, s.channel, clip.Fd(), 0, error)) return false;
        SelectFrames(doc, at, at + n, s.channel);
        return step.Done();
    }
    // at equals s.first when replacing, so it is still the right place once the selection is gone.
    // If the insertion then fails, the step brings the removed frames back.
    if (replace && !doc.RemoveRange(s.first, s.Count(), error)) return false;
    if (!doc.InsertRange(at, n, clip.Fd(), 0, error)) return false;
    // Added after the insertion, which moves the cue points behind it; added earlier, the pasted
    // ones would be moved too.
    AddClipMarkers(doc, clip, at);
    SelectFrames(doc, at, at + n, -1);
    return step.Done();
}

}  // namespace

const EditInfo& InfoOf(EditCommand command) {
    for (const EditInfo& e : kEditCommands)
        if (e.command == command) return e;
    // Reached only by a command without a row in the table.
    return kEditCommands[0];
}

const EditInfo* FindEditCommand(std::string_view name) {
    for (const EditInfo& e : kEditCommands)
        if (name == e.name) return &e;
    return nullptr;
}

bool RunEdit(EditCommand command, Document& doc, Clipboard& clipboard, std::string& error) {
    const Selection s = SelectionOf(doc);
    const EditInfo& info = InfoOf(command);
    switch (command) {
        case EditCommand::Copy:
            return NeedSelection(s, "copy", error) && clipboard.Take(doc, s.first, s.end, s.channel, error);
        case EditCommand::Cut:
            // The order matters: nothing is removed until the clipboard holds the sound. When the
            // copy fails the document is unchanged, but the clipboard's former contents are gone.
            return NeedSelection(s, "cut", error) && clipboard.Take(doc, s.first, s.end, s.channel, error) &&
                   Remove(doc, s, info.undo, error);
        case EditCommand::Delete:
            return NeedSelection(s, "delete", error) && Remove(doc, s, info.undo, error);
        case EditCommand::Paste: {
            const bool replace = !s.Empty();
            return PasteInto(doc, clipboard, s, replace, replace ? s.first : CursorOf(doc), info.undo, error);
        }
        case EditCommand::Trim: {
            if (!NeedSelection(s, "trim to", error)) return false;
            if (s.first == 0 && s.end == doc.Length()) return true;  // nothing goes
            EditStep step(doc, info.undo);
            // The tail goes first because removing the head would shift s.end. With [200, 500) of
            // 1,000 frames, 500 go from the end, then 200 from the start, and 300 stay. A
            // selection that touches one end makes one of the counts 0.
            if (!doc.RemoveRange(s.end, doc.Length() - s.end, error) || !doc.RemoveRange(0, s.first, error))
                return false;
            SelectFrames(doc, 0, doc.Length(), -1);
            return step.Done();
        }
        case EditCommand::Duplicate: {
            if (!NeedSelection(s, "duplicate", error)) return false;
            // A clipboard of its own leaves the user's contents alone. It takes every channel,
            // even when only one is selected, so that the insertion below works on whole frames.
            Clipboard copy(doc.Options().tempRoot);
            if (!copy.Take(doc, s.first, s.end, -1, error)) return false;
            Selection at{s.end, s.end, -1};
            return PasteInto(doc, copy, at, false, s.end, info.undo, error);
        }
    }
    return false;
}

bool RunEdit(EditCommand command, CoreDocument& doc, Clipboard& clipboard, std::string& error) {
    const bool done = RunEdit(command, doc.Doc(), clipboard, error);
    // Made after a failed command too; the result returned is that of the edit.
    doc.Checkpoint();
    return done;
}

bool InsertClip(Document& doc, const Clipboard& clipboard, int64_t position, const char* undoText, std::string& error) {
    // A position equal to the length is allowed and appends the clip.
    if (position < 0 || position > doc.Length()) {
        error = "the position " + std::to_string(position) + " does not lie in the document (0 to " +
                std::to_string(doc.Length()) + " frames)";
        return false;
    }
    return PasteInto(doc, clipboard, Selection{position, position, -1}, false, position, undoText, error);
}

std::unique_ptr<Document> PasteAsNew(const Clipboard& clipboard, const HostOptions& options, std::string& error) {
    if (clipboard.Empty()) {
        error = "the clipboard is empty";
        return nullptr;
    }
    auto doc =
        Document::Create(clipboard.Rate(), (WORD)clipboard.Channels(), (WORD)clipboard.Bits(), {}, options, error);
    if (!doc || !doc->InsertRange(0, clipboard.Frames(), clipboard.Fd(), 0, error)) return nullptr;
    // The cue points need no shift and no new ids, as the clip starts at frame 0 of a document
    // just created.
    doc->SetMarkers(clipboard.Markers());
    SelectFrames(*doc, 0, doc->Length(), -1);
    return doc;
}

}  // namespace qw
