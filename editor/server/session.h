// The editor's documents: the plug-in, every open document, its waveform
// overview, its runs, undo and redo, markers and saving. Everything here runs
// on the editor's interface thread (the one thread that calls into the host
// libraries and the plug-in); only a document's Overview may be queried from
// other threads.
//
// The session is the server's one door to the host: it talks to the
// front-end core (core/frontend.h), which loads the plug-in, opens documents
// and runs, undoes, redoes and saves; the editor's policy (undo recorded,
// redo, a stopped or failed run rolled back, messages to the notice sink) is
// set here. Its headers hold plain types only, so that the rest of the
// server sees nothing of the host (the build gives it no host headers).
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qw::editor {

struct MarkerView {
    uint32_t id = 0;
    int64_t frame = 0;
    std::string label;
};

struct LoopView {
    int64_t start = 0, end = 0;
    const char* kind = "forward";  // forward, backward, alternating, none
};

// A document's waveform overview as it stands; any thread may ask it.
class Overview {
public:
    virtual ~Overview() = default;
    enum class Answer { Ok, Changed, Failed };
    // For each of n buckets over [start, end), for each channel, the least
    // then the greatest sample. Where the overview is coarser than the
    // buckets it asks readFrames for the interleaved frames [start, end)
    // (empty or short: the document changed).
    virtual Answer Query(int64_t start, int64_t end, int64_t n, std::vector<int16_t>& out,
                         const std::function<std::vector<int16_t>()>& readFrames) const = 0;
};

// A file's identity on disk.
struct FileId {
    uint64_t dev = 0, ino = 0;
    bool operator==(const FileId&) const = default;
};

// Where a save writes: a directory that the server's confined writer
// (confine.h) opened under the root, part by part without following a link,
// and a name in it. The host writes there through the opened directory and
// refuses a name that has become a symbolic link, so that nothing outside
// the root is written, whatever is swapped meanwhile.
struct SaveTarget {
    int dirFd = -1;  // borrowed from the writer
    std::string name;
    std::filesystem::path path;  // as the person named it
};

// What the server shows of a document (a copy, safe to keep on any thread).
struct DocView {
    std::string id, name;
    std::filesystem::path path;  // empty: untitled (File > New, Paste as New)
    FileId file;                 // of the file it was opened from or last saved to
    bool dirty = false;
    uint32_t rate = 0;
    int channels = 0, bits = 16;
    int64_t length = 0;
    int64_t selStart = 0, selEnd = 0;  // end exclusive
    int channel = 2;                   // 0 left, 1 right, 2 both
    int64_t cursor = 0;
    std::vector<MarkerView> markers;
    std::vector<LoopView> loops;
    std::vector<std::string> undo, redo;
    uint64_t peaksVersion = 0;
    std::shared_ptr<const Overview> peaks;
    int64_t overviewRead = 0;  // the overview holds frames [0, overviewRead): length once read
};

// One entry of the plug-in's effect table, as the menus show it, with what
// the front ends know of it (core/operation_facts.h).
struct OperationView {
    int index = 0;
    int menu = 0;
    std::string menuTitle;  // "Process", "Effects"
    std::string menuText, subText, label, name, description;
    int picture = 0;
    bool dialog = false;
    bool built = false;        // it has a handler
    bool needsStereo = false;  // it refuses a mono document
    bool runsEmpty = false;    // it runs on a document without frames
};

// A format that Save As can write, as the command line names it.
struct FormatView {
    std::string extension;             // "wav", "flac"
    std::vector<std::string> aliases;  // "aif", "aifc"
    std::string description;
    bool lossy = false;
};

// What a copy in another format leaves out of a document: its samples as
// they are (a lossy format), its markers and loops (a format that keeps
// none). A Save As that leaves anything out is an export.
struct ExportLoss {
    std::string format;  // the format's description
    bool lossy = false;
    size_t markers = 0, loops = 0;
    bool Any() const { return lossy || markers || loops; }
};

// The clipboard that every document and tab shares, as the page shows it:
// nothing (frames 0), or its sound's format and length.
struct ClipboardView {
    int64_t frames = 0;
    uint32_t rate = 0;
    int channels = 0;
};

// Unsaved work that an editor killed outright, or ended by a signal, left
// for a file: what the Recover/Discard prompt names.
struct RecoverableView {
    std::string id;  // "w1", ...
    std::filesystem::path file;
    uint32_t rate = 0;
    int channels = 0;
    int64_t frames = 0;
    std::vector<std::string> undo;  // its steps, oldest first
    int64_t when = 0;               // its last step, in seconds since 1970
};

// The rates that File > New takes, in Hz.
inline constexpr uint32_t kNewRateMin = 1000, kNewRateMax = 384000;

// How a run ended.
struct RunOutcome {
    enum Kind { Done, Stopped, Failed } kind = Done;
    std::string text;  // for Stopped and Failed, in the host's words
};

// A run's progress as its phases report it.
struct RunProgress {
    enum Event { Init, Update, End } event = Init;
    std::string caption;
    int percent = 0;
    std::optional<std::string> timeLeft;  // as the progress window writes it
};

enum class NoticeKind { Information, Warning, Error };
using NoticeSink = std::function<void(NoticeKind, const std::string&)>;

class Session {
public:
    Session(std::filesystem::path tempRoot, uint64_t undoLimit);
    ~Session();

    bool LoadPlugin(std::string& error);
    std::string PluginName() const;
    std::vector<OperationView> Operations() const;
    // The operations' pictures as PNG files, by (picture, scale 1..3).
    std::map<std::pair<int, int>, std::string> Pictures() const;

    // Opens a file; its id, or "" with error set. Its overview holds the
    // first kOpenOverviewFrames frames then; ReadOverview reads the rest
    // (of a 16-bit WAV file, the samples too: until they are read the
    // frames after read as 0).
    static constexpr int64_t kOpenOverviewFrames = 1 << 20;
    std::string Open(const std::filesystem::path& file, std::string& error);
    // Reads about `frames` more frames into the document's overview (true
    // at once when it holds them all); false with error when they cannot be
    // read or written.
    bool ReadOverview(const std::string& id, int64_t frames, std::string& error);
    // File > New: an untitled, empty document (mono or stereo, 8 or 16
    // bits); its id, or "" with error set. Save asks for a name first.
    std::string New(uint32_t rate, int channels, int bits, std::string& error);
    void Close(const std::string& id);
    bool Has(const std::string& id) const;
    std::vector<std::string> Ids() const;
    DocView View(const std::string& id) const;

    // Checked against the document: false with error when out of range.
    bool Select(const std::string& id, int64_t start, int64_t end, int channel, std::string& error);
    bool SetCursor(const std::string& id, int64_t frame, std::string& error);
    std::optional<int64_t> Position(const std::string& id, const std::string& text, std::string& error);

    // Runs the effect table's entry on the document with its selection,
    // channel and cursor, recording undo, reporting its progress. A stopped
    // or failed run is rolled back. Host messages go to the notice sink.
    RunOutcome Run(const std::string& id, int index, std::function<void(const RunProgress&)> progress);
    // The Edit menu's commands by the command line's word ("cut", "copy",
    // "paste", "delete", "trim", "duplicate") on the document's selection,
    // channel and cursor, with the session's one clipboard. Each that
    // changes the document is one undo step named as the menu names it;
    // markers move as the edit moves the sound. False with error when it
    // cannot (the document is then as it was).
    static bool IsEditCommand(const std::string& command);
    bool Edit(const std::string& id, const std::string& command, std::string& error);
    // Paste as New: an untitled document of the clipboard's sound; its id,
    // or "" with error set.
    std::string PasteAsNew(std::string& error);
    ClipboardView Clipboard() const;

    bool Undo(const std::string& id, std::string& error);
    bool Redo(const std::string& id, std::string& error);
    // Saves to target (Save: the document's own file; Save As: another, which
    // becomes the document's). A Save As to a lossy format, or to one that
    // drops the document's markers or loops, is an export: a copy is written
    // and the document stays the file it was (its name, its unsaved changes).
    // A save that fails leaves the document dirty; one that finds the disk
    // full says how much room the file needs.
    bool Save(const std::string& id, const SaveTarget& target, std::string& error);
    // What a Save As to path would leave out, which makes it an export
    // (nothing when path is the document's own file).
    ExportLoss LossOf(const std::string& id, const std::filesystem::path& path) const;
    // What Save As can write, the common formats first.
    std::vector<FormatView> SaveFormats() const;

    // Markers: undoable steps of their own.
    std::optional<MarkerView> AddMarker(const std::string& id, int64_t frame, const std::string& label,
                                        std::string& error);
    bool ChangeMarker(const std::string& id, uint32_t markerId, std::optional<int64_t> frame,
                      std::optional<std::string> label, std::string& error);
    bool DeleteMarker(const std::string& id, uint32_t markerId, std::string& error);

    // Crash recovery. Every document (opened from a file, or new: File >
    // New, Paste as New) keeps a journal in its work directory, a
    // checkpoint after every finished step. The work that ended editors
    // left for file (FindRecoverable), or for documents that had no file
    // yet (FindUntitled), is offered (Pending) until Recover (the document
    // as after its last finished step, with its undo history, unsaved) or
    // Discard (its work directory goes) answers it.
    std::vector<RecoverableView> FindRecoverable(const std::filesystem::path& file);
    std::vector<RecoverableView> FindUntitled();
    std::vector<RecoverableView> Pending() const;
    std::string Recover(const std::string& workId, std::string& error);
    bool Discard(const std::string& workId, std::string& error);

    // Interleaved frames [first, first + count) clipped to the document.
    std::vector<int16_t> ReadFrames(const std::string& id, int64_t first, int64_t count);

    // Closes the documents without unsaved changes; the work directories of
    // the others, which stay open (and stay on disk if the process ends
    // now).
    std::vector<std::string> CloseSaved();

    // Bytes of every document's work directory.
    uint64_t WorkBytes() const;
    uint64_t UndoLimit() const { return undoLimit_; }
    // Drops the oldest undo steps while the undo data passes the limit; the
    // notices say what went.
    std::vector<std::string> EnforceUndoLimit();

    struct Impl;
    Impl& Internals() { return *impl_; }

private:
    uint64_t undoLimit_;
    std::unique_ptr<Impl> impl_;
};

// The host's process-wide hooks, for the interface thread. The sink takes
// the host's messages (empty: none); the stop request is what Cancel and a
// signal ask of a run (RequestRunStop is async-signal-safe).
void SetNoticeSink(NoticeSink sink);
void RequestRunStop() noexcept;
bool RunStopRequested() noexcept;
// A fault inside the plug-in leaves the platform's and the plug-in's state
// unknown: the handler says so, removes the work directories and exits 1.
void InstallFaultHandler();

// Whether a file's name is one of a sound file that the host reads.
bool IsAudioFileName(const std::filesystem::path& path);

// The 44-byte header of a 16-bit PCM WAV file of frames frames.
std::string WavHeader(uint32_t rate, int channels, uint64_t frames);

}  // namespace qw::editor
