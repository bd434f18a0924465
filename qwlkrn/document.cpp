// Documents: the record and the sample buffer over the working data file.
#include "qwlkrn/document.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "qwlkrn/messages.h"
#include "qwlkrn/shortway.h"
#include "win16/globalmem.h"

namespace qw {

namespace {

// The host's pattern for the bytes of the record that the plug-in must not
// touch: deterministic and never 0.
BYTE HostPattern(size_t i) { return (BYTE)((i * 167u + 0x3Bu) % 255u + 1u); }

// Half-open: the byte at end is not part of the range.
struct ByteRange {
    size_t first, end;
};

// The host's bytes of the record, but for the work path's tail, which
// depends on the path's length.
constexpr ByteRange kHostRanges[] = {
    {0, 2},       {4, 20},      {30, 34},     {38, 60},     {64, 154},    {164, 334},
    {335, 338},   {342, 598},   {1786, 1924}, {1930, 1938}, {1940, kDocRecordBytes},
};

constexpr size_t kWorkPathOffset = offsetof(SOUNDDOC, szWorkPath);
constexpr size_t kWorkPathEnd = offsetof(SOUNDDOC, ofWork);

// Limits first, then rounds down to a multiple of 4: 0 becomes 4, 1001 becomes 1000. The upper
// limit 65532 is itself a multiple of 4, and the result is never 0.
WORD NormalizeIoBuffer(WORD cb) {
    WORD v = std::clamp<WORD>(cb, 4, 65532);
    return (WORD)(v & ~3u);
}

}  // namespace

// Builds the parts in the order in which they depend on each other: directory, data file, global
// blocks, tagged selector, cache, record. Each failure returns nullptr, and the half-made document
// is then destroyed, so the destructor must cope with handles that are still 0.
std::unique_ptr<Document> Document::Make(DWORD rate, WORD channels, WORD bits, const HostOptions& options,
                                         std::string& error, std::unique_ptr<WorkDir> adopted, int64_t headerBytes,
                                         int64_t frames) {
    if (channels != 1 && channels != 2) {
        error = "only mono and stereo documents are supported (" + std::to_string(channels) + " channels asked for)";
        return nullptr;
    }
    if (bits != 8 && bits != 16) {
        error = "only 8- and 16-bit documents are supported (" + std::to_string(bits) + " bits asked for)";
        return nullptr;
    }
    std::unique_ptr<Document> doc(new Document);
    doc->options_ = options;
    doc->options_.cbIoBuffer = NormalizeIoBuffer(options.cbIoBuffer);
    if (adopted) {
        doc->dir_ = std::move(adopted);
        if (!doc->data_.Reopen(*doc->dir_, channels, (off_t)headerBytes, frames, error)) return nullptr;
    } else {
        doc->dir_ = WorkDir::Make(options.tempRoot, error);
        if (!doc->dir_) return nullptr;
        if (!doc->data_.Create(*doc->dir_, channels, options.finishInPlace, error)) return nullptr;
    }
    // WorkDir::Make saw to it that the path fits the open-file record.
    doc->workPathLen_ = doc->data_.Path().string().size();
    doc->hRec_ = GlobalAlloc(GMEM_MOVEABLE, kDocRecordBytes);
    doc->hIo_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, doc->options_.cbIoBuffer);
    if (!doc->hRec_ || !doc->hIo_) {
        error = "out of memory for the document's record";
        return nullptr;
    }
    // The block stays locked on return, because farDoc_ and rec_ point into it for as long as the
    // document lives.
    doc->farDoc_ = FarCast<SOUNDDOC>(GlobalLock(doc->hRec_));
    // FromFar finds the document through this tag, so the object must stay at this address; the
    // class cannot be copied for that reason too.
    if (!SetSelectorTag(doc->farDoc_.selector(), SELTAG{kDocumentTag, doc.get()})) {
        error = "the document's record has no selector";
        return nullptr;
    }
    doc->rec_ = static_cast<SOUNDDOC*>(ResolveFar(doc->farDoc_.raw, kDocRecordBytes, true, "document record"));
    doc->cache_.Attach(doc->data_.Fd(), channels, doc->data_.Base());
    // FillRecord needs the data file's path and channel count, so it comes after Create or Reopen.
    // It sets lLength to 0 even when an adopted file already holds frames; the record's length has
    // to be set after Make.
    doc->FillRecord(rate, bits);
    return doc;
}

void Document::FillRecord(DWORD rate, WORD bits) {
    BYTE* p = reinterpret_cast<BYTE*>(rec_);
    // The pattern covers the whole block first and the named fields are written over it.
    // HostBytesIntact later recomputes the same pattern for the bytes left alone, so a field newly
    // set here must also be taken out of kHostRanges.
    for (size_t i = 0; i < kDocRecordBytes; ++i) p[i] = HostPattern(i);
    SOUNDDOC& r = *rec_;
    r.hwndDoc = 0;
    r.dwSamplesPerSec = rate;
    r.nChannels = (WORD)Channels();
    r.wBitsPerSample = bits;
    r.wDataBits = 16;
    r.lLength = 0;
    r.lCursor = 0;
    r.wChannelSel = Channels() == 2 ? 2 : 0;
    r.lSelStart = 0;
    // The end is inclusive, so 0 to -1 is the empty selection.
    r.lSelEnd = -1;
    r.bDocFlags = 0;
    r.dwChanges = 0;
    const std::string wp = data_.Path().string();
    std::memcpy(r.szWorkPath, wp.c_str(), wp.size() + 1);
    std::memset(&r.ofWork, 0, sizeof r.ofWork);
    r.ofWork.cBytes = sizeof(OFSTRUCT);
    r.ofWork.fFixedDisk = 1;
    std::memcpy(r.ofWork.szPathName, wp.c_str(), wp.size() + 1);
    r.lpIoBuffer = FarCast<BYTE>(GlobalLock(hIo_));
    r.cbIoBuffer = options_.cbIoBuffer;
    r.wCacheState = 0;
}

// Compares with a recomputed pattern, so no copy of the record is kept. For a work path of 20
// characters the path field is checked from its byte 21 on: bytes 0 to 19 are the path and byte 20
// is its terminating zero.
bool Document::HostBytesIntact() const {
    const BYTE* p = reinterpret_cast<const BYTE*>(rec_);
    auto intact = [&](size_t first, size_t end) {
        for (size_t i = first; i < end; ++i)
            if (p[i] != HostPattern(i)) return false;
        return true;
    };
    for (const ByteRange& r : kHostRanges)
        if (!intact(r.first, r.end)) return false;
    return intact(kWorkPathOffset + workPathLen_ + 1, kWorkPathEnd);
}

std::unique_ptr<Document> Document::Create(DWORD rate, WORD channels, WORD bits, std::span<const int16_t> interleaved,
                                           const HostOptions& options, std::string& error) {
    // Make comes before the division below because it refuses every channel count but 1 and 2, so
    // channels cannot be 0 there.
    auto doc = Make(rate, channels, bits, options, error);
    if (!doc) return nullptr;
    if (interleaved.size() % channels != 0) {
        error = "the sample values do not make whole frames";
        return nullptr;
    }
    const int64_t frames = (int64_t)(interleaved.size() / channels);
    // Computed in 64 bits. With frames of 4 bytes, 536870911 frames still fit and one more is
    // refused.
    if (frames * doc->FrameBytes() > INT32_MAX) {
        error = "the document's working data would pass 2^31 - 1 bytes";
        return nullptr;
    }
    const off_t bytes = (off_t)(frames * doc->FrameBytes());
    // Reserve hands back the error number itself, while a failed Write leaves it in errno.
    if (int rc = doc->data_.Reserve(doc->data_.Base(), bytes)) {
        error = "no room for the working data in " + doc->dir_->Path().string() + ": " + std::strerror(rc);
        return nullptr;
    }
    if (!doc->data_.Write(0, frames, interleaved.data())) {
        error = "cannot write the working data file: " + std::string(std::strerror(errno));
        return nullptr;
    }
    doc->SetLength(frames);
    // With no frames this gives -1, the empty selection again.
    doc->rec_->lSelEnd = (LONG)(frames - 1);
    return doc;
}

// One memory shared by all documents, which is why a document has to be taken out of it on flush
// and on destruction.
ShortWay::Memory ShortWay::m_;

Document::~Document() {
    ForgetFill();
    ShortWay::ForgetDocument(*this);
    if (hIo_) GlobalFree(hIo_);
    if (hRec_) GlobalFree(hRec_);
}

// Accepts only the exact pointer that Make stored: the tag must be of the document kind, the
// offset 0 and the whole value equal to farDoc_. The cast below relies on Win16Fault not
// returning.
Document& Document::FromFar(LPSOUNDDOC doc, const char* service) {
    SELTAG tag = GetSelectorTag(doc.selector());
    if (tag.dwKind != kDocumentTag || !tag.pObject || doc.offset() != 0)
        Win16Fault("%s: %04X:%04X is not the far pointer of a document record", service, doc.selector(),
                   doc.offset());
    Document* d = static_cast<Document*>(tag.pObject);
    if (d->farDoc_.raw != doc.raw)
        Win16Fault("%s: %04X:%04X is not the far pointer of a document record", service, doc.selector(),
                   doc.offset());
    return *d;
}

// The length is held in three places, the data file's object, the plug-in's record and the cache.
// Change it through here, so that they stay equal.
void Document::SetLength(int64_t frames) {
    data_.SetFrames(frames);
    rec_->lLength = (LONG)frames;
    cache_.SetLength(frames);
}

void Document::Select(LONG first, LONG lastInclusive, WORD channelSel) {
    rec_->lSelStart = first;
    rec_->lSelEnd = lastInclusive;
    rec_->wChannelSel = channelSel;
}

void Document::SetCursor(LONG frame) { rec_->lCursor = frame; }

// The buffer is dropped even when writing it back failed, so the next access reads the file again.
// CompleteFill stands before && so that it runs in that case too.
bool Document::FlushAndDrop() {
    ShortWay::ForgetBlock(*this);
    bool ok = cache_.Flush();
    cache_.Drop();
    if (!ok) IoFailure("writing the sample buffer back");
    ok = CompleteFill() && ok;
    return ok;
}

std::vector<int16_t> Document::ReadFrames(LONG first, LONG count) {
    FlushAndDrop();
    const int64_t length = Length();
    // Both ends are clamped in 64 bits: first -5 with count 10 gives frames 0 to 4. An empty
    // result means either that no frame lies in the range or that the read failed.
    int64_t a = std::clamp<int64_t>(first, 0, length);
    int64_t b = std::clamp<int64_t>((int64_t)first + std::max<LONG>(count, 0), 0, length);
    std::vector<int16_t> out((size_t)((b - a) * Channels()));
    if (b > a && !data_.Read(a, b - a, out.data())) out.clear();
    return out;
}

bool Document::WriteFramesDirect(LONG first, std::span<const int16_t> interleaved) {
    const int64_t n = (int64_t)(interleaved.size() / (size_t)Channels());
    if (first < 0 || first + n > Length()) return false;
    return data_.Write(first, n, interleaved.data());
}

bool Document::RemoveFrames(int64_t position, int64_t count) {
    // Noted before the removal, so it stands even when the removal fails; the record's length then
    // stays as it was.
    NoteShift(position);
    if (!data_.Remove(position, count)) return false;
    SetLength(data_.Frames());
    return true;
}

bool Document::InsertFrames(int64_t position, int64_t count, int srcFd, uint64_t srcOffset) {
    NoteShift(position);
    if (!data_.Insert(position, count, srcFd, srcOffset)) return false;
    SetLength(data_.Frames());
    return true;
}

// Stereo takes 0 for left, 1 for right and 2 for both. Mono takes 0 or 2, both meaning its single
// channel, reported as left. On false, left and right are not set.
bool Document::ChannelMask(WORD channels, bool& left, bool& right) const {
    if (Channels() == 2) {
        if (channels > 2) return false;
        left = channels != 1;
        right = channels != 0;
        return true;
    }
    if (channels != 0 && channels != 2) return false;
    left = true;
    right = false;
    return true;
}

bool Document::RangeOk(LONG start, LONG frames) const {
    // The sum is made in 64 bits so that a large start cannot wrap round. An empty range at the
    // very end, start equal to Length(), is accepted.
    return start >= 0 && frames >= 0 && (int64_t)start + frames <= Length();
}

void Document::IoFailure(const char* what) {
    // Counted before the early return: every failure raises the count, but only the first shows a
    // message.
    ++ioFailures_;
    if (ioFailureShown_) return;
    ioFailureShown_ = true;
    ShowMessage(MessageKind::Error, std::string("the working data file ") + data_.Path().string() + ": " + what +
                                        " failed: " + std::strerror(errno));
}

// ---------------------------------------------------------------------------
// Sample access through the buffer.

SHORT Document::GetSample(LONG frame, WORD channel, WORD flag) {
    // With flag 1 the buffer is emptied first, so the value comes from the file and includes what
    // was written there directly. This happens even if the frame then proves out of range.
    if (flag == 1) FlushAndDrop();
    if (frame < 0 || frame >= Length() || channel >= Channels()) {
        ++outOfRange_;
        return 0;
    }
    int16_t v = 0;
    if (!cache_.Get(frame, channel, v)) {
        IoFailure("reading samples");
        // The same 0 as a silent sample or an access out of range; only the counters tell them
        // apart.
        return 0;
    }
    return v;
}

SHORT Document::SetSample(LONG frame, WORD channel, SHORT value) {
    if (frame < 0 || frame >= Length() || channel >= Channels()) {
        ++outOfRange_;
        return QW_ERR_REQUEST;
    }
    // After the range check, so that a refused write leaves the undo history alone, and before the
    // sample changes.
    NoteMutation();
    if (!cache_.Set(frame, channel, value)) {
        IoFailure("writing samples");
        return QW_ERR_IO;
    }
    return 0;
}

SHORT Document::Flush() { return FlushAndDrop() ? 0 : QW_ERR_IO; }

}  // namespace qw
