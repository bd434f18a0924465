/*
 * Queues file ranges under a mutex and has one background thread start their writing, on a private
 * duplicate of the file's descriptor. Use must end that thread before it changes files; the next
 * Add starts a new one.
 */
#include "qwlkrn/writebehind.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace qw {

void WriteBehind::Use(int fd) {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    // Safe to touch without the lock only because the thread has been joined; closing earlier
    // could leave it syncing a reused descriptor number.
    if (fd_ >= 0) close(fd_);
    ranges_.clear();
    stop_ = false;
    fd_ = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
}

void WriteBehind::Add(off_t offset, off_t len) {
    if (fd_ < 0 || len <= 0) return;
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { Loop(); });
        } catch (const std::system_error&) {
            return;  // no thread: the final sync writes everything
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Adjoining ranges merge while queued: (0, 4096) and then (4096, 4096) become (0, 8192).
        if (!ranges_.empty() && ranges_.back().offset + ranges_.back().len == offset)
            ranges_.back().len += len;
        else
            ranges_.push_back({offset, len});
    }
    wake_.notify_one();
}

void WriteBehind::Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !ranges_.empty(); });
        // What is queued when the file is given up is left to its final sync.
        if (stop_) return;
        const Range r = ranges_.front();
        ranges_.pop_front();
        // Unlocked so that Add never waits for the disk.
        lock.unlock();
        sync_file_range(fd_, r.offset, r.len, SYNC_FILE_RANGE_WRITE);
        lock.lock();
    }
}

}  // namespace qw
