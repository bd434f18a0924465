// The sample services' short way (inside this library only: the memory is
// hidden). GETSAMPLEVALUE16 and SETSAMPLEVALUE16 run once per sample, so
// their common case is answered in the exported function without a call:
// the document whose record was used last, a frame in the block of its
// sample cache used last, no trace. Everything else takes the long way
// (qwlkrn/services.cpp), which afterwards shows the short way the block it
// used (Remember).
//
// The cache's blocks lie inside the document (the cache is dropped before
// the length changes), so a frame found in the remembered block needs no
// range check. The block is forgotten whenever the cache lets its blocks go
// or the undo store changes (ForgetBlock); a write is a store and nothing
// else: writes take the short way only while the block is marked as changed
// and a change has gone the long way (Document::NoteMutation) since the
// undo store last changed.
#pragma once
#include <cstdint>

#include "host/sounddoc.h"
#include "qwlkrn/document.h"

namespace qw {

class ShortWay {
public:
    // The document behind a far pointer (Document::FromFar): the one used
    // last is found without a selector lookup.
    static Document& Find(LPSOUNDDOC doc, const char* service) {
        if (doc.raw == m_.far && m_.doc) return *m_.doc;
        Document& d = Document::FromFar(doc, service);
        if (!m_.off) {
            m_ = Memory{};
            m_.far = doc.raw;
            m_.doc = &d;
        }
        return d;
    }

    // The common case of GETSAMPLEVALUE16; false sends the call the long way.
    static bool Read(LPSOUNDDOC doc, LONG frame, WORD channel, int16_t& value) {
        const Memory& r = m_;
        const uint64_t rel = (uint64_t)((int64_t)frame - r.first);
        const uint64_t ch = channel, channels = r.channels;  // each widened once
        if (doc.raw != r.far || rel >= r.count || ch >= channels) return false;
        value = r.data[rel * channels + ch];
        return true;
    }
    // The common case of SETSAMPLEVALUE16.
    static bool Write(LPSOUNDDOC doc, LONG frame, WORD channel, SHORT value) {
        const Memory& r = m_;
        if (doc.raw != r.far) return false;
        const uint64_t rel = (uint64_t)((int64_t)frame - r.first);
        if (rel >= r.writeCount) return false;
        const uint64_t ch = channel, channels = r.channels;
        if (ch >= channels) return false;
        r.data[rel * channels + ch] = value;
        return true;
    }

    // After the long way: the short way now sees this document's cache
    // block used last, and whether its changes may skip the long way.
    static void Remember(Document& d) {
        if (m_.doc != &d) return;
        const SampleCache::Window w = d.cache_.Last();
        m_.first = w.first;
        m_.count = w.count;
        m_.writeCount = d.quickWrites_ && w.changed ? w.count : 0;
        m_.data = w.data;
        m_.channels = (uint32_t)d.Channels();
    }
    // The document's cache block is going (or its writes must go the long
    // way again).
    static void ForgetBlock(const Document& d) {
        if (m_.doc != &d) return;
        m_.count = 0;
        m_.writeCount = 0;
    }
    // The document is going.
    static void ForgetDocument(const Document& d) {
        if (m_.doc == &d) TakeNone(m_.off);
    }
    // Sends every sample call the long way until the long way remembers a
    // block again (after a service failed: the long way then fails fast).
    static void CloseAll() {
        m_.count = 0;
        m_.writeCount = 0;
    }
    // Tracing sees every call: while it is on, no call takes the short way.
    static void TakeNone(bool on) {
        m_ = Memory{};
        m_.off = on;
    }

private:
    struct Memory {
        DWORD far = 0;
        uint32_t channels = 0;
        bool off = false;  // tracing is on
        int64_t first = 0;
        uint64_t count = 0;       // frames the short way reads; 0: no block
        uint64_t writeCount = 0;  // frames it writes: count or 0
        int16_t* data = nullptr;
        Document* doc = nullptr;
    };
    [[gnu::visibility("hidden")]] static Memory m_;
};

}  // namespace qw
