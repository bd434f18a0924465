// A deadline for the whole of a request's header and body, not only for each
// read: the server's connections as the editor sees them, and a watchdog that
// cuts off the one whose header has not come within kHeader of its accept or
// of its previous answer, or whose body has not come within kHeader of its
// header. A request in the hands of a route (a long-poll,
// a run) is never cut. When a new connection would leave it without a
// worker, the connection that has waited longest for its header is cut.
#pragma once
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace qw::editor {

class RequestDeadlines {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kHeader{4};
    static constexpr int kWorkers = 32;

    // port: the server's; workers: the size of its pool.
    RequestDeadlines(int port, int workers = kWorkers, Clock::duration header = kHeader);
    ~RequestDeadlines();
    RequestDeadlines(const RequestDeadlines&) = delete;
    RequestDeadlines& operator=(const RequestDeadlines&) = delete;

    // Makes the server's pool (its new_task_queue) and sets its logger,
    // which marks each answer as sent.
    void Install(httplib::Server& server);
    // On a worker, from the pre-routing handler: the request's header is
    // complete; its body, if it has one, must come within the deadline too.
    static void HeaderComplete();
    // On a worker, as a route's handler starts: the whole request has come
    // and the connection is in the hands of the routes, never cut.
    static void Handling();
    // At the stop: every connection that waits for a header is cut.
    void CutWaiting();

private:
    class Queue;
    struct Connection {
        int fd = -1;  // our own duplicate, so that the number is never another's
        uint32_t peerAddr = 0;
        uint16_t peerPort = 0;
        bool handling = false;
        bool cut = false;
        Clock::time_point since;
    };

    uint64_t Accepted();
    void Closed(uint64_t id);
    void Mark(uint64_t id, bool handling);
    void Watch();
    void CutLocked(Connection& c);

    const int port_;
    const int workers_;
    const Clock::duration header_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<uint64_t, Connection> live_;
    uint64_t next_ = 1;
    bool stop_ = false;
    std::thread watchdog_;
};

}  // namespace qw::editor
