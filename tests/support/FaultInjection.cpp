// Storage faults for tests, put between a program and the C library with LD_PRELOAD: the
// reads or writes of files below one path fail with the error a full disk or a failing drive
// gives, while everything else passes untouched. Configured by the environment, read at every
// call, so that a test may switch faults on and off in its own process too:
//
//   BAROSKAN_FAULT_PATH         files whose path begins with this text (required)
//   BAROSKAN_FAULT_WRITE        errno name for write, pwrite, pwrite64, writev (ENOSPC, EIO, ...)
//   BAROSKAN_FAULT_WRITE_AFTER  bytes that are still written before the fault (default 0)
//   BAROSKAN_FAULT_READ         errno name for read, pread, pread64, readv; GARBLE: the read
//                               succeeds, but its bytes come back changed (a flaky drive)
//   BAROSKAN_FAULT_READ_SKIP    reads that still succeed before the fault (default 0)
//   BAROSKAN_FAULT_READ_COUNT   reads that fail, after which reads succeed again (default: all)
//
// The counts start again whenever BAROSKAN_FAULT_PATH changes. A file is known by the path of
// its descriptor (/proc/self/fd), so a file made without a name (O_TMPFILE) counts by its folder.
// Linux only; no Qt, and no sanitizer (it is loaded ahead of the sanitizer's run-time).

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <dlfcn.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

using TWrite = ssize_t (*)(int, const void*, size_t);
using TPwrite = ssize_t (*)(int, const void*, size_t, off_t);
using TWritev = ssize_t (*)(int, const struct iovec*, int);
using TRead = ssize_t (*)(int, void*, size_t);
using TPread = ssize_t (*)(int, void*, size_t, off_t);
using TReadv = ssize_t (*)(int, const struct iovec*, int);

template <typename T> T Next(const char* name) {
    return reinterpret_cast<T>(dlsym(RTLD_NEXT, name));
}

struct TState {
    std::mutex Mutex;
    std::string Path; // the configuration the counts belong to
    long long Written = 0;
    long long Reads = 0;
};

TState& State() {
    static TState state;
    return state;
}

int ErrnoOf(const char* name) {
    static const struct {
        const char* Name;
        int Value;
    } known[] = {{"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EROFS", EROFS},
                 {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG},   {"EACCES", EACCES},
                 {"EPERM", EPERM},   {"EAGAIN", EAGAIN}, {"ENXIO", ENXIO}};
    for (const auto& k : known)
        if (std::strcmp(k.Name, name) == 0)
            return k.Value;
    return EIO;
}

long long Number(const char* name, long long fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::atoll(text) : fallback;
}

// Whether the descriptor's file lies below the configured path; the path then in prefix.
bool Matches(int fd, std::string& prefix) {
    const char* path = std::getenv("BAROSKAN_FAULT_PATH");
    if (!path || !*path)
        return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = '\0';
    prefix = path;
    return std::strncmp(target, path, prefix.size()) == 0;
}

// The state, its counts restarted when the configuration changed.
TState& Current(const std::string& prefix) {
    TState& s = State();
    if (s.Path != prefix) {
        s.Path = prefix;
        s.Written = 0;
        s.Reads = 0;
    }
    return s;
}

// How many of count bytes may be written to fd; -1 with errno set when none.
ssize_t WriteAllowance(int fd, size_t count) {
    std::string prefix;
    const char* fault = std::getenv("BAROSKAN_FAULT_WRITE");
    if (!fault || !*fault || !Matches(fd, prefix))
        return ssize_t(count);
    TState& s = State();
    std::lock_guard<std::mutex> lock(s.Mutex);
    Current(prefix);
    const long long budget = Number("BAROSKAN_FAULT_WRITE_AFTER", 0) - s.Written;
    if (budget <= 0 && count > 0) {
        errno = ErrnoOf(fault);
        return -1;
    }
    const long long allowed = std::min<long long>(budget, (long long)count);
    s.Written += allowed;
    return ssize_t(allowed);
}

enum TReadFault { rfNone, rfFail, rfGarble };

// What happens to this read of fd (errno set for rfFail).
TReadFault ReadFault(int fd) {
    std::string prefix;
    const char* fault = std::getenv("BAROSKAN_FAULT_READ");
    if (!fault || !*fault || !Matches(fd, prefix))
        return rfNone;
    TState& s = State();
    std::lock_guard<std::mutex> lock(s.Mutex);
    Current(prefix);
    const long long n = s.Reads++;
    const long long skip = Number("BAROSKAN_FAULT_READ_SKIP", 0);
    const long long count = Number("BAROSKAN_FAULT_READ_COUNT", -1);
    if (n < skip || (count >= 0 && n >= skip + count))
        return rfNone;
    if (std::strcmp(fault, "GARBLE") == 0)
        return rfGarble;
    errno = ErrnoOf(fault);
    return rfFail;
}

// Carries out a read under its fault.
template <typename TDo> ssize_t FaultyRead(int fd, void* buf, TDo read) {
    const TReadFault fault = ReadFault(fd);
    if (fault == rfFail)
        return -1;
    const ssize_t n = read();
    if (fault == rfGarble && n > 0) {
        auto* bytes = static_cast<unsigned char*>(buf);
        for (ssize_t i = 0; i < n; ++i)
            bytes[i] ^= static_cast<unsigned char>(0x5A + i);
    }
    return n;
}

} // namespace

extern "C" {

// Lets a test see that the faults can be injected into its own process.
int baroskan_fault_injection_loaded() {
    return 1;
}

ssize_t write(int fd, const void* buf, size_t count) {
    static const TWrite next = Next<TWrite>("write");
    const ssize_t allowed = WriteAllowance(fd, count);
    return allowed < 0 ? -1 : next(fd, buf, size_t(allowed));
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
    static const TPwrite next = Next<TPwrite>("pwrite");
    const ssize_t allowed = WriteAllowance(fd, count);
    return allowed < 0 ? -1 : next(fd, buf, size_t(allowed), offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset) {
    static const TPwrite next = Next<TPwrite>("pwrite64");
    const ssize_t allowed = WriteAllowance(fd, count);
    return allowed < 0 ? -1 : next(fd, buf, size_t(allowed), offset);
}

ssize_t writev(int fd, const struct iovec* iov, int iovcnt) {
    static const TWritev next = Next<TWritev>("writev");
    size_t total = 0;
    for (int i = 0; i < iovcnt; ++i)
        total += iov[i].iov_len;
    const ssize_t allowed = WriteAllowance(fd, total);
    if (allowed < 0)
        return -1;
    if (size_t(allowed) == total)
        return next(fd, iov, iovcnt);
    // A part only: as much of the first pieces as the budget takes.
    static const TWrite plain = Next<TWrite>("write");
    ssize_t done = 0;
    for (int i = 0; i < iovcnt && done < allowed; ++i) {
        const size_t piece = std::min<size_t>(iov[i].iov_len, size_t(allowed - done));
        const ssize_t n = plain(fd, iov[i].iov_base, piece);
        if (n < 0)
            return done > 0 ? done : -1;
        done += n;
    }
    return done;
}

ssize_t read(int fd, void* buf, size_t count) {
    static const TRead next = Next<TRead>("read");
    return FaultyRead(fd, buf, [&] { return next(fd, buf, count); });
}

ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
    static const TPread next = Next<TPread>("pread");
    return FaultyRead(fd, buf, [&] { return next(fd, buf, count, offset); });
}

ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
    static const TPread next = Next<TPread>("pread64");
    return FaultyRead(fd, buf, [&] { return next(fd, buf, count, offset); });
}

// Not garbled: its pieces lie apart.
ssize_t readv(int fd, const struct iovec* iov, int iovcnt) {
    static const TReadv next = Next<TReadv>("readv");
    return ReadFault(fd) == rfFail ? -1 : next(fd, iov, iovcnt);
}

} // extern "C"
