/*
 * Builds one JSON line from a RunResult and appends it to a file or standard output.
 * ResultsFile::Open picks the descriptor and notes whether it is a regular file; Write then
 * formats the line through ResultLine and syncs it when it is. OutputFrames stands apart and
 * measures an audio file through libsndfile.
 */
#include "app/results.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/exit_status.h"

namespace qw {

namespace {

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (char ch : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, pass the test for c <
        // 0x20 and be escaped; unsigned, it is copied as it is.
        const unsigned char c = (unsigned char)ch;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\u%04x", c);
                out += hex;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

}  // namespace

// existed matters just for a run that succeeded; a status that no test names counts as "failed".
const char* ResultStatus(int exit, bool existed) {
    if (exit == kExitDone) return existed ? "exists" : "done";
    if (exit == kExitFailed) return "failed";
    if (exit == kExitUsage) return "usage";
    if (exit == kExitTempFail) return "temporary";
    if (IsSignalStatus(exit)) return "stopped";
    return "failed";
}

std::string ResultLine(const RunResult& r) {
    char numbers[128];
    std::snprintf(numbers, sizeof numbers, "\"seconds\":%.3f,\"peak_rss_kib\":%ld}\n", r.seconds, r.peakKiB);
    return "{\"input\":" + JsonString(r.input) + ",\"output\":" + JsonString(r.output) + ",\"status\":\"" +
           ResultStatus(r.exit, r.existed) + "\",\"exit\":" + std::to_string(r.exit) +
           ",\"reason\":" + JsonString(r.reason) +
           ",\"frames\":" + (r.frames ? std::to_string(*r.frames) : std::string("null")) + "," + numbers;
}

std::optional<int64_t> OutputFrames(const std::filesystem::path& file) {
    struct stat st;
    // Checked before sf_open, since opening a pipe could block or use up its data.
    if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    SF_INFO info{};
    SNDFILE* sf = sf_open(file.c_str(), SFM_READ, &info);
    if (!sf) return std::nullopt;
    sf_close(sf);
    return (int64_t)info.frames;
}

bool ResultsFile::Open(const std::string& file, std::string& error) {
    if (file == "-") {
        // owned_ stays empty here, so standard output is not closed along with this object.
        fd_ = STDOUT_FILENO;
    } else {
        owned_.Reset(open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
        if (!owned_) {
            error = "--results " + file + ": " + std::strerror(errno);
            return false;
        }
        fd_ = owned_.Get();
    }
    struct stat st;
    // Standard output redirected to a file counts as regular as well, and is synced by Write.
    regular_ = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    return true;
}

bool ResultsFile::Write(const RunResult& result, std::string& error) {
    // Without an opened file there is nothing to record, which is a success.
    if (fd_ < 0) return true;
    // One write of the whole line: appended at the end as one piece, so
    // that runs which share the file do not mix their lines.
    const std::string line = ResultLine(result);
    size_t done = 0;
    while (done < line.size()) {
        // write may take part of the line: if 100 of 150 bytes went out, the next turn sends the
        // last 50.
        ssize_t n = write(fd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = std::string("cannot write the results: ") + std::strerror(errno);
            return false;
        }
        done += (size_t)n;
    }
    if (regular_) fdatasync(fd_);
    return true;
}

}  // namespace qw
