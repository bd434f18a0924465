// The session's editing commands and new documents: the Edit menu over the
// one clipboard, Paste as New, File > New, the formats of Save As, and a
// save that meets a full disk.
#include <sndfile.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

#include "editor/server/session.h"
#include "editor/server/session_impl.h"
#include "core/editing.h"
#include "qwlkrn/formats.h"

namespace fs = std::filesystem;

namespace qw::editor {

namespace {

// Bytes free to this process in the file system that holds dir, if it can
// be asked.
std::optional<uint64_t> FreeBytes(const fs::path& dir) {
    struct statvfs st{};
    if (statvfs(dir.c_str(), &st) != 0) return std::nullopt;
    return (uint64_t)st.f_bavail * st.f_frsize;
}

}  // namespace

bool Session::IsEditCommand(const std::string& command) { return FindEditCommand(command) != nullptr; }

bool Session::Edit(const std::string& id, const std::string& command, std::string& error) {
    Impl::Open& d = impl_->Get(id);
    const EditInfo* info = FindEditCommand(command);
    if (!info) throw std::invalid_argument("no editing command " + command);
    const size_t before = d.doc->UndoStepCount();
    if (!RunEdit(info->command, *d.core, *impl_->clipboard, error)) return false;
    // Copy, and a Trim that keeps everything, change nothing.
    if (!info->undo || d.doc->UndoStepCount() == before) return true;
    d.dirty = true;
    impl_->RefreshPeaks(d, d.doc->NewestStepExtent());
    return true;
}

std::string Session::PasteAsNew(std::string& error) {
    auto doc = qw::PasteAsNew(*impl_->clipboard, impl_->DocOptions(), error);
    if (!doc) return "";
    const std::string id = impl_->AddUntitled(std::make_unique<CoreDocument>(impl_->core.Plugin(), std::move(doc)), error);
    if (!id.empty()) impl_->Get(id).dirty = true;
    return id;
}

ClipboardView Session::Clipboard() const {
    const qw::Clipboard& c = *impl_->clipboard;
    if (c.Empty()) return {};
    return {c.Frames(), c.Rate(), c.Channels()};
}

std::string Session::New(uint32_t rate, int channels, int bits, std::string& error) {
    auto doc = Document::Create(rate, (WORD)channels, (WORD)bits, {}, impl_->DocOptions(), error);
    if (!doc) return "";
    return impl_->AddUntitled(std::make_unique<CoreDocument>(impl_->core.Plugin(), std::move(doc)), error);
}

std::string Session::Impl::AddUntitled(std::unique_ptr<CoreDocument> doc, std::string& error) {
    // Kept for crash recovery as an opened file is, for no file.
    std::string journal;
    if (!doc->KeepJournal({}, journal))
        ShowMessage(MessageKind::Warning, "crash recovery is off for the new document: " + journal);
    return Add(std::move(doc), {}, error);
}

std::vector<FormatView> Session::SaveFormats() const {
    std::vector<FormatView> out;
    for (const OutputFormat& f : WritableFormats()) out.push_back({f.extension, f.aliases, f.description, f.lossy});
    return out;
}

ExportLoss Session::LossOf(const std::string& id, const fs::path& path) const {
    const Impl::Open& d = impl_->Get(id);
    // A copy in a format that cannot hold the document whole is an export;
    // the document's own file is never one.
    std::string why;
    const OutputFormat* format = ChooseOutputFormat(path, "", why);
    if (path == d.path || !format) return {};
    ExportLoss loss;
    loss.format = format->description;
    loss.lossy = format->lossy;
    if (format->major != SF_FORMAT_WAV && format->major != SF_FORMAT_AIFF) {
        loss.markers = d.doc->Markers().size();
        loss.loops = d.doc->Loops().size();
    }
    return loss;
}

bool Session::Impl::SaveTo(Open& d, const fs::path& file, const fs::path& path, bool exported, std::string& error) {
    errno = 0;
    if (exported ? d.doc->Save(file, error) : d.core->Save(file, error, /*last=*/false)) {
        if (!exported) d.dirty = false;
        return true;
    }
    const bool full = errno == ENOSPC || error.find(std::strerror(ENOSPC)) != std::string::npos;
    if (!full) return false;
    // What the samples take uncompressed, with room for the header and the
    // markers: an upper bound for every format.
    const SOUNDDOC& r = d.doc->Rec();
    const uint64_t needs = (uint64_t)d.doc->Length() * r.nChannels * ((r.wBitsPerSample + 7u) / 8u) + 64 * 1024 +
                           (uint64_t)d.doc->Markers().size() * 64;
    const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const fs::path shown = path.has_parent_path() ? path.parent_path() : dir;
    const auto free = FreeBytes(dir);
    while (!error.empty() && (error.back() == '.' || error.back() == ' ')) error.pop_back();
    error += ". The file needs up to " + SizeText(needs) +
             (free ? ", and " + SizeText(*free) + " is free in " + shown.string() : std::string()) + "; " + d.name +
             " keeps its unsaved changes.";
    return false;
}

}  // namespace qw::editor
