// qwfx edit against a hostile machine: each test is what another program of
// the same machine does to a real editor (reading the launcher's command
// line, raw sockets that send chunks or dribble bytes, a file swapped for a
// link between open and save, a second editor on the port, long-polls that
// would hold every worker).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/editor/server/editor_process.h"

namespace {

using namespace qwtest::editor;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A raw TCP connection to the editor.
class RawSocket {
public:
    explicit RawSocket(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        timeval tv{10, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~RawSocket() { close(fd_); }
    bool Connected() const { return connected_; }
    int Fd() const { return fd_; }
    bool Send(const std::string& s) { return ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == (ssize_t)s.size(); }
    // Everything until the server closes the connection (or 10 s pass).
    std::string ReadToEnd() {
        std::string out;
        char buf[4096];
        for (ssize_t n; (n = recv(fd_, buf, sizeof buf, 0)) > 0;) out.append(buf, (size_t)n);
        return out;
    }

private:
    int fd_;
    bool connected_ = false;
};

std::string Headers(const Editor& ed) {
    return "Host: 127.0.0.1:" + std::to_string(ed.port) + "\r\nX-Qwfx-Token: " + ed.token + "\r\n";
}

class AttackTest : public EditorTest {};

TEST_F(AttackTest, TheLaunchersCommandLineHoldsNoToken) {
    // A launcher that says who it is and stays a while, so that another
    // process can read its command line.
    const fs::path bin = dir / "bin", pidFile = dir / "launcher.pid", argFile = dir / "launcher.arg";
    fs::create_directories(bin);
    {
        std::ofstream s(bin / "xdg-open");
        // The argument is written first: the pid file says both are there.
        s << "#!/bin/sh\nprintf %s \"$1\" > " << argFile << "\necho $$ > " << pidFile << ".tmp\nmv " << pidFile
          << ".tmp " << pidFile << "\nsleep 3\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    WriteWav(root / "a.wav", 1, 100, 1);
    Editor ed(tmp, {(root / "a.wav").string()}, {"PATH=" + bin.string() + ":/usr/bin:/bin"}, /*browser=*/true);
    ASSERT_TRUE(ed.Ok()) << ed.Stderr();
    for (int i = 0; i < 500 && !fs::exists(pidFile); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string cmdline = ReadFile("/proc/" + ReadFile(pidFile).substr(0, ReadFile(pidFile).find('\n')) + "/cmdline");
    ASSERT_FALSE(cmdline.empty());
    EXPECT_EQ(cmdline.find(ed.token), std::string::npos) << cmdline;

    // The launcher was given a file URL to a page of this user alone.
    const std::string arg = ReadFile(argFile);
    ASSERT_EQ(arg.rfind("file://", 0), 0u) << arg;
    const fs::path page = arg.substr(7);
    struct stat st;
    ASSERT_EQ(stat(page.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(page.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_NE(ReadFile(page).find(ed.token), std::string::npos);
    EXPECT_EQ(ed.Stderr().find(ed.token), std::string::npos);

    // Its first use sets the cookie and removes the page.
    httplib::Client bare("127.0.0.1", ed.port);
    auto r = bare.Get("/?token=" + ed.token);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 303);
    EXPECT_FALSE(fs::exists(page.parent_path()));
}

TEST_F(AttackTest, AnotherEditorsCookieIsRefused) {
    Editor a(tmp, {"--root", root.string()}), b(tmp, {"--root", root.string()});
    ASSERT_TRUE(a.Ok() && b.Ok());
    httplib::Client toB("127.0.0.1", b.port);
    // The browser sends every cookie of 127.0.0.1 to every port.
    const std::string aCookie = "qwfx_token_" + std::to_string(a.port) + "=" + a.token;
    auto r = toB.Get("/api/state", {{"Cookie", aCookie}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401);
    r = toB.Get("/api/state", {{"Cookie", "qwfx_token_" + std::to_string(b.port) + "=" + a.token}});
    EXPECT_EQ(r->status, 403);
    r = toB.Get("/api/state", {{"Cookie", aCookie + "; qwfx_token_" + std::to_string(b.port) + "=" + b.token}});
    EXPECT_EQ(r->status, 200);
}

TEST_F(AttackTest, ASecondEditorOnATakenPortSaysSoAndExits1) {
    Editor first(tmp, {"--root", root.string()});
    ASSERT_TRUE(first.Ok());
    const fs::path err = dir / "second.err";
    const pid_t second = qwtest::Spawn(
        {(kBin / "qwfx").string(), "edit", "--no-browser", "--root", root.string(), "--port", std::to_string(first.port)},
        [&] {
            qwtest::RedirectTo(1, "/dev/null");
            qwtest::RedirectTo(2, err);
        });
    EXPECT_EQ(qwtest::Wait(second), 1);
    EXPECT_NE(ReadFile(err).find("cannot listen on 127.0.0.1:" + std::to_string(first.port)), std::string::npos)
        << ReadFile(err);
    // Every request still reaches the first.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(first.State()["root"], fs::canonical(root).string());
}

TEST_F(AttackTest, BodiesOfUnknownOrExcessiveLengthAreRefusedBeforeTheyAreRead) {
    Editor ed(tmp, {"--root", root.string()});
    ASSERT_TRUE(ed.Ok());
    struct Case {
        const char* what;
        std::string head;
        int status;
    } cases[] = {
        {"chunked", "Transfer-Encoding: chunked\r\n", 411},
        {"no length", "", 411},
        {"a gigabyte", "Content-Length: 1073741824\r\n", 413},
        {"a length that does not parse", "Content-Length: 99999999999999999999\r\n", 413},
    };
    for (const Case& c : cases) {
        RawSocket s(ed.port);
        ASSERT_TRUE(s.Connected());
        const auto start = Clock::now();
        ASSERT_TRUE(s.Send("POST /api/activate HTTP/1.1\r\n" + Headers(ed) + c.head + "\r\n"));
        // Then a stream of chunks, as a runaway page would send.
        const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
        for (int i = 0; i < 64 && s.Send(chunk); ++i) {
        }
        const std::string answer = s.ReadToEnd();
        EXPECT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u) << c.what << ": " << answer;
        EXPECT_LT(SecondsSince(start), 3.0) << c.what;
    }
    EXPECT_EQ(ed.State()["documents"].size(), 0u);
}

TEST_F(AttackTest, ADribblingClientIsCutOffAndBlocksNobody) {
    WriteWav(root / "a.wav", 1, 100, 1);
    Editor ed(tmp, {(root / "a.wav").string()});
    ASSERT_TRUE(ed.Ok());
    std::atomic<bool> cut{false};
    double cutAfter = 0;
    std::thread slow([&] {
        RawSocket s(ed.port);
        const std::string request = "GET /api/state HTTP/1.1\r\n" + Headers(ed) + "\r\n";
        const auto start = Clock::now();
        for (char c : request) {
            if (!s.Send(std::string(1, c))) break;
            std::this_thread::sleep_for(std::chrono::seconds(3));
            char probe;
            if (recv(s.Fd(), &probe, 1, MSG_DONTWAIT) == 0) break;  // closed by the server
        }
        cutAfter = SecondsSince(start);
        cut = true;
    });
    // Meanwhile the editor answers at once.
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        EXPECT_EQ(ed.State()["documents"].size(), 1u);
        EXPECT_LT(SecondsSince(start), 1.0);
    }
    slow.join();
    EXPECT_TRUE(cut);
    EXPECT_LT(cutAfter, 10.0);
}

// More dribblers than workers, each sending a byte of its header every
// 500 ms (within every read's deadline): each is cut off a few seconds after
// its connection began, and a plain request is answered at once meanwhile.
TEST_F(AttackTest, FortyDribblersAreCutOffAndBlockNobody) {
    WriteWav(root / "a.wav", 1, 100, 1);
    Editor ed(tmp, {(root / "a.wav").string()});
    ASSERT_TRUE(ed.Ok());
    const std::string request = "GET /api/state HTTP/1.1\r\n" + Headers(ed) + "X-Padding: " + std::string(200, 'x') + "\r\n\r\n";
    constexpr int kDribblers = 40;
    std::vector<double> cutAfter(kDribblers, -1);
    std::vector<std::thread> dribblers;
    std::atomic<int> connected{0};
    for (int i = 0; i < kDribblers; ++i) {
        dribblers.emplace_back([&, i] {
            RawSocket s(ed.port);
            if (!s.Connected()) return;
            ++connected;
            const auto start = Clock::now();
            for (char c : request) {
                if (!s.Send(std::string(1, c))) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                char probe;
                if (recv(s.Fd(), &probe, 1, MSG_DONTWAIT) == 0) break;  // closed by the server
            }
            cutAfter[(size_t)i] = SecondsSince(start);
        });
    }
    // The listener's backlog is short: a connection it had no room for is
    // made when the client tries again, a second or three later.
    for (int i = 0; i < 100 && connected < kDribblers; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(connected, kDribblers);
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        EXPECT_EQ(ed.State()["documents"].size(), 1u);
        EXPECT_LT(SecondsSince(start), 1.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    for (auto& t : dribblers) t.join();
    // The whole header would take over 100 s.
    for (double t : cutAfter) {
        EXPECT_GE(t, 0.0);
        EXPECT_LT(t, 8.0);
    }
}

// A body dribbled a byte every 500 ms after a whole header: cut off a few
// seconds after its header came, while a plain request is answered at once.
TEST_F(AttackTest, ADribbledBodyIsCutOff) {
    WriteWav(root / "a.wav", 1, 100, 1);
    Editor ed(tmp, {(root / "a.wav").string()});
    ASSERT_TRUE(ed.Ok());
    RawSocket s(ed.port);
    ASSERT_TRUE(s.Connected());
    const std::string body = "{\"id\": \"" + std::string(150, 'x') + "\"}";
    ASSERT_TRUE(s.Send("POST /api/activate HTTP/1.1\r\n" + Headers(ed) +
                       "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"));
    const auto start = Clock::now();
    double cutAfter = -1;
    for (size_t i = 0; i < body.size(); ++i) {
        if (!s.Send(std::string(1, body[i]))) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        char probe;
        if (recv(s.Fd(), &probe, 1, MSG_DONTWAIT) == 0) break;  // closed by the server
        if (i == 2) {
            const auto asked = Clock::now();
            EXPECT_EQ(ed.State()["documents"].size(), 1u);
            EXPECT_LT(SecondsSince(asked), 1.0);
        }
    }
    cutAfter = SecondsSince(start);
    // The whole body would take 75 s.
    EXPECT_LT(cutAfter, 8.0);
}

TEST_F(AttackTest, SigtermStopsWithinASecondWhileClientsHoldConnections) {
    WriteWav(root / "a.wav", 1, 1000, 1);
    Editor ed(tmp, {(root / "a.wav").string()});
    ASSERT_TRUE(ed.Ok());
    const std::string version = std::to_string((uint64_t)ed.State()["version"]);
    // A long-poll, a half-sent request and a half-sent body.
    std::thread poll([&] {
        httplib::Client c("127.0.0.1", ed.port);
        c.set_read_timeout(30, 0);
        c.Get("/api/state?since=" + version, {{"X-Qwfx-Token", ed.token}});
    });
    RawSocket half(ed.port), body(ed.port);
    half.Send("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:");
    body.Send("POST /api/activate HTTP/1.1\r\n" + Headers(ed) + "Content-Length: 100\r\n\r\n{\"id\"");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = Clock::now();
    ed.Signal(SIGTERM);
    EXPECT_EQ(ed.Wait(), 0);
    EXPECT_LT(SecondsSince(start), 1.0);
    poll.join();
}

TEST_F(AttackTest, SigtermKeepsTheUnsavedWork) {
    WriteWav(root / "a.wav", 1, 1000, 1);
    Editor ed(tmp, {(root / "a.wav").string()});
    ASSERT_TRUE(ed.Ok());
    ed.Run("invert-flip");
    ed.Signal(SIGTERM);
    EXPECT_EQ(ed.Wait(), 0);
    EXPECT_EQ(WorkDirs(), 1u);
    EXPECT_NE(ed.Stderr().find("unsaved changes are kept in " + tmp.string()), std::string::npos) << ed.Stderr();
}

// Requests that wait for a dialog's next preview are few at a time too:
// the others are answered at once, and a plain request finds a worker.
TEST_F(AttackTest, FortyPreviewWaitsLeaveTheWorkersFree) {
    Editor ed(tmp, {"--root", root.string()});
    ASSERT_TRUE(ed.Ok());
    std::vector<std::thread> waits;
    std::atomic<int> answeredAtOnce{0};
    for (int i = 0; i < 40; ++i) {
        waits.emplace_back([&] {
            httplib::Client c("127.0.0.1", ed.port);
            c.set_read_timeout(10, 0);
            const auto start = Clock::now();
            auto r = c.Get("/api/dialog/preview.wav?after=1000", {{"X-Qwfx-Token", ed.token}});
            if (r && r->status == 404 && SecondsSince(start) < 1.0) ++answeredAtOnce;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto start = Clock::now();
    EXPECT_FALSE(ed.Get("/api/plugin")["items"].empty());
    EXPECT_LT(SecondsSince(start), 1.0);
    for (auto& t : waits) t.join();
    EXPECT_GE(answeredAtOnce, 30);
    EXPECT_LT(answeredAtOnce, 40);
}

TEST_F(AttackTest, FortyLongPollsLeaveTheWorkersFree) {
    Editor ed(tmp, {"--root", root.string()});
    ASSERT_TRUE(ed.Ok());
    const std::string version = std::to_string((uint64_t)ed.State()["version"]);
    std::vector<std::thread> polls;
    std::atomic<bool> quitting{false};
    std::atomic<int> answeredAtOnce{0};
    for (int i = 0; i < 40; ++i) {
        polls.emplace_back([&] {
            httplib::Client c("127.0.0.1", ed.port);
            c.set_read_timeout(40, 0);
            auto r = c.Get("/api/state?since=" + version, {{"X-Qwfx-Token", ed.token}});
            if (r && r->status == 200 && !quitting) ++answeredAtOnce;
        });
        // One after the other: the library's queue of connections not yet
        // accepted is short, and a burst would wait on the client's retries.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const auto start = Clock::now();
    EXPECT_FALSE(ed.Get("/api/plugin")["items"].empty());
    EXPECT_LT(SecondsSince(start), 1.0);
    // A few wait; the others were answered at once. Quitting wakes the ones
    // that wait.
    EXPECT_GE(answeredAtOnce, 30);
    EXPECT_LT(answeredAtOnce, 40);
    quitting = true;
    ed.PostJson("/api/quit", json::object());
    for (auto& t : polls) t.join();
    EXPECT_EQ(ed.Wait(), 0);
}

TEST_F(AttackTest, SaveRefusesAFileSwappedForALinkAndSaveAsADanglingLink) {
    WriteWav(root / "a.wav", 1, 1000, 1);
    const std::vector<int16_t> outside = WriteWav(dir / "outside.wav", 1, 500, 2);
    const std::string before = ReadFile(dir / "outside.wav");
    Editor ed(tmp, {(root / "a.wav").string(), "--root", root.string()});
    ASSERT_TRUE(ed.Ok());
    ed.Run("invert-flip");

    // Between open and save another program puts a link in the file's place.
    fs::rename(root / "a.wav", root / "a.orig");
    fs::create_symlink(dir / "outside.wav", root / "a.wav");
    json r = ed.PostJson("/api/doc/d1/save", json::object(), 422);
    EXPECT_NE(r["error"].get<std::string>().find("symbolic link"), std::string::npos) << r;
    EXPECT_EQ(ReadFile(dir / "outside.wav"), before);
    EXPECT_TRUE(fs::is_symlink(root / "a.wav"));

    // Or another file.
    fs::remove(root / "a.wav");
    WriteWav(root / "a.wav", 1, 10, 3);
    const std::string other = ReadFile(root / "a.wav");
    r = ed.PostJson("/api/doc/d1/save", json::object(), 422);
    EXPECT_NE(r["error"].get<std::string>().find("replaced"), std::string::npos) << r;
    EXPECT_EQ(ReadFile(root / "a.wav"), other);

    // Save As onto a link that leads nowhere yet, outside the root.
    fs::create_symlink(dir / "planted.wav", root / "new.wav");
    r = ed.PostJson("/api/doc/d1/saveas", {{"path", "new.wav"}}, 422);
    EXPECT_NE(r["error"].get<std::string>().find("symbolic link"), std::string::npos) << r;
    EXPECT_FALSE(fs::exists(dir / "planted.wav"));
    // A directory of the path swapped for a link is refused as well.
    fs::create_directories(dir / "elsewhere");
    fs::create_symlink(dir / "elsewhere", root / "sub");
    ed.PostJson("/api/doc/d1/saveas", {{"path", "sub/b.wav"}}, 403);
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));

    // Where nothing was swapped the save goes through.
    fs::remove(root / "a.wav");
    ed.PostJson("/api/doc/d1/saveas", {{"path", "saved.wav"}});
    EXPECT_FALSE(ed.Doc()["dirty"].get<bool>());
    ed.Run("invert-flip");
    EXPECT_EQ(ed.PostJson("/api/doc/d1/save", json::object())["dirty"], false);
    EXPECT_GT(ReadFile(root / "saved.wav").size(), 2000u);
}

TEST_F(AttackTest, NamesThatAreNotUtf8OrHoldControlsNeverBreakTheState) {
    const std::string latin1 = "caf\xe9.wav";
    WriteWav(root / latin1, 1, 100, 1);
    Editor ed(tmp, {"--root", root.string()});
    ASSERT_TRUE(ed.Ok());
    json files = ed.Get("/api/files");
    ASSERT_EQ(files["files"].size(), 1u);
    EXPECT_EQ(files["files"][0]["path"], "caf\xc3\xa9.wav");
    // Opened by the name the page shows; the state answers every time.
    json doc = ed.PostJson("/api/open", {{"path", files["files"][0]["path"]}});
    EXPECT_EQ(doc["name"], "caf\xc3\xa9.wav");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ed.State()["documents"].size(), 1u);
    // Labels with bidirectional controls are shown escaped.
    ed.PostJson("/api/doc/d1/markers", {{"frame", 10}, {"label", "abc\u202Edef"}});
    EXPECT_EQ(ed.Doc()["markers"][0]["label"], "abc\\u202Edef");
    // Saved byte for byte under its own name.
    ed.Run("invert-flip");
    ed.PostJson("/api/doc/d1/save", json::object());
    EXPECT_TRUE(fs::exists(root / latin1));
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
}

TEST_F(AttackTest, ARunRemovesStalePartialsOfDeadRunsBesideItsOutput) {
    WriteWav(root / "in.wav", 1, 100, 1);
    // The partial of a run that was killed (its PID no longer runs), and one
    // of a run that still does (this test).
    pid_t dead = qwtest::Spawn({"/bin/true"}, [] {});
    qwtest::Wait(dead);
    const fs::path stale = root / (".qw" + std::to_string(dead) + "-AbC123");
    const fs::path live = root / (".qw" + std::to_string(getpid()) + "-XyZ789");
    std::ofstream(stale) << "partial";
    std::ofstream(live) << "partial";
    EXPECT_EQ(RunProcess({(kBin / "qwfx").string(), "apply", "invert-flip", (root / "in.wav").string(), "-o",
                          (root / "out.wav").string()}),
              0);
    EXPECT_TRUE(fs::exists(root / "out.wav"));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live));
}

}  // namespace
