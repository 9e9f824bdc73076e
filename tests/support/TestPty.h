#pragma once

// A pseudo-terminal for tests over a real line: the test plays the module on the master side
// and the program opens the slave by its path. POSIX only.

#include <QByteArray>
#include <QDeadlineTimer>

#include <string>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

class TTestPty {
public:
    TTestPty() {
        FMaster = posix_openpt(O_RDWR | O_NOCTTY);
        if (FMaster < 0 || grantpt(FMaster) != 0 || unlockpt(FMaster) != 0)
            return;
        termios t{};
        if (tcgetattr(FMaster, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(FMaster, TCSANOW, &t);
        }
        const char* name = ptsname(FMaster);
        if (name)
            FSlavePath = name;
        // Hold the slave open ourselves as well, so the line does not hang up while the
        // program closes and reopens its side.
        FSlaveKeeper = ::open(FSlavePath.c_str(), O_RDWR | O_NOCTTY);
        if (FSlaveKeeper >= 0) {
            termios s{};
            if (tcgetattr(FSlaveKeeper, &s) == 0) {
                cfmakeraw(&s);
                tcsetattr(FSlaveKeeper, TCSANOW, &s);
            }
        }
    }
    ~TTestPty() {
        if (FSlaveKeeper >= 0)
            ::close(FSlaveKeeper);
        if (FMaster >= 0)
            ::close(FMaster);
    }
    TTestPty(const TTestPty&) = delete;
    TTestPty& operator=(const TTestPty&) = delete;

    bool IsValid() const { return FMaster >= 0 && !FSlavePath.empty() && FSlaveKeeper >= 0; }
    const std::string& SlavePath() const { return FSlavePath; }

    void Write(const QByteArray& bytes) {
        const char* p = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(FMaster, p, size_t(left));
            if (n <= 0)
                return;
            p += n;
            left -= n;
        }
    }

    // Reads what the program sent until `count` bytes have come or the time is up.
    QByteArray Read(int count, int timeoutMs) {
        QByteArray out;
        QDeadlineTimer deadline(timeoutMs);
        while (out.size() < count) {
            pollfd pfd{FMaster, POLLIN, 0};
            const int left = int(deadline.remainingTime());
            if (left <= 0 || ::poll(&pfd, 1, left) <= 0)
                break;
            char buf[256];
            const ssize_t n = ::read(FMaster, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, n);
        }
        return out;
    }

private:
    int FMaster = -1;
    int FSlaveKeeper = -1;
    std::string FSlavePath;
};
