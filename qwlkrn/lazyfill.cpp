// The copy of a 16-bit WAV input's samples into the working data, folded
// into the operation's pass: the sample buffer reads each block from the
// input the first time a pass reaches it and writes it into the working data
// when it goes (qwlkrn/cache.h), so that a pass through the per-sample
// services moves each sample once instead of after a copy of the whole file.
// Every other reader of the working data sees it whole: FlushAndDrop, which
// the bulk passes, the edits and the saves call first, and the platform's
// OpenFile of the working data file (the plug-in's own block passes) have
// the rest copied in by the kernel first.
#include <sys/stat.h>

#include "qwlkrn/document.h"
#include "win16/lfile.h"

namespace qw {

// Called by the platform inside the plug-in's OpenFile: nothing may escape.
// A copy that could not be made counts as a failed transfer, so that the
// run fails instead of working on what the file does not hold.
void Document::CompleteFillHook(void* doc) noexcept {
    Document& d = *static_cast<Document*>(doc);
    try {
        d.FlushAndDrop();
    } catch (...) {
        ++d.ioFailures_;
    }
}

void Document::StartFill(UniqueFd source, uint64_t dataOffset, pcmfinish::Encoding encoding) {
    struct stat st;
    if (!source || fstat(data_.Fd(), &st) != 0) return;  // not folded: the caller copies
    fillSource_ = std::move(source);
    cache_.FillFrom(fillSource_.Get(), (int64_t)dataOffset, encoding);
    SetFileOpenHook((unsigned long long)st.st_dev, (unsigned long long)st.st_ino, CompleteFillHook, this);
}

bool Document::CompleteFill() {
    if (!fillSource_) return true;
    const int64_t from = cache_.Filled();
    const pcmfinish::Encoding encoding = cache_.FillEncoding();
    const int64_t sb = Channels() * (int64_t)pcmfinish::BytesPerValue(encoding);
    const bool ok = from >= Length() || pcmfinish::ConvertIn(fillSource_.Get(), (off_t)(cache_.FillOffset() + from * sb),
                                                             data_.Fd(), data_.At(from),
                                                             (uint64_t)((Length() - from) * Channels()), encoding);
    ForgetFill();
    if (!ok) IoFailure("copying the input's samples into the working data");
    return ok;
}

void Document::ForgetFill() {
    if (!fillSource_) return;
    cache_.StopFilling();
    fillSource_.Reset();
    struct stat st;
    if (data_.Fd() >= 0 && fstat(data_.Fd(), &st) == 0)
        SetFileOpenHook((unsigned long long)st.st_dev, (unsigned long long)st.st_ino, nullptr, nullptr);
}

}  // namespace qw
