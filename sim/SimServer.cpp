#include "sim/SimServer.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool MakeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

speed_t SpeedOf(int baud) {
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B19200;
    }
}

void LogFrame(std::FILE* log, const char* prefix, const std::vector<std::uint8_t>& bytes) {
    if (!log)
        return;
    std::fputs(prefix, log);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        std::fprintf(log, i ? " %02X" : "%02X", bytes[i]);
    std::fputc('\n', log);
    std::fflush(log);
}

} // namespace

TSimServer::TSimServer(const TSimScenario& scenario)
    : FSimulator(scenario), FAssembler(50), FStartMs(SteadyMs()) {}

TSimServer::~TSimServer() {
    if (FSlaveKeeper >= 0)
        ::close(FSlaveKeeper);
    if (FFd >= 0)
        ::close(FFd);
}

std::int64_t TSimServer::NowMs() const {
    return SteadyMs() - FStartMs;
}

bool TSimServer::OpenPseudoTerminal() {
    FFd = posix_openpt(O_RDWR | O_NOCTTY);
    if (FFd < 0 || grantpt(FFd) != 0 || unlockpt(FFd) != 0) {
        FError = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    const char* name = ptsname(FFd);
    if (!name) {
        FError = "cannot name the pseudo-terminal";
        return false;
    }
    FSlavePath = name;
    FSlaveKeeper = ::open(name, O_RDWR | O_NOCTTY);
    if (FSlaveKeeper < 0 || !MakeRaw(FSlaveKeeper)) {
        FError = std::string("cannot set up ") + name + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool TSimServer::OpenSerialPort(const std::string& nameOrPath, int baudRate, int parity) {
    const std::string path =
        nameOrPath.find('/') == std::string::npos ? "/dev/" + nameOrPath : nameOrPath;
    FFd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (FFd < 0) {
        FError = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    termios t{};
    if (tcgetattr(FFd, &t) != 0) {
        FError = path + " is not a serial port: " + std::strerror(errno);
        return false;
    }
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSTOPB | PARENB | PARODD | CRTSCTS);
    if (parity == 1)
        t.c_cflag |= PARENB | PARODD;
    else if (parity == 2)
        t.c_cflag |= PARENB;
    cfsetispeed(&t, SpeedOf(baudRate));
    cfsetospeed(&t, SpeedOf(baudRate));
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(FFd, TCSANOW, &t) != 0) {
        FError = "cannot configure " + path + ": " + std::strerror(errno);
        return false;
    }
    FSlavePath = path;
    return true;
}

void TSimServer::SetLog(std::FILE* log) {
    FLog = log;
    FSimulator.SetFrameLog([this](TSimDirection d, const std::vector<std::uint8_t>& bytes) {
        LogFrame(FLog, d == TSimDirection::Request ? "> " : "< ", bytes);
    });
}

void TSimServer::WriteAll(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(FFd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += std::size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{FFd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else {
            return;
        }
    }
}

void TSimServer::SetControlInput(int fd, std::function<void(const std::string&)> complain) {
    FControlFd = fd;
    FControl = std::make_unique<TSimControlInput>(
        [this, complain](const TSimControlCommand& command) {
            if (FSimulator.ApplyPressure(command.ApplyKPa, NowMs()) == 0)
                complain("no module of the scenario follows an applied pressure (none has a "
                         "\"source\")");
        },
        complain);
}

void TSimServer::ReadControl() {
    char buffer[256];
    const ssize_t n = ::read(FControlFd, buffer, sizeof buffer);
    if (n > 0) {
        FControl->Feed(buffer, std::size_t(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        // The end of the control input (or a failure to read it): the line is served on.
        FControl->Finish();
        FControlFd = -1;
    }
}

int TSimServer::Serve(const std::atomic<bool>& stop) {
    std::vector<std::uint8_t> frame;
    std::uint8_t buffer[256];
    while (!stop.load()) {
        pollfd p[2] = {{FFd, POLLIN, 0}, {FControlFd, POLLIN, 0}};
        const nfds_t watched = FControlFd >= 0 ? 2 : 1;
        const int ready = ::poll(p, watched, 100);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        // What the controller did before a request came is in force when it is answered.
        if (watched == 2 && p[1].revents != 0)
            ReadControl();
        if (p[0].revents == 0)
            continue;
        const ssize_t n = ::read(FFd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR || errno == EIO)
                continue; // EIO: the program's side is closed for a moment
            return 1;
        }
        if (n == 0)
            continue;
        const std::int64_t now = NowMs();
        FAssembler.Feed(buffer, std::size_t(n), now);
        while (FAssembler.Next(frame)) {
            for (const TSimChunk& chunk :
                 FSimulator.HandleRequest(frame.data(), frame.size(), now)) {
                if (chunk.DelayBeforeMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(chunk.DelayBeforeMs));
                WriteAll(chunk.Bytes);
            }
            if (FSimulator.PortLost())
                return 0; // the adapter is gone: the caller closes the line
        }
    }
    return 0;
}
