/*
 * Runs jobs in turn on a single thread. Post appends to jobs_, PostAfter parks a job in later_
 * under its due time, and Loop moves due jobs across and runs them. mutex_ guards both queues and
 * stopping_. Stop lets what is in jobs_ finish, then joins the thread.
 */
#include "editor/server/interface_thread.h"

#include "editor/server/refusal.h"

namespace qw::editor {

// thread_ is declared last, so the mutex and the queues exist before Loop touches them.
InterfaceThread::InterfaceThread() : thread_([this] { Loop(); }) {}

InterfaceThread::~InterfaceThread() { Stop(); }

void InterfaceThread::Post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) throw HttpError{503, "the editor is stopping"};
        jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
}

void InterfaceThread::PostAfter(std::chrono::milliseconds delay, std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) throw HttpError{503, "the editor is stopping"};
        later_.emplace(std::chrono::steady_clock::now() + delay, std::move(job));
    }
    cv_.notify_one();
}

void InterfaceThread::RunOne(std::chrono::milliseconds wait, const std::function<bool()>& stopped) {
    std::function<void()> job;
    {
        std::unique_lock lock(mutex_);
        // stopped() is called with mutex_ held, so it must not post here. Delayed jobs in later_
        // are not looked at until control is back in Loop.
        if (!cv_.wait_for(lock, wait, [&] { return stopping_ || !jobs_.empty(); }) || jobs_.empty() || stopped())
            return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
    }
    job();
}

void InterfaceThread::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void InterfaceThread::Loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                const auto now = std::chrono::steady_clock::now();
                while (!later_.empty() && later_.begin()->first <= now) {
                    jobs_.push_back(std::move(later_.begin()->second));
                    later_.erase(later_.begin());
                }
                if (stopping_ || !jobs_.empty()) break;
                if (later_.empty())
                    cv_.wait(lock);
                else
                    cv_.wait_until(lock, later_.begin()->first);
            }
            // Empty here means stopping: the inner loop ends for nothing else.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Called without the lock, so that the job itself may Post or call RunOne.
        job();
    }
}

}  // namespace qw::editor
