// drivescope_csv.cpp - the CSV lines of a step test and their append
// (drivescope_csv.h).
// Depends on: drivescope_step.h, POSIX files.
#include "drivescope_csv.h"

#include <fcntl.h>     // Required for: open
#include <sys/stat.h>  // Required for: fstat
#include <unistd.h>    // Required for: write, ftruncate, fsync, close, unlink

#include <algorithm>  // Required for: std::min
#include <cerrno>     // Required for: errno
#include <cstdio>     // Required for: snprintf
#include <cstring>    // Required for: strerror

namespace drivescope {

std::string CsvLines(const StepRecord& record)
{
    const char* kind = KindLetter(record.plan.kind);
    std::string text;
    text.reserve(record.samples.size() * 64);
    char line[160];
    for (const Sample& s : record.samples) {
        int n = std::snprintf(line, sizeof line, "%s,%s,%.6f,%d,%d,%d,%d,%d,%d,%d,%d\n", record.started.c_str(), kind,
                              s.t, s.targetV, s.targetW, s.v, s.w, record.Vv, record.Tv, record.Vw, record.Tw);
        if (n > 0) text.append(line, static_cast<size_t>(std::min<int>(n, sizeof line - 1)));
    }
    return text;
}

std::string AppendCsv(const std::string& path, const StepRecord& record)
{
    // A file this append creates is removed again when its lines do not land.
    bool created = false;
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        created = fd >= 0;
    }
    if (fd < 0) return std::strerror(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return std::strerror(error);
    }
    const std::string text = (st.st_size == 0 ? std::string(kCsvHeader) : std::string()) + CsvLines(record);

    // Everything written and on the disk, or the file cut back to where it ended.
    int error = 0;
    size_t done = 0;
    while (done < text.size() && error == 0) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno != EINTR)
            error = errno;
        else if (n == 0)
            error = EIO;
    }
    if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL) error = errno;  // EINVAL: a file that cannot sync
    std::string result;
    if (error != 0) {
        result = std::strerror(error);
        const bool unchanged = created ? ::unlink(path.c_str()) == 0 : done == 0 || ::ftruncate(fd, st.st_size) == 0;
        result += unchanged ? "; file unchanged" : "; file may end in a cut line";
    }
    if (::close(fd) != 0 && result.empty()) result = std::strerror(errno);
    return result;
}

}  // namespace drivescope
