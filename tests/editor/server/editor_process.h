// One qwfx edit process under test and a client that holds its token; the
// fixture's temporary root.
#pragma once
#include <algorithm>
#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"

namespace qwtest::editor {

namespace fs = std::filesystem;
using json = nlohmann::json;

using qwtest::kBin;
using qwtest::ReadFile;

// A 16-bit PCM WAV file of random samples.
inline std::vector<int16_t> WriteWav(const fs::path& p, int channels, int64_t frames, unsigned seed, uint32_t rate = 44100) {
    // The seed fixes the samples, so a repeated call with the same arguments gives the same file;
    // a test passes another seed to get content it can tell apart.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(-32768, 32767);
    std::vector<int16_t> s((size_t)(frames * channels));
    for (auto& v : s) v = (int16_t)dist(rng);
    // Two bytes per sample: 100 mono frames make 200 bytes of data, a RIFF size of 236 (the
    // 44-byte header less its first 8 bytes, plus the data) and a file of 244 bytes.
    const uint32_t data = (uint32_t)(s.size() * 2);
    std::string h;
    // Both helpers append the low byte first, the order RIFF asks for, whatever the host's own
    // order.
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) h += (char)(v >> (8 * i)); };
    auto u16 = [&](uint16_t v) { h += (char)(v & 0xFF); h += (char)(v >> 8); };
    h += "RIFF"; u32(36 + data); h += "WAVEfmt "; u32(16); u16(1); u16((uint16_t)channels); u32(rate);
    u32(rate * channels * 2); u16((uint16_t)(channels * 2)); u16(16); h += "data"; u32(data);
    std::ofstream out(p, std::ios::binary);
    out.write(h.data(), (std::streamsize)h.size());
    out.write(reinterpret_cast<const char*>(s.data()), (std::streamsize)data);
    return s;
}

// Runs a program with its output thrown away; its exit status.
inline int RunProcess(const std::vector<std::string>& args) {
    return qwtest::Wait(qwtest::Spawn(args, [] {
        qwtest::RedirectTo(1, "/dev/null");
        qwtest::RedirectTo(2, "/dev/null");
    }));
}

// One qwfx edit process and a client that holds its token.
class Editor {
public:
    // browser: without --no-browser (the launcher found on the PATH that env sets).
    // prefix: a command that runs qwfx (unshare, for a file system of its own).
    Editor(const fs::path& tmp, std::vector<std::string> args, std::vector<std::string> env = {}, bool browser = false,
           std::vector<std::string> prefix = {})
        : tmp_(tmp) {
        int out[2];
        EXPECT_EQ(pipe(out), 0);
        // The serial number keeps apart the logs of several editors that share one tmp directory.
        errPath_ = tmp / ("stderr-" + std::to_string(getpid()) + "-" + std::to_string(serial_++));
        // The test build reads the tests' switches (QWFX_TEST_...).
        const bool hooks =
            std::any_of(env.begin(), env.end(), [](const std::string& e) { return e.rfind("QWFX_TEST_", 0) == 0; });
        // The prefix comes first, so that its command receives the editor's whole command line as
        // its arguments.
        std::vector<std::string> all = prefix;
        all.push_back((kBin / (hooks ? "qwfx-test" : "qwfx")).string());
        all.push_back("edit");
        if (!browser) all.push_back("--no-browser");
        all.insert(all.end(), args.begin(), args.end());
        pid_ = qwtest::Spawn(all, [&] {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            qwtest::RedirectTo(2, errPath_);
            // Set before the entries of env, so a TMPDIR given there replaces this one.
            setenv("TMPDIR", tmp.c_str(), 1);
            // putenv keeps the pointer it is given instead of copying the text, hence the strdup,
            // which is not freed.
            for (const auto& e : env) putenv(strdup(e.c_str()));
        });
        // With the parent's write end closed, an editor that dies before printing its URL makes
        // read return 0 and ends the loop below at once.
        close(out[1]);
        out_ = out[0];
        // The first line is the URL.
        std::string line;
        // Each round either waits up to 100 ms or takes one byte, so the bound allows about 60 s
        // of silence and a line of at most 600 characters.
        for (int i = 0; i < 600 && line.find('\n') == std::string::npos; ++i) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c;
            if (read(out_, &c, 1) != 1) break;
            line += c;
        }
        url = line.substr(0, line.find('\n'));
        const auto colon = url.rfind(':'), slash = url.find('/', colon);
        if (colon == std::string::npos || slash == std::string::npos) return;
        port = std::stoi(url.substr(colon + 1, slash - colon - 1));
        token = url.substr(url.find("token=") + 6);
        cli = std::make_unique<httplib::Client>("127.0.0.1", port);
        cli->set_read_timeout(60, 0);
        cli->set_default_headers({{"X-Qwfx-Token", token}});
    }
    ~Editor() {
        // After Wait() the process has been reaped and its PID may belong to another, so no signal
        // is sent then. Otherwise the editor must end with status 0 on SIGTERM.
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGTERM);
            EXPECT_EQ(Wait(), 0) << Stderr();
        }
        // Under the sanitizers a finding ends the server otherwise, or is
        // reported here.
        const std::string err = Stderr();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
        if (out_ >= 0) close(out_);
    }

    bool Ok() const { return cli != nullptr && url.rfind("http://127.0.0.1:", 0) == 0; }

    httplib::Result Post(const std::string& path, const json& body) {
        return cli->Post(path.c_str(), body.dump(), "application/json");
    }
    json PostJson(const std::string& path, const json& body, int expect = 200) {
        auto r = Post(path, body);
        EXPECT_TRUE(r) << path;
        if (!r) return {};
        EXPECT_EQ(r->status, expect) << path << ": " << r->body;
        // Parsing without exceptions turns a body that is not JSON into a discarded value, so the
        // test goes on to its own checks.
        return json::parse(r->body, nullptr, false);
    }
    json Get(const std::string& path) {
        auto r = cli->Get(path.c_str());
        EXPECT_TRUE(r && r->status == 200) << path << ": " << (r ? r->body : "no answer");
        return r ? json::parse(r->body, nullptr, false) : json();
    }
    json State() { return Get("/api/state"); }
    json Doc(const std::string& id = "d1") {
        // The state is held in a variable because the loop walks a reference into it; a temporary
        // would be gone before the first step.
        const json s = State();
        for (const auto& d : s["documents"])
            if (d["id"] == id) return d;
        return {};
    }
    int Index(const std::string& name) {
        const json p = Get("/api/plugin");
        for (const auto& m : p["menus"])
            for (const auto& it : m["items"])
                if (it["name"] == name) return it["index"];
        ADD_FAILURE() << "no operation " << name;
        return -1;
    }
    // Waits (long-polling) until no operation runs.
    json WaitIdle() {
        // Each request passes the version last seen, so the server can hold its answer until
        // something changes. The bound counts rounds, not time, since an answer may also come at
        // once.
        json s = State();
        for (int i = 0; i < 120 && !s["busy"].is_null(); ++i) s = Get("/api/state?since=" + std::to_string((uint64_t)s["version"]));
        EXPECT_TRUE(s["busy"].is_null());
        return s;
    }
    // Runs an operation to its end.
    json Run(const std::string& name, const std::string& id = "d1") {
        // Status 202 says only that the operation was taken on; its result is there once busy is
        // null again.
        PostJson("/api/doc/" + id + "/run", {{"index", Index(name)}}, 202);
        return WaitIdle();
    }
    std::vector<int16_t> Samples(const std::string& id = "d1") {
        auto r = cli->Get(("/api/doc/" + id + "/audio.wav").c_str());
        EXPECT_TRUE(r && r->status == 200);
        // The samples are taken to start right after a 44-byte header, as in WriteWav: a body of
        // 244 bytes gives 100 samples, counted over all channels.
        if (!r || r->body.size() < 44) return {};
        std::vector<int16_t> s((r->body.size() - 44) / 2);
        if (!s.empty()) std::memcpy(s.data(), r->body.data() + 44, s.size() * 2);
        return s;
    }
    int Wait() {
        // Set here so that the destructor neither signals nor waits for the process a second time.
        exited_ = true;
        return qwtest::WaitBounded(pid_);
    }
    bool Alive() { return !exited_ && waitpid(pid_, nullptr, WNOHANG) == 0; }
    void Signal(int sig) { kill(pid_, sig); }
    std::string Stderr() const { return ReadFile(errPath_); }

    std::string url, token;
    int port = 0;
    std::unique_ptr<httplib::Client> cli;

private:
    fs::path tmp_, errPath_;
    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
    static inline int serial_ = 0;
};

// Gives each test a fresh directory, with root for the files to edit and tmp as the editor's
// TMPDIR. An Editor local to the test body is destroyed before TearDown, so its log can still be
// read at that point.
class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char tmpl[] = "/tmp/qwfx-editor-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        root = dir / "root";
        tmp = dir / "tmp";
        fs::create_directories(root);
        fs::create_directories(tmp);
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(dir, ec);
    }
    // Work directories of the editor that are still there.
    size_t WorkDirs() {
        // Only names that begin with qwfx- count, which leaves out the stderr logs in the same
        // directory.
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(tmp))
            if (e.path().filename().string().rfind("qwfx-", 0) == 0) ++n;
        return n;
    }
    fs::path dir, root, tmp;
};

}  // namespace qwtest::editor
