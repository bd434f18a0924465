// Shared pieces of the kernel's tests: a progress callback that records its
// calls and can ask for a stop, documents of random data, and a fixture that
// catches the host's messages.
#pragma once
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "host/qwlkrn.h"
#include "qwlkrn/document.h"
#include "qwlkrn/messages.h"

namespace qwtest {

struct ProgressLog {
    std::vector<std::pair<WORD, DWORD>> calls;
    long stopAt = -1;  // index of the call (mode 0 included) that answers 0
    void Reset(long stop = -1) {
        calls.clear();
        stopAt = stop;
    }
    size_t Steps() const {
        size_t n = 0;
        for (auto& c : calls) n += c.first == 1;
        return n;
    }
};

inline ProgressLog& Progress() {
    static ProgressLog log;
    return log;
}

inline WORD RecordingProgress(WORD wMode, DWORD dwValue) {
    ProgressLog& log = Progress();
    long index = (long)log.calls.size();
    log.calls.push_back({wMode, dwValue});
    return index == log.stopAt ? 0 : 1;
}

inline LPPROGRESSPROC Callback() {
    static LPPROGRESSPROC cb = MakeProcInstance(&RecordingProgress, 0);
    return cb;
}

inline std::vector<int16_t> RandomSamples(std::mt19937& rng, size_t n) {
    std::uniform_int_distribution<int> pick(0, 9);
    std::uniform_int_distribution<int> any(-32768, 32767);
    std::vector<int16_t> v(n);
    for (auto& x : v) {
        switch (pick(rng)) {
            case 0: x = -32768; break;
            case 1: x = 32767; break;
            case 2: x = 0; break;
            default: x = (int16_t)any(rng);
        }
    }
    return v;
}

inline std::unique_ptr<qw::Document> MakeDoc(WORD channels, std::vector<int16_t> data, WORD cbIoBuffer = 32768,
                                             WORD bits = 16) {
    qw::HostOptions opt;
    opt.cbIoBuffer = cbIoBuffer;
    std::string error;
    auto doc = qw::Document::Create(44100, channels, bits, data, opt, error);
    EXPECT_TRUE(doc) << error;
    return doc;
}

// Catches the host's messages for the length of a test.
class MessageCatcher {
public:
    MessageCatcher() {
        old_ = qw::SetMessageSink([this](qw::MessageKind k, const std::string& t) { messages.push_back({k, t}); });
    }
    ~MessageCatcher() { qw::SetMessageSink(old_); }
    std::vector<std::pair<qw::MessageKind, std::string>> messages;

private:
    qw::MessageSink old_;
};

}  // namespace qwtest
