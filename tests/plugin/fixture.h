// A loaded plug-in and real documents for handler tests.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/plugin_host.h"
#include "qwlkrn/document.h"
#include "qwlkrn/trace.h"
#include "qwlusr/progress_display.h"

namespace qwtest {

// A failed load is recorded but does not stop the test, and the pointer returned is then null;
// PluginTest::SetUp asserts on it for that reason.
inline std::unique_ptr<qw::PluginModule> LoadPlugin() {
    std::string error;
    auto m = qw::PluginModule::Load(std::string(QW_TEST_BIN_DIR) + "/qwlafx.so", error);
    EXPECT_TRUE(m) << error;
    return m;
}

// The seed fixes the sequence, so a test can compare with the same input again and a failure can
// be repeated.
inline std::vector<int16_t> RandomSamples(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-32768, 32767);
    std::vector<int16_t> v(n);
    for (auto& s : v) s = (int16_t)d(rng);
    // Make sure the extremes are there.
    if (n > 2) {
        // The extremes overwrite the first two draws, so the samples from index 2 on stay as the
        // generator gave them.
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

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        plugin = LoadPlugin();
        ASSERT_TRUE(plugin);
        qw::Trace::Get().Clear();
        qw::ClearStopRequest();
    }
    // The trace, the armed stop and the stop request are kept outside the fixture object; left
    // set, they would reach into the next test of the process.
    void TearDown() override {
        qw::Trace::Get().Enable(false);
        qw::Trace::Get().Clear();
        qw::ArmStopAtUpdate(0);
        qw::ClearStopRequest();
    }
    const qw::Operation& Op(const char* name) {
        const qw::Operation* op = plugin->Find(name);
        EXPECT_TRUE(op) << name;
        return *op;
    }
    std::unique_ptr<qw::PluginModule> plugin;
};

}  // namespace qwtest
