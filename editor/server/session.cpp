/*
 * Keeps the editor's open documents under ids such as "d1" and carries out what is asked of them:
 * opening, running operations, undo and redo, markers, saving and closing. A change to the audio
 * goes through the document's core object, then marks the document dirty and refreshes its
 * waveform overview, in that order. View copies the resulting state into a DocView, which can be
 * read without the session. A file is opened with just the first part of its overview, and
 * repeated calls of ReadOverview complete it. Nothing here takes a lock, so calls must not
 * overlap.
 */
#include "editor/server/session.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "base/whole_file.h"
#include "core/icons.h"
#include "core/positions.h"
#include "editor/server/session_impl.h"
#include "qwlkrn/atomicfile.h"
#include "qwlkrn/chunks.h"
#include "qwlkrn/formats.h"
#include "qwlusr/progress_display.h"

namespace fs = std::filesystem;

namespace qw::editor {

namespace {

// Every mode other than the three named comes out as "forward", so an unknown value in a file
// still gives a loop that can be shown.
const char* LoopKind(int mode) {
    switch (mode) {
        case kLoopBackward: return "backward";
        case kLoopAlternating: return "alternating";
        case kLoopNone: return "none";
        default: return "forward";
    }
}

}  // namespace

// Divides by 1024 until the value is below it or TiB is reached: 1023 gives "1023 bytes", 1536
// gives "1.5 KiB". Whole bytes are printed without a decimal.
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

Session::Session(fs::path tempRoot, uint64_t undoLimit) : undoLimit_(undoLimit), impl_(std::make_unique<Impl>()) {
    // The parameter is empty after this move, so the clipboard below must take its path from
    // impl_.
    impl_->tempRoot = std::move(tempRoot);
    impl_->clipboard = std::make_unique<qw::Clipboard>(impl_->tempRoot);
    // The editor writes no file through a symbolic link (SaveTarget).
    RefuseLinkedOutputs(true);
}

// The options that every document of the session starts from; Open adds its own limit on the
// frames copied at first.
HostOptions Session::Impl::DocOptions() const {
    HostOptions options;
    options.undo = UndoPolicy::Record;
    options.tempRoot = tempRoot;
    // Frame 0 of the working data where a WAV file's data starts: a save
    // to a 16-bit WAV file copies it page by page (the editor's saves are
    // never its last).
    options.finishInPlace = true;
    return options;
}

Session::~Session() {
    // Cleared by hand so that the documents go before the clipboard, whatever the order of Impl's
    // members.
    impl_->docs.clear();
    impl_->clipboard.reset();
}

bool Session::LoadPlugin(std::string& error) { return impl_->core.LoadPlugin(error); }

std::string Session::PluginName() const { return impl_->core.Plugin().Name(); }

std::vector<OperationView> Session::Operations() const {
    std::vector<OperationView> out;
    // The view is filled by position, so the order here has to match the order of OperationView's
    // fields.
    for (const Operation& op : impl_->core.Plugin().Operations())
        out.push_back({op.index, op.wMenu, MenuTitle(op.wMenu), op.menuText, op.subText, op.MenuLabel(), op.name,
                       op.description, op.wPicture, op.HasDialog(), op.HasHandler(), op.facts.needsStereo,
                       op.facts.inserts});
    return out;
}

std::map<std::pair<int, int>, std::string> Session::Pictures() const {
    // The pictures through the module's bitmap strip, as qwfx icons writes
    // them, kept in memory.
    std::map<std::pair<int, int>, std::string> pictures;
    std::string error;
    std::string dir = (fs::temp_directory_path() / "qwfx-pictures-XXXXXX").string();
    // mkdtemp writes the directory's real name over the X's in dir, which the paths below rely on.
    // Without a directory the map is returned empty.
    if (!mkdtemp(dir.data())) return pictures;
    const PluginModule& plugin = impl_->core.Plugin();
    std::vector<IconRequest> requests;
    int count = 0;
    // The highest picture number decides the count, gaps included: operations with the pictures 0
    // and 4 give 5 requests, p0 to p4.
    for (const Operation& op : plugin.Operations()) count = std::max(count, (int)op.wPicture + 1);
    for (int p = 0; p < count; ++p) requests.push_back({"p" + std::to_string(p), p});
    // A scale that cannot be written, or a picture that cannot be read back, is simply missing
    // from the map; callers must expect gaps.
    for (int scale = 1; scale <= 3; ++scale) {
        fs::path sub = fs::path(dir) / std::to_string(scale);
        if (!WriteIcons(plugin.Instance(), requests, sub, error, scale)) continue;
        for (int p = 0; p < count; ++p) {
            std::string png;
            if (ReadWholeFile(sub / ("p" + std::to_string(p) + ".png"), png)) pictures[{p, scale}] = std::move(png);
        }
    }
    // The form with an error code does not throw, so a failed clean-up does not cost the pictures
    // already read.
    std::error_code ec;
    fs::remove_all(dir, ec);
    return pictures;
}

// Returns the new id, or an empty string with error set. The same frame limit goes to the copying
// of samples and to Add's overview, so the first buckets are not built past the samples asked for.
std::string Session::Open(const fs::path& file, std::string& error) {
    std::vector<std::string> notices;
    HostOptions options = impl_->DocOptions();
    options.openCopyFrames = kOpenOverviewFrames;
    auto doc = impl_->core.Open(file, options, error, notices);
    if (!doc) return "";
    for (const std::string& n : notices) ShowMessage(MessageKind::Information, n);
    std::string journal;
    // A journal that cannot be kept only brings a warning, and the document opens all the same. On
    // failure the string journal holds the reason.
    if (!doc->KeepJournal(file, journal))
        ShowMessage(MessageKind::Warning, "crash recovery is off for " + file.filename().string() + ": " + journal);
    return impl_->Add(std::move(doc), file, error, kOpenOverviewFrames);
}

// Takes the overview one piece further and is meant to be called until View's overviewRead reaches
// the length. Once everything is read it returns true and changes nothing, not even the version.
bool Session::ReadOverview(const std::string& id, int64_t frames, std::string& error) {
    Impl::Open& d = impl_->Get(id);
    PeakFile& peaks = d.peaks->File();
    if (peaks.Ready() >= peaks.Length()) return true;
    // The samples first (a long WAV file's are copied in as they are read),
    // then their buckets.
    if (!d.doc->CopyMore(frames, error)) return false;
    // The buckets catch up with all samples copied so far: with 1500 copied and 1000 in the
    // overview, 500 are added. Nothing new to add counts as success.
    const int64_t more = d.doc->Copied() - peaks.Ready();
    const bool ok = more <= 0 || peaks.Advance(*d.doc, more, error);
    // Raised even when Advance failed, so the next view does not carry the old version over a file
    // that was being written.
    ++d.peaksVersion;
    return ok;
}

// The one place where a document enters the session. Without a value in overviewFrames the whole
// length is read at once. The peaks are built before anything is registered, so a failure uses up
// no id and leaves no entry in docs.
std::string Session::Impl::Add(std::unique_ptr<CoreDocument> doc, const fs::path& path, std::string& error,
                               std::optional<int64_t> overviewFrames) {
    Document& sound = doc->Doc();
    std::unique_ptr<PeakFile> peaks = PeakFile::Start(sound, sound.WorkDirPath() / "peaks.dat", error);
    if (!peaks || !peaks->Advance(sound, overviewFrames.value_or(sound.Length()), error)) return "";
    auto d = std::make_unique<Open>();
    d->peaks = std::make_shared<PeakOverview>(std::move(peaks));
    // The serial only counts up, so the id of a closed document does not come back for another
    // one.
    d->id = "d" + std::to_string(++serial);
    d->path = path;
    d->name = path.empty() ? "Untitled " + std::to_string(++untitled) : path.filename().string();
    struct stat st;
    // Device and inode tell the file apart whatever path leads to it. Without a path, or when stat
    // fails, the identity keeps its default value.
    if (!path.empty() && stat(path.c_str(), &st) == 0) d->file = {(uint64_t)st.st_dev, (uint64_t)st.st_ino};
    // A plain pointer into the object that core owns from the next line on; it has to be taken
    // before the move and is valid only as long as core.
    d->doc = &doc->Doc();
    d->core = std::move(doc);
    std::string id = d->id;
    docs[id] = std::move(d);
    return id;
}

// Drops the document without asking about unsaved changes; an unknown id does nothing. Views
// handed out earlier share ownership of the peaks and keep them alive.
void Session::Close(const std::string& id) { impl_->docs.erase(id); }

bool Session::Has(const std::string& id) const { return impl_->docs.count(id) != 0; }

// Sorted by the number behind the "d", which is the order of opening. Compared as text, "d10"
// would come before "d2".
std::vector<std::string> Session::Ids() const {
    std::vector<std::pair<unsigned, std::string>> order;
    for (const auto& [id, d] : impl_->docs) order.emplace_back((unsigned)std::stoul(id.substr(1)), id);
    std::sort(order.begin(), order.end());
    std::vector<std::string> out;
    for (auto& [n, id] : order) out.push_back(id);
    return out;
}

DocView Session::View(const std::string& id) const {
    const Impl::Open& d = impl_->Get(id);
    const SOUNDDOC& r = d.doc->Rec();
    DocView v;
    v.id = d.id;
    v.name = d.name;
    v.path = d.path;
    v.file = d.file;
    v.dirty = d.dirty;
    v.rate = r.dwSamplesPerSec;
    v.channels = r.nChannels;
    v.bits = r.wBitsPerSample;
    v.length = d.doc->Length();
    // The record's values are clamped to the document, so a view never points past its end, even
    // if the record does.
    v.selStart = std::clamp<int64_t>(r.lSelStart, 0, v.length);
    // The record names the last selected frame, the view the frame after it: 100 and 199 become
    // 100 and 200. Widening before the + 1 keeps the largest 32-bit value from overflowing.
    v.selEnd = std::clamp<int64_t>((int64_t)r.lSelEnd + 1, v.selStart, v.length);
    // Only a two-channel document has a choice; any other is given the fixed value 2.
    v.channel = r.nChannels == 2 ? std::min<int>(r.wChannelSel, 2) : 2;
    v.cursor = std::clamp<int64_t>(r.lCursor, 0, v.length);
    for (const Marker& m : d.doc->Markers()) v.markers.push_back({m.id, m.position, m.label});
    for (const Loop& l : d.doc->Loops()) v.loops.push_back({l.start, l.end, LoopKind(l.mode)});
    v.undo = d.doc->UndoTexts();
    v.redo = d.doc->RedoTexts();
    v.peaksVersion = d.peaksVersion;
    v.peaks = d.peaks;
    // Less than length while the overview of a long file is still being read.
    v.overviewRead = d.peaks->File().Ready();
    return v;
}

bool Session::Select(const std::string& id, int64_t start, int64_t end, int channel, std::string& error) {
    return impl_->Get(id).core->Select(start, end, channel, error);
}

bool Session::SetCursor(const std::string& id, int64_t frame, std::string& error) {
    return impl_->Get(id).core->SetCursor(frame, error);
}

std::optional<int64_t> Session::Position(const std::string& id, const std::string& text, std::string& error) {
    Impl::Open& d = impl_->Get(id);
    auto pos = ParsePosition(text, d.doc->Rec().dwSamplesPerSec, d.doc->Markers(), error);
    // The length itself is accepted, as the position behind the last frame.
    if (pos && (*pos < 0 || *pos > d.doc->Length())) {
        error = text + " is outside the document (0 to " + std::to_string(d.doc->Length()) + " frames)";
        return std::nullopt;
    }
    return pos;
}

namespace {

// Reports each progress phase's caption, percentage and time left for the
// length of a run.
class ProgressReport {
public:
    // The start time sits behind a shared pointer because the observer's call operator is const
    // and still has to reset it. The observer is a single global one, so two of these must not
    // live at the same time.
    explicit ProgressReport(std::function<void(const RunProgress&)> report) {
        auto phaseStart = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
        SetProgressObserver([report = std::move(report), phaseStart](ProgressEvent e, std::string_view caption,
                                                                      DWORD pos, DWORD total) {
            const auto now = std::chrono::steady_clock::now();
            // Each phase restarts the clock, so the time left is estimated from the speed of that
            // phase alone.
            if (e == ProgressEvent::Init) *phaseStart = now;
            const uint64_t ms =
                (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(now - *phaseStart).count();
            RunProgress p;
            p.event = e == ProgressEvent::Init ? RunProgress::Init
                      : e == ProgressEvent::End ? RunProgress::End
                                                : RunProgress::Update;
            p.caption = std::string(caption);
            // 3 of 8 gives 37. The product is taken in 64 bits, since pos * 100 can exceed a
            // DWORD, and a pos beyond total stays at 100. A total of 0 gives 0 instead of a
            // division by zero.
            p.percent = e == ProgressEvent::End ? 100
                        : total                 ? (int)std::min<uint64_t>(100, (uint64_t)pos * 100 / total)
                                                : 0;
            if (auto left = EstimateTimeLeft(ms, pos, total)) p.timeLeft = FormatTimeLeft(*left);
            if (report) report(p);
        });
    }
    // Clears the observer and does not bring back an earlier one. It must go before the report
    // function's surroundings do, as the observer would go on calling it.
    ~ProgressReport() { SetProgressObserver({}); }
    ProgressReport(const ProgressReport&) = delete;
    ProgressReport& operator=(const ProgressReport&) = delete;
};

}  // namespace

// Runs one operation and leaves either a finished change or, after a stop or failure, a roll-back
// to the undo mark taken for the step. An operation without a handler or a document without frames
// is refused before anything starts.
RunOutcome Session::Run(const std::string& id, int index, std::function<void(const RunProgress&)> progress) {
    Impl::Open& d = impl_->Get(id);
    Document& doc = *d.doc;
    // at() throws for an index outside the list, a negative one included, since the cast makes it
    // huge.
    const Operation& op = impl_->core.Plugin().Operations().at((size_t)index);
    switch (RefusalOf(op, doc.Length())) {
    case RunRefusal::NoHandler: return {RunOutcome::Failed, op.MenuLabel() + " has no handler"};
    case RunRefusal::NoFrames: return {RunOutcome::Failed, "the document holds no audio frames"};
    case RunRefusal::None: break;
    }
    StepRequest step;
    step.op = &op;
    step.undo = UndoPolicy::Record;
    step.ownStopRequest = true;
    StepOutcome out;
    {
        // The inner block ends the reporting with the run, so the roll-back below sends no
        // progress to the caller.
        ProgressReport report(std::move(progress));
        out = d.core->Run(std::move(step));
    }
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
            impl_->RefreshPeaks(d, std::nullopt);
        }
        if (stopped) return {RunOutcome::Stopped, op.MenuLabel() + " was stopped; the document is as it was"};
        return {RunOutcome::Failed, op.MenuLabel() + " did not run; the document is as it was"};
    }
    d.dirty = true;
    // Only a run that added a step has an extent of its own. With a mark of 4 and still 4 steps
    // afterwards, the newest step belongs to an earlier change and its extent would refresh the
    // wrong part.
    impl_->RefreshPeaks(d, doc.UndoStepCount() > before ? doc.NewestStepExtent() : std::nullopt);
    return {};
}

bool Session::Undo(const std::string& id, std::string& error) {
    Impl::Open& d = impl_->Get(id);
    // Read before the undo, because afterwards this step is no longer the newest and another one's
    // extent would be returned.
    const auto extent = d.doc->NewestStepExtent();
    if (!d.core->Undo(error)) return false;
    d.dirty = true;
    impl_->RefreshPeaks(d, extent);
    return true;
}

bool Session::Redo(const std::string& id, std::string& error) {
    Impl::Open& d = impl_->Get(id);
    if (!d.core->Redo(error)) return false;
    d.dirty = true;
    // Read after the redo, the reverse of Undo: only now is the repeated step the newest again.
    impl_->RefreshPeaks(d, d.doc->NewestStepExtent());
    return true;
}

namespace {

FileId IdAt(int dirFd, const std::string& name) {
    struct stat st;
    // A symbolic link is identified as itself, not as the file it leads to. A name that cannot be
    // looked up gives the default identity.
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
    return {(uint64_t)st.st_dev, (uint64_t)st.st_ino};
}

// text with every mention of from given as to.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a "to" that contains "from" does not loop
    // forever. An empty "from" would match everywhere and is skipped.
    for (size_t at = text.find(from); !from.empty() && at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// While it lives, the host's messages name a file as the person did, not by
// the opened directory that the session writes through.
class ShownAs {
public:
    ShownAs(std::string through, std::string shown) : through_(std::move(through)), shown_(std::move(shown)) {
        // The previous sink is kept, both to pass the renamed messages on and to be put back at
        // the end. The lambda holds this, which is why the object can be neither copied nor
        // assigned.
        outer_ = SetMessageSink([this](MessageKind kind, const std::string& text) {
            const std::string named = Replaced(text, through_, shown_);
            if (outer_) return outer_(kind, named);
            // Without an outer sink the default one has to show the message. This sink is taken
            // out meanwhile, or ShowMessage would call it again without end.
            MessageSink mine = SetMessageSink({});  // the default sink
            ShowMessage(kind, named);
            SetMessageSink(std::move(mine));
        });
    }
    ~ShownAs() { SetMessageSink(std::move(outer_)); }
    ShownAs(const ShownAs&) = delete;
    ShownAs& operator=(const ShownAs&) = delete;

private:
    std::string through_, shown_;
    MessageSink outer_;
};

}  // namespace

// For the directory descriptor 7 and the name a.wav the path written through is
// /proc/self/fd/7/a.wav, so target.dirFd must stay open until this returns. The loss is judged
// from the target's path before writing, because it decides whether this is a save or an export.
bool Session::Save(const std::string& id, const SaveTarget& target, std::string& error) {
    Impl::Open& d = impl_->Get(id);
    const bool exported = LossOf(id, target.path).Any();
    // Through the opened directory, not its name: what the name of a
    // directory leads to may change, the opened one does not.
    const std::string through = "/proc/self/fd/" + std::to_string(target.dirFd) + "/" + target.name;
    bool saved;
    {
        ShownAs shown(through, target.path.string());
        saved = impl_->SaveTo(d, through, target.path, exported, error);
    }
    if (!saved) {
        // The error text can hold the descriptor path as well, which means nothing to the person,
        // so it is renamed like the messages.
        error = Replaced(error, through, target.path.string());
        return false;
    }
    // An export would lose something the document holds, so the document keeps its old path, name
    // and file identity.
    if (exported) return true;
    // The journal gets the lasting path; the one through the descriptor means nothing once that is
    // closed.
    d.doc->SetJournalSource(target.path);
    d.path = target.path;
    d.name = target.path.filename().string();
    // Looked up again after writing and through the same opened directory, so that it names the
    // file just saved.
    d.file = IdAt(target.dirFd, target.name);
    return true;
}

std::optional<MarkerView> Session::AddMarker(const std::string& id, int64_t frame, const std::string& label,
                                             std::string& error) {
    Impl::Open& d = impl_->Get(id);
    // A marker may stand at the length itself, behind the last frame.
    if (frame < 0 || frame > d.doc->Length()) {
        error = "the marker's frame " + std::to_string(frame) + " does not lie in the document";
        return std::nullopt;
    }
    std::vector<Marker> markers = d.doc->Markers();
    Marker m;
    // The new id is one above the highest in use: with 1 and 7 it is 8, so a gap is not filled.
    for (const Marker& o : markers) m.id = std::max(m.id, o.id);
    ++m.id;
    m.position = frame;
    m.label = label;
    markers.push_back(m);
    Impl::CommitMarkers(d, "Add Marker", std::move(markers));
    return MarkerView{m.id, m.position, m.label};
}

// Either value may be missing and then stays as it is. All checks come before the first change,
// and the changes are made to a copy, so a refusal leaves the document's markers alone.
bool Session::ChangeMarker(const std::string& id, uint32_t markerId, std::optional<int64_t> frame,
                           std::optional<std::string> label, std::string& error) {
    Impl::Open& d = impl_->Get(id);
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
    // Only a frame gives "Move Marker", only a label "Rename Marker"; both, or neither, give
    // "Change Marker".
    Impl::CommitMarkers(d, frame && !label ? "Move Marker" : !frame && label ? "Rename Marker" : "Change Marker",
                        std::move(markers));
    return true;
}

bool Session::DeleteMarker(const std::string& id, uint32_t markerId, std::string& error) {
    Impl::Open& d = impl_->Get(id);
    std::vector<Marker> markers = d.doc->Markers();
    auto it = std::find_if(markers.begin(), markers.end(), [&](const Marker& m) { return m.id == markerId; });
    if (it == markers.end()) {
        error = "no marker " + std::to_string(markerId);
        return false;
    }
    // Removes it from the copy only; the document's own list changes with CommitMarkers.
    markers.erase(it);
    Impl::CommitMarkers(d, "Delete Marker", std::move(markers));
    return true;
}

std::vector<int16_t> Session::ReadFrames(const std::string& id, int64_t first, int64_t count) {
    Impl::Open& d = impl_->Get(id);
    // Clamped before the narrowing to LONG, which would otherwise wrap: a first of 3000000000
    // becomes 2147483647, a count of -5 becomes 0.
    return d.doc->ReadFrames((LONG)std::clamp<int64_t>(first, 0, INT32_MAX),
                             (LONG)std::clamp<int64_t>(count, 0, INT32_MAX));
}

// Closes what has no unsaved changes and returns the work directories of the rest, which stay
// open.
std::vector<std::string> Session::CloseSaved() {
    std::vector<std::string> kept;
    for (auto it = impl_->docs.begin(); it != impl_->docs.end();) {
        if (it->second->dirty) {
            kept.push_back(it->second->doc->WorkDirPath().string());
            ++it;
        } else {
            // erase returns the next entry, so only the branch that keeps a document steps on by
            // itself.
            it = impl_->docs.erase(it);
        }
    }
    return kept;
}

// Counts the regular files directly in each work directory, without descending into
// subdirectories. A directory that cannot be opened adds nothing.
uint64_t Session::WorkBytes() const {
    uint64_t n = 0;
    for (const auto& [id, d] : impl_->docs) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(d->doc->WorkDirPath(), ec))
            if (e.is_regular_file(ec)) n += e.file_size(ec);
    }
    return n;
}

// Drops one step per pass, from the document with the most undo data, and then counts afresh. With
// a limit of 100 and documents of 80 and 50, a 40 dropped from the first leaves 90 and ends it; a
// total equal to the limit is still allowed.
std::vector<std::string> Session::EnforceUndoLimit() {
    std::vector<std::string> notices;
    for (;;) {
        uint64_t total = 0;
        Impl::Open* largest = nullptr;
        for (auto& [id, d] : impl_->docs) {
            const uint64_t b = d->doc->UndoBytes();
            total += b;
            if (!largest || b > largest->doc->UndoBytes()) largest = d.get();
        }
        if (total <= undoLimit_ || !largest) break;
        // The text has to be read before the step is dropped, as it names that step in the notice.
        // Without undo steps the data counted belongs to redo.
        const auto texts = largest->doc->UndoTexts();
        const std::string what = texts.empty() ? std::string("a redo step") : "the oldest undo step (" + texts.front() + ")";
        // When nothing could be dropped the total would stay the same, and without this exit the
        // loop would not end.
        if (!largest->doc->DropOldestStep()) break;
        largest->core->Checkpoint();
        notices.push_back("The undo data passed its limit of " + SizeText(undoLimit_) + ": " + what + " of " +
                          largest->name + " was dropped.");
    }
    return notices;
}

bool IsAudioFileName(const fs::path& path) { return IsReadableAudioName(path); }

std::string WavHeader(uint32_t rate, int channels, uint64_t frames) {
    // The size is worked out in 64 bits and then capped, because the RIFF size field holds the
    // data plus 36 bytes and must fit 32 bits. 1000 stereo frames give 4000 bytes.
    const uint32_t dataBytes = (uint32_t)std::min<uint64_t>(frames * (uint64_t)channels * 2, 0xFFFFFFFFull - 36);
    const std::vector<uint8_t> h = chunks::WavHeader16(channels, rate, dataBytes);
    return std::string(h.begin(), h.end());
}

}  // namespace qw::editor
