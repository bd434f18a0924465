/*
 * Keeps a set of open sound documents, each under a string id, and carries out editor commands on
 * them by that id. Open hands out the ids; commands then find their entry through Get, which
 * throws on an unknown id, while ordinary failures come back through an error string or a
 * RunOutcome. Edits go to the core document first and then update what is kept beside it: the
 * dirty flag and, when audio may have changed, the peaks and their version. No command calls
 * EnforceUndoLimit, so the caller must do so.
 */
#include "editor/server/session.h"

#include <algorithm>
#include <stdexcept>

#include "core/positions.h"
#include "qwlkrn/messages.h"
#include "qwlusr/progress_display.h"

namespace fs = std::filesystem;

namespace qw::editor {

// One open document. doc points into the object core owns, so it is valid only as long as core is.
struct Session::Open_ {
    std::string id;
    fs::path path;
    std::unique_ptr<CoreDocument> core;
    Document* doc = nullptr;  // core's, for what the editor reads of it
    // Shared because View hands it out: a DocView can keep the PeakFile alive after Close.
    std::shared_ptr<PeakFile> peaks;
    // Goes up with every refresh, since the PeakFile is updated in place and its pointer alone
    // would not show a change.
    uint64_t peaksVersion = 1;
    bool dirty = false;
};

namespace {

// Divides by 1024 until the value is below it: 1536 gives "1.5 KiB", 1023 stays "1023 bytes". The
// stop at u = 4 keeps the index inside units, so larger sizes print as big TiB figures.
std::string SizeText(uint64_t bytes) {
    const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    double v = (double)bytes;
    int u = 0;
    while (v >= 1024 && u < 4) {
        v /= 1024;
        ++u;
    }
    char text[32];
    std::snprintf(text, sizeof text, u == 0 ? "%.0f %s" : "%.1f %s", v, units[u]);
    return text;
}

}  // namespace

Session::Session(fs::path tempRoot, uint64_t undoLimit) : tempRoot_(std::move(tempRoot)), undoLimit_(undoLimit) {}

// Clearing here destroys the documents while core_ and the other members still exist, whatever
// order the members are declared in.
Session::~Session() { docs_.clear(); }

bool Session::LoadPlugin(std::string& error) { return core_.LoadPlugin(error); }

// The reference stays good until the entry is erased.
Session::Open_& Session::Get(const std::string& id) const {
    auto it = docs_.find(id);
    if (it == docs_.end()) throw std::invalid_argument("no document " + id);
    return *it->second;
}

std::string Session::Open(const fs::path& file, std::string& error) {
    HostOptions options;
    options.undo = UndoPolicy::Record;
    options.tempRoot = tempRoot_;
    std::vector<std::string> notices;
    auto doc = core_.Open(file, options, error, notices);
    if (!doc) return "";
    for (const std::string& n : notices) ShowMessage(MessageKind::Information, n);
    auto d = std::make_unique<Open_>();
    // If the peaks can't be built, the document is dropped with the local pointer and no id is
    // used up.
    d->peaks = PeakFile::Build(doc->Doc(), doc->Doc().WorkDirPath() / "peaks.dat", error);
    if (!d->peaks) return "";
    d->id = "d" + std::to_string(++serial_);
    d->path = file;
    // Must come before the move below, which leaves the local doc null.
    d->doc = &doc->Doc();
    d->core = std::move(doc);
    // Copied because d is null once it is moved into the map.
    std::string id = d->id;
    docs_[id] = std::move(d);
    return id;
}

void Session::Close(const std::string& id) { docs_.erase(id); }

std::vector<std::string> Session::Ids() const {
    std::vector<std::pair<unsigned, std::string>> order;
    // Sorts by the number after the "d", giving the order of opening; as plain text "d10" would
    // come before "d2".
    for (const auto& [id, d] : docs_) order.emplace_back((unsigned)std::stoul(id.substr(1)), id);
    std::sort(order.begin(), order.end());
    std::vector<std::string> out;
    for (auto& [n, id] : order) out.push_back(id);
    return out;
}

DocView Session::View(const std::string& id) const {
    const Open_& d = Get(id);
    const SOUNDDOC& r = d.doc->Rec();
    DocView v;
    v.id = d.id;
    v.name = d.path.filename().string();
    v.path = d.path;
    v.dirty = d.dirty;
    v.rate = r.dwSamplesPerSec;
    v.channels = r.nChannels;
    v.bits = r.wBitsPerSample;
    v.length = d.doc->Length();
    v.selStart = std::clamp<int64_t>(r.lSelStart, 0, v.length);
    // The record's end is inclusive, the view's exclusive: 0 to 99 becomes 0 to 100. Widening
    // before the + 1 avoids overflow, and selStart as lower bound turns a reversed selection into
    // an empty one.
    v.selEnd = std::clamp<int64_t>((int64_t)r.lSelEnd + 1, v.selStart, v.length);
    // Anything but stereo reports 2, whatever the record holds.
    v.channel = r.nChannels == 2 ? std::min<int>(r.wChannelSel, 2) : 2;
    v.cursor = std::clamp<int64_t>(r.lCursor, 0, v.length);
    v.markers = d.doc->Markers();
    v.loops = d.doc->Loops();
    v.undo = d.doc->UndoTexts();
    v.redo = d.doc->RedoTexts();
    v.peaksVersion = d.peaksVersion;
    v.peaks = d.peaks;
    return v;
}

bool Session::Select(const std::string& id, int64_t start, int64_t end, int channel, std::string& error) {
    return Get(id).core->Select(start, end, channel, error);
}

bool Session::SetCursor(const std::string& id, int64_t frame, std::string& error) {
    return Get(id).core->SetCursor(frame, error);
}

std::optional<int64_t> Session::Position(const std::string& id, const std::string& text, std::string& error) {
    Open_& d = Get(id);
    auto pos = ParsePosition(text, d.doc->Rec().dwSamplesPerSec, d.doc->Markers(), error);
    // A position equal to the length is accepted: it lies just behind the last frame.
    if (pos && (*pos < 0 || *pos > d.doc->Length())) {
        error = text + " is outside the document (0 to " + std::to_string(d.doc->Length()) + " frames)";
        return std::nullopt;
    }
    return pos;
}

// Without an extent the whole document is recomputed. The version rises even if the update fails.
void Session::RefreshPeaks(Open_& d, std::optional<Document::Extent> extent) {
    std::string error;
    const Document::Extent e = extent.value_or(Document::Extent{0, d.doc->Length()});
    if (!d.peaks->Update(*d.doc, e.first, e.end, error)) ShowMessage(MessageKind::Error, error);
    ++d.peaksVersion;
}

RunOutcome Session::Run(const std::string& id, int index) {
    Open_& d = Get(id);
    Document& doc = *d.doc;
    // at() throws for an index out of range; a negative one becomes a huge size_t and throws too.
    const Operation& op = core_.Plugin().Operations().at((size_t)index);
    if (!op.HasHandler()) return {RunOutcome::Failed, op.MenuLabel() + " has no handler"};
    if (doc.Length() <= 0) return {RunOutcome::Failed, "the document holds no audio frames"};
    SOUNDDOC& r = doc.Rec();
    // An end before the start means nothing is selected, so the operation gets everything: 1000
    // frames give 0 to 999. The length check above keeps the end from going below 0.
    if (r.lSelEnd < r.lSelStart) doc.Select(0, (LONG)(doc.Length() - 1), r.wChannelSel);
    StepRequest step;
    step.op = &op;
    step.undo = UndoPolicy::Record;
    step.ownStopRequest = true;
    const StepOutcome out = d.core->Run(std::move(step));
    const size_t before = out.undoMark;
    const bool stopped = out.kind == StepOutcome::Stopped;
    if (out.kind != StepOutcome::Done) {
        std::string error;
        const bool rolledBack = d.core->RollBack(before, /*keepRedo=*/false, error);
        if (!rolledBack) ShowMessage(MessageKind::Error, "could not roll back " + op.MenuLabel() + ": " + error);
        // The overview was not touched by the run; only a roll-back that
        // failed leaves the document otherwise.
        if (!rolledBack) {
            d.dirty = true;
            RefreshPeaks(d, std::nullopt);
        }
        if (stopped) return {RunOutcome::Stopped, op.MenuLabel() + " was stopped; the document is as it was"};
        return {RunOutcome::Failed, op.MenuLabel() + " did not run; the document is as it was"};
    }
    d.dirty = true;
    // If the run added no undo step, the newest one belongs to an earlier edit and its extent says
    // nothing about this run, so everything is refreshed.
    RefreshPeaks(d, doc.UndoStepCount() > before ? doc.NewestStepExtent() : std::nullopt);
    return {};
}

bool Session::Undo(const std::string& id, std::string& error) {
    Open_& d = Get(id);
    // Read before undoing, because afterwards this step is no longer the newest. Redo reads it
    // after, when the step is back.
    const auto extent = d.doc->NewestStepExtent();
    if (!d.core->Undo(error)) return false;
    d.dirty = true;
    RefreshPeaks(d, extent);
    return true;
}

bool Session::Redo(const std::string& id, std::string& error) {
    Open_& d = Get(id);
    if (!d.core->Redo(error)) return false;
    d.dirty = true;
    RefreshPeaks(d, d.doc->NewestStepExtent());
    return true;
}

bool Session::Save(const std::string& id, std::string& error) {
    Open_& d = Get(id);
    if (!d.core->Save(d.path, error, /*last=*/false)) return false;
    d.dirty = false;
    return true;
}

bool Session::SaveAs(const std::string& id, const fs::path& file, std::string& error) {
    Open_& d = Get(id);
    if (!d.core->Save(file, error, /*last=*/false)) return false;
    // Changed only after a successful write; later calls of Save then go to the new file.
    d.path = file;
    d.dirty = false;
    return true;
}

// A change of the markers as an undoable step of its own, named text.
void Session::CommitMarkers(Open_& d, const char* text, std::vector<Marker> markers) {
    // The step has to be open before the markers are replaced, so that the change is recorded in
    // it. The peaks are left alone, as no audio changes.
    d.doc->BeginHostStep(text);
    d.doc->SetMarkers(std::move(markers));
    d.doc->EndOperation();
    d.dirty = true;
}

std::optional<Marker> Session::AddMarker(const std::string& id, int64_t frame, const std::string& label,
                                         std::string& error) {
    Open_& d = Get(id);
    if (frame < 0 || frame > d.doc->Length()) {
        error = "the marker's frame " + std::to_string(frame) + " does not lie in the document";
        return std::nullopt;
    }
    std::vector<Marker> markers = d.doc->Markers();
    Marker m;
    // The new id is one above the highest in use: 1 and 4 give 5. The id of a deleted highest
    // marker can therefore come back.
    for (const Marker& o : markers) m.id = std::max(m.id, o.id);
    ++m.id;
    m.position = frame;
    m.label = label;
    markers.push_back(m);
    CommitMarkers(d, "Add Marker", std::move(markers));
    return m;
}

bool Session::ChangeMarker(const std::string& id, uint32_t markerId, std::optional<int64_t> frame,
                           std::optional<std::string> label, std::string& error) {
    Open_& d = Get(id);
    // Works on a copy, so a failed check leaves the document untouched.
    std::vector<Marker> markers = d.doc->Markers();
    auto it = std::find_if(markers.begin(), markers.end(), [&](const Marker& m) { return m.id == markerId; });
    if (it == markers.end()) {
        error = "no marker " + std::to_string(markerId);
        return false;
    }
    if (frame && (*frame < 0 || *frame > d.doc->Length())) {
        error = "the marker's frame " + std::to_string(*frame) + " does not lie in the document";
        return false;
    }
    if (frame) it->position = *frame;
    if (label) it->label = *label;
    // Giving both values, or neither, is named "Change Marker"; even neither records a step.
    CommitMarkers(d, frame && !label ? "Move Marker" : !frame && label ? "Rename Marker" : "Change Marker",
                  std::move(markers));
    return true;
}

bool Session::DeleteMarker(const std::string& id, uint32_t markerId, std::string& error) {
    Open_& d = Get(id);
    std::vector<Marker> markers = d.doc->Markers();
    auto it = std::find_if(markers.begin(), markers.end(), [&](const Marker& m) { return m.id == markerId; });
    if (it == markers.end()) {
        error = "no marker " + std::to_string(markerId);
        return false;
    }
    markers.erase(it);
    CommitMarkers(d, "Delete Marker", std::move(markers));
    return true;
}

std::vector<int16_t> Session::ReadFrames(const std::string& id, int64_t first, int64_t count) {
    Open_& d = Get(id);
    // Clamped before narrowing to the 32-bit LONG, where 5000000000 would otherwise wrap to
    // 705032704.
    return d.doc->ReadFrames((LONG)std::clamp<int64_t>(first, 0, INT32_MAX),
                             (LONG)std::clamp<int64_t>(count, 0, INT32_MAX));
}

uint64_t Session::WorkBytes() const {
    uint64_t n = 0;
    for (const auto& [id, d] : docs_) {
        std::error_code ec;
        // Counts only files directly in the working directory; one that can't be opened adds
        // nothing.
        for (const auto& e : fs::directory_iterator(d->doc->WorkDirPath(), ec))
            if (e.is_regular_file(ec)) n += e.file_size(ec);
    }
    return n;
}

// Drops one step at a time from the document with the most undo data and counts again, until the
// total is at or below the limit. With a limit of 100 and documents of 80 and 50, the first drop
// hits the 80.
std::vector<std::string> Session::EnforceUndoLimit() {
    std::vector<std::string> notices;
    for (;;) {
        uint64_t total = 0;
        Open_* largest = nullptr;
        for (auto& [id, d] : docs_) {
            const uint64_t b = d->doc->UndoBytes();
            total += b;
            if (!largest || b > largest->doc->UndoBytes()) largest = d.get();
        }
        if (total <= undoLimit_ || !largest) break;
        // Fetched before the drop, while the step's name is still there. With no undo texts left,
        // the bytes are put down to redo steps.
        const auto texts = largest->doc->UndoTexts();
        const std::string what = texts.empty() ? std::string("a redo step") : "the oldest undo step (" + texts.front() + ")";
        // Without this exit the loop would never end when nothing more can be dropped.
        if (!largest->doc->DropOldestStep()) break;
        notices.push_back("The undo data passed its limit of " + SizeText(undoLimit_) + ": " + what + " of " +
                          largest->path.filename().string() + " was dropped.");
    }
    return notices;
}

}  // namespace qw::editor
