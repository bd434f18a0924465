// What the undo store sees of a document (qwlkrn/undostore.h's UndoSubject):
// the state a step keeps besides the samples, and what a change of the store
// means for the sample services' short way.
#include "qwlkrn/document.h"
#include "qwlkrn/shortway.h"

namespace qw {

DocumentState Document::CurrentState() const {
    DocumentState s;
    s.length = Length();
    s.bits = rec_->wBitsPerSample;
    s.selStart = rec_->lSelStart;
    s.selEnd = rec_->lSelEnd;
    s.cursor = rec_->lCursor;
    s.channelSel = rec_->wChannelSel;
    s.markers = marks_.markers;
    s.loops = marks_.loops;
    return s;
}

void Document::RestoreState(const DocumentState& s) {
    SetLength(s.length);
    rec_->wBitsPerSample = s.bits;
    rec_->lSelStart = s.selStart;
    rec_->lSelEnd = s.selEnd;
    rec_->lCursor = s.cursor;
    rec_->wChannelSel = s.channelSel;
    marks_.markers = s.markers;
    marks_.loops = s.loops;
}

void Document::UndoStoreChanged() {
    quickWrites_ = false;  // the next change goes through NoteMutation
    ShortWay::ForgetBlock(*this);
}

}  // namespace qw
