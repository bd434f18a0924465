// Write-behind for the working data file: ranges that the sample buffer
// has written back and will not touch again soon are handed to the kernel
// for writing out (sync_file_range) by a thread of their own, while the
// operation goes on. The final fsync of an output that is the working data
// file then waits for little. Only a hint to the kernel: nothing is synced
// here, and a range that cannot be started is left to the final sync.
#pragma once
#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace qw {

class WriteBehind {
public:
    WriteBehind() = default;
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;
    ~WriteBehind() { Use(-1); }

    // The file that later ranges belong to (-1: none). Waits for the ranges
    // of the file before it.
    void Use(int fd);
    // Starts the writing out of [offset, offset + len) of that file; the
    // thread is started by the first range.
    void Add(off_t offset, off_t len);

private:
    void Loop();

    int fd_ = -1;  // a duplicate of the file's descriptor, the thread's own
    std::mutex mutex_;
    std::condition_variable wake_;
    struct Range {
        off_t offset, len;
    };
    std::deque<Range> ranges_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace qw
