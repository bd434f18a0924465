// What qwfx does with outputs that are not plain new files: links lead to
// the file replaced, devices, FIFOs and sockets get the finished file as a
// stream, existing files keep their mode and owner, read-only and
// hard-linked outputs are refused, any name the directory takes works, and
// a work directory on another mount of the same file system still finishes.
// The same rules hold for the icons and the preset store.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <cstring>
#include <memory>
#include <thread>

#include "tests/support/cli_support.h"

namespace {

using namespace clitest;

struct Outputs : CliTest {
    void SetUp() override {
        CliTest::SetUp();
        in = MakeWav("in.wav", {"--frames", "3000", "--channels", "2", "--seed", "4"});
        Result r = Qwfx({"apply", "invert-flip", in.string(), "-o", (dir / "ref.wav").string()});
        ASSERT_EQ(r.status, 0) << r.err;
        ref = ReadFile(dir / "ref.wav");
        r = Qwfx({"apply", "invert-flip", in.string(), "-o", (dir / "ref.aiff").string()});
        ASSERT_EQ(r.status, 0) << r.err;
        refAiff = ReadFile(dir / "ref.aiff");
    }
    Result Invert(const fs::path& out) { return Qwfx({"apply", "invert-flip", in.string(), "-o", out.string()}); }
    // Hidden temporaries left in a directory.
    static std::vector<std::string> Hidden(const fs::path& d) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(d))
            if (e.path().filename().string()[0] == '.' && e.path().filename() != ".scratch" &&
                e.path().filename() != ".config")
                names.push_back(e.path().filename().string());
        return names;
    }
    static struct stat Lstat(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
        return st;
    }

    fs::path in;
    std::string ref, refAiff;
};

// Reads everything a FIFO or a listening socket is given, on a thread of
// its own; Finish unblocks it when qwfx never came.
class Drain {
public:
    enum Kind { kFifo, kSocket };
    Drain(fs::path p, Kind kind) : path_(std::move(p)) {
        if (kind == kFifo) {
            thread_ = std::thread([this] {
                int fd = open(path_.c_str(), O_RDONLY);
                if (fd >= 0) ReadAll(fd);
            });
            return;
        }
        listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un a = Address();
        EXPECT_EQ(bind(listener_, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(listen(listener_, 1), 0);
        thread_ = std::thread([this] {
            int c = accept(listener_, nullptr, nullptr);
            if (c >= 0) ReadAll(c);
        });
    }
    Drain(const Drain&) = delete;
    Drain& operator=(const Drain&) = delete;
    ~Drain() { Finish(); }
    // What was read, once the writer is gone.
    std::string Finish() {
        if (thread_.joinable()) {
            // A reader still waiting for a writer gets an empty one.
            if (listener_ >= 0) {
                int c = socket(AF_UNIX, SOCK_STREAM, 0);
                const sockaddr_un a = Address();
                connect(c, reinterpret_cast<const sockaddr*>(&a), sizeof a);
                close(c);
            } else {
                int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) close(fd);
            }
            thread_.join();
        }
        if (listener_ >= 0) close(listener_);
        listener_ = -1;
        return got_;
    }

private:
    sockaddr_un Address() const {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path_.c_str(), sizeof a.sun_path - 1);
        return a;
    }
    void ReadAll(int fd) {
        char buf[65536];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) got_.append(buf, (size_t)n);
        close(fd);
    }
    fs::path path_;
    int listener_ = -1;
    std::string got_;
    std::thread thread_;
};

TEST_F(Outputs, DevicesFifosAndSocketsGetTheFinishedFileAsAStream) {
    // /dev/null, a link to it, and (as root) a device node of our own: each
    // takes the output and stays what it was.
    ASSERT_EQ(symlink("/dev/null", (dir / "discard.wav").c_str()), 0);
    std::vector<fs::path> devices = {"/dev/null", dir / "discard.wav"};
    if (geteuid() == 0) {
        ASSERT_EQ(mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        devices.push_back(dir / "null");
    }
    for (const fs::path& d : devices) {
        Result r = Invert(d);
        EXPECT_EQ(r.status, 0) << d << ": " << r.err;
        EXPECT_TRUE(S_ISCHR(Lstat(d == dir / "discard.wav" ? "/dev/null" : d).st_mode)) << d;
    }
    EXPECT_TRUE(S_ISLNK(Lstat(dir / "discard.wav").st_mode));
    EXPECT_TRUE(S_ISCHR(Lstat("/dev/null").st_mode));

    // A FIFO and a socket get exactly the bytes a file would hold, in both
    // ways of saving (the working data moved into place, and libsndfile's).
    for (const char* ext : {".wav", ".aiff"}) {
        const std::string& want = std::string(ext) == ".wav" ? ref : refAiff;
        const fs::path fifo = dir / (std::string("pipe") + ext), sock = dir / (std::string("sock") + ext);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        Drain fromFifo(fifo, Drain::kFifo);
        Result r = Invert(fifo);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fromFifo.Finish() == want) << ext;
        EXPECT_TRUE(S_ISFIFO(Lstat(fifo).st_mode));

        Drain fromSocket(sock, Drain::kSocket);
        r = Invert(sock);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fromSocket.Finish() == want) << ext;
        EXPECT_TRUE(S_ISSOCK(Lstat(sock).st_mode));
    }
    EXPECT_TRUE(Hidden(dir).empty());

    // A device that refuses the bytes is a clear failure; no room is worth
    // another try (exit 75).
    Result full = Invert("/dev/full");
    EXPECT_EQ(full.status, 75);
    EXPECT_NE(full.err.find("cannot write /dev/full: No space left on device"), std::string::npos) << full.err;
    EXPECT_TRUE(S_ISCHR(Lstat("/dev/full").st_mode));
}

TEST_F(Outputs, LinksLeadToTheFileThatIsReplaced) {
    fs::create_directory(dir / "sub");
    // Two links deep, relative to where each lies; one to a file not there yet.
    ASSERT_EQ(symlink("inner.wav", (dir / "outer.wav").c_str()), 0);
    ASSERT_EQ(symlink("sub/../sub/real.wav", (dir / "inner.wav").c_str()), 0);
    std::ofstream(dir / "sub" / "real.wav") << "old";
    ASSERT_EQ(symlink("new.aiff", (dir / "sub" / "dangling.aiff").c_str()), 0);
    struct Case {
        fs::path output, target;
        const std::string& want;
    } cases[] = {{dir / "outer.wav", dir / "sub" / "real.wav", ref},
                 {dir / "sub" / "dangling.aiff", dir / "sub" / "new.aiff", refAiff}};
    for (const Case& c : cases) {
        Result r = Invert(c.output);
        ASSERT_EQ(r.status, 0) << c.output << ": " << r.err;
        EXPECT_TRUE(S_ISLNK(Lstat(c.output).st_mode)) << c.output;
        EXPECT_TRUE(ReadFile(c.target) == c.want) << c.target;
    }
    EXPECT_TRUE(S_ISLNK(Lstat(dir / "inner.wav").st_mode));
    EXPECT_TRUE(Hidden(dir).empty());
    EXPECT_TRUE(Hidden(dir / "sub").empty());

    // A link to a directory, and a loop of links, are refused before any work.
    ASSERT_EQ(symlink("sub", (dir / "todir.wav").c_str()), 0);
    ASSERT_EQ(symlink("loop2.wav", (dir / "loop1.wav").c_str()), 0);
    ASSERT_EQ(symlink("loop1.wav", (dir / "loop2.wav").c_str()), 0);
    for (auto [name, message] : {std::pair{"todir.wav", "is a directory"}, {"loop1.wav", "symbolic links"}}) {
        Result r = Invert(dir / name);
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    }
}

TEST_F(Outputs, ExistingFilesKeepModeAndOwnerAndReadOnlyOrLinkedOnesAreRefused) {
    const bool root = geteuid() == 0;
    for (const char* name : {"kept.wav", "kept.aiff"}) {
        const fs::path out = dir / name;
        std::ofstream(out) << "old";
        ASSERT_EQ(chmod(out.c_str(), 0640), 0);
        if (root) {
            ASSERT_EQ(chown(out.c_str(), 1234, 2345), 0);
        }
        Result r = Invert(out);
        ASSERT_EQ(r.status, 0) << r.err;
        const struct stat st = Lstat(out);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
        if (root) {
            EXPECT_EQ(st.st_uid, 1234u) << name;
            EXPECT_EQ(st.st_gid, 2345u) << name;
        }
        EXPECT_TRUE(ReadFile(out) == (std::string(name).ends_with(".wav") ? ref : refAiff)) << name;
    }

    // Another read-only file, and a file with a second name, stay as they are.
    std::ofstream(dir / "locked.wav") << "locked";
    ASSERT_EQ(chmod((dir / "locked.wav").c_str(), 0444), 0);
    std::ofstream(dir / "twice.wav") << "twice";
    ASSERT_EQ(link((dir / "twice.wav").c_str(), (dir / "other-name").c_str()), 0);
    for (auto [name, message] : {std::pair{"locked.wav", "read-only"}, {"twice.wav", "2 hard links"}}) {
        const std::string before = ReadFile(dir / name);
        for (std::vector<std::string> args :
             {std::vector<std::string>{"apply", "invert-flip", in.string(), "-o", (dir / name).string()},
              std::vector<std::string>{"apply", "invert-flip", in.string(), "-o", (dir / name).string(), ":", "mute"}}) {
            Result r = Qwfx(args);
            EXPECT_EQ(r.status, 2) << name;
            EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
            EXPECT_EQ(ReadFile(dir / name), before);
        }
    }
    EXPECT_EQ(ReadFile(dir / "other-name"), "twice");

    // The input itself may be written over when it is read-only: the user
    // named that file. It keeps its mode.
    fs::copy_file(in, dir / "own.wav");
    ASSERT_EQ(chmod((dir / "own.wav").c_str(), 0444), 0);
    Result r = Qwfx({"apply", "invert-flip", (dir / "own.wav").string(), "-o", (dir / "own.wav").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadFile(dir / "own.wav") == ref);
    EXPECT_EQ(Lstat(dir / "own.wav").st_mode & 07777, 0444u);
    EXPECT_TRUE(Hidden(dir).empty());
}

TEST_F(Outputs, NamesAsLongAsTheDirectoryTakes) {
    for (const std::string ext : {".wav", ".aiff"}) {
        const fs::path out = dir / (std::string(255 - ext.size(), 'n') + ext);
        Result r = Invert(out);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(ReadFile(out) == (ext == ".wav" ? ref : refAiff)) << ext;
    }
    EXPECT_TRUE(Hidden(dir).empty());
}

// The work directory and the output on one file system but two mounts (a
// bind mount, as a private /tmp or a container's volume gives): the
// working data cannot be renamed there, and the save copies instead.
TEST_F(Outputs, AnotherMountOfTheSameFileSystemStillFinishes) {
    if (geteuid() != 0 || Run({"/usr/bin/unshare", "-m", "true"}).status != 0)
        GTEST_SKIP() << "no private mount namespace here";
    fs::create_directory(dir / "bound");
    const std::string script = "mount --bind '" + dir.string() + "' '" + (dir / "bound").string() +
                               "' && exec '" + (kBin / "qwfx").string() + "' apply invert-flip '" + in.string() +
                               "' -o '" + (dir / "bound" / "out.wav").string() + "'";
    Result r = Run({"/usr/bin/unshare", "-m", "/bin/sh", "-c", script});
    if (r.status != 0 && r.err.find("mount") != std::string::npos) GTEST_SKIP() << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadFile(dir / "out.wav") == ref);
    EXPECT_TRUE(fs::is_empty(scratch / "tmp"));
    EXPECT_TRUE(Hidden(dir).empty());
}

TEST_F(Outputs, IconsFollowTheSameRules) {
    const fs::path icons = dir / "icons", elsewhere = dir / "elsewhere";
    fs::create_directories(icons);
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "target.png") << "old";
    ASSERT_EQ(chmod((elsewhere / "target.png").c_str(), 0600), 0);
    ASSERT_EQ(symlink("../elsewhere/target.png", (icons / "strip.png").c_str()), 0);
    Result r = Qwfx({"icons", icons.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(S_ISLNK(Lstat(icons / "strip.png").st_mode));
    EXPECT_EQ(ReadFile(elsewhere / "target.png").substr(1, 3), "PNG");
    EXPECT_EQ(Lstat(elsewhere / "target.png").st_mode & 07777, 0600u);
    EXPECT_TRUE(Hidden(icons).empty());

    // A picture with a second name elsewhere is not written through.
    std::ofstream(elsewhere / "victim") << "victim";
    fs::remove(icons / "mute.png");
    ASSERT_EQ(link((elsewhere / "victim").c_str(), (icons / "mute.png").c_str()), 0);
    r = Qwfx({"icons", icons.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("hard links"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(elsewhere / "victim"), "victim");
}

TEST_F(Outputs, PresetStoreBehindALinkAndHostileStores) {
    const fs::path store = config / "qwfx" / "presets.txt", mine = dir / "mine.txt";
    fs::create_directories(store.parent_path());
    ASSERT_EQ(symlink(mine.c_str(), store.c_str()), 0);
    Result r = Qwfx({"presets", "save", "volume", "Loud", "--set", "Scale factor=180"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(S_ISLNK(Lstat(store).st_mode));
    EXPECT_NE(ReadFile(mine).find("\tLoud\t"), std::string::npos);
    r = Qwfx({"apply", "volume", in.string(), "-o", (dir / "loud.wav").string(), "--preset", "Loud"});
    EXPECT_EQ(r.status, 0) << r.err;

    // A FIFO (which would wait for a writer) and an endless device are not
    // stores: refused at once, and nothing is written.
    fs::remove(store);
    ASSERT_EQ(mkfifo(store.c_str(), 0600), 0);
    for (int k = 0; k < 2; ++k) {
        r = Qwfx({"apply", "volume", in.string(), "-o", (dir / "out.wav").string(), "--preset", "Loud"});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "out.wav"));
        r = Qwfx({"presets", "save", "volume", "Quiet", "--set", "Scale factor=50"});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
        fs::remove(store);
        ASSERT_EQ(symlink("/dev/zero", store.c_str()), 0);
    }
    EXPECT_TRUE(S_ISLNK(Lstat(store).st_mode));
}

}  // namespace
