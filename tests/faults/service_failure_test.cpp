// A failure that a host service's guard catches (here an allocation that the
// heap refuses from some point on, for good) fails the handler call, also
// where the handler does not look at that service's answer; after it the
// per-sample services answer at once instead of trying the allocation again
// for every sample; and the next handler call starts afresh.
#include <cctype>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/plugin_host.h"
#include "host/qwlkrn.h"
#include "tests/support/param_dialog.h"
#include "qwlkrn/faults.h"
#include "qwlkrn/guard.h"

namespace {

using qw::testhooks::HostFault;

constexpr LONG kFrames = 100000;  // several blocks of the sample buffer and units of a bulk pass

struct Case {
    const char* op;
    qwtest::Sets sets;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.op; }

bool Has(const std::vector<std::string>& messages, const std::string& prefix) {
    for (const std::string& m : messages)
        if (m.rfind(prefix, 0) == 0) return true;
    return false;
}

class ServiceFailure : public qwtest::ParamTest, public ::testing::WithParamInterface<Case> {
protected:
    void TearDown() override {
        qw::testhooks::DisarmHostFaults();
        ParamTest::TearDown();
    }
    std::unique_ptr<qw::Document> Fresh() {
        auto doc = qwtest::MakeDoc(2, original_);
        if (doc) doc->Select(0, kFrames - 1, 2);
        return doc;
    }
    SHORT RunOp(qw::Document& doc) {
        messages.clear();
        return RunDialog(GetParam().op, doc, GetParam().sets);
    }
    std::vector<int16_t> original_ = qwtest::RandomSamples(2 * kFrames, 77);
};

TEST_P(ServiceFailure, FailsTheRunAndIsNotTriedAgain) {
    auto clean = Fresh();
    ASSERT_TRUE(clean);
    ASSERT_EQ(RunOp(*clean), 0) << outcome.error;
    const std::vector<int16_t> expected = clean->ReadFrames(0, (LONG)clean->Length());
    ASSERT_NE(expected, original_);

    for (uint64_t n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "allocations fail from the " << n << "th on");
        ASSERT_LE(n, 20u) << "the operation allocates more often than expected";
        auto doc = Fresh();
        ASSERT_TRUE(doc);
        qw::testhooks::ArmHostFault(HostFault::Alloc, n, /*sticky=*/true);
        const SHORT result = RunOp(*doc);
        const uint64_t tries = qw::testhooks::HostFaultCalls(HostFault::Alloc);
        qw::testhooks::DisarmHostFaults();
        if (tries < n) {
            // Past the last allocation: the fault-free run.
            EXPECT_EQ(result, 0);
            EXPECT_EQ(doc->ReadFrames(0, (LONG)doc->Length()), expected);
            return;
        }
        EXPECT_LT(result, 0) << "a run during which a service failed was kept";
        EXPECT_EQ(tries, n) << "the failing allocation was tried again after the first failure";
        EXPECT_TRUE(Has(messages, "out of memory in the host service ")) << testing::PrintToString(messages);
        if (result == qw::kRunTransferFailed) {
            EXPECT_TRUE(Has(messages, "a host service failed during ")) << testing::PrintToString(messages);
        }
        // Whatever was changed, Undo takes back; then the same document
        // runs the operation as if nothing had failed.
        std::string error;
        if (doc->CanUndo()) {
            ASSERT_TRUE(doc->Undo(error)) << error;
        }
        ASSERT_EQ(doc->ReadFrames(0, (LONG)doc->Length()), original_);
        ASSERT_EQ(RunOp(*doc), 0) << testing::PrintToString(messages);
        EXPECT_TRUE(messages.empty()) << messages.front();
        EXPECT_EQ(doc->ReadFrames(0, (LONG)doc->Length()), expected);
    }
}

// The guard's record itself, as every service's catch block makes it: the
// sample services answer failure at once, also for a frame in the block
// that their short way holds, until the host ends the handler call; each
// handler call shows its first failure once.
TEST(ServiceGuard, AFailureAnswersTheSampleServicesAtOnceUntilTheHandlerEnds) {
    std::vector<std::string> messages;
    qw::MessageSink previous =
        qw::SetMessageSink([&](qw::MessageKind, const std::string& t) { messages.push_back(t); });
    std::vector<int16_t> samples(100);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = (int16_t)(100 * i + 7);
    auto doc = qwtest::MakeDoc(1, samples);
    ASSERT_TRUE(doc);
    const LPSOUNDDOC far = doc->FarDoc();
    ASSERT_EQ(GETSAMPLEVALUE16(far, 5, 0, 0), 507);  // the short way now holds frame 5
    ASSERT_EQ(SETSAMPLEVALUE16(far, 6, 0, 1), 0);

    const uint64_t failures = qw::ServiceFailures();
    try {
        throw std::bad_alloc();
    } catch (...) {
        qw::RecordServiceFailure("FIRST");
    }
    try {
        throw std::runtime_error("broken");
    } catch (...) {
        qw::RecordServiceFailure("SECOND");
    }
    EXPECT_EQ(qw::ServiceFailures() - failures, 2u);
    EXPECT_TRUE(qw::ServiceFailing());
    EXPECT_EQ(messages, std::vector<std::string>{"out of memory in the host service FIRST"});
    EXPECT_EQ(GETSAMPLEVALUE16(far, 5, 0, 0), 0);
    EXPECT_EQ(GETSAMPLEVALUE16(far, 50, 0, 0), 0);
    EXPECT_EQ(SETSAMPLEVALUE16(far, 5, 0, -1), QW_ERR_IO);

    qw::ResetServiceFailing();
    EXPECT_EQ(GETSAMPLEVALUE16(far, 5, 0, 0), 507) << "a refused write changed the sample";
    EXPECT_EQ(GETSAMPLEVALUE16(far, 6, 0, 0), 1);
    EXPECT_EQ(GETSAMPLEVALUE16(far, 50, 0, 0), 5007);
    messages.clear();
    try {
        throw std::runtime_error("broken");
    } catch (...) {
        qw::RecordServiceFailure("SECOND");
    }
    EXPECT_EQ(messages, std::vector<std::string>{"the host service SECOND failed: broken"});
    qw::ResetServiceFailing();
    qw::SetMessageSink(std::move(previous));
}

std::string Name(const testing::TestParamInfo<Case>& info) {
    std::string s;
    for (const char* p = info.param.op; *p; ++p)
        if (std::isalnum((unsigned char)*p)) s += *p;
    return s + std::to_string(info.index);
}

// The per-sample operations (whose handlers walk every sample and do not
// look at each answer) and a few bulk ones.
INSTANTIATE_TEST_SUITE_P(
    Operations, ServiceFailure,
    testing::Values(Case{"smooth", {}}, Case{"pan-left-to-right", {}}, Case{"swap-channels", {}},
                    Case{"delay-echo",
                         {{"Pre-delay/echo", "off"}, {"Multiple delays/echoes", "on"}, {"Delay time", "0.001"},
                          {"Decay time", "0.01"}}},
                    Case{"mute", {}}, Case{"normalize", {}}, Case{"invert-flip", {}}),
    Name);

}  // namespace
