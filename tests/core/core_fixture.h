// The core's tests' fixture: the real plug-in loaded into a Core, and small
// documents of known samples.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/frontend.h"
#include "qwlusr/progress_display.h"

namespace qwtest {

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        qw::ClearStopRequest();
        qw::ResetProgressDisplay();
        std::string error;
        ASSERT_TRUE(core.LoadPlugin(error)) << error;
    }
    void TearDown() override { qw::ClearStopRequest(); }

    // A document of a ramp that differs in every frame and channel.
    std::unique_ptr<qw::CoreDocument> Make(WORD channels, int64_t frames, qw::UndoPolicy undo = qw::UndoPolicy::Record,
                                           WORD bits = 16) {
        std::vector<int16_t> samples((size_t)(frames * channels));
        for (size_t k = 0; k < samples.size(); ++k) samples[k] = (int16_t)(1000 + (int)(k % 5000));
        qw::HostOptions options;
        options.undo = undo;
        std::string error;
        auto doc = qw::Document::Create(44100, channels, bits, samples, options, error);
        EXPECT_TRUE(doc) << error;
        return std::make_unique<qw::CoreDocument>(core.Plugin(), std::move(doc));
    }
    const qw::Operation& Op(const char* name) {
        const qw::Operation* op = core.Plugin().Find(name);
        EXPECT_TRUE(op) << name;
        return *op;
    }
    static std::vector<int16_t> All(qw::CoreDocument& d) {
        return d.Doc().ReadFrames(0, (LONG)d.Doc().Length());
    }

    qw::Core core;
};

}  // namespace qwtest
