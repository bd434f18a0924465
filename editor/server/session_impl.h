// The session's own record of its documents, shared by its sources (the
// documents and runs in session.cpp, the editing commands and new documents
// in session_edit.cpp). Only the session's sources include it.
#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/clipboard.h"
#include "core/frontend.h"
#include "core/recovery.h"
#include "editor/server/session.h"
#include "qwlkrn/document.h"
#include "qwlkrn/messages.h"
#include "qwlkrn/peaks.h"

namespace qw::editor {

// The overview of one document: the session updates its PeakFile on the
// interface thread while the HTTP threads query it.
class PeakOverview final : public Overview {
public:
    explicit PeakOverview(std::unique_ptr<PeakFile> peaks) : peaks_(std::move(peaks)) {}
    PeakFile& File() { return *peaks_; }

    Answer Query(int64_t start, int64_t end, int64_t n, std::vector<int16_t>& out,
                 const std::function<std::vector<int16_t>()>& readFrames) const override {
        int64_t length = 0;
        switch (peaks_->Query(start, end, n, out, length)) {
            case PeakFile::Answer::Ok: return Answer::Ok;
            case PeakFile::Answer::BadRange: return Answer::Changed;
            case PeakFile::Answer::Failed: return Answer::Failed;
            case PeakFile::Answer::NeedFrames: break;
        }
        const int channels = peaks_->Channels();
        const std::vector<int16_t> frames = readFrames();
        if ((int64_t)frames.size() != (end - start) * channels) return Answer::Changed;
        MinMaxOfFrames(frames.data(), channels, start, end, n, out);
        // While the file is read: nothing where it is not read yet.
        const int64_t ready = peaks_->Ready();
        for (int64_t b = 0; b < n && ready < end; ++b)
            if (start + b * (end - start) / n >= ready)
                for (int c = 0; c < channels; ++c) {
                    out[(size_t)((b * channels + c) * 2)] = INT16_MAX;
                    out[(size_t)((b * channels + c) * 2 + 1)] = INT16_MIN;
                }
        return Answer::Ok;
    }

private:
    std::unique_ptr<PeakFile> peaks_;
};

struct Session::Impl {
    struct Open {
        std::string id;
        std::filesystem::path path;  // empty: untitled
        std::string name;            // the file's name, or "Untitled N"
        FileId file;                 // of the file it was opened from or last saved to
        std::unique_ptr<CoreDocument> core;
        Document* doc = nullptr;  // core's, for what the editor reads of it
        std::shared_ptr<PeakOverview> peaks;
        uint64_t peaksVersion = 1;
        bool dirty = false;
    };

    Open& Get(const std::string& id) const {
        auto it = docs.find(id);
        if (it == docs.end()) throw std::invalid_argument("no document " + id);
        return *it->second;
    }

    void RefreshPeaks(Open& d, std::optional<Document::Extent> extent) {
        std::string error;
        const Document::Extent e = extent.value_or(Document::Extent{0, d.doc->Length()});
        if (!d.peaks->File().Update(*d.doc, e.first, e.end, error)) ShowMessage(MessageKind::Error, error);
        ++d.peaksVersion;
    }

    // A change of the markers as an undoable step of its own, named text.
    static void CommitMarkers(Open& d, const char* text, std::vector<Marker> markers) {
        d.doc->BeginHostStep(text);
        d.doc->SetMarkers(std::move(markers));
        d.doc->EndOperation();
        d.core->Checkpoint();
        d.dirty = true;
    }

    // Takes a document in with its overview (its first overviewFrames
    // frames read, or all): its id, or "" with error set. An empty path
    // makes it untitled.
    std::string Add(std::unique_ptr<CoreDocument> doc, const std::filesystem::path& path, std::string& error,
                    std::optional<int64_t> overviewFrames = std::nullopt);
    // A new document (File > New, Paste as New): untitled, with a journal.
    std::string AddUntitled(std::unique_ptr<CoreDocument> doc, std::string& error);
    // Offers the work found, each piece once (an id it keeps until answered).
    std::vector<RecoverableView> Offer(std::vector<RecoverableWork> found);

    // Saves d to file (shown as path); a disk found full says how much the
    // file needs and what is free. The document stays dirty when it fails,
    // and after an export (a copy: its unsaved work stays unsaved, also for
    // crash recovery).
    bool SaveTo(Open& d, const std::filesystem::path& file, const std::filesystem::path& path, bool exported,
                std::string& error);

    // A document's options: undo recorded, the work directory under tempRoot.
    HostOptions DocOptions() const;

    std::filesystem::path tempRoot;
    Core core;
    std::unique_ptr<qw::Clipboard> clipboard;  // made with tempRoot
    std::map<std::string, RecoverableWork> pending;  // offered, not yet answered
    unsigned workSerial = 0;
    std::map<std::string, std::unique_ptr<Open>> docs;
    unsigned serial = 0;
    unsigned untitled = 0;
};

// "12.3 MiB": a size as the editor's messages write it.
std::string SizeText(uint64_t bytes);

}  // namespace qw::editor
