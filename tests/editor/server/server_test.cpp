// qwfx edit through a real HTTP client: the real qwfx process on 127.0.0.1,
// real files under a temporary root, real working data.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <tuple>
#include <thread>

#include "tests/editor/server/editor_process.h"

namespace {

using namespace qwtest::editor;

// Runs one editor from start to quit. The document is given on the command line, so it must
// already be open as d1 when the first state is read. WorkDirs is sampled twice, once while the
// process runs and once after it has exited, to tell a directory in use from one left behind.
TEST_F(EditorTest, FirstLineIsTheUrlAndQuitRemovesTheWorkDirectory) {
    WriteWav(root / "a.wav", 2, 1000, 1);
    Editor ed(tmp, {(root / "a.wav").string(), "--root", root.string()});
    ASSERT_TRUE(ed.Ok()) << ed.url << ed.Stderr();
    EXPECT_EQ(ed.token.size(), 64u);
    EXPECT_EQ(WorkDirs(), 1u);
    json s = ed.State();
    // The editor is given the root as written but reports its canonical form, so the expected
    // value has to be made canonical too. A temporary directory reached through a symbolic link
    // would otherwise fail the comparison.
    EXPECT_EQ(s["root"], fs::canonical(root).string());
    ASSERT_EQ(s["documents"].size(), 1u);
    EXPECT_EQ(s["documents"][0]["length"], 1000);
    EXPECT_EQ(s["active"], "d1");
    ed.PostJson("/api/quit", json::object());
    EXPECT_EQ(ed.Wait(), 0);
    // Counted only after Wait has returned, because the reply to the quit request may arrive
    // before the process has finished tidying up.
    EXPECT_EQ(WorkDirs(), 0u);
}

// Both command lines must end by themselves with status 2 at startup. RunProcess waits for the
// exit status, so an editor that started serving would keep the test from going on.
TEST_F(EditorTest, FileOutsideAnExplicitRootIsRefused) {
    WriteWav(dir / "out.wav", 1, 100, 1);
    EXPECT_EQ(RunProcess({(kBin / "qwfx").string(), "edit", "--no-browser", (dir / "out.wav").string(), "--root",
                          root.string()}),
              2);
    EXPECT_EQ(RunProcess({(kBin / "qwfx").string(), "edit", "--no-browser", "--undo-limit", "12X"}), 2);
}

// The steps build on each other: the refusals of token, Host and Origin come first, then one
// accepted open makes a.wav document d1 with 2000 frames. The table of bad requests further down
// depends on that document and that length.
TEST_F(EditorTest, SecurityRefusals) {
    WriteWav(root / "a.wav", 2, 2000, 1);
    WriteWav(dir / "secret.wav", 2, 100, 2);
    // The link lies inside the root while its target lies outside. It is used three times below:
    // opening it, saving over it, and checking that the file list leaves it out.
    fs::create_symlink(dir / "secret.wav", root / "link.wav");
    fs::create_directories(root / "sub");
    Editor ed(tmp, {"--root", root.string()});
    ASSERT_TRUE(ed.Ok()) << ed.Stderr();
    const std::string host = "127.0.0.1:" + std::to_string(ed.port);
    // A second client without the editor's token header. With ed.cli, which gets through on its
    // own, the missing-token and wrong-token answers could not be told apart from success.
    httplib::Client bare("127.0.0.1", ed.port);

    // Token: missing, wrong, in the URL (cookie and redirect), as a cookie.
    auto r = bare.Get("/api/state");
    ASSERT_TRUE(r);
    // A request that carries no token gets 401, while one that carries a token which does not
    // match gets 403, whether it comes in the header or in the address.
    EXPECT_EQ(r->status, 401);
    EXPECT_TRUE(json::parse(r->body).contains("error"));
    r = bare.Get("/api/state", {{"X-Qwfx-Token", std::string(64, '0')}});
    EXPECT_EQ(r->status, 403);
    r = bare.Get("/?token=" + std::string(64, 'f'));
    EXPECT_EQ(r->status, 403);
    r = bare.Get("/?token=" + ed.token);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 303);
    EXPECT_EQ(r->get_header_value("Location"), "/");
    const std::string cookie = "qwfx_token_" + std::to_string(ed.port);
    EXPECT_EQ(r->get_header_value("Set-Cookie"), cookie + "=" + ed.token + "; HttpOnly; SameSite=Strict; Path=/");
    // Another cookie stands in front, so the server has to find its own among several instead of
    // reading the header from its beginning.
    r = bare.Get("/api/state", {{"Cookie", "other=1; " + cookie + "=" + ed.token}});
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
    EXPECT_NE(r->get_header_value("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(r->get_header_value("Referrer-Policy"), "no-referrer");

    // Host (DNS rebinding) and Origin.
    r = ed.cli->Get("/api/state", {{"Host", "evil.example:" + std::to_string(ed.port)}});
    // This request goes through ed.cli and so carries the right token. The refusal can only come
    // from the Host header.
    EXPECT_EQ(r->status, 421);
    r = ed.cli->Post("/api/open", {{"Origin", "http://evil.example"}}, R"({"path":"a.wav"})", "application/json");
    EXPECT_EQ(r->status, 403);
    // The same request as the one before, with only the Origin changed to the editor's own
    // address. This is the call that opens a.wav as d1 for the rest of the test.
    r = ed.cli->Post("/api/open", {{"Origin", "http://" + host}}, R"({"path":"a.wav"})", "application/json");
    EXPECT_EQ(r->status, 200);

    // Paths: outside the root, through a symlink that points out, absolute.
    for (const std::string& p : std::vector<std::string>{"../secret.wav", "link.wav", "sub/../../secret.wav", (dir / "secret.wav").string()}) {
        // The third name starts inside the root, leaves sub again and then climbs above the root,
        // so the path has to be resolved as a whole. A look at its first part alone would let it
        // through.
        r = ed.Post("/api/open", {{"path", p}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 403) << p << ": " << r->body;
    }
    for (const std::string p : {"../x.wav", "link.wav", "sub/../../y.wav"}) {
        // Here link.wav already exists, and writing through it would change the file it points to
        // outside the root. The other two names do not exist yet, so the refusal cannot depend on
        // finding a file.
        r = ed.Post("/api/doc/d1/saveas", {{"path", p}});
        EXPECT_EQ(r->status, 403) << p;
    }
    json files = ed.Get("/api/files");
    ASSERT_EQ(files["files"].size(), 1u) << files.dump();
    EXPECT_EQ(files["files"][0]["path"], "a.wav");

    // Bodies and numbers.
    r = ed.cli->Post("/api/open", std::string(70 * 1024, ' '), "application/json");
    // Blanks alone are not valid JSON and would give 400. The answer 413 for these 71680 bytes
    // shows that the size is judged before the body is parsed.
    EXPECT_EQ(r->status, 413);
    // One request and the status it must get. The body is used only for POST and PATCH.
    struct Case {
        const char* method;
        std::string path, body;
        int status;
    };
    // The limits follow from the 2000 frames of d1: an end of 2001 is one too far, and a marker at
    // 5000 lies outside. 1e30 and the twenty-digit frame do not fit 64 bits and must be refused,
    // not wrapped. Values out of range or of the wrong type give 400, names that lead nowhere give
    // 404, even a marker id that is no number, and a cancel with nothing running gives 409.
    const std::vector<Case> cases = {
        {"POST", "/api/open", "{not json", 400},
        {"POST", "/api/open", "[1,2]", 400},
        {"POST", "/api/doc/d1/select", R"({"start":-1,"end":10})", 400},
        {"POST", "/api/doc/d1/select", R"({"start":0,"end":2001})", 400},
        {"POST", "/api/doc/d1/select", R"({"start":"0","end":10})", 400},
        {"POST", "/api/doc/d1/select", R"({"start":0,"end":10,"channel":"middle"})", 400},
        {"POST", "/api/doc/d1/select", R"({"start":1e30,"end":10})", 400},
        {"POST", "/api/doc/d1/cursor", R"({"frame":99999999999999999999})", 400},
        {"POST", "/api/doc/d1/markers", R"({"frame":5000})", 400},
        {"POST", "/api/doc/d1/run", R"({"index":999})", 400},
        {"POST", "/api/doc/d1/position", R"({"text":"nowhere"})", 400},
        {"POST", "/api/doc/d9/undo", "{}", 404},
        {"PATCH", "/api/doc/d1/markers/77", R"({"label":"x"})", 404},
        {"DELETE", "/api/doc/d1/markers/abc", "", 404},
        {"GET", "/api/doc/d1/peaks?start=0&end=100&buckets=0", "", 400},
        {"GET", "/api/doc/d1/peaks?start=0&end=100&buckets=9000", "", 400},
        {"GET", "/api/doc/d1/peaks?start=abc&end=100&buckets=10", "", 400},
        {"GET", "/api/doc/d1/peaks?start=0&end=2001&buckets=10", "", 400},
        {"GET", "/api/doc/d1/peaks?start=50&end=50&buckets=10", "", 400},
        {"GET", "/api/doc/d1/audio.wav?start=10&end=5", "", 400},
        {"GET", "/api/doc/zz/peaks?buckets=4", "", 404},
        {"GET", "/api/nothing", "", 404},
        {"GET", "/nothing/../../etc/passwd", "", 404},
        {"POST", "/api/nothing", "{}", 404},
        {"POST", "/api/messages/m999/answer", "{}", 404},
        {"POST", "/api/cancel", "{}", 409},
    };
    for (const Case& c : cases) {
        // Picks the client call by the method's name. Whatever is not GET, PATCH or DELETE is sent
        // as a POST, so a new method in the table needs a branch here.
        httplib::Result res = std::string(c.method) == "GET"     ? ed.cli->Get(c.path.c_str())
                              : std::string(c.method) == "PATCH"  ? ed.cli->Patch(c.path.c_str(), c.body, "application/json")
                              : std::string(c.method) == "DELETE" ? ed.cli->Delete(c.path.c_str())
                                                                  : ed.cli->Post(c.path.c_str(), c.body, "application/json");
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, c.status) << c.method << " " << c.path << " " << c.body << ": " << res->body;
        // With exceptions switched off, parse returns a discarded value for a body that is not
        // JSON, and contains is then false. Such a body fails this one check with its text shown,
        // instead of throwing out of the test.
        EXPECT_TRUE(json::parse(res->body, nullptr, false).contains("error")) << c.path << ": " << res->body;
    }
    EXPECT_TRUE(ed.Alive());
    // Quits without force. This works because none of the refused requests may have changed d1,
    // the only document.
    ed.PostJson("/api/quit", json::object());
    EXPECT_EQ(ed.Wait(), 0);
}

// A marker, a selection and a cursor are set before the run so that undo has more than samples to
// restore. Only the left channel is selected, which also shows that the right one stays as it was.
TEST_F(EditorTest, RunUndoRedoRestoreExactly) {
    const auto orig = WriteWav(root / "a.wav", 2, 30000, 7);
    Editor ed(tmp, {(root / "a.wav").string()});
    ASSERT_TRUE(ed.Ok()) << ed.Stderr();
    ed.PostJson("/api/doc/d1/markers", {{"frame", 100}, {"label", "verse"}});
    ed.PostJson("/api/doc/d1/select", {{"start", 1000}, {"end", 21000}, {"channel", "left"}});
    ed.PostJson("/api/doc/d1/cursor", {{"frame", 5000}});
    // Taken after the marker, selection and cursor are in place and just before the run. This is
    // the state the first undo must bring back.
    const json before = ed.Doc();
    json s = ed.Run("reverse");
    EXPECT_TRUE(s["messages"].empty()) << s["messages"].dump();
    auto expect = orig;
    // Frame 1000 + i takes the left sample of frame 20999 - i: with i = 0 frame 1000 gets that of
    // 20999, and with i = 19999 frame 20999 gets that of 1000. The factor 2 lands on left samples
    // only. Reading from orig, not from expect, keeps values already replaced from being copied
    // back.
    for (int i = 0; i < 20000; ++i) expect[(size_t)(1000 + i) * 2] = orig[(size_t)(20999 - i) * 2];
    const auto done = ed.Samples();
    EXPECT_EQ(done, expect);
    json after = ed.Doc();
    EXPECT_TRUE(after["dirty"].get<bool>());
    // Two steps, not four: the marker and the run count, the selection and the cursor do not. The
    // list runs from the oldest step to the newest.
    ASSERT_EQ(after["undo"].size(), 2u);
    EXPECT_EQ(after["undo"][1]["text"], "Reverse");
    EXPECT_EQ(after["undo"][0]["text"], "Add Marker");

    // Undo: the samples and everything else as before; redo: as after.
    ed.PostJson("/api/doc/d1/undo", json::object());
    EXPECT_EQ(ed.Samples(), orig);
    json undone = ed.Doc();
    // Only these keys are compared. The dirty flag and the undo and redo lists differ by nature on
    // the two sides of a step.
    for (const char* k : {"selection", "cursor", "markers", "loops", "length", "bits"}) EXPECT_EQ(undone[k], before[k]) << k;
    ASSERT_EQ(undone["redo"].size(), 1u);
    EXPECT_EQ(undone["redo"][0]["text"], "Reverse");
    ed.PostJson("/api/doc/d1/redo", json::object());
    EXPECT_EQ(ed.Samples(), expect);
    json redone = ed.Doc();
    for (const char* k : {"selection", "cursor", "markers", "loops", "length", "bits"}) EXPECT_EQ(redone[k], after[k]) << k;
    EXPECT_TRUE(redone["redo"].empty());

    // Undo twice: the marker goes too; a new step clears the redo list.
    ed.PostJson("/api/doc/d1/undo", json::object());
    ed.PostJson("/api/doc/d1/undo", json::object());
    EXPECT_TRUE(ed.Doc()["markers"].empty());
    EXPECT_EQ(ed.Doc()["redo"].size(), 2u);
    // Both steps have been undone by now, so there is nothing left to go back to and the request
    // gets 409. The two steps must still be waiting in the redo list until the new marker below
    // clears them.
    ed.PostJson("/api/doc/d1/undo", json::object(), 409);
    ed.PostJson("/api/doc/d1/markers", {{"frame", 7}, {"label", "x"}});
    EXPECT_TRUE(ed.Doc()["redo"].empty());
    ed.PostJson("/api/doc/d1/redo", json::object(), 409);
}

// Adding, changing and deleting a marker are followed by id. The id from the first answer must
// stay valid through the change, the undo and the redo, since the delete at the end still uses it.
TEST_F(EditorTest, MarkerEditsAreUndoableSteps) {
    const auto orig = WriteWav(root / "a.wav", 1, 5000, 3);
    Editor ed(tmp, {(root / "a.wav").string()});
    ASSERT_TRUE(ed.Ok());
    json m = ed.PostJson("/api/doc/d1/markers", {{"frame", 10}, {"label", "a"}});
    const std::string mid = m["id"];
    // Frame and label change in one request and so in one step: a single undo brings back frame
    // 10, and a single redo brings back the label b.
    auto r = ed.cli->Patch(("/api/doc/d1/markers/" + mid).c_str(), R"({"frame":20,"label":"b"})", "application/json");
    ASSERT_TRUE(r && r->status == 200);
    EXPECT_EQ(ed.Doc()["markers"][0]["frame"], 20);
    EXPECT_EQ(ed.Doc()["markers"][0]["label"], "b");
    ed.PostJson("/api/doc/d1/undo", json::object());
    EXPECT_EQ(ed.Doc()["markers"][0]["frame"], 10);
    ed.PostJson("/api/doc/d1/redo", json::object());
    EXPECT_EQ(ed.Doc()["markers"][0]["label"], "b");
    r = ed.cli->Delete(("/api/doc/d1/markers/" + mid).c_str());
    ASSERT_TRUE(r && r->status == 200);
    EXPECT_TRUE(ed.Doc()["markers"].empty());
    EXPECT_EQ(ed.Samples(), orig);
}

TEST_F(EditorTest, SaveWritesWhatQwfxApplyWrites) {
    // Both files are written with the same arguments and so hold the same sound. Two copies are
    // needed because the editor saves over its own, while the command line must work from the
    // unchanged sound.
    WriteWav(root / "a.wav", 2, 40000, 11);
    WriteWav(dir / "in.wav", 2, 40000, 11);
    ASSERT_EQ(RunProcess({(kBin / "qwfx").string(), "apply", "reverse", (dir / "in.wav").string(), "-o",
                          (dir / "apply.wav").string(), "--select", "3000:33000", "--quiet"}),
              0);
    Editor ed(tmp, {(root / "a.wav").string(), "--root", root.string()});
    ASSERT_TRUE(ed.Ok());
    ed.PostJson("/api/doc/d1/select", {{"start", 3000}, {"end", 33000}, {"channel", "both"}});
    ed.Run("reverse");
    ed.PostJson("/api/doc/d1/save", json::object());
    EXPECT_FALSE(ed.Doc()["dirty"].get<bool>());
    // Whole files are compared, header included, so the editor and the command line must agree on
    // how a file is written and not only on its samples.
    EXPECT_EQ(ReadFile(root / "a.wav"), ReadFile(dir / "apply.wav"));
    ed.PostJson("/api/doc/d1/saveas", {{"path", "copy.wav"}});
    EXPECT_EQ(ReadFile(root / "copy.wav"), ReadFile(dir / "apply.wav"));
    EXPECT_EQ(ed.Doc()["name"], "copy.wav");
    // The document lives on after saving.
    ed.Run("invert-flip");
    EXPECT_TRUE(ed.Doc()["dirty"].get<bool>());
    auto r = ed.Post("/api/quit", json::object());
    ASSERT_TRUE(r);
    // Quitting with unsaved work is refused with 409 and a list of the dirty documents' names. The
    // name there is copy.wav, since the Save As above renamed the document. Asking again with
    // force goes through.
    EXPECT_EQ(r->status, 409);
    EXPECT_EQ(json::parse(r->body)["dirty"], json::array({"copy.wav"}));
    ed.PostJson("/api/quit", {{"force", true}});
    EXPECT_EQ(ed.Wait(), 0);
}

// The documented bucket rule, computed straight from the samples.
std::vector<int16_t> DirectPeaks(const std::vector<int16_t>& s, int ch, int64_t start, int64_t end, int64_t n) {
    // narrow is the width of a bucket, rounded down, and the loop takes the largest block size
    // that still fits into it. For 300000 frames in 300 buckets narrow is 1000 and size becomes
    // 256. With 8192 buckets narrow is 36, no block fits, size stays 1 and the exact frames are
    // used.
    const int64_t len = (int64_t)s.size() / ch, span = end - start, narrow = span / n;
    int64_t size = 1;
    for (int64_t l : {65536, 4096, 256})
        if (l <= narrow) {
            size = l;
            break;
        }
    std::vector<int16_t> out;
    for (int64_t b = 0; b < n; ++b) {
        // Multiplying before dividing keeps rounding errors from adding up along the row. The max
        // gives a bucket at least one frame when there are more buckets than frames: for 3 frames
        // in 8 buckets, bucket 0 would run from 0 to 0 and becomes 0 to 1.
        int64_t a = start + b * span / n, e = std::max(a + 1, start + (b + 1) * span / n);
        if (size > 1) {
            // Widens the bucket outwards to whole blocks. With size 256, frames 1000 to 2000
            // become 768 to 2048, cut off at the end of the sound. Neighbouring buckets may
            // therefore share a block, and the expected values depend on that.
            a = a / size * size;
            e = std::min(len, ((e - 1) / size + 1) * size);
        }
        for (int c = 0; c < ch; ++c) {
            // The starting values are the wrong way round on purpose, so that the first sample
            // replaces both.
            int16_t lo = INT16_MAX, hi = INT16_MIN;
            for (int64_t f = a; f < e; ++f) {
                lo = std::min(lo, s[(size_t)(f * ch + c)]);
                hi = std::max(hi, s[(size_t)(f * ch + c)]);
            }
            // The order is lowest then highest for each channel in turn, so a stereo bucket takes
            // four values. The server's reply is compared with this layout as raw 16-bit numbers.
            out.push_back(lo);
            out.push_back(hi);
        }
    }
    return out;
}

// Each change is followed by a fresh comparison, so values kept from before a run, an undo or a
// redo would show up as a difference.
TEST_F(EditorTest, PeaksAfterChangesMatchTheSamples) {
    const int64_t frames = 300000;
    WriteWav(root / "a.wav", 2, frames, 5);
    Editor ed(tmp, {(root / "a.wav").string()});
    ASSERT_TRUE(ed.Ok());
    // A fixed seed, so that a failure comes back with the same ranges on the next run.
    std::mt19937 rng(99);
    // Reads the samples once and then compares twelve ranges against them. An ASSERT inside leaves
    // only this lambda, so the test goes on with its next operation after a failed request.
    auto check = [&](const char* when) {
        const auto s = ed.Samples();
        for (int k = 0; k < 12; ++k) {
            int64_t a = std::uniform_int_distribution<int64_t>(0, frames - 2)(rng);
            int64_t e = std::uniform_int_distribution<int64_t>(a + 1, frames)(rng);
            // The first round takes the whole file, which random limits would hardly ever produce.
            if (k == 0) a = 0, e = frames;
            // Every third round allows up to 8192 buckets. Over at most 300000 frames such counts
            // often leave fewer than 256 frames to a bucket, which brings in the exact path, while
            // counts up to 300 mostly use the blocks.
            const int64_t n = std::uniform_int_distribution<int64_t>(1, k % 3 == 0 ? 8192 : 300)(rng);
            auto r = ed.cli->Get(("/api/doc/d1/peaks?start=" + std::to_string(a) + "&end=" + std::to_string(e) +
                                  "&buckets=" + std::to_string(n))
                                     .c_str());
            ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "");
            std::vector<int16_t> got(r->body.size() / 2);
            std::memcpy(got.data(), r->body.data(), got.size() * 2);
            EXPECT_EQ(got, DirectPeaks(s, 2, a, e, n)) << when << " " << a << ".." << e << " / " << n;
        }
    };
    check("after opening");
    for (const char* op : {"reverse", "invert-flip", "smooth", "mute"}) {
        int64_t a = std::uniform_int_distribution<int64_t>(0, frames - 1000)(rng);
        int64_t e = std::uniform_int_distribution<int64_t>(a + 1, frames)(rng);
        ed.PostJson("/api/doc/d1/select", {{"start", a}, {"end", e}, {"channel", (a % 2) ? "left" : "both"}});
        // Read before the run and compared after it: the number must rise when the samples change,
        // for it is what tells peaks fetched earlier from current ones.
        const uint64_t version = ed.Doc()["peaksVersion"];
        ed.Run(op);
        EXPECT_GT((uint64_t)ed.Doc()["peaksVersion"], version);
        check(op);
    }
    ed.PostJson("/api/doc/d1/undo", json::object());
    check("after undo");
    ed.PostJson("/api/doc/d1/redo", json::object());
    check("after redo");
}

// A long file is answered before its waveform is read: the reading is the
// state's busy run, which refuses what waits for runs (runs, undo, saving,
// another open) but not the selection, shows only what it has read, and
// ends with the whole overview; Cancel or Close while it reads closes the
// document and leaves nothing of it.
TEST_F(EditorTest, ALongFileIsShownWhileItsWaveformIsRead) {
    // 4194304 frames. The answer to open must come when just the first 1048576 of them, a quarter,
    // have been read.
    const int64_t frames = 4 << 20;
    WriteWav(root / "long.wav", 2, frames, 3);
    // The checks down to the 64-bucket request hold only while the waveform is still being read,
    // which is what the environment setting is for. Without that time the refusals below would
    // turn into successes.
    Editor ed(tmp, {"--root", root.string()}, {"QWFX_TEST_EDITOR_SLOW_OVERVIEW=500"});
    ASSERT_TRUE(ed.Ok()) << ed.Stderr();
    const json doc = ed.PostJson("/api/open", {{"path", "long.wav"}});
    ASSERT_EQ(doc["length"], frames);
    EXPECT_EQ(doc["overviewRead"], 1 << 20);
    json s = ed.State();
    ASSERT_TRUE(s["busy"].is_object());
    EXPECT_EQ(s["busy"]["reading"], true);
    EXPECT_EQ(s["busy"]["doc"], "d1");
    EXPECT_LT(s["busy"]["percent"].get<int>(), 100);

    // The text is checked as well as the status. Undo on a document without steps is also a 409,
    // so the status alone would not show that the reading was the reason.
    auto refused = [&](const std::string& path, const json& body) {
        auto r = ed.Post(path, body);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 409) << path << ": " << r->body;
        EXPECT_NE(r->body.find("Reading long.wav is not finished"), std::string::npos) << r->body;
    };
    refused("/api/doc/d1/run", {{"index", ed.Index("reverse")}});
    refused("/api/doc/d1/undo", json::object());
    refused("/api/doc/d1/save", json::object());
    refused("/api/doc/d1/edit/cut", json::object());
    // The file is already open as d1, yet even this request is refused while the reading goes on.
    refused("/api/open", {{"path", "long.wav"}});
    ed.PostJson("/api/doc/d1/select", {{"start", 10}, {"end", 5000}, {"channel", "both"}});
    ed.PostJson("/api/doc/d1/cursor", {{"frame", 3000000}});
    // Read: the first buckets; not yet: the last.
    auto r = ed.cli->Get(("/api/doc/d1/peaks?start=0&end=" + std::to_string(frames) + "&buckets=64").c_str());
    ASSERT_TRUE(r && r->status == 200);
    std::vector<int16_t> got(r->body.size() / 2);
    std::memcpy(got.data(), r->body.data(), got.size() * 2);
    // Two channels with a lowest and a highest value each make four numbers a bucket.
    ASSERT_EQ(got.size(), 64u * 4);
    EXPECT_LE(got[0], got[1]);
    // The last pair has its lowest value above its highest, which no real samples can give. That
    // is how a bucket whose frames have not been read yet is told from silence.
    EXPECT_GT(got[got.size() - 2], got[got.size() - 1]);

    s = ed.WaitIdle();
    EXPECT_EQ(ed.Doc()["overviewRead"], frames);
    EXPECT_EQ(ed.Doc()["selection"]["end"], 5000);
    const auto samples = ed.Samples();
    // 4194304 frames in 1000 buckets are 4194 a bucket, so the expected values are made from
    // blocks of 4096 frames.
    r = ed.cli->Get(("/api/doc/d1/peaks?start=0&end=" + std::to_string(frames) + "&buckets=1000").c_str());
    ASSERT_TRUE(r && r->status == 200);
    got.assign(r->body.size() / 2, 0);
    std::memcpy(got.data(), r->body.data(), got.size() * 2);
    EXPECT_EQ(got, DirectPeaks(samples, 2, 0, frames, 1000));

    // Cancel and Close while it reads: the document goes, its work directory with it.
    WriteWav(root / "other.wav", 2, frames, 4);
    for (const char* how : {"cancel", "close"}) {
        SCOPED_TRACE(how);
        const std::string id = ed.PostJson("/api/open", {{"path", "other.wav"}})["id"];
        // One directory belongs to long.wav, which stays open as d1, and one to the file just
        // being read.
        EXPECT_EQ(WorkDirs(), 2u);
        if (std::string(how) == "cancel")
            ed.PostJson("/api/cancel", json::object());
        else
            ed.PostJson("/api/close", {{"id", id}});
        // The state is read straight after the answer, without waiting for idle. Cancel and close
        // must have removed the document and its directory by the time they reply.
        s = ed.State();
        EXPECT_TRUE(s["busy"].is_null());
        ASSERT_EQ(s["documents"].size(), 1u);
        EXPECT_EQ(WorkDirs(), 1u);
    }
    // The document that was open all along must still take a run after two readings were broken
    // off beside it.
    ed.Run("reverse");
    EXPECT_TRUE(ed.Doc()["dirty"]);
}

TEST_F(EditorTest, AudioRangeRequests) {
    const auto orig = WriteWav(root / "a.wav", 2, 50000, 8, 22050);
    Editor ed(tmp, {(root / "a.wav").string()});
    ASSERT_TRUE(ed.Ok());
    auto whole = ed.cli->Get("/api/doc/d1/audio.wav?start=1000&end=41000");
    ASSERT_TRUE(whole && whole->status == 200);
    EXPECT_EQ(whole->get_header_value("Content-Type"), "audio/wav");
    EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");
    const std::string& body = whole->body;
    // A 44-byte header and then 40000 frames of two 16-bit channels, 160044 bytes in all.
    ASSERT_EQ(body.size(), 44u + 40000u * 4);
    EXPECT_EQ(body.substr(0, 4), "RIFF");
    uint32_t rate = 0;
    // The sample rate stands at byte 24 of a WAV header. It must be the file's own 22050 and not a
    // default.
    std::memcpy(&rate, body.data() + 24, 4);
    EXPECT_EQ(rate, 22050u);
    // The range starts at frame 1000, which is sample 2000 in the interleaved array. The
    // comparison covers 40000 frames of 4 bytes.
    EXPECT_EQ(std::memcmp(body.data() + 44, orig.data() + 2000, 40000 * 4), 0);
    // A Range header and the bytes it must yield. Both first and last are included, as in HTTP,
    // hence the + 1 when the expected part is cut out.
    struct Range {
        std::string header;
        size_t first, last;
    };
    // The cases are the header alone, a start in the middle of a sample, an end far past the body
    // that is cut back to byte 160043, a range left open at its end, and the last seven bytes.
    for (const Range& rg : std::vector<Range>{{"bytes=0-43", 0, 43},
                                              {"bytes=45-50", 45, 50},
                                              {"bytes=10-300000", 10, 44 + 40000 * 4 - 1},
                                              {"bytes=100000-", 100000, body.size() - 1},
                                              {"bytes=-7", body.size() - 7, body.size() - 1}}) {
        auto r = ed.cli->Get("/api/doc/d1/audio.wav?start=1000&end=41000", {{"Range", rg.header}});
        ASSERT_TRUE(r) << rg.header;
        EXPECT_EQ(r->status, 206) << rg.header;
        EXPECT_EQ(r->body, body.substr(rg.first, rg.last - rg.first + 1)) << rg.header;
        EXPECT_EQ(r->get_header_value("Content-Range"), "bytes " + std::to_string(rg.first) + "-" +
                                                            std::to_string(rg.last) + "/" + std::to_string(body.size()))
            << rg.header;
    }
    // The whole document is 44 + 50000 * 4 = 200044 bytes, so this range starts past the end.
    // Nothing can be cut back to fit, and the answer is 416.
    auto r = ed.cli->Get("/api/doc/d1/audio.wav", {{"Range", "bytes=900000-900010"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 416);
}

// The run is held in the middle so that the requests meant to meet it do so reliably. The rollback
// is then checked in three places: no undo step, no redo step and the original samples.
TEST_F(EditorTest, CancelRollsBackAndReadsGoOnMeanwhile) {
    const auto orig = WriteWav(root / "a.wav", 2, 400000, 4);
    Editor ed(tmp, {(root / "a.wav").string()}, {"QWFX_TEST_EDITOR_HOLD=1"});
    ASSERT_TRUE(ed.Ok());
    ed.PostJson("/api/doc/d1/run", {{"index", ed.Index("reverse")}}, 202);
    json s = ed.State();
    // Each request passes the version it has seen, so the server can hold the answer until
    // something changes. The loop ends when the busy run reports that it is held, or after 200
    // rounds, and the checks below then say what is wrong.
    for (int i = 0; i < 200 && !(s["busy"].is_object() && s["busy"].contains("held")); ++i)
        s = ed.Get("/api/state?since=" + std::to_string((uint64_t)s["version"]));
    ASSERT_TRUE(s["busy"].is_object()) << s.dump();
    EXPECT_EQ(s["busy"]["operation"], "Reverse");
    EXPECT_EQ(s["busy"]["doc"], "d1");
    // While it runs: peaks from before the run, mutations refused.
    auto r = ed.cli->Get("/api/doc/d1/peaks?start=0&end=400000&buckets=100");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // Requests that would change the document are refused at once and not put in a queue. Were
    // they queued, they would run after the cancel and spoil the comparison with the original
    // samples.
    EXPECT_EQ(ed.Post("/api/doc/d1/undo", json::object())->status, 409);
    EXPECT_EQ(ed.Post("/api/doc/d1/run", {{"index", ed.Index("reverse")}})->status, 409);
    ed.PostJson("/api/cancel", json::object());
    s = ed.WaitIdle();
    ASSERT_FALSE(s["messages"].empty());
    const json msg = s["messages"].back();
    EXPECT_NE(msg["text"].get<std::string>().find("stopped"), std::string::npos) << msg.dump();
    EXPECT_TRUE(s["documents"][0]["undo"].empty());
    EXPECT_TRUE(s["documents"][0]["redo"].empty());
    EXPECT_EQ(ed.Samples(), orig);
    // A message stays in the state until it is answered by its id, and the answer removes it.
    ed.PostJson("/api/messages/" + msg["id"].get<std::string>() + "/answer", {{"button", "OK"}});
    EXPECT_TRUE(ed.State()["messages"].empty());
}

TEST_F(EditorTest, StopAtAProgressUpdateRollsBack) {
    const auto orig = WriteWav(root / "a.wav", 2, 200000, 6);
    // The setting makes a run stop without a cancel request, so the rollback is also tested for a
    // stop that comes from within the run. It must affect just one run, because the second Smooth
    // below is expected to finish.
    Editor ed(tmp, {(root / "a.wav").string()}, {"QWFX_TEST_FAULT=stop:2"});
    ASSERT_TRUE(ed.Ok());
    json s = ed.Run("smooth");
    ASSERT_FALSE(s["messages"].empty());
    EXPECT_NE(s["messages"].back()["text"].get<std::string>().find("Smooth was stopped"), std::string::npos);
    EXPECT_EQ(ed.Samples(), orig);
    EXPECT_FALSE(s["documents"][0]["dirty"].get<bool>());
    // The next run goes through.
    s = ed.Run("smooth");
    // One step and not two: the stopped run left nothing in the history.
    EXPECT_EQ(s["documents"][0]["undo"].size(), 1u);
}

TEST_F(EditorTest, UndoLimitDropsTheOldestSteps) {
    WriteWav(root / "a.wav", 2, 100000, 9);
    // The limit is 500 * 1024 = 512000 bytes. One snapshot of 100000 stereo frames takes 400000
    // bytes and fits, while two would take 800000 and do not.
    Editor ed(tmp, {(root / "a.wav").string(), "--undo-limit", "500K"});
    ASSERT_TRUE(ed.Ok());
    EXPECT_EQ(ed.State()["undoLimit"], 500 * 1024);
    ed.Run("reverse");  // a snapshot of 400000 bytes
    EXPECT_EQ(ed.Doc()["undo"].size(), 1u);
    // The second snapshot pushes out the first. The newest step has to survive, and a message has
    // to name the one that was dropped, so the loss is not silent.
    json s = ed.Run("invert-flip");
    EXPECT_EQ(s["documents"][0]["undo"].size(), 1u);
    EXPECT_EQ(s["documents"][0]["undo"][0]["text"], "Invert/Flip");
    ASSERT_FALSE(s["messages"].empty());
    EXPECT_NE(s["messages"].back()["text"].get<std::string>().find("Reverse"), std::string::npos);
    EXPECT_GT((uint64_t)s["workBytes"], 400000u);
}

TEST_F(EditorTest, CtrlCWithUnsavedChangesQuitsOnTheSecond) {
    WriteWav(root / "a.wav", 2, 5000, 1);
    Editor ed(tmp, {(root / "a.wav").string()});
    ASSERT_TRUE(ed.Ok());
    // The marker is there only to make the document dirty, since the warning is about unsaved
    // changes.
    ed.PostJson("/api/doc/d1/markers", {{"frame", 1}, {"label", "x"}});
    ed.Signal(SIGINT);
    // Waits up to 100 times 50 ms, five seconds, for the warning. The second signal must not be
    // sent before it: two SIGINTs pending at the same time can arrive as one, and the editor would
    // then stay alive.
    for (int i = 0; i < 100 && ed.Stderr().find("unsaved changes in a.wav") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(ed.Stderr().find("unsaved changes in a.wav"), std::string::npos) << ed.Stderr();
    EXPECT_TRUE(ed.Alive());
    // The work directory must still be there after the first signal, for the document is still
    // open and still unsaved.
    EXPECT_EQ(WorkDirs(), 1u);
    ed.Signal(SIGINT);
    EXPECT_EQ(ed.Wait(), 0);
    EXPECT_EQ(WorkDirs(), 0u);
}

// File > Open's list: every name the host reads (.mp3 and .opus too), folders
// first at each level, then by name. Save As to a lossy format exports a
// copy: the document keeps its name and its unsaved changes.
TEST_F(EditorTest, TheFileListTakesEveryReadableFormatAndALossySaveAsIsAnExport) {
    WriteWav(root / "b.wav", 2, 1000, 1);
    fs::create_directories(root / "z" / "in");
    // The files hold a single letter, so they can be listed only by their names. A list that tried
    // to read the sound would leave them out.
    for (const char* name : {"a.mp3", "c.opus", "z/y.flac", "z/in/x.ogg", "z/a.aif"}) std::ofstream(root / name) << "x";
    std::ofstream(root / "notes.txt") << "not audio";
    Editor ed(tmp, {(root / "b.wav").string(), "--root", root.string()});
    ASSERT_TRUE(ed.Ok());
    std::vector<std::string> paths;
    const json files = ed.Get("/api/files");
    for (const auto& f : files["files"]) paths.push_back(f["path"]);
    // In z the folder in comes before the files a.aif and y.flac, and z itself comes before the
    // files at the top, although its name sorts last. The text file is missing.
    EXPECT_EQ(paths, (std::vector<std::string>{"z/in/x.ogg", "z/a.aif", "z/y.flac", "a.mp3", "b.wav", "c.opus"})) << files.dump();

    ed.Run("invert-flip");
    // An export is asked for first: the answer says what the copy leaves out,
    // and nothing is written until the request says it is one.
    json asked = ed.PostJson("/api/doc/d1/saveas", {{"path", "copy.ogg"}}, 409);
    EXPECT_EQ(asked["export"]["lossy"], true) << asked.dump();
    EXPECT_EQ(asked["export"]["markers"], 0);
    EXPECT_FALSE(fs::exists(root / "copy.ogg"));
    ed.PostJson("/api/doc/d1/markers", {{"frame", 10}, {"label", "m"}});
    // A lossless format is asked about as well here, because the copy would leave out the marker
    // added just above. The answer carries lossy and markers separately, so that a client can say
    // which loss it is.
    asked = ed.PostJson("/api/doc/d1/saveas", {{"path", (root / "copy.flac").string()}}, 409);
    EXPECT_EQ(asked["export"]["lossy"], false) << asked.dump();
    EXPECT_EQ(asked["export"]["markers"], 1);
    EXPECT_FALSE(fs::exists(root / "copy.flac"));
    // The same request with export set is carried out. The document keeps its name and stays dirty
    // because the copy does not hold everything, unlike the Save As to copy.wav further down,
    // which renames the document and clears the flag.
    ed.PostJson("/api/doc/d1/saveas", {{"path", "copy.ogg"}, {"export", true}});
    EXPECT_TRUE(fs::file_size(root / "copy.ogg") > 0);
    EXPECT_EQ(ed.Doc()["name"], "b.wav");
    EXPECT_TRUE(ed.Doc()["dirty"].get<bool>());
    ed.PostJson("/api/doc/d1/saveas", {{"path", "copy.wav"}});
    EXPECT_EQ(ed.Doc()["name"], "copy.wav");
    EXPECT_FALSE(ed.Doc()["dirty"].get<bool>());
    ed.PostJson("/api/quit", {{"force", true}});
    EXPECT_EQ(ed.Wait(), 0);
}

TEST_F(EditorTest, OpenListsAndClosesSeveralDocuments) {
    WriteWav(root / "a.wav", 2, 1000, 1);
    fs::create_directories(root / "deep" / "er");
    WriteWav(root / "deep" / "er" / "b.wav", 1, 500, 2);
    std::ofstream(root / "notes.txt") << "not audio";
    Editor ed(tmp, {"--root", root.string()});
    ASSERT_TRUE(ed.Ok());
    json files = ed.Get("/api/files");
    std::vector<std::string> paths;
    for (const auto& f : files["files"]) paths.push_back(f["path"]);
    // Sorted here because this test is about which files are listed and not about their order.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"a.wav", "deep/er/b.wav"}));
    json a = ed.PostJson("/api/open", {{"path", "a.wav"}});
    json b = ed.PostJson("/api/open", {{"path", "deep/er/b.wav"}});
    EXPECT_EQ(b["channels"], 1);
    EXPECT_EQ(ed.State()["active"], b["id"]);
    // Opening a file that is already open gives back the existing document's id. A second document
    // on the same file would let two sets of changes compete for it.
    EXPECT_EQ(ed.PostJson("/api/open", {{"path", "a.wav"}})["id"], a["id"]);  // already open
    ed.PostJson("/api/activate", {{"id", a["id"]}});
    EXPECT_EQ(ed.State()["active"], a["id"]);
    ed.PostJson("/api/doc/" + b["id"].get<std::string>() + "/markers", {{"frame", 3}, {"label", "m"}});
    // The marker made b dirty, so closing it needs force. The flag in the answer tells this
    // refusal from other 409 replies.
    auto r = ed.Post("/api/close", {{"id", b["id"]}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 409);
    EXPECT_EQ(json::parse(r->body)["dirty"], true);
    ed.PostJson("/api/close", {{"id", b["id"]}, {"force", true}});
    EXPECT_EQ(ed.State()["documents"].size(), 1u);
    // 0.01 s at 44100 frames a second is frame 441.
    EXPECT_EQ(ed.PostJson("/api/doc/" + a["id"].get<std::string>() + "/position", {{"text", "0.01s"}})["frame"], 441);
    auto pic = ed.cli->Get("/api/picture/0?scale=2");
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->status, 200);
    // A PNG file starts with one byte that is not text, followed by the letters PNG, hence the
    // offset of 1.
    EXPECT_EQ(pic->body.substr(1, 3), "PNG");
}

}  // namespace

// ---- The plug-in's parameter dialogs ----

// Starts an operation and waits (long-polling) until its dialog is open.
json OpenDialog(Editor& ed, const std::string& op) {
    // A run is only accepted here, with 202. It then waits for its dialog, so there is no result
    // to expect yet.
    ed.PostJson("/api/doc/d1/run", {{"index", ed.Index(op)}}, 202);
    json s = ed.State();
    // Ends when a dialog appears, when the run is over without one, or after 120 answers. The test
    // for busy keeps it from waiting on an operation that finished or failed at once.
    for (int i = 0; i < 120 && s["dialog"].is_null() && !s["busy"].is_null(); ++i)
        s = ed.Get("/api/state?since=" + std::to_string((uint64_t)s["version"]));
    // An EXPECT and not an ASSERT, because ASSERT can be used only in functions that return
    // nothing.
    EXPECT_FALSE(s["dialog"].is_null()) << s.dump();
    return ed.Get("/api/dialog");
}

// Finds a control by its id, which is how the dialog's requests name controls too.
json Control(const json& answer, int id) {
    for (const auto& c : answer["controls"])
        if (c["id"] == id) return c;
    // Records the failure and returns a null value. Looking up a key in that gives null again, so
    // the caller's comparison fails as well and the test does not crash.
    ADD_FAILURE() << "no control " << id << " in " << answer.dump();
    return {};
}

// The same dialog is opened twice, first to be cancelled and then to be used. The file saved after
// OK is compared with what the command line writes for the same value, so the number on the fader
// must reach the operation unchanged.
TEST_F(EditorTest, DialogIsTheModulesTemplateWorkedByItsProcedureOkRunsCancelLeaves) {
    WriteWav(root / "a.wav", 2, 30000, 21);
    WriteWav(dir / "in.wav", 2, 30000, 21);
    ASSERT_EQ(RunProcess({(kBin / "qwfx").string(), "apply", "volume", (dir / "in.wav").string(), "-o",
                          (dir / "apply.wav").string(), "--set", "Scale factor=52", "--quiet"}),
              0);
    Editor ed(tmp, {(root / "a.wav").string(), "--root", root.string()});
    ASSERT_TRUE(ed.Ok()) << ed.Stderr();

    // Cancel: nothing runs, nothing changes.
    json d = OpenDialog(ed, "volume");
    // The fader is moved before the dialog is cancelled, so that a change made in the dialog is
    // there to be thrown away.
    ed.PostJson("/api/dialog/action", {{"kind", "scroll"}, {"id", 101}, {"code", 0}});
    ed.PostJson("/api/dialog/close", {{"ok", false}});
    json s = ed.WaitIdle();
    EXPECT_TRUE(s["dialog"].is_null());
    EXPECT_TRUE(s["messages"].empty()) << s.dump();
    EXPECT_TRUE(ed.Doc()["undo"].empty());
    EXPECT_FALSE(ed.Doc()["dirty"].get<bool>());

    d = OpenDialog(ed, "volume");
    // A reference into d, so d must not be assigned again while t is in use. The later answers go
    // into a for that reason.
    const json& t = d["template"];
    EXPECT_EQ(t["caption"], "Volume");
    EXPECT_EQ(t["cx"], 155);
    EXPECT_EQ(t["cy"], 108);
    ASSERT_EQ(t["controls"].size(), 3u);
    EXPECT_EQ(t["controls"][0]["class"], "STATIC");
    EXPECT_EQ(t["controls"][0]["text"], "Scale &factor\n(0 - 200 %)");
    EXPECT_EQ(t["controls"][1]["class"], "QwFader");
    EXPECT_EQ(t["controls"][1]["name"], "Scale factor");
    EXPECT_TRUE(t["controls"][1]["tabstop"].get<bool>());
    EXPECT_EQ(t["controls"][1]["x"], 73);
    EXPECT_EQ(t["controls"][1]["cy"], 70);
    EXPECT_TRUE(d["preview"].get<bool>());
    // The procedure's state: the fader at the defaults, its value text.
    EXPECT_EQ(Control(d, 101)["range"]["pos"], 50);
    EXPECT_EQ(Control(d, 100)["text"], "50 %");

    // Scroll messages, each answered by the procedure: two lines up, the
    // thumb taken beyond the end (held at 200), then to 52.
    json a = ed.PostJson("/api/dialog/action", {{"kind", "scroll"}, {"id", 101}, {"code", 0}});
    // The second of two steps of one line: the fader goes from 50 to 51 and then to 52, and the
    // value text follows each time.
    a = ed.PostJson("/api/dialog/action", {{"kind", "scroll"}, {"id", 101}, {"code", 0}});
    EXPECT_EQ(Control(a, 101)["range"]["pos"], 52);
    EXPECT_EQ(Control(a, 100)["text"], "52 %");
    // A position past the range is held at the end, so 900 becomes 200. It is neither refused nor
    // passed on to the operation.
    a = ed.PostJson("/api/dialog/action", {{"kind", "scroll"}, {"id", 101}, {"code", 5}, {"pos", 900}});
    EXPECT_EQ(Control(a, 101)["range"]["pos"], 200);
    EXPECT_EQ(Control(a, 100)["text"], "200 %");
    a = ed.PostJson("/api/dialog/action", {{"kind", "scroll"}, {"id", 101}, {"code", 4}, {"pos", 52}});
    EXPECT_EQ(Control(a, 100)["text"], "52 %");

    // Refusals: not the kind of control, no such control, bad requests.
    struct Bad {
        json body;
        int status;
    };
    // Well-formed requests that do not suit this dialog give 409: scrolling the text 100, clicking
    // 4242, which is not there, or spinning the fader. Requests that are wrong in themselves give
    // 400: an unknown scroll code, missing text, an id out of range or an unknown kind.
    for (const Bad& b : std::vector<Bad>{{{{"kind", "scroll"}, {"id", 100}, {"code", 0}}, 409},
                                         {{{"kind", "click"}, {"id", 4242}}, 409},
                                         {{{"kind", "spin"}, {"id", 101}}, 409},
                                         {{{"kind", "scroll"}, {"id", 101}, {"code", 9}}, 400},
                                         {{{"kind", "type"}, {"id", 101}}, 400},
                                         {{{"kind", "type"}, {"id", 70000}, {"text", "1"}}, 400},
                                         {{{"kind", "dance"}}, 400}})
        ed.PostJson("/api/dialog/action", b.body, b.status);
    ed.PostJson("/api/dialog/close", {{"ok", "yes"}}, 400);
    // Read again to show that none of the refused requests moved the fader. The run below relies
    // on its still standing at 52.
    EXPECT_EQ(Control(ed.Get("/api/dialog/controls"), 100)["text"], "52 %");

    ed.PostJson("/api/dialog/close", {{"ok", true}});
    s = ed.WaitIdle();
    EXPECT_TRUE(s["messages"].empty()) << s.dump();
    EXPECT_EQ(ed.Doc()["undo"].size(), 1u);
    ed.PostJson("/api/doc/d1/save", json::object());
    EXPECT_EQ(ReadFile(root / "a.wav"), ReadFile(dir / "apply.wav"));
    // With no dialog open the dialog's requests are refused.
    ed.PostJson("/api/dialog/action", {{"kind", "commit"}}, 409);
    ed.PostJson("/api/dialog/close", {{"ok", true}}, 409);
}

TEST_F(EditorTest, PreviewWorksOnAShortCopyOfTheSelectionAndLeavesTheDocument) {
    const int64_t frames = 60000;
    const std::vector<int16_t> orig = WriteWav(root / "a.wav", 2, frames, 22);
    WriteWav(dir / "in.wav", 2, frames, 22);
    // The reference comes from the whole file, with no selection and with Volume's default of 50
    // %. Volume treats each frame by itself, so the frames from 20000 on are the same as if only
    // they had been selected.
    ASSERT_EQ(RunProcess({(kBin / "qwfx").string(), "apply", "volume", (dir / "in.wav").string(), "-o",
                          (dir / "apply.wav").string(), "--quiet"}),
              0);
    // --preview-length 0.25: at most 11025 frames of the selection's start.
    Editor ed(tmp, {(root / "a.wav").string(), "--root", root.string(), "--preview-length", "0.25"});
    ASSERT_TRUE(ed.Ok()) << ed.Stderr();
    ed.PostJson("/api/doc/d1/select", {{"start", 20000}, {"end", 50000}, {"channel", "both"}});
    OpenDialog(ed, "volume");
    auto none = ed.cli->Get("/api/dialog/preview.wav");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 404);
    json p = ed.PostJson("/api/dialog/preview", json::object());
    // A quarter of a second at 44100 is 11025 frames. The selection has 30000, so it is the limit
    // that decides here.
    EXPECT_EQ(p["frames"], 11025);
    auto r = ed.cli->Get("/api/dialog/preview.wav");
    ASSERT_TRUE(r && r->status == 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "audio/wav");
    ASSERT_EQ(r->body.size(), 44u + 11025u * 4u);
    std::vector<int16_t> got(11025 * 2);
    std::memcpy(got.data(), r->body.data() + 44, got.size() * 2);
    // The frames apply's Volume (its defaults, 50 %) makes of 20000.. in the file.
    const std::string applied = ReadFile(dir / "apply.wav");
    // Skips the 44-byte header and 20000 frames of 4 bytes, which is where the selection starts in
    // the applied file.
    std::vector<int16_t> want(got.size());
    std::memcpy(want.data(), applied.data() + 44 + 20000 * 4, want.size() * 2);
    EXPECT_EQ(got, want);
    EXPECT_EQ(ed.Samples(), orig);

    // A live preview: asked for with a change, its sound asked for at once
    // (the first preview after the last one) comes once it is made.
    const uint64_t first = p["previewSerial"];
    // Asks, on a thread of its own, for the first preview newer than the given serial. The server
    // holds the request until there is one or the dialog closes. It needs a client of its own
    // because ed.cli is in use on the main thread meanwhile, and launch::async is needed because a
    // deferred task would not start before get.
    auto waitFor = [&](uint64_t after) {
        return std::async(std::launch::async, [&ed, after] {
            httplib::Client c("127.0.0.1", ed.port);
            c.set_default_headers({{"X-Qwfx-Token", ed.token}});
            auto r = c.Get(("/api/dialog/preview.wav?after=" + std::to_string(after)).c_str());
            return std::make_tuple(r ? r->status : 0, r ? r->body : std::string(), r ? r->get_header_value("X-Qwfx-Preview") : "");
        });
    };
    auto sound = waitFor(first);
    // Gives the request time to reach the server. It must then still be waiting, for an early
    // answer could only be the old preview.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(sound.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    json live = ed.PostJson("/api/dialog/action", {{"kind", "scroll"}, {"id", 101}, {"code", 0}, {"preview", true}});
    EXPECT_EQ(Control(live, 100)["text"], "51 %");
    // The answer to the change already names the serial its preview will have, and the waiting
    // request must be given exactly that one.
    ASSERT_EQ(live["previewSerial"], first + 1);
    const auto [status, body, serial] = sound.get();
    EXPECT_EQ(status, 200);
    EXPECT_EQ(serial, std::to_string(first + 1));
    auto now = ed.cli->Get("/api/dialog/preview.wav");
    ASSERT_TRUE(now && now->status == 200);
    // Asked for without a serial, the current preview is the same sound the waiting request got.
    // It has to differ from the first one, or a stale preview would pass unnoticed.
    EXPECT_TRUE(body == now->body);
    EXPECT_FALSE(body == r->body);  // 51 % against 50 %
    // Without a change to come, the dialog's closing ends the wait: no preview.
    auto none2 = waitFor(first + 1);
    // Lets the request arrive before the dialog is closed, so that it is the closing that ends a
    // wait already begun.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ed.PostJson("/api/dialog/close", {{"ok", false}});
    ed.WaitIdle();
    EXPECT_EQ(std::get<0>(none2.get()), 404);
    EXPECT_EQ(ed.Samples(), orig);
    EXPECT_TRUE(ed.Doc()["undo"].empty());

    // A dialog without a preview refuses one.
    OpenDialog(ed, "insert-silence");
    ed.PostJson("/api/dialog/preview", json::object(), 409);
    ed.PostJson("/api/dialog/close", {{"ok", false}});
    ed.WaitIdle();
}

TEST_F(EditorTest, PresetsOfTheDialogShareTheCommandLinesStore) {
    WriteWav(root / "a.wav", 2, 5000, 23);
    // Gives the editor a configuration directory inside the test's own, so the presets are written
    // there and not among those of whoever runs the tests.
    const std::string home = "XDG_CONFIG_HOME=" + (dir / "config").string();
    Editor ed(tmp, {(root / "a.wav").string(), "--root", root.string()}, {home});
    ASSERT_TRUE(ed.Ok()) << ed.Stderr();
    json d = OpenDialog(ed, "delay-echo");
    ASSERT_GE(d["presets"]["builtIn"].size(), 2u);
    // Rows are counted from 1, and that number is what the preset action below sends as builtIn.
    EXPECT_EQ(d["presets"]["builtIn"][0], json({{"row", 1}, {"name", "Echo chamber"}}));
    EXPECT_EQ(d["presets"]["builtIn"][1], json({{"row", 2}, {"name", "Slap-back echo"}}));
    // A built-in row sets every control, the decay's enabled state with them.
    json a = ed.PostJson("/api/dialog/action", {{"kind", "preset"}, {"builtIn", 1}});
    EXPECT_EQ(Control(a, 120)["check"], 1);
    EXPECT_TRUE(Control(a, 101)["enabled"].get<bool>());
    EXPECT_EQ(Control(a, 100)["text"], "0.40000");
    EXPECT_EQ(Control(a, 101)["text"], "2.00000");
    EXPECT_EQ(Control(a, 106)["text"], "90 %");
    ed.PostJson("/api/dialog/action", {{"kind", "preset"}, {"builtIn", 77}}, 409);
    // The store's rules: no empty name, no built-in name; a new one is listed.
    ed.PostJson("/api/dialog/presets", {{"name", ""}}, 400);
    // Built-in names are protected whatever their case: echo CHAMBER counts as Echo chamber.
    ed.PostJson("/api/dialog/presets", {{"name", "echo CHAMBER"}}, 400);
    ed.PostJson("/api/dialog/presets/delete", {{"name", "Echo chamber"}}, 400);
    // Typed over the built-in row that was just loaded. Mine therefore holds 1.25 together with
    // that row's other values.
    ed.PostJson("/api/dialog/action", {{"kind", "type"}, {"id", 100}, {"text", "1.25"}});
    json saved = ed.PostJson("/api/dialog/presets", {{"name", "Mine"}});
    EXPECT_EQ(saved["presets"]["user"], json::array({"Mine"}));
    ed.PostJson("/api/dialog/close", {{"ok", false}});
    ed.WaitIdle();
    EXPECT_NE(ReadFile(dir / "config" / "qwfx" / "presets.txt").find("Mine"), std::string::npos);
    // Loaded again in a new dialog: the saved values.
    OpenDialog(ed, "delay-echo");
    a = ed.PostJson("/api/dialog/action", {{"kind", "preset"}, {"user", "Mine"}});
    EXPECT_EQ(Control(a, 100)["text"], "1.25000");
    // Shows that the whole set of values was stored, not just the one that was typed.
    EXPECT_EQ(Control(a, 120)["check"], 1);
    ed.PostJson("/api/dialog/action", {{"kind", "preset"}, {"user", "Nobody's"}}, 409);
    json del = ed.PostJson("/api/dialog/presets/delete", {{"name", "Mine"}});
    EXPECT_TRUE(del["presets"]["user"].empty());
    // Deleting it a second time is refused with 400, while loading an unknown preset gives 409.
    ed.PostJson("/api/dialog/presets/delete", {{"name", "Mine"}}, 400);
    ed.PostJson("/api/dialog/close", {{"ok", false}});
    ed.WaitIdle();
}

TEST_F(EditorTest, StopWhileADialogIsOpenEndsCleanly) {
    WriteWav(root / "a.wav", 2, 5000, 24);
    Editor ed(tmp, {(root / "a.wav").string(), "--root", root.string()});
    ASSERT_TRUE(ed.Ok()) << ed.Stderr();
    // From here on the run waits for an answer to its dialog that will not come. The signal has to
    // end that wait, or the process would not get as far as removing its directory.
    OpenDialog(ed, "distortion");
    ed.Signal(SIGTERM);
    EXPECT_EQ(ed.Wait(), 0) << ed.Stderr();
    EXPECT_EQ(WorkDirs(), 0u);
}

namespace {

// The editing commands as plain vector work: what a document and the shared
// clipboard must hold after each command (the server's are real documents
// with their working data and undo store).
struct EditModel {
    // One document of the model. channel is 0 for left, 1 for right and 2 for both, and a mono
    // document uses 2 as well. undo and redo hold whole copies of the samples, newest last.
    struct Doc {
        int channels = 2;
        std::vector<int16_t> s;  // interleaved
        int64_t selStart = 0, selEnd = 0, cursor = 0;
        int channel = 2;
        std::vector<std::vector<int16_t>> undo, redo;
        int64_t Len() const { return (int64_t)s.size() / channels; }
    };
    std::vector<int16_t> clip;
    int clipChannels = 0;

    static void Select(Doc& d, int64_t a, int64_t e, int channel) {
        // The cursor follows the start of the selection, so a paste right after another command
        // goes where that command left off.
        d.selStart = a, d.selEnd = e, d.channel = channel, d.cursor = a;
    }
    // Copies the selected frames to the clipboard. With one channel selected the clip is mono even
    // when the document is stereo, and paste decides by that count.
    void Take(const Doc& d) {
        const int64_t a = d.selStart, e = d.selEnd;
        clip.clear();
        clipChannels = d.channel < 2 ? 1 : d.channels;
        for (int64_t f = a; f < e; ++f)
            for (int c = 0; c < d.channels; ++c)
                if (d.channel == 2 || d.channel == c) clip.push_back(d.s[(size_t)(f * d.channels + c)]);
    }
    // Taking out one channel cannot shorten the document, since the other would lose its place.
    // The samples become silence and the selection stays. With both channels the frames really go,
    // and the selection shrinks to the point where they were.
    static void Remove(Doc& d) {
        const int64_t a = d.selStart, e = d.selEnd;
        if (d.channel < 2) {
            for (int64_t f = a; f < e; ++f) d.s[(size_t)(f * d.channels + d.channel)] = 0;
            return;
        }
        d.s.erase(d.s.begin() + a * d.channels, d.s.begin() + e * d.channels);
        Select(d, a, a, 2);
    }
    // False where the server must refuse (and change nothing).
    bool Run(Doc& d, const std::string& command) {
        const bool selected = d.selEnd > d.selStart;
        const std::vector<int16_t> before = d.s;
        // Undo and redo are the same move in opposite directions: the present samples go to the
        // other list and the last entry of this one takes their place. Selections are not kept
        // here, so the test does not compare them after these two.
        if (command == "undo" || command == "redo") {
            auto& from = command == "undo" ? d.undo : d.redo;
            auto& to = command == "undo" ? d.redo : d.undo;
            if (from.empty()) return false;
            to.push_back(d.s);
            d.s = from.back();
            from.pop_back();
            return true;
        }
        if (command == "copy" || command == "cut") {
            if (!selected) return false;
            Take(d);
            // Copy changes only the clipboard and returns before the history is touched. Cut goes
            // on to remove the frames and becomes a step.
            if (command == "copy") return true;
            Remove(d);
        } else if (command == "delete") {
            if (!selected) return false;
            Remove(d);
        } else if (command == "trim") {
            if (!selected) return false;
            // Trimming to the whole document succeeds but changes nothing, so it leaves no step
            // and keeps the redo list.
            if (d.selStart == 0 && d.selEnd == d.Len()) return true;
            d.s = std::vector<int16_t>(d.s.begin() + d.selStart * d.channels, d.s.begin() + d.selEnd * d.channels);
            Select(d, 0, d.Len(), 2);
        } else if (command == "duplicate") {
            if (!selected) return false;
            const std::vector<int16_t> copy(d.s.begin() + d.selStart * d.channels, d.s.begin() + d.selEnd * d.channels);
            d.s.insert(d.s.begin() + d.selEnd * d.channels, copy.begin(), copy.end());
            // The copy ends up selected: duplicating 100 to 300 selects 300 to 500. The arguments
            // are worked out before Select changes the fields they are read from.
            Select(d, d.selEnd, d.selEnd + d.selEnd - d.selStart, 2);
        } else if (command == "paste") {
            if (clip.empty()) return false;
            const int64_t n = (int64_t)clip.size() / clipChannels;
            // With a selection the paste goes to its start, otherwise to the cursor. It is worked
            // out first because the erase below makes the selection's numbers meaningless.
            const int64_t at = selected ? d.selStart : d.cursor;
            if (clipChannels == 1 && d.channels == 2 && d.channel < 2) {
                // A mono clip pasted into one channel of a stereo document replaces samples there
                // and shifts nothing. If it reaches past the end, both channels grow and the other
                // one is filled with silence: 300 frames pasted at 900 of 1000 make 1200.
                if (at + n > d.Len()) d.s.resize((size_t)((at + n) * 2), 0);
                for (int64_t f = 0; f < n; ++f) d.s[(size_t)((at + f) * 2 + d.channel)] = clip[(size_t)f];
                Select(d, at, at + n, d.channel);
            } else if (clipChannels == d.channels && d.channel == 2) {
                // With matching channels the selected frames are replaced, not kept beside the
                // clip. The remaining combinations, such as a stereo clip for a single channel,
                // are refused before anything changes.
                if (selected) d.s.erase(d.s.begin() + d.selStart * d.channels, d.s.begin() + d.selEnd * d.channels);
                d.s.insert(d.s.begin() + at * d.channels, clip.begin(), clip.end());
                Select(d, at, at + n, 2);
            } else {
                return false;
            }
        }
        // Reached only by commands that really made a step. Refusals, copy and a trim of
        // everything have returned before, so the length of undo tells the test whether the server
        // must have a new step too.
        d.undo.push_back(before);
        d.redo.clear();
        return true;
    }
};

// What the history calls each command. Copy, undo and redo are missing because they add no step,
// so the lookup must come only after a step is known to exist.
const std::map<std::string, std::string> kStepNames = {
    {"cut", "Cut"}, {"paste", "Paste"}, {"delete", "Delete"}, {"trim", "Trim to Selection"}, {"duplicate", "Duplicate"}};

}  // namespace

// Random selections, cursors and commands on three documents that share the
// clipboard (two stereo, one mono), each compared with the plain model:
// samples, selection after the command, the step's name in the history, the
// overview against the samples, and refusals where the model refuses.
TEST_F(EditorTest, EditingCommandsMatchAPlainModel) {
    EditModel model;
    std::vector<EditModel::Doc> docs(3);
    for (int i = 0; i < 3; ++i) {
        docs[(size_t)i].channels = i == 2 ? 1 : 2;
        // The lengths are 3000, 3500 and 4000 frames and the seeds differ, so a command that
        // reached the wrong document would show in the samples.
        docs[(size_t)i].s = WriteWav(root / ("e" + std::to_string(i) + ".wav"), docs[(size_t)i].channels, 3000 + 500 * i,
                                     (unsigned)(40 + i));
    }
    Editor ed(tmp, {"--root", root.string()});
    ASSERT_TRUE(ed.Ok()) << ed.Stderr();
    // Opened in order, so the document at index k has the id d followed by k + 1. The loop below
    // builds its ids on that.
    for (int i = 0; i < 3; ++i) ed.PostJson("/api/open", {{"path", "e" + std::to_string(i) + ".wav"}});
    std::mt19937 rng(2026);
    auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    const std::vector<std::string> commands = {"cut", "copy", "paste", "delete", "trim", "duplicate", "undo", "redo"};
    for (int step = 0; step < 160; ++step) {
        const size_t k = (size_t)pick(0, 2);
        EditModel::Doc& d = docs[k];
        const std::string id = "d" + std::to_string(k + 1);
        // Kept small: long documents trim, short ones paste.
        std::string command = commands[(size_t)pick(0, (int64_t)commands.size() - 1)];
        // Past 12000 frames the two commands that make a document grow are replaced by a trim,
        // which keeps each round quick.
        if (d.Len() > 12000 && (command == "paste" || command == "duplicate")) command = "trim";
        // Chooses a start anywhere and an end at most 2500 frames later. Then about one round in
        // six has nothing selected, and about one in ten takes the whole document, which overrules
        // the empty choice.
        int64_t a = pick(0, d.Len()), e = pick(a, std::min(d.Len(), a + pick(0, 2500)));
        if (pick(0, 5) == 0) e = a;  // nothing selected
        if (pick(0, 9) == 0) a = 0, e = d.Len();
        const int channel = d.channels == 2 && pick(0, 3) == 0 ? (int)pick(0, 1) : 2;
        const int64_t cursor = e > a ? a : pick(0, d.Len());
        const char* channelName = channel == 0 ? "left" : channel == 1 ? "right" : "both";
        ed.PostJson("/api/doc/" + id + "/select", {{"start", a}, {"end", e}, {"channel", channelName}});
        ed.PostJson("/api/doc/" + id + "/cursor", {{"frame", cursor}});
        // The model is given the selection and the cursor in the same order as the server. Select
        // moves the cursor to the start, so the cursor has to be set last.
        EditModel::Select(d, a, e, channel);
        d.cursor = cursor;
        // Kept so that a command which succeeded without making a step, such as a copy, can be
        // recognised after it has run.
        const size_t steps = d.undo.size();
        const bool ok = model.Run(d, command);
        const std::string where = "step " + std::to_string(step) + ": " + command + " on " + id + " " +
                                  std::to_string(a) + ".." + std::to_string(e) + " " + channelName;
        const bool history = command == "undo" || command == "redo";
        auto r = ed.Post("/api/doc/" + id + (history ? "/" : "/edit/") + command, json::object());
        ASSERT_TRUE(r) << where;
        // ASSERT, not EXPECT: once the server and the model disagree, each later round would fail
        // for the same reason and hide the first.
        ASSERT_EQ(r->status, ok ? 200 : 409) << where << ": " << r->body;
        ASSERT_EQ(ed.Samples(id), d.s) << where;
        const json v = ed.Doc(id);
        EXPECT_EQ(v["length"], d.Len()) << where;
        if (ok && !history) {
            EXPECT_EQ(v["selection"]["start"], d.selStart) << where;
            EXPECT_EQ(v["selection"]["end"], d.selEnd) << where;
            EXPECT_EQ(v["selection"]["channel"], d.channel == 0 ? "left" : d.channel == 1 ? "right" : "both") << where;
            if (d.undo.size() > steps) {
                EXPECT_EQ(v["undo"].back()["text"], kStepNames.at(command)) << where;
            }
        }
        const json clip = ed.State()["clipboard"];
        // No clipboard counts as 0 frames on both sides. The test of clipChannels also avoids a
        // division by zero before the first copy.
        EXPECT_EQ(clip.is_null() ? 0 : (int64_t)clip["frames"],
                  model.clipChannels ? (int64_t)model.clip.size() / model.clipChannels : 0)
            << where;
        // Checked every eighth round to save time, and not on an empty document, where there is no
        // range of even one frame to ask for.
        if (step % 8 == 0 && d.Len() > 0) {
            const int64_t pa = pick(0, d.Len() - 1), pe = pick(pa + 1, d.Len()), n = pick(1, 200);
            auto p = ed.cli->Get(("/api/doc/" + id + "/peaks?start=" + std::to_string(pa) + "&end=" +
                                  std::to_string(pe) + "&buckets=" + std::to_string(n))
                                     .c_str());
            ASSERT_TRUE(p && p->status == 200) << where;
            std::vector<int16_t> got(p->body.size() / 2);
            std::memcpy(got.data(), p->body.data(), got.size() * 2);
            EXPECT_EQ(got, DirectPeaks(d.s, d.channels, pa, pe, n)) << where;
        }
    }
}

// The routes' refusals and the clipboard's formats, as a table of cases.
TEST_F(EditorTest, EditingRoutesRefuseWithAReason) {
    WriteWav(root / "st.wav", 2, 1000, 1);
    // Differs from st.wav in both channels and rate, which is what the refusal of the paste
    // between the two needs.
    WriteWav(root / "lo.wav", 1, 1000, 2, 22050);
    Editor ed(tmp, {(root / "st.wav").string(), "--root", root.string()});
    ASSERT_TRUE(ed.Ok()) << ed.Stderr();
    ed.PostJson("/api/open", {{"path", "lo.wav"}});
    // A request, the selection to make in d1 first, and the answer. says is null where the request
    // succeeds and there is no reason to look for.
    struct Case {
        const char* path;
        json select;  // of d1, before the request, when not null
        int status;
        const char* says;
    };
    auto sel = [](int a, int e, const char* channel) { return json{{"start", a}, {"end", e}, {"channel", channel}}; };
    // The order matters, because the rows share one clipboard. The first two need it empty. The
    // copy of both channels fills it for the paste into d2, and the copy of the left channel then
    // replaces it, so that the last row pastes a single channel where both are selected.
    const Case cases[] = {
        {"/api/doc/d1/edit/paste", nullptr, 409, "the clipboard is empty"},
        {"/api/pasteasnew", nullptr, 409, "the clipboard is empty"},
        {"/api/doc/d1/edit/cut", sel(5, 5, "both"), 409, "nothing is selected to cut"},
        {"/api/doc/d1/edit/trim", sel(5, 5, "both"), 409, "nothing is selected to trim"},
        {"/api/doc/d1/edit/frobnicate", nullptr, 404, "no editing command frobnicate"},
        {"/api/doc/d9/edit/cut", nullptr, 404, "no document d9"},
        {"/api/doc/d1/edit/copy", sel(0, 100, "both"), 200, nullptr},
        {"/api/doc/d2/edit/paste", nullptr, 409, "cannot paste 44,100 Hz stereo sound into a 22,050 Hz mono document"},
        {"/api/doc/d1/edit/copy", sel(0, 100, "left"), 200, nullptr},
        {"/api/doc/d1/edit/paste", sel(0, 0, "both"), 409, "select one channel to paste it into"},
    };
    for (const Case& c : cases) {
        if (!c.select.is_null()) ed.PostJson("/api/doc/d1/select", c.select);
        auto r = ed.Post(c.path, json::object());
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, c.status) << c.path << ": " << r->body;
        if (c.says) {
            EXPECT_NE(r->body.find(c.says), std::string::npos) << c.path << ": " << r->body;
        }
    }
    EXPECT_EQ(ed.Doc("d1")["undo"].size(), 0u);  // nothing refused left a step
    // File > New: its fields' ranges, then the defaults.
    for (const json& bad : {json{{"rate", 999}}, json{{"rate", 400000}}, json{{"channels", 3}}, json{{"bits", 12}},
                            json{{"bits", 24}}, json{{"rate", "44100"}}})
        EXPECT_EQ(ed.Post("/api/new", bad)->status, 400) << bad.dump();
    // With no fields at all the defaults apply. The refused requests above must not have used up a
    // number, because the first document made is Untitled 1.
    const json nd = ed.PostJson("/api/new", json::object());
    EXPECT_EQ(nd["rate"], 44100);
    EXPECT_EQ(nd["channels"], 2);
    EXPECT_EQ(nd["bits"], 16);
    EXPECT_EQ(nd["length"], 0);
    EXPECT_EQ(nd["path"], "");
    EXPECT_EQ(nd["name"], "Untitled 1");
    EXPECT_EQ(ed.State()["active"], nd["id"]);
    const json mono8 = ed.PostJson("/api/new", {{"rate", 8000}, {"channels", 1}, {"bits", 8}});
    EXPECT_EQ(mono8["name"], "Untitled 2");
    EXPECT_EQ(mono8["bits"], 8);
    // Save As offers what the command line writes: WAV, AIFF and FLAC at least.
    std::vector<std::string> formats;
    const json listed = ed.Get("/api/formats");
    for (const auto& f : listed["formats"]) formats.push_back(f["extension"]);
    for (const char* f : {"wav", "aiff", "flac"})
        EXPECT_NE(std::find(formats.begin(), formats.end(), f), formats.end()) << f;
}

// Markers inside a cut go with it and come back on paste; markers after an
// edit point move by its length; Paste as New and File > New are untitled
// documents that Save refuses and Save As writes.
TEST_F(EditorTest, MarkersMoveWithTheSoundAndUntitledDocumentsSaveAs) {
    const auto orig = WriteWav(root / "a.wav", 2, 1000, 3);
    Editor ed(tmp, {(root / "a.wav").string(), "--root", root.string()});
    ASSERT_TRUE(ed.Ok()) << ed.Stderr();
    for (int f : {100, 500, 900}) ed.PostJson("/api/doc/d1/markers", {{"frame", f}, {"label", "m" + std::to_string(f)}});
    // The markers as pairs of frame and label, sorted, so that the comparisons do not depend on
    // the order in which the server lists them.
    auto frames = [&] {
        std::vector<std::pair<int64_t, std::string>> out;
        const json doc = ed.Doc();
        for (const auto& m : doc["markers"]) out.emplace_back(m["frame"], m["label"]);
        std::sort(out.begin(), out.end());
        return out;
    };
    using Marks = std::vector<std::pair<int64_t, std::string>>;
    ed.PostJson("/api/doc/d1/select", {{"start", 400}, {"end", 600}});
    ed.PostJson("/api/doc/d1/edit/cut", json::object());
    // Cutting 400 to 600 takes m500 along and moves m900 down by the 200 frames that are gone.
    // m100 lies before the cut and stays.
    EXPECT_EQ(frames(), (Marks{{100, "m100"}, {700, "m900"}}));
    ed.PostJson("/api/doc/d1/select", {{"start", 0}, {"end", 0}});
    ed.PostJson("/api/doc/d1/cursor", {{"frame", 0}});
    json v = ed.PostJson("/api/doc/d1/edit/paste", json::object());
    // The 200 frames now go in at 0. m500 was 100 frames into the piece and lands at 100, m100
    // moves to 300, and m900 goes from 700 back to 900.
    EXPECT_EQ(frames(), (Marks{{100, "m500"}, {300, "m100"}, {900, "m900"}}));
    EXPECT_EQ(v["selection"]["start"], 0);
    EXPECT_EQ(v["selection"]["end"], 200);
    // Undo goes back step by step, each named.
    EXPECT_EQ(v["undo"].back()["text"], "Paste");
    // One undo for the paste and one for the cut. The markers must return together with the
    // samples, although nothing was done to them directly.
    ed.PostJson("/api/doc/d1/undo", json::object());
    ed.PostJson("/api/doc/d1/undo", json::object());
    EXPECT_EQ(frames(), (Marks{{100, "m100"}, {500, "m500"}, {900, "m900"}}));
    EXPECT_EQ(ed.Samples(), orig);

    // Paste as New: the clipboard's 200 frames and its marker, untitled, dirty.
    json n = ed.PostJson("/api/pasteasnew", json::object());
    EXPECT_EQ(n["length"], 200);
    EXPECT_EQ(n["path"], "");
    EXPECT_EQ(n["dirty"], true);
    const std::string id = n["id"];
    // Samples 800 to 1200 are the stereo frames 400 to 600. The undos above did not touch the
    // clipboard, so it still holds the piece that was cut.
    EXPECT_EQ(ed.Samples(id), std::vector<int16_t>(orig.begin() + 800, orig.begin() + 1200));
    auto r = ed.Post("/api/doc/" + id + "/save", json::object());
    // A document without a path cannot be saved in place. The answer 422 has to point to Save As,
    // and closing the document is refused as well because its sound exists nowhere else.
    EXPECT_EQ(r->status, 422);
    EXPECT_NE(r->body.find("Save As"), std::string::npos) << r->body;
    EXPECT_EQ(ed.Post("/api/close", {{"id", id}})->status, 409);
    n = ed.PostJson("/api/doc/" + id + "/saveas", {{"path", "clip.wav"}});
    EXPECT_EQ(n["name"], "clip.wav");
    EXPECT_EQ(n["dirty"], false);
    ed.PostJson("/api/open", {{"path", "clip.wav"}});
    EXPECT_EQ(ed.Samples(id), std::vector<int16_t>(orig.begin() + 800, orig.begin() + 1200));
}

// A save that meets a full disk (a small file system of the editor's own)
// says what the file needs and what is free, and keeps the document dirty.
TEST_F(EditorTest, SaveOnAFullDiskSaysWhatItNeedsAndStaysDirty) {
    // Tries the same kind of namespace with a command that does nothing. Where the system does not
    // allow it the test is skipped, for without it the small file system could not be mounted.
    if (RunProcess({"/usr/bin/unshare", "--user", "--map-root-user", "--mount", "true"}) != 0)
        GTEST_SKIP() << "no user namespaces here for a small file system";
    WriteWav(root / "a.wav", 2, 100000, 4);
    fs::create_directories(root / "small");
    // The mount exists only in the editor's own mount namespace. exec replaces the shell with the
    // editor, so that signals and the exit status belong to the editor and not to a shell around
    // it.
    const std::string mount = "mount -t tmpfs -o size=128k tmpfs '" + (root / "small").string() + "' && exec \"$@\"";
    // The sh at the end of the prefix becomes $0 of the script, so the editor's command line
    // arrives complete in $@.
    Editor ed(tmp, {(root / "a.wav").string(), "--root", root.string()}, {}, false,
              {"/usr/bin/unshare", "--user", "--map-root-user", "--mount", "/bin/sh", "-c", mount, "sh"});
    ASSERT_TRUE(ed.Ok()) << ed.Stderr();
    ed.PostJson("/api/doc/d1/markers", {{"frame", 10}, {"label", "x"}});
    auto r = ed.Post("/api/doc/d1/saveas", {{"path", "small/b.wav"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 422);
    const std::string error = json::parse(r->body)["error"];
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    // The samples alone take 400000 bytes, about 390.6 KiB, against 128 KiB of space. The figure
    // is worded as an upper bound and lies somewhat above the samples.
    EXPECT_NE(error.find("The file needs up to 454.7 KiB"), std::string::npos) << error;
    EXPECT_NE(error.find("KiB is free in"), std::string::npos) << error;
    EXPECT_NE(error.find("a.wav keeps its unsaved changes"), std::string::npos) << error;
    // A save that failed must not look like one that worked: the document keeps its old name and
    // its dirty flag.
    const json v = ed.Doc();
    EXPECT_EQ(v["dirty"], true);
    EXPECT_EQ(v["name"], "a.wav");
}

// The samples of a WAV file's data chunk.
std::vector<int16_t> WavSamples(const std::string& f) {
    // Walks the chunks, starting after the 12 bytes of the RIFF header. Each has a four-letter
    // name and a 4-byte size, so at least 8 bytes must be left to read one.
    for (size_t p = 12; p + 8 <= f.size();) {
        uint32_t n = 0;
        std::memcpy(&n, f.data() + p + 4, 4);
        if (f.compare(p, 4, "data") == 0) {
            // The size in the chunk is limited to what the file really holds, so a file cut short
            // gives fewer samples and no read past its end.
            std::vector<int16_t> s(std::min<size_t>(n, f.size() - p - 8) / 2);
            if (!s.empty()) std::memcpy(s.data(), f.data() + p + 8, s.size() * 2);
            return s;
        }
        // Chunks are padded to an even length: one of 5 bytes moves the position on by 8 + 5 + 1 =
        // 14.
        p += 8 + n + (n & 1);
    }
    return {};
}

// New documents (Paste as New, File > New) keep a journal as opened files
// do: after kill -9 the next start offers their work, with its history; an
// untouched new document leaves nothing. Saved under a name, the work is
// that file's from then on.
TEST_F(EditorTest, NewDocumentsAreRecoveredAfterAKill) {
    const std::vector<int16_t> a = WriteWav(root / "a.wav", 2, 4000, 5);
    // Frames 1000 to 3000, two samples each, which is the piece that is copied below.
    const std::vector<int16_t> piece(a.begin() + 2 * 1000, a.begin() + 2 * 3000);
    std::vector<int16_t> reversed;
    // Goes through the frames backwards but keeps left before right within each. Reversing the
    // plain array would swap the channels.
    for (size_t f = piece.size() / 2; f-- > 0;) reversed.insert(reversed.end(), {piece[2 * f], piece[2 * f + 1]});
    {
        Editor ed(tmp, {(root / "a.wav").string(), "--root", root.string()});
        ASSERT_TRUE(ed.Ok()) << ed.Stderr();
        ed.PostJson("/api/doc/d1/select", {{"start", 1000}, {"end", 3000}});
        ed.PostJson("/api/doc/d1/edit/copy", json::object());
        const std::string pasted = ed.PostJson("/api/pasteasnew", json::object())["id"];
        ed.Run("reverse", pasted);
        ed.PostJson("/api/new", json::object());  // left as it was made: nothing to recover
        const std::string filled = ed.PostJson("/api/new", json::object())["id"];
        ed.PostJson("/api/doc/" + filled + "/edit/paste", json::object());
        ASSERT_EQ(ed.Doc(filled)["length"], 2000);
        // SIGKILL cannot be caught, so the editor gets no chance to write anything more. Whatever
        // is recovered must already have been on disk. Waiting for its end keeps it from
        // overlapping with the next editor.
        ed.Signal(SIGKILL);
        ed.Wait();
    }
    std::string kept;
    {
        Editor ed(tmp, {"--root", root.string()});
        ASSERT_TRUE(ed.Ok()) << ed.Stderr();
        const json offered = ed.State()["recoverable"];
        // Two works and not three: the new document that was never changed is not offered. Nothing
        // is open yet, because recovering waits for an answer.
        ASSERT_EQ(offered.size(), 2u) << offered.dump();
        EXPECT_EQ(ed.State()["documents"].size(), 0u);
        // The works are told apart by their step, so the test does not depend on the order in
        // which they are offered. Here a step is a plain string, while in a document's history it
        // is an object with a text.
        std::map<std::string, std::string> byStep;  // the newest step's name -> the work's id
        for (const auto& w : offered) {
            EXPECT_EQ(w["path"], "") << w.dump();
            EXPECT_EQ(w["frames"], 2000) << w.dump();
            ASSERT_EQ(w["undo"].size(), 1u) << w.dump();
            byStep[w["undo"][0]] = w["id"];
        }
        ASSERT_EQ(byStep.count("Reverse"), 1u);
        ASSERT_EQ(byStep.count("Paste"), 1u);
        const json doc = ed.PostJson("/api/recover", {{"id", byStep["Reverse"]}, {"answer", "Recover"}});
        kept = doc["id"];
        EXPECT_EQ(doc["name"], "Untitled 1");
        EXPECT_EQ(doc["path"], "");
        EXPECT_EQ(doc["dirty"], true);
        EXPECT_EQ(doc["undo"], json::parse(R"([{"text":"Reverse"}])"));
        EXPECT_EQ(ed.Samples(kept), reversed);
        // The history was recovered along with the samples: undo leads back to the pasted piece,
        // and redo restores the reversed one for the save further down.
        ed.PostJson("/api/doc/" + kept + "/undo", json::object());
        EXPECT_EQ(ed.Samples(kept), piece);
        ed.PostJson("/api/doc/" + kept + "/redo", json::object());
        // Discard answers with the id that was dropped and opens no document, so the list of works
        // is empty afterwards.
        EXPECT_EQ(ed.PostJson("/api/recover", {{"id", byStep["Paste"]}, {"answer", "Discard"}})["discarded"],
                  byStep["Paste"]);
        EXPECT_EQ(ed.State()["documents"].size(), 1u);
        EXPECT_TRUE(ed.State()["recoverable"].empty());
        // Saved under a name and changed again: the file's work from now on.
        ed.PostJson("/api/doc/" + kept + "/saveas", {{"path", "saved.wav"}});
        ed.Run("invert-flip", kept);
        ed.Signal(SIGKILL);
        ed.Wait();
    }
    // Started with saved.wav itself. The unsaved change made after the save must be found under
    // that path, with both steps in its history, the one from before the save included.
    Editor ed(tmp, {(root / "saved.wav").string(), "--root", root.string()});
    ASSERT_TRUE(ed.Ok()) << ed.Stderr();
    const json offered = ed.State()["recoverable"];
    ASSERT_EQ(offered.size(), 1u) << offered.dump();
    EXPECT_EQ(offered[0]["path"], (fs::canonical(root) / "saved.wav").string());
    EXPECT_EQ(offered[0]["undo"], json::parse(R"(["Reverse","Invert/Flip"])"));
    const json doc = ed.PostJson("/api/recover", {{"id", offered[0]["id"]}, {"answer", "Recover"}});
    EXPECT_EQ(doc["name"], "saved.wav");
    // Recovering leaves the file alone. It still holds what was saved, without the Invert/Flip
    // that came later.
    EXPECT_EQ(WavSamples(ReadFile(root / "saved.wav")), reversed);
}

// kill -9 at a random moment of a run, an undo or a save, again and again:
// each next start offers the unsaved work, and Recover gives the document as
// after a finished step (the one before the interrupted action, or after it
// when it finished), with that step's undo history, never a mix; the file is
// the old one or the saved one, whole. SIGTERM keeps the work the same way.
TEST_F(EditorTest, KilledAtRandomMomentsRecoversAFinishedStep) {
    const fs::path file = root / "a.wav";
    std::vector<int16_t> current = WriteWav(file, 2, 600000, 77);
    // A step of the model: its name, and the samples as they were before it, which is what undoing
    // it must give back.
    struct Step {
        std::string name;
        std::vector<int16_t> before;
    };
    std::vector<Step> undo;  // the model's history, oldest first
    auto names = [&] {
        json j = json::array();
        for (const Step& st : undo) j.push_back(st.name);
        return j;
    };
    auto reversed = [](const std::vector<int16_t>& in) {
        std::vector<int16_t> out;
        for (size_t f = in.size() / 2; f-- > 0;) out.insert(out.end(), {in[2 * f], in[2 * f + 1]});
        return out;
    };
    // Each round adds what the file held at its start. A later round may find one of these
    // contents, or the present samples saved whole, but nothing in between.
    std::vector<std::string> files = {ReadFile(file)};  // what the file may hold
    std::mt19937 rng(4242);
    auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    for (int round = 0; round < 12; ++round) {
        // Each round starts a new editor on the same working directory. What the killed one left
        // there is what this round examines.
        Editor ed(tmp, {file.string(), "--root", root.string()});
        ASSERT_TRUE(ed.Ok()) << ed.Stderr();
        const std::string where = "round " + std::to_string(round);
        const std::string onDisk = ReadFile(file);
        const bool savedNow = WavSamples(onDisk) == current;
        ASSERT_TRUE(std::find(files.begin(), files.end(), onDisk) != files.end() || savedNow)
            << where << ": the file is neither an earlier one nor the document saved whole";
        files.push_back(onDisk);
        const json offered = ed.State()["recoverable"];
        if (round > 0 && offered.empty()) {
            // Nothing unsaved was left: the save had finished, the file opened.
            ASSERT_TRUE(savedNow) << where << ": unsaved work was not offered";
            // With nothing offered, the save must have finished before the kill. The file is then
            // opened like any other and starts without a history, so the model's history is
            // emptied too.
            ASSERT_EQ(ed.Samples(), current) << where;
            undo.clear();
        } else if (round > 0) {
            ASSERT_EQ(offered.size(), 1u) << where << ": " << offered.dump();
            // While unsaved work is on offer, the file named on the command line is not opened, as
            // it would compete with that work.
            EXPECT_EQ(ed.State()["documents"].size(), 0u) << where;
            EXPECT_EQ(ed.PostJson("/api/recover", {{"id", offered[0]["id"]}, {"answer", "Recover"}})["dirty"], true);
            // The recovered samples show how far the interrupted action got. They must equal the
            // model as it stands, the state before its last step or the reversed sound, and the
            // model is then brought into line. Any other content is a half-finished step and
            // fails.
            const std::vector<int16_t> got = ed.Samples();
            json texts = json::array();
            const json doc = ed.Doc();
            for (const auto& u : doc["undo"]) texts.push_back(u["text"]);
            if (got == current) {
                // the action did not finish (or changed nothing: a save)
            } else if (!undo.empty() && got == undo.back().before) {  // the undo finished
                // The samples are taken over before pop_back destroys the entry they are read
                // from.
                current = undo.back().before;
                undo.pop_back();
            } else if (got == reversed(current)) {  // the run finished
                // The samples from before the run go into the history first, because the next line
                // replaces them.
                undo.push_back({"Reverse", current});
                current = got;
            } else {
                FAIL() << where << ": a recovered state that no finished step left";
            }
            // Samples and history must come from the same moment. After an undo that finished, for
            // example, its step has to be gone from the list as well.
            ASSERT_EQ(texts, names()) << where;
            // Killed again before any step: the recovered work is offered again.
            if (round % 4 == 3) {
                // In rounds 3, 7 and 11 the editor is killed right after recovering. The model
                // stays as it is, so the next round expects the same work to be offered once more.
                ed.Signal(SIGKILL);
                ed.Wait();
                continue;
            }
        }
        // A finished step: copy a piece and paste it at the start.
        const int64_t len = (int64_t)current.size() / 2;
        // The start leaves at least 2000 frames after it and the piece has at most 1999, so the
        // end lies within the sound.
        const int64_t a = pick(0, len - 2000), e = a + pick(1, 1999);
        ed.PostJson("/api/doc/d1/select", {{"start", a}, {"end", e}});
        ed.PostJson("/api/doc/d1/edit/copy", json::object());
        // An empty selection and the cursor at 0 make the paste insert at the very start. With a
        // selection it would replace frames, and the model's plain insert would no longer match.
        ed.PostJson("/api/doc/d1/select", {{"start", 0}, {"end", 0}});
        ed.PostJson("/api/doc/d1/cursor", {{"frame", 0}});
        ed.PostJson("/api/doc/d1/edit/paste", json::object());
        // Recorded before current grows, so that the step keeps the samples from before the paste.
        undo.push_back({"Paste", current});
        const std::vector<int16_t> piece(current.begin() + 2 * a, current.begin() + 2 * e);
        current.insert(current.begin(), piece.begin(), piece.end());
        // Selects everything, so that a finished Reverse gives exactly reversed(current), which
        // the next round compares with.
        ed.PostJson("/api/doc/d1/select", {{"start", 0}, {"end", (int64_t)current.size() / 2}});
        ASSERT_EQ(ed.Samples(), current) << where;
        // Then a run, an undo or a save, cut short at a random moment by
        // kill -9 (SIGTERM in the last rounds).
        const int action = (int)pick(0, 2);
        const std::string path = action == 0 ? "/api/doc/d1/run" : action == 1 ? "/api/doc/d1/undo" : "/api/doc/d1/save";
        const json body = action == 0 ? json{{"index", ed.Index("reverse")}} : json::object();
        // Sent from another thread so that this one can signal the editor while the request is
        // being worked on. Port and token are copied, path and body are used by reference and must
        // outlive the join. The reply is ignored, as the connection may break at any point.
        std::thread request([&, port = ed.port, token = ed.token] {
            httplib::Client c("127.0.0.1", port);
            c.set_default_headers({{"X-Qwfx-Token", token}});
            c.Post(path.c_str(), body.dump(), "application/json");
        });
        // Up to 40 milliseconds, so that the signal may come before the action, in the middle of
        // it or after its end.
        std::this_thread::sleep_for(std::chrono::microseconds(pick(0, 40000)));
        // Rounds 10 and 11 are left to SIGTERM. Round 11 then checks what the one sent in round 10
        // left behind.
        ed.Signal(round >= 10 ? SIGTERM : SIGKILL);
        ed.Wait();
        // The thread must be joined before the round ends, because it refers to local variables
        // and because destroying a running std::thread ends the whole program.
        request.join();
    }
}
