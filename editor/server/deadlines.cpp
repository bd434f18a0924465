#include "editor/server/deadlines.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace qw::editor {

namespace {

// The connection of the request the calling worker serves.
thread_local RequestDeadlines* t_deadlines = nullptr;
thread_local uint64_t t_connection = 0;

struct Peer {
    int fd;
    uint32_t addr;
    uint16_t port;
};

// The sockets accepted on port, with their peers. The library does not
// hand the accepted socket to its hooks, so the editor finds it among its
// own descriptors: the one accepted on its port whose peer is new.
std::vector<Peer> AcceptedSockets(int port) {
    std::vector<Peer> out;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/proc/self/fd"), closedir);
    if (!dir) return out;
    while (dirent* e = readdir(dir.get())) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || fd == dirfd(dir.get())) continue;
        struct stat st;
        if (fstat((int)fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        int listening = 0;
        socklen_t len = sizeof listening;
        if (getsockopt((int)fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || listening) continue;
        sockaddr_in local{}, peer{};
        len = sizeof local;
        if (getsockname((int)fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 || local.sin_family != AF_INET ||
            ntohs(local.sin_port) != port)
            continue;
        len = sizeof peer;
        if (getpeername((int)fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET) continue;
        out.push_back({(int)fd, peer.sin_addr.s_addr, peer.sin_port});
    }
    return out;
}

}  // namespace

// The server's pool: each connection is one job, from its accept to its
// close, and the editor keeps its record for as long.
class RequestDeadlines::Queue : public httplib::TaskQueue {
public:
    Queue(RequestDeadlines& owner, int workers) : owner_(owner), pool_((size_t)workers) {}
    void enqueue(std::function<void()> fn) override {
        const uint64_t id = owner_.Accepted();
        pool_.enqueue([this, id, fn = std::move(fn)] {
            t_deadlines = &owner_;
            t_connection = id;
            fn();
            t_deadlines = nullptr;
            t_connection = 0;
            owner_.Closed(id);
        });
    }
    void shutdown() override { pool_.shutdown(); }

private:
    RequestDeadlines& owner_;
    httplib::ThreadPool pool_;
};

RequestDeadlines::RequestDeadlines(int port, int workers, Clock::duration header)
    : port_(port), workers_(workers), header_(header), watchdog_([this] { Watch(); }) {}

RequestDeadlines::~RequestDeadlines() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    watchdog_.join();
    for (auto& [id, c] : live_)
        if (c.fd >= 0) close(c.fd);
}

void RequestDeadlines::Install(httplib::Server& server) {
    server.new_task_queue = [this] { return new Queue(*this, workers_); };
    server.set_logger([](const httplib::Request&, const httplib::Response&) {
        if (t_deadlines) t_deadlines->Mark(t_connection, false);
    });
}

void RequestDeadlines::HeaderComplete() {
    if (t_deadlines) t_deadlines->Mark(t_connection, false);
}

void RequestDeadlines::Handling() {
    if (t_deadlines) t_deadlines->Mark(t_connection, true);
}

// On the listener, just after the accept: the new socket is the one on the
// port whose peer no live connection has.
uint64_t RequestDeadlines::Accepted() {
    std::lock_guard lock(mutex_);
    Connection c;
    c.since = Clock::now();
    for (const Peer& p : AcceptedSockets(port_)) {
        bool known = false;
        for (const auto& [id, other] : live_) known = known || (other.peerAddr == p.addr && other.peerPort == p.port);
        if (known) continue;
        c.fd = fcntl(p.fd, F_DUPFD_CLOEXEC, 0);
        c.peerAddr = p.addr;
        c.peerPort = p.port;
        break;
    }
    const uint64_t id = next_++;
    live_[id] = c;
    // A worker for the new one: beyond the pool, the connection that has
    // waited longest for its header goes.
    for (;;) {
        int open = 0;
        Connection* oldest = nullptr;
        for (auto& [other, w] : live_) {
            if (w.cut) continue;
            ++open;
            if (other != id && !w.handling && w.fd >= 0 && (!oldest || w.since < oldest->since)) oldest = &w;
        }
        if (open <= workers_ || !oldest) break;
        CutLocked(*oldest);
    }
    return id;
}

void RequestDeadlines::Closed(uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = live_.find(id);
    if (it == live_.end()) return;
    if (it->second.fd >= 0) close(it->second.fd);
    live_.erase(it);
}

void RequestDeadlines::Mark(uint64_t id, bool handling) {
    std::lock_guard lock(mutex_);
    auto it = live_.find(id);
    if (it == live_.end()) return;
    it->second.handling = handling;
    it->second.since = Clock::now();
}

// The socket stays open (the worker still holds it) but ends both ways: the
// worker's read fails at once, and the connection no longer counts.
void RequestDeadlines::CutLocked(Connection& c) {
    if (c.fd < 0) return;
    shutdown(c.fd, SHUT_RDWR);
    close(c.fd);
    c.fd = -1;
    c.cut = true;
}

void RequestDeadlines::CutWaiting() {
    std::lock_guard lock(mutex_);
    for (auto& [id, c] : live_)
        if (!c.handling) CutLocked(c);
}

void RequestDeadlines::Watch() {
    std::unique_lock lock(mutex_);
    while (!cv_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; })) {
        const auto now = Clock::now();
        for (auto& [id, c] : live_)
            if (!c.handling && now - c.since > header_) CutLocked(c);
    }
}

}  // namespace qw::editor
