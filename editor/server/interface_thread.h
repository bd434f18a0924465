// The editor's interface thread: the one thread that calls into the session
// (and through it the host libraries and the plug-in). The HTTP threads post
// jobs to its queue and wait for their answers.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace qw::editor {

class InterfaceThread {
public:
    InterfaceThread();
    ~InterfaceThread();
    InterfaceThread(const InterfaceThread&) = delete;
    InterfaceThread& operator=(const InterfaceThread&) = delete;

    // Runs f on the interface thread and waits for its answer; exceptions
    // come back with it.
    template <class F>
    auto Call(F f) -> decltype(f()) {
        using R = decltype(f());
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
        auto answer = task->get_future();
        Post([task] { (*task)(); });
        return answer.get();
    }

    // Queues a job; refused (HttpError 503) once the thread is stopping.
    void Post(std::function<void()> job);
    // Queues a job once `delay` has passed; refused like Post. A stop drops
    // the jobs still waiting for their time.
    void PostAfter(std::chrono::milliseconds delay, std::function<void()> job);

    // On the interface thread, inside a job (a dialog that stays open): runs
    // one queued job, waiting at most `wait` for one. Once a stop is asked
    // for nothing more runs inside: the jobs that follow a stop (the last
    // one unloads the plug-in) wait until the dialog's job has ended.
    void RunOne(std::chrono::milliseconds wait, const std::function<bool()>& stopped);

    // Runs the jobs queued so far, then ends the thread.
    void Stop();

private:
    void Loop();

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> later_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace qw::editor
