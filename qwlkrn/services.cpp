// The extern "C" entry points of the kernel's sample, growth, marker and undo
// services. Each finds its document through the record's far pointer (a far
// pointer that is not a document's record is a protection fault), records a
// trace event, and never lets an exception out: one turns into the service's
// failure result and a failure of the handler call (qwlkrn/guard.h).
//
// Trace events carry the service's numeric arguments in order, without the
// document; an UNDOREC argument is given as its three fields (wType,
// dwPosition, dwCount); callbacks and text pointers are left out, and the
// text of QWSETUNDOTEXT is the event's text (empty for a null pointer).
#include "host/qwlkrn.h"
#include "qwlkrn/document.h"
#include "qwlkrn/guard.h"
#include "qwlkrn/shortway.h"
#include "qwlkrn/trace.h"

using qw::Document;
using qw::TraceCall;

namespace {

UNDOREC ReadRecord(LPCUNDOREC p, const char* what) { return *MapSL(p, 1, what); }

// The two sample services run once per sample: their common case stays in
// the exported function, which then needs no stack frame, and everything
// else (trace, lookup, buffer misses, errors) is one call away. Once a
// service has failed during the handler call, they answer failure at once,
// untraced (the guard closed the short way): the handler's result will not
// be kept, and the failing allocation is not tried again for every sample.
[[gnu::noinline]] SHORT GetSampleLong(LPSOUNDDOC doc, LONG lFrame, WORD wChannel, WORD wFlag) {
    if (qw::ServiceFailing()) return 0;
    return qw::GuardService<SHORT>("GETSAMPLEVALUE16", 0, [&] {
        TraceCall("GETSAMPLEVALUE16", {lFrame, wChannel, wFlag});
        Document& d = qw::ShortWay::Find(doc, "GETSAMPLEVALUE16");
        SHORT v = d.GetSample(lFrame, wChannel, wFlag);
        qw::ShortWay::Remember(d);
        return v;
    });
}

[[gnu::noinline]] SHORT SetSampleLong(LPSOUNDDOC doc, LONG lFrame, WORD wChannel, SHORT nValue) {
    if (qw::ServiceFailing()) return QW_ERR_IO;
    return qw::GuardService<SHORT>("SETSAMPLEVALUE16", QW_ERR_IO, [&] {
        TraceCall("SETSAMPLEVALUE16", {lFrame, wChannel, nValue});
        Document& d = qw::ShortWay::Find(doc, "SETSAMPLEVALUE16");
        SHORT r = d.SetSample(lFrame, wChannel, nValue);
        qw::ShortWay::Remember(d);
        return r;
    });
}

}  // namespace

extern "C" {

SHORT GETSAMPLEVALUE16(LPSOUNDDOC doc, LONG lFrame, WORD wChannel, WORD wFlag) {
    if (int16_t v; wFlag != 1 && qw::ShortWay::Read(doc, lFrame, wChannel, v)) [[likely]]
        return v;
    return GetSampleLong(doc, lFrame, wChannel, wFlag);
}

SHORT SETSAMPLEVALUE16(LPSOUNDDOC doc, LONG lFrame, WORD wChannel, SHORT nValue) {
    if (qw::ShortWay::Write(doc, lFrame, wChannel, nValue)) [[likely]]
        return 0;
    return SetSampleLong(doc, lFrame, wChannel, nValue);
}

SHORT FLUSHBUFFER(LPSOUNDDOC doc) {
    return qw::GuardService<SHORT>("FLUSHBUFFER", QW_ERR_IO, [&] {
        TraceCall("FLUSHBUFFER", {});
        return Document::FromFar(doc, "FLUSHBUFFER").Flush();
    });
}

SHORT SAMPLEMODIFY(LPSOUNDDOC doc, WORD wOp, LONG lStart, LONG lFrames, WORD wChannels, DWORD p1, DWORD p2,
                   LPPROGRESSPROC cb) {
    return qw::GuardService<SHORT>("SAMPLEMODIFY", QW_ERR_IO, [&] {
        TraceCall("SAMPLEMODIFY", {wOp, lStart, lFrames, wChannels, p1, p2});
        return Document::FromFar(doc, "SAMPLEMODIFY").Modify(wOp, lStart, lFrames, wChannels, p1, p2, cb);
    });
}

SHORT QWFADE(LPSOUNDDOC doc, LONG lStart, LONG lFrames, DWORD dwLevels, WORD wChannels, WORD wZero,
             LPPROGRESSPROC cb) {
    return qw::GuardService<SHORT>("QWFADE", QW_ERR_IO, [&] {
        TraceCall("QWFADE", {lStart, lFrames, dwLevels, wChannels, wZero});
        return Document::FromFar(doc, "QWFADE").Fade(lStart, lFrames, dwLevels, wChannels, cb);
    });
}

SHORT INSERTSPACEINTMPFILE(LPSOUNDDOC doc, DWORD dwPosition, DWORD dwCount, LPPROGRESSPROC cb) {
    return qw::GuardService<SHORT>("INSERTSPACEINTMPFILE", QW_ERR_IO, [&] {
        TraceCall("INSERTSPACEINTMPFILE", {dwPosition, dwCount});
        return Document::FromFar(doc, "INSERTSPACEINTMPFILE").InsertSpace(dwPosition, dwCount, cb);
    });
}

SHORT ADDBLANKSTOTMPFILE(LPSOUNDDOC doc, DWORD dwCount, LPPROGRESSPROC cb) {
    return qw::GuardService<SHORT>("ADDBLANKSTOTMPFILE", QW_ERR_IO, [&] {
        TraceCall("ADDBLANKSTOTMPFILE", {dwCount});
        return Document::FromFar(doc, "ADDBLANKSTOTMPFILE").AddBlanks(dwCount, cb);
    });
}

DWORD FIXLISTSANDLOOPS(LPSOUNDDOC doc, LPCUNDOREC lpInsert, WORD wOne) {
    return qw::GuardService<DWORD>("FIXLISTSANDLOOPS", 0, [&] {
        Document& d = Document::FromFar(doc, "FIXLISTSANDLOOPS");
        UNDOREC rec = ReadRecord(lpInsert, "FIXLISTSANDLOOPS insertion record");
        TraceCall("FIXLISTSANDLOOPS", {rec.wType, rec.dwPosition, rec.dwCount, wOne});
        return d.FixLists(rec, wOne);
    });
}

// A handler call during which a service failed is not kept: the two undo
// questions then abandon it before it changes anything more.
SHORT CHECKUNDOOK(LPSOUNDDOC doc, DWORD dwSamples) {
    return qw::GuardService<SHORT>("CHECKUNDOOK", (SHORT)qw::UndoPolicy::Refuse, [&] {
        TraceCall("CHECKUNDOOK", {dwSamples});
        Document& d = Document::FromFar(doc, "CHECKUNDOOK");
        if (qw::ServiceFailing()) return (SHORT)qw::UndoPolicy::Refuse;
        return d.CheckUndo(dwSamples);
    });
}

SHORT ADDUNDOOPERATION(LPSOUNDDOC doc, LPCUNDOREC lpRecord, DWORD dwPosition, LPPROGRESSPROC cb) {
    return qw::GuardService<SHORT>("ADDUNDOOPERATION", QW_ERR_IO, [&] {
        Document& d = Document::FromFar(doc, "ADDUNDOOPERATION");
        UNDOREC rec = ReadRecord(lpRecord, "ADDUNDOOPERATION undo record");
        TraceCall("ADDUNDOOPERATION", {rec.wType, rec.dwPosition, rec.dwCount, dwPosition});
        return d.AddUndo(rec, dwPosition, cb);
    });
}

SHORT HANDLEUNDOERROR(LPSOUNDDOC doc, SHORT nError) {
    return qw::GuardService<SHORT>("HANDLEUNDOERROR", (SHORT)qw::UndoErrorPolicy::Abandon, [&] {
        TraceCall("HANDLEUNDOERROR", {nError});
        return Document::FromFar(doc, "HANDLEUNDOERROR").HandleUndoError(nError, qw::ServiceFailing());
    });
}

SHORT QWSETUNDOTEXT(LPSOUNDDOC doc, LPCSTR lpszText) {
    return qw::GuardService<SHORT>("QWSETUNDOTEXT", QW_ERR_IO, [&] {
        Document& d = Document::FromFar(doc, "QWSETUNDOTEXT");
        const char* text = lpszText ? MapSZ(lpszText, "QWSETUNDOTEXT text") : nullptr;
        TraceCall("QWSETUNDOTEXT", {}, text ? text : "");
        return d.SetUndoText(text);
    });
}

}  // extern "C"
