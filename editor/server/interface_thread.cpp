#include "editor/server/interface_thread.h"

#include "editor/server/refusal.h"

namespace qw::editor {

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

void InterfaceThread::RunOne(std::chrono::milliseconds wait, const std::function<bool()>& stopped) {
    std::function<void()> job;
    {
        std::unique_lock lock(mutex_);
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
            cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace qw::editor
