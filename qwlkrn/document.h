// The host's documents. A document is one sound held in a working data file
// of its own (qwlkrn/workdata.h; with room for a WAV header in front when
// HostOptions::finishInPlace asks for it) inside a private work directory,
// with its SOUNDDOC record in a global memory block, its markers and loops
// (qwlkrn/markers.h), its sample buffer and its undo store
// (qwlkrn/undostore.h). This class holds them together: the record and the
// sample services here (qwlkrn/bulk.cpp and qwlkrn/growth.cpp for the bulk
// and growth services), reading and saving in qwlkrn/audiofile.cpp, and what
// the undo store sees of the document in qwlkrn/document_undo.cpp.
//
// The plug-in reaches a document only through the far pointer of its record;
// the services of host/qwlkrn.h find the document again through the tag of
// the record's selector. The command line and the tests use this class.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/sounddoc.h"
#include "qwlkrn/atomicfile.h"
#include "qwlkrn/cache.h"
#include "qwlkrn/fileio.h"
#include "qwlkrn/journal.h"
#include "qwlkrn/markers.h"
#include "qwlkrn/tags.h"
#include "qwlkrn/undostore.h"
#include "qwlkrn/widesamples.h"
#include "qwlkrn/widths.h"
#include "qwlkrn/workdata.h"
#include "qwlkrn/workdir.h"

struct sf_private_tag;

namespace qw {

struct OutputFormat;
class SoundSource;
class ShortWay;

struct HostOptions {
    WORD cbIoBuffer = 65532;  // forced to a multiple of 4 in 4..65532
    UndoPolicy undo = UndoPolicy::Record;
    UndoErrorPolicy undoError = UndoErrorPolicy::Continue;
    std::filesystem::path tempRoot;  // empty: $TMPDIR or /tmp
    // Keep room for a WAV header in front of the working data, so that the
    // last save to a 16-bit WAV file can finish the working data file where
    // it is and move it into place instead of copying every sample (see
    // Save). The plug-in and the platform's file calls still see frame 0 at
    // position 0.
    bool finishInPlace = false;
    // A run that reads its input once and writes one output (qwfx apply):
    // the input's samples are copied in as the operation's pass first reads
    // them (qwlkrn/lazyfill.cpp), and the working data is written back to
    // the disk behind the pass.
    bool runToOutput = false;
    // What a raw input holds (-r, -e, -b, -c before it).
    RawInputFormat raw;
    // A 16-bit PCM WAV input's samples that Open copies into the working
    // data (at least this many frames, -1: all); CopyMore copies the rest.
    int64_t openCopyFrames = -1;
};

// Bits that FIXLISTSANDLOOPS returns for dwChanges.
#define QW_CHANGED_MARKERS 0x08  // at least one cue point moved
#define QW_CHANGED_LOOPS 0x10    // at least one loop moved or grew

// The selector tag of a SOUNDDOC record.
constexpr DWORD kDocumentTag = ((DWORD)'Q' << 24) | ((DWORD)'W' << 16) | ((DWORD)'D' << 8) | (DWORD)'C';
// Size of the global block that holds a SOUNDDOC: the named part and host
// data after it.
constexpr DWORD kDocRecordBytes = 2048;

// What a document could not be opened for: its input (cannot be read, is
// not audio that can be held, ...) or its work directory (cannot be made, is
// too deep, has no room, a write of the working data failed).
enum class OpenFailure { Input, WorkDir };

class Document : private UndoSubject {
public:
    // Reads an audio file. nullptr with a one-line error on failure (and in
    // failure, when given, what failed); notices name every conversion made
    // while reading.
    static std::unique_ptr<Document> Open(const std::filesystem::path& path, const HostOptions& options,
                                          std::string& error, std::vector<std::string>& notices,
                                          OpenFailure* failure = nullptr);
    // A document with the format and length of a file opened for reading,
    // its markers and loops, but without its samples (its working data is
    // empty: every sample access falls outside it). For a dialog, which
    // reads only a document's format and length.
    static std::unique_ptr<Document> CreateFormatOnly(const SoundSource& source, const HostOptions& options,
                                                      std::string& error);
    // A document made from interleaved values as they go into the working
    // data file (an 8-bit document's values are scaled by 256).
    static std::unique_ptr<Document> Create(DWORD rate, WORD channels, WORD bits,
                                            std::span<const int16_t> interleaved, const HostOptions& options,
                                            std::string& error);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Writes the document atomically: the output appears complete or not at
    // all. Container and encoding from SetOutputType's name, else from the
    // extension (qwlkrn/formats.h: every format that libsndfile writes; "-"
    // and streams without one are WAV), sample width from wBitsPerSample.
    // "-" is standard output: the finished file is copied to it.
    //
    // last: the document is not used after this save, except to be
    // destroyed. Where finishInPlace gave the working data its header room
    // and the output is a 16-bit WAV file, the working data file itself then
    // becomes the output (moved when the output's directory is on the same
    // file system, else copied), and the document is spent: its sample
    // services fail from then on. An 8-bit WAV or an 8- or 16-bit AIFF
    // output is made likewise by converting the working data where it is.
    //
    // The output is resolved as qwlkrn/atomicfile.h says: a link leads to
    // the file replaced, a device, FIFO or socket gets the complete file as
    // a stream, a read-only output is refused unless it is the file this
    // document was read from.
    bool Save(const std::filesystem::path& path, std::string& error, bool last = false);
    // Whether the container that Save would write to path can hold the
    // document's markers and loops (an AIFF file holds at most 32767
    // markers): checked before an operation runs, so that a run whose
    // output cannot be written is refused before any work is done. The
    // operations do not add markers.
    // It also refuses an output whose format cannot be told or written.
    bool CheckOutputHolds(const std::filesystem::path& path, std::string& error) const;
    // The format that Save writes whatever the extension ("flac", "ogg", as
    // --type names it); empty: from the extension.
    void SetOutputType(std::string type) { outputType_ = std::move(type); }
    // Width, encoding, dither, rate and compression of the outputs
    // (qwlkrn/widths.h); CheckOutputHolds checks them too and says, before
    // the work, what the output's format makes of them.
    void SetOutputRequest(const OutputRequest& request) { outputRequest_ = request; }
    // What Save writes to path, for -V: "24-bit PCM at 44100 Hz, ...".
    std::string DescribeOutput(const std::filesystem::path& path) const;
    // The tags of the file read, which a save keeps where its format can.
    const std::vector<Tag>& Tags() const { return tags_; }
    void SetTags(std::vector<Tag> tags) { tags_ = std::move(tags); }
    // libsndfile's format code of the file the document was read from (0: none).
    int SourceFormat() const { return sourceFormat_; }

    LPSOUNDDOC FarDoc() const { return farDoc_; }
    SOUNDDOC& Rec() { return *rec_; }
    const SOUNDDOC& Rec() const { return *rec_; }
    const HostOptions& Options() const { return options_; }
    // Policies may change between operations (tests, front ends).
    void SetUndoPolicy(UndoPolicy p) { options_.undo = p; }
    void SetUndoErrorPolicy(UndoErrorPolicy p) { options_.undoError = p; }

    void Select(LONG first, LONG lastInclusive, WORD channelSel);
    void SetCursor(LONG frame);
    int64_t Length() const { return data_.Frames(); }
    int Channels() const { return data_.Channels(); }

    // Frames [first, first + count) that lie in the document, interleaved,
    // read from the working data file after the buffer was flushed.
    std::vector<int16_t> ReadFrames(LONG first, LONG count);
    // Writes interleaved frames straight to the working data file (tests:
    // stands for the plug-in's direct writes); the buffer is not told.
    bool WriteFramesDirect(LONG first, std::span<const int16_t> interleaved);

    const std::vector<Marker>& Markers() const { return marks_.markers; }
    const std::vector<Loop>& Loops() const { return marks_.loops; }
    void SetMarkers(std::vector<Marker> markers) {
        marks_.markers = std::move(markers);
        unsaved_ = true;
    }
    void SetLoops(std::vector<Loop> loops) {
        marks_.loops = std::move(loops);
        unsaved_ = true;
    }

    // Undo (qwlkrn/undostore.h). A step is made by the plug-in's undo
    // records (type 1 opens one) and can be undone once it has a name
    // (QWSETUNDOTEXT).
    size_t UndoStepCount() const { return undo_.StepCount(); }
    std::string UndoText() const { return undo_.Text(); }  // of the newest step that can be undone
    bool CanUndo() const { return UndoStepCount() > 0; }
    // Restores the document as it was when the newest step opened: samples,
    // length, format, selection, cursor, markers and loops. keepRedo false:
    // a roll-back of a failed or stopped step, which leaves nothing to redo.
    bool Undo(std::string& error, bool keepRedo = true) { return Changed(undo_.Undo(error, keepRedo)); }
    // Ends the step that the last operation opened; the host calls it after
    // each handler (Undo and the next step's type-1 record also end it).
    void EndOperation() { undo_.EndOperation(); }

    // Undoing a step first copies what the step's ranges hold to a redo file
    // of the step, so that Redo puts the step's result back exactly (samples,
    // length, width, selection, cursor, markers, loops) and the step can be
    // undone again. A new step, or a change outside any step, clears the
    // redo list.
    bool CanRedo() const { return undo_.CanRedo(); }
    bool Redo(std::string& error) { return Changed(undo_.Redo(error)); }
    std::vector<std::string> UndoTexts() const { return undo_.UndoTexts(); }  // oldest first; the last is undone next
    std::vector<std::string> RedoTexts() const { return undo_.RedoTexts(); }  // the last is redone next
    // Gives the newest step that can be undone another name (a front end's).
    void RenameNewestStep(const std::string& text) { undo_.RenameNewestStep(text); }
    // Bytes of the undo and redo files of this document.
    uint64_t UndoBytes() const { return undo_.Bytes(); }
    // Drops the oldest step of the history (the oldest undo step, else the
    // farthest redo step); false when there is none.
    bool DropOldestStep() { return undo_.DropOldestStep(); }
    // Opens a named step of the host's own that holds no samples (a marker
    // edit): the caller then changes markers, loops or the selection and
    // calls EndOperation.
    void BeginHostStep(const std::string& text) {
        undo_.BeginHostStep(text);
        unsaved_ = true;
    }
    // The frames that the newest undo step changed, [first, end) in the
    // document as it is now (an insertion reaches to the end); nothing when
    // there is no step to undo.
    using Extent = UndoExtent;
    std::optional<Extent> NewestStepExtent() const { return undo_.NewestStepExtent(); }

    // --- The host's own editing of whole frames (qwlkrn/editing.cpp; the
    // commands are core/editing.h's). BeginEdit opens a named undo step
    // when the undo policy records, else the change clears the history as
    // any change without undo does; EndOperation ends it. A failure leaves
    // the open step able to take back what was done (Undo with keepRedo
    // false). Ranges are checked against the document.
    void BeginEdit(const std::string& text);
    // After a failure: takes back what the open step recorded and drops it
    // (false when it cannot: the history then goes, as after any change
    // without undo). Nothing to do without an open step.
    bool AbandonEdit(std::string& error) { return undo_.AbandonOpenStep(error); }
    // Keeps frames [first, first + count) in the open step before they are
    // changed in place.
    bool SnapshotRange(int64_t first, int64_t count, std::string& error);
    // Removes frames [first, first + count); the markers follow
    // (MarkerList::FollowRemoval).
    bool RemoveRange(int64_t first, int64_t count, std::string& error);
    // Inserts count frames read from fd at offset (interleaved as the
    // working data) at position; the markers follow.
    bool InsertRange(int64_t position, int64_t count, int fd, uint64_t offset, std::string& error);
    // Writes count mono values read from fd at offset into channel (0 or 1)
    // of frames [first, first + count) of a stereo document.
    bool OverwriteChannel(int64_t first, int64_t count, int channel, int fd, uint64_t offset, std::string& error);
    // Appends count frames of silence.
    bool AppendSilence(int64_t count, std::string& error);
    // Copies frames [first, first + count) to fd at offset: every channel
    // (channel -1), or one channel as mono values.
    bool CopyRangeTo(int64_t first, int64_t count, int channel, int fd, uint64_t offset, std::string& error);

    // --- The rest of an input's samples (HostOptions::openCopyFrames;
    // qwlkrn/opencopy.cpp) ---
    // The working data holds the input's frames [0, Copied()): Length()
    // once they are all in (the frames after read as 0 until then).
    int64_t Copied() const;
    // Copies about `frames` more frames of the input (whole units of
    // 2^16 frames, the last one short); false with error when the input
    // cannot be read or the working data written.
    bool CopyMore(int64_t frames, std::string& error);

    // --- Crash recovery (qwlkrn/journal.h; qwlkrn/recovery.cpp) ---
    // From now on the document keeps a journal for source (the file it was
    // opened from, made absolute; empty for a new document), beginning with
    // a checkpoint; its work directory then outlives an interrupt of the
    // process.
    bool KeepJournal(const std::filesystem::path& source, std::string& error);
    bool KeepsJournal() const { return pre_.Active(); }
    // Records a checkpoint (ending the open step, if any): called after
    // every finished step: a run, a roll-back, an undo, a redo, an edit, a
    // marker change, a save, a history made shorter. Nothing to do without a
    // journal.
    bool Checkpoint(std::string& error);
    // Whether the document changed since it was opened, recovered or last
    // saved (MarkSaved).
    bool Unsaved() const { return unsaved_; }
    void MarkSaved() { unsaved_ = false; }
    // The document as the last checkpoint in workDir (a work directory
    // whose process ended, qwlkrn/workdir.h's EndedWorkDirs) recorded it,
    // with its undo history; it takes the directory over and keeps its
    // journal. nullptr with error when it cannot be recovered.
    static std::unique_ptr<Document> Recover(const std::filesystem::path& workDir, const HostOptions& options,
                                             std::string& error);
    const std::filesystem::path& JournalSource() const { return source_; }
    // The file the work is kept for from now on (absolute; after a save
    // under a new name), recorded by the next checkpoint.
    void SetJournalSource(const std::filesystem::path& source) { source_ = source; }
    // When the document keeps a journal and has unsaved work: its work
    // directory stays when the document goes (a front end that must end
    // before the person could decide, such as on a closed terminal), for
    // the next run to offer. False when there is nothing to leave.
    bool LeaveForRecovery();

    // Checks that every byte of the record that belongs to the host still
    // holds the host's pattern.
    bool HostBytesIntact() const;
    const std::filesystem::path& WorkFilePath() const { return data_.Path(); }
    const std::filesystem::path& WorkDirPath() const { return dir_->Path(); }
    // Sample accesses that fell outside the document (read as 0, not written).
    uint64_t OutOfRangeAccesses() const { return outOfRange_; }
    // Test hook: the next snapshot (type-2 undo record) fails as on a full
    // temporary disk.
    void FailNextSnapshot() { undo_.FailNextSnapshot(); }

    // Finds the document behind a far pointer; faults when it is not the
    // far pointer of a document's record.
    static Document& FromFar(LPSOUNDDOC doc, const char* service);

    // Reads and writes of the working data file that failed (each also shown
    // once as an error): an operation during which this grows has not done
    // what it reports.
    uint64_t IoFailures() const { return ioFailures_; }

    // The services, as the extern "C" entry points call them (the sample
    // services' common case does not get here: qwlkrn/shortway.h).
    SHORT GetSample(LONG frame, WORD channel, WORD flag);
    SHORT SetSample(LONG frame, WORD channel, SHORT value);
    SHORT Flush();
    SHORT Modify(WORD op, LONG start, LONG frames, WORD channels, DWORD p1, DWORD p2, LPPROGRESSPROC cb);
    SHORT Fade(LONG start, LONG frames, DWORD levels, WORD channels, LPPROGRESSPROC cb);
    SHORT InsertSpace(DWORD position, DWORD count, LPPROGRESSPROC cb);
    SHORT AddBlanks(DWORD count, LPPROGRESSPROC cb);
    DWORD FixLists(const UNDOREC& insert, WORD one);
    SHORT CheckUndo(DWORD /*samples*/) { return undo_.Check(options_.undo); }
    SHORT AddUndo(const UNDOREC& rec, DWORD /*position*/, LPPROGRESSPROC cb) { return undo_.Add(rec, cb); }
    // abandon: whatever the policy (a service failed during the handler call).
    SHORT HandleUndoError(SHORT error, bool abandon = false) {
        return undo_.HandleError(error, options_.undoError, abandon);
    }
    SHORT SetUndoText(const char* text) { return undo_.SetText(text); }

private:
    friend class ShortWay;
    Document() : undo_(*this) {}
    // The input's samples not yet copied in: from its data offset, bytes
    // [done, total) of them.
    struct PendingCopy {
        UniqueFd in;
        int64_t dataOffset = 0, done = 0, total = 0;
        std::string name;
    };
    std::unique_ptr<PendingCopy> pending_;
    // adopted: the work directory of a document being recovered, whose
    // working data holds frames frames after headerBytes.
    static std::unique_ptr<Document> Make(DWORD rate, WORD channels, WORD bits, const HostOptions& options,
                                          std::string& error, std::unique_ptr<WorkDir> adopted = nullptr,
                                          int64_t headerBytes = 0, int64_t frames = 0);
    void FillRecord(DWORD rate, WORD bits);
    void SetLength(int64_t frames);
    int FrameBytes() const { return data_.FrameBytes(); }
    WORD UnitFrames() const { return rec_->cbIoBuffer; }
    bool FlushAndDrop();
    template <class PerFrame>
    SHORT ForEachUnit(LONG start, LONG frames, LPPROGRESSPROC cb, PerFrame&& perFrame);
    template <class F>
    SHORT MapSamples(LONG start, LONG frames, bool left, bool right, LPPROGRESSPROC cb, F&& f);
    // Save in three parts: the container and encoding, the samples, the
    // chunks after them; the last save to a 16-bit WAV file may instead
    // finish the working data file where it is (SaveInPlace).
    struct WriteFormat {
        const OutputFormat* format = nullptr;  // qwlkrn/formats.h's entry
        int major = 0;     // libsndfile's container
        int sfFormat = 0;  // container and encoding
        WORD bits = 16;    // the working data's width
        int outBits = 16;  // of an integer output; 0: floats (and lossy encoders)
        DWORD rate = 0;    // the output's
        // Not a copy of the working values as they are (qwlkrn/widewriter.h).
        bool widePass = false;
        std::vector<std::string> warnings;  // what the format makes of the request
        std::vector<Marker> markers;  // at the output's rate
        std::vector<Loop> loops;
    };
    bool ChooseWriteFormat(const std::filesystem::path& path, WriteFormat& chosen, std::string& error) const;
    bool WriteSamples(int fdOut, const WriteFormat& format, std::vector<std::string>& notes, std::string& why);
    bool WritePlainSamples(sf_private_tag* out, const WriteFormat& format, std::string& why);
    // A 16-bit WAV output that is the working data behind a header: written
    // without libsndfile (CopyWavSamples).
    bool CopiesAsWav(const WriteFormat& format) const;
    bool CopyWavSamples(int fdOut, std::string& why);
    // Says once per output what its format makes of the request and the tags.
    void SayOutputWarnings(const std::filesystem::path& path, const WriteFormat& chosen) const;
    bool AppendChunks(int fdOut, const WriteFormat& format, std::vector<std::string>& notes,
                      std::string& why) const;
    // crossed: the rename failed because the work directory and the output
    // are different mounts; the working data is as it was.
    bool SaveInPlace(const OutputTarget& target, std::string& error, bool& crossed);
    // The last save to an 8-bit WAV, 8-bit AIFF or 16-bit AIFF file
    // (qwlkrn/savepcm.cpp): the working data converted where it is and
    // moved into place, or converted into the output beside it when they lie
    // on different file systems. taken: whether it was this way's to do
    // (false: the ordinary way writes the output, nothing was changed).
    bool SaveConverted(const OutputTarget& target, const WriteFormat& format, std::string& error, bool& taken);
    bool ChannelMask(WORD channels, bool& left, bool& right) const;
    bool RangeOk(LONG start, LONG frames) const;
    // Every change of the samples, the length or the markers goes through
    // here: the undo store drops a history that no longer describes the
    // document. Later changes may skip this (the sample services' short
    // way) until the undo store changes again: the store only asks whether
    // anything changed since a step opened.
    void NoteMutation() {
        undo_.NoteChange();
        quickWrites_ = true;
        unsaved_ = true;
    }
    void IoFailure(const char* what);
    // The range check and the buffer's write-back before an edit.
    bool ReadyToEdit(bool fits, std::string& error);
    bool Changed(bool done) {
        unsaved_ = unsaved_ || done;
        return done;
    }

    HostOptions options_;
    std::unique_ptr<WorkDir> dir_;
    WorkData data_;  // after dir_: its file is closed before the work directory goes
    HGLOBAL hRec_ = 0, hIo_ = 0;
    SOUNDDOC* rec_ = nullptr;
    LPSOUNDDOC farDoc_;
    size_t workPathLen_ = 0;
    int sourceFormat_ = 0;  // libsndfile format of the file read, 0 for none
    std::string outputType_;
    // The file read, which a save may replace even when it is read-only.
    unsigned long long sourceDev_ = 0, sourceIno_ = 0;
    bool hasSource_ = false;
    MarkerList marks_;
    // A wide file's own samples (qwlkrn/widesamples.h); what the output
    // is asked to hold, the file's tags.
    std::unique_ptr<WideSamples> wide_;
    OutputRequest outputRequest_;
    std::vector<Tag> tags_;
    mutable std::string warnedOutput_;  // the output whose warnings were said
    // Frames were inserted or removed at frame: the wide file's own samples
    // from there on no longer stand for the working data's.
    void NoteShift(int64_t frame);
    SampleCache cache_;
    // An input whose samples are not all in the working data yet
    // (qwlkrn/lazyfill.cpp): the sample buffer reads them from it as a pass
    // first reaches them, and whatever else reads the working data (every
    // caller of FlushAndDrop, a handle of the platform's OpenFile) first
    // has the rest copied in.
    UniqueFd fillSource_;
    void StartFill(UniqueFd source, uint64_t dataOffset, pcmfinish::Encoding encoding);
    bool CompleteFill();
    void ForgetFill();
    static void CompleteFillHook(void* doc) noexcept;
    uint64_t outOfRange_ = 0;
    bool ioFailureShown_ = false;
    uint64_t ioFailures_ = 0;
    UndoStore undo_;  // after dir_: its files go before the work directory
    PreImages pre_;
    std::filesystem::path source_;
    uint64_t generation_ = 0;
    bool journal_ = false;
    bool unsaved_ = false;
    // Whether changes may skip NoteMutation (see there).
    bool quickWrites_ = false;
    // Removes or inserts frames of the working data; the length follows.
    bool RemoveFrames(int64_t position, int64_t count);
    bool InsertFrames(int64_t position, int64_t count, int srcFd, uint64_t srcOffset);

    // What the undo store sees of the document (qwlkrn/undostore.h).
    DocumentState CurrentState() const override;
    void RestoreState(const DocumentState& state) override;
    int64_t FrameCount() const override { return Length(); }
    int SampleChannels() const override { return Channels(); }
    int64_t UnitFrameCount() const override { return UnitFrames(); }
    bool FlushSamples() override { return FlushAndDrop(); }
    bool ReadWork(int64_t frame, int64_t count, int16_t* out) const override { return data_.Read(frame, count, out); }
    bool WriteWork(int64_t frame, int64_t count, const int16_t* in) const override {
        return data_.Write(frame, count, in);
    }
    bool CopyWork(int64_t frame, int64_t count, int fd, uint64_t offset) const override {
        return CopyRange(data_.Fd(), data_.At(frame), fd, (off_t)offset, (size_t)(count * FrameBytes()));
    }
    bool CutFrames(int64_t position, int64_t count) override { return RemoveFrames(position, count); }
    bool PasteFrames(int64_t position, int64_t count, int srcFd, uint64_t srcOffset) override {
        return InsertFrames(position, count, srcFd, srcOffset);
    }
    bool TrimWork() override { return data_.Trim(); }
    int ReserveRoom(int fd, off_t offset, off_t len) const override { return dir_->Reserve(fd, offset, len); }
    std::filesystem::path UndoFileDir() const override { return dir_->Path(); }
    void UndoStoreChanged() override;
    void SnapshotKept(int64_t first, int64_t count, const std::filesystem::path& file, uint64_t offset) override {
        if (pre_.Active()) pre_.Snapshot(first, count, file, offset);
    }
    void RemoveUndoFile(const std::filesystem::path& file) override;
};

}  // namespace qw
