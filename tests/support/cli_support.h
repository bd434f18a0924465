// Running qwfx as a user does, for the command-line tests: real processes,
// real files, a private temporary and configuration directory per test.
#pragma once
#include <sndfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"

namespace clitest {

namespace fs = std::filesystem;

using qwtest::kBin;
using qwtest::ReadFile;

struct Result {
    int status = -1;
    std::string out, err;
};

struct Audio {
    SF_INFO info{};
    std::vector<short> samples;
};

inline Audio ReadAudio(const fs::path& p) {
    Audio a;
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &a.info);
    EXPECT_NE(f, nullptr) << p;
    if (!f) return a;
    a.samples.resize((size_t)a.info.frames * a.info.channels);
    sf_readf_short(f, a.samples.data(), a.info.frames);
    sf_close(f);
    return a;
}

// A test directory with a scratch folder for the programs' output files,
// their temporary files (scratch/tmp) and their configuration (.config).
class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qwfx-cli-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        scratch = dir / ".scratch";
        config = dir / ".config";
        fs::create_directories(scratch / "tmp");
    }
    void TearDown() override { fs::remove_all(dir); }

    // Starts a program with its output going to files in scratch; inChild
    // runs in the new process just before it starts the program (limits,
    // another standard output).
    pid_t Start(const std::vector<std::string>& args, const std::function<void()>& inChild = {}) {
        const fs::path outPath = scratch / "stdout.txt", errPath = scratch / "stderr.txt";
        const fs::path tmp = scratch / "tmp";
        return qwtest::Spawn(args, [&] {
            setenv("TMPDIR", tmp.c_str(), 1);
            setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            qwtest::RedirectTo(1, outPath);
            qwtest::RedirectTo(2, errPath);
            if (inChild) inChild();
        });
    }
    Result Wait(pid_t pid) {
        Result r;
        r.status = qwtest::Wait(pid);
        r.out = ReadFile(scratch / "stdout.txt");
        r.err = ReadFile(scratch / "stderr.txt");
        fs::remove(scratch / "stdout.txt");
        fs::remove(scratch / "stderr.txt");
        return r;
    }
    Result Run(const std::vector<std::string>& args) { return Wait(Start(args)); }

    // Runs qwfx (or its test build, qwfx-test, which reads QWFX_TEST_FAULT)
    // and checks that it left no temporary file behind.
    Result Qwfx(std::vector<std::string> args, const char* program = "qwfx") {
        args.insert(args.begin(), (kBin / program).string());
        Result r = Run(args);
        EXPECT_TRUE(fs::is_empty(scratch / "tmp")) << "temporary files left by: qwfx " << args[1];
        return r;
    }
    fs::path MakeWav(const std::string& name, std::vector<std::string> opts) {
        fs::path p = dir / name;
        std::vector<std::string> args = {(kBin / "makewav").string(), p.string()};
        args.insert(args.end(), opts.begin(), opts.end());
        Result r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return p;
    }
    // Every file in the test directory but the scratch and configuration folders.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path() != scratch && e.path() != config) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir, scratch, config;
};

// Appends labelled cue points to a WAV file that makewav wrote: a cue chunk
// and a LIST adtl of labl chunks, with the RIFF size made right.
inline void AppendLabelledCues(const fs::path& wav, const std::vector<std::pair<uint32_t, std::string>>& cues) {
    std::string data = ReadFile(wav);
    auto le32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i) s.push_back((char)((v >> (8 * i)) & 0xff));
    };
    std::string cue = "cue ";
    le32(cue, 4 + 24 * (uint32_t)cues.size());
    le32(cue, (uint32_t)cues.size());
    for (size_t k = 0; k < cues.size(); ++k) {
        le32(cue, (uint32_t)k + 1);
        le32(cue, cues[k].first);
        cue += "data";
        le32(cue, 0);
        le32(cue, 0);
        le32(cue, cues[k].first);
    }
    std::string adtl = "adtl";
    for (size_t k = 0; k < cues.size(); ++k) {
        std::string text = cues[k].second;
        text.push_back('\0');
        adtl += "labl";
        le32(adtl, 4 + (uint32_t)text.size());
        le32(adtl, (uint32_t)k + 1);
        adtl += text;
        if (text.size() % 2) adtl.push_back('\0');
    }
    std::string list = "LIST";
    le32(list, (uint32_t)adtl.size());
    list += adtl;
    if (data.size() % 2) data.push_back('\0');
    data += cue + list;
    std::string size;
    le32(size, (uint32_t)data.size() - 8);
    data.replace(4, 4, size);
    std::ofstream(wav, std::ios::binary) << data;
}

}  // namespace clitest
