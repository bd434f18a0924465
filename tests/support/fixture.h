// A loaded plug-in and real documents for handler tests.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/plugin_host.h"
#include "qwlkrn/document.h"
#include "qwlkrn/trace.h"
#include "qwlkrn/messages.h"
#include "qwlusr/progress_display.h"
#include "win16/faults.h"

namespace qwtest {

// Loads the plug-in, builds documents at 44,100 Hz from given or seeded samples, and wraps each
// test in setup and teardown of the host's process-wide state. SetUp resets that state and then
// records the platform's resource counts. A test looks up an operation with Op, runs it on a
// document and can compare the counts with ExpectNothingLeftOpen. TearDown undoes what outlives
// the fixture object.
inline std::unique_ptr<qw::PluginModule> LoadPlugin() {
    std::string error;
    auto m = qw::PluginModule::Load(std::string(QW_TEST_BIN_DIR) + "/qwlafx.so", error);
    EXPECT_TRUE(m) << error;
    return m;
}

inline std::vector<int16_t> RandomSamples(size_t n, uint32_t seed) {
    // A seed repeats its samples with the same standard library; another library's distribution
    // may map the generator's output differently.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-32768, 32767);
    std::vector<int16_t> v(n);
    for (auto& s : v) s = (int16_t)d(rng);
    // Make sure the extremes are there.
    if (n > 2) {
        // Overwriting after the fill leaves the other samples as drawn. One or two samples stay
        // purely random.
        v[0] = -32768;
        v[1] = 32767;
    }
    return v;
}

inline std::unique_ptr<qw::Document> MakeDoc(WORD channels, const std::vector<int16_t>& samples,
                                             qw::HostOptions options = {}, WORD bits = 16) {
    std::string error;
    auto doc = qw::Document::Create(44100, channels, bits, samples, options, error);
    EXPECT_TRUE(doc) << error;
    return doc;
}

// A loaded plug-in, a clean progress display and platform, and the
// messages that the host shows collected in messages.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        plugin = LoadPlugin();
        // ASSERT leaves only this function, so a derived SetUp must check HasFatalFailure before
        // going on.
        ASSERT_TRUE(plugin);
        qw::Trace::Get().Clear();
        qw::ClearStopRequest();
        qw::ResetProgressDisplay();
        DisarmWin16Faults();
        previousSink_ = qw::SetMessageSink([this](qw::MessageKind, const std::string& t) { messages.push_back(t); });
        // Taken after loading, so that whatever the plug-in holds from its load counts as
        // baseline, not as a leak.
        before = GetWin16Counts();
    }
    void TearDown() override {
        DisarmWin16Faults();
        // The installed sink captures this fixture, so it must be replaced before the fixture is
        // destroyed.
        qw::SetMessageSink(std::move(previousSink_));
        qw::Trace::Get().Enable(false);
        qw::Trace::Get().Clear();
        qw::ArmStopAtUpdate(0);
        qw::ClearStopRequest();
    }
    // Nothing of the platform is left open by an operation since SetUp.
    void ExpectNothingLeftOpen() {
        WIN16COUNTS now = GetWin16Counts();
        EXPECT_EQ(now.cGlobalBlocks, before.cGlobalBlocks);
        EXPECT_EQ(now.cOpenFiles, before.cOpenFiles);
        EXPECT_EQ(now.cTempSelectors, before.cTempSelectors);
    }
    std::vector<std::string> messages;
    WIN16COUNTS before{};
    const qw::Operation& Op(const char* name) {
        const qw::Operation* op = plugin->Find(name);
        EXPECT_TRUE(op) << name;
        return *op;
    }
    std::unique_ptr<qw::PluginModule> plugin;

private:
    qw::MessageSink previousSink_;
};

}  // namespace qwtest
