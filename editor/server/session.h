// The editor's documents: the plug-in, every open document, its waveform
// overview, its runs, undo and redo, markers and saving. Everything here runs
// on the editor's interface thread (the one thread that calls into the host
// libraries and the plug-in); only a document's PeakFile may be queried from
// other threads.
//
// This is the editor's one place that talks to the front-end core
// (core/frontend.h), which loads the plug-in, opens documents and runs,
// undoes, redoes and saves; the editor's policy (undo recorded, redo, a
// stopped or failed run rolled back, messages to the caller's sink) is set
// here.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/frontend.h"
#include "qwlkrn/document.h"
#include "qwlkrn/peaks.h"

namespace qw::editor {

// What the server shows of a document (a copy, safe to keep on any thread).
struct DocView {
    std::string id, name;
    std::filesystem::path path;
    bool dirty = false;
    uint32_t rate = 0;
    int channels = 0, bits = 16;
    int64_t length = 0;
    int64_t selStart = 0, selEnd = 0;  // end exclusive
    int channel = 2;                   // 0 left, 1 right, 2 both
    int64_t cursor = 0;
    std::vector<Marker> markers;
    std::vector<Loop> loops;
    std::vector<std::string> undo, redo;
    uint64_t peaksVersion = 0;
    std::shared_ptr<const PeakFile> peaks;
};

// How a run ended.
struct RunOutcome {
    enum Kind { Done, Stopped, Failed } kind = Done;
    std::string text;  // for Stopped and Failed, in the host's words
};

class Session {
public:
    Session(std::filesystem::path tempRoot, uint64_t undoLimit);
    ~Session();

    bool LoadPlugin(std::string& error);
    const PluginModule& Plugin() const { return core_.Plugin(); }

    // Opens a file; its id, or "" with error set.
    std::string Open(const std::filesystem::path& file, std::string& error);
    void Close(const std::string& id);
    bool Has(const std::string& id) const { return docs_.count(id) != 0; }
    std::vector<std::string> Ids() const;
    DocView View(const std::string& id) const;

    // Checked against the document: false with error when out of range.
    bool Select(const std::string& id, int64_t start, int64_t end, int channel, std::string& error);
    bool SetCursor(const std::string& id, int64_t frame, std::string& error);
    std::optional<int64_t> Position(const std::string& id, const std::string& text, std::string& error);

    // Runs the effect table's entry on the document with its selection,
    // channel and cursor, recording undo. A stopped or failed run is rolled
    // back. Host messages go to the message sink the caller installed.
    RunOutcome Run(const std::string& id, int index);
    bool Undo(const std::string& id, std::string& error);
    bool Redo(const std::string& id, std::string& error);
    bool Save(const std::string& id, std::string& error);
    bool SaveAs(const std::string& id, const std::filesystem::path& file, std::string& error);

    // Markers: undoable steps of their own.
    std::optional<Marker> AddMarker(const std::string& id, int64_t frame, const std::string& label,
                                    std::string& error);
    bool ChangeMarker(const std::string& id, uint32_t markerId, std::optional<int64_t> frame,
                      std::optional<std::string> label, std::string& error);
    bool DeleteMarker(const std::string& id, uint32_t markerId, std::string& error);

    // Interleaved frames [first, first + count) clipped to the document.
    std::vector<int16_t> ReadFrames(const std::string& id, int64_t first, int64_t count);

    // Bytes of every document's work directory.
    uint64_t WorkBytes() const;
    uint64_t UndoLimit() const { return undoLimit_; }
    // Drops the oldest undo steps while the undo data passes the limit; the
    // notices say what went.
    std::vector<std::string> EnforceUndoLimit();

private:
    struct Open_;
    Open_& Get(const std::string& id) const;
    static void CommitMarkers(Open_& d, const char* text, std::vector<Marker> markers);
    void RefreshPeaks(Open_& d, std::optional<Document::Extent> extent);

    std::filesystem::path tempRoot_;
    uint64_t undoLimit_;
    Core core_;
    std::map<std::string, std::unique_ptr<Open_>> docs_;
    unsigned serial_ = 0;
};

}  // namespace qw::editor
