// Running qwfx as a user does, for the command-line tests: real processes,
// real files, a private temporary and configuration directory per test.
#pragma once
#include <sndfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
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

}  // namespace clitest
