/*
 * Puts a simulated scenario on a real line, a pseudo-terminal or a serial port, and answers the
 * requests that arrive there. One thread runs a poll loop: bytes read from the line are assembled
 * into frames, each frame goes to the simulator, and the reply chunks are written back. The same
 * loop serves the laboratory controller's text lines, on a pseudo-terminal and loopback
 * connections of its own, and the pressures it drives reach the simulator through a hook. All
 * parts share one clock that starts with the object. The line has to be opened successfully before
 * serving begins; a failed open leaves its reason in FError.
 */
#include "sim/SimServer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The steady clock cannot jump when the system time is set, so delays and pressure drifts stay
// continuous.
std::int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Raw mode switches off echo, line editing and newline translation, which would otherwise alter
// binary frames or send them back to their sender.
bool MakeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    // With VMIN and VTIME both 0, a read with nothing pending returns 0 at once instead of
    // waiting.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

// 19200 is also the result for a rate not in the list: 300 gives B19200, with no error.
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
    // Flushed after each frame, so the log can be followed live and keeps its last entry if the
    // process is killed.
    std::fflush(log);
}

// A controller line for the log: bytes a terminal would not show as themselves become \xHH.
void LogText(std::FILE* log, const char* prefix, const std::string& line) {
    if (!log)
        return;
    std::fputs(prefix, log);
    for (char c : line) {
        // Where char is signed, 0xE9 would print as FFFFFFE9 without this cast. The backslash is
        // escaped too, so that a logged \x0D can only mean the byte 0D.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F || c == '\\')
            std::fprintf(log, "\\x%02X", byte);
        else
            std::fputc(c, log);
    }
    std::fputc('\n', log);
    std::fflush(log);
}

// Writes all of bytes to a non-blocking descriptor, waiting for room when it is full; false
// when the other side is gone. send() on a socket, so that a closed peer is an error rather than
// a SIGPIPE.
bool WriteFd(int fd, const char* bytes, std::size_t count, bool socket) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = socket ? ::send(fd, bytes + done, count - done, MSG_NOSIGNAL)
                                 : ::write(fd, bytes + done, count - done);
        if (n > 0) {
            // A write may take only part: of 10 bytes, 6 may go first, and the next turn sends the
            // remaining 4 from offset 6.
            done += std::size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // Waits at most a second for room. A timeout returns false too, and part of the bytes
            // may already have gone out.
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 1000) <= 0)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// The descriptors go straight into the caller's variables, even when a later step fails, so
// closing them stays the caller's job.
bool OpenRawPty(int& master, int& keeper, std::string& path, std::string& error) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    const char* name = ptsname(master);
    if (!name) {
        error = "cannot name the pseudo-terminal";
        return false;
    }
    path = name;
    // Keeping the slave side open here means the master sees no hang-up when a client closes its
    // end, and the raw settings last from one client to the next.
    keeper = ::open(name, O_RDWR | O_NOCTTY);
    if (keeper < 0 || !MakeRaw(keeper)) {
        error = std::string("cannot set up ") + name + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

TSimServer::TSimServer(const TSimScenario& scenario)
    : FSimulator(scenario), FAssembler(50), FStartMs(SteadyMs()) {
    if (scenario.LabController) {
        // The hook holds this, so the server must stay at the same address for as long as the
        // controller can call it.
        FLab = std::make_unique<TSimLabController>(*scenario.LabController);
        // One pneumatic line: where the controller drives the pressure, the modules with a
        // source follow (each through its own time constant).
        FLab->SetApplyHook(
            [this](double kPa, std::int64_t nowMs) { FSimulator.ApplyPressure(kPa, nowMs); });
    }
}

// The control input's descriptor is not closed here: it still belongs to whoever passed it in.
TSimServer::~TSimServer() {
    for (const TLabClient& client : FLabClients)
        ::close(client.Fd);
    if (FLabListenFd >= 0)
        ::close(FLabListenFd);
    if (FLabSlaveKeeper >= 0)
        ::close(FLabSlaveKeeper);
    if (FLabFd >= 0)
        ::close(FLabFd);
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
    // Held open for the server's lifetime, for the same reason as the keeper in OpenRawPty.
    FSlaveKeeper = ::open(name, O_RDWR | O_NOCTTY);
    if (FSlaveKeeper < 0 || !MakeRaw(FSlaveKeeper)) {
        FError = std::string("cannot set up ") + name + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// A name without a slash is taken from /dev: "ttyUSB0" opens "/dev/ttyUSB0". Parity is 1 for odd,
// 2 for even, and none for any other value.
bool TSimServer::OpenSerialPort(const std::string& nameOrPath, int baudRate, int parity) {
    const std::string path =
        nameOrPath.find('/') == std::string::npos ? "/dev/" + nameOrPath : nameOrPath;
    // O_NONBLOCK keeps the open from waiting for a carrier signal; O_NOCTTY keeps the port from
    // becoming the process's controlling terminal.
    FFd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (FFd < 0) {
        FError = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    termios t{};
    // This call fails on anything that is not a terminal device, which is how an ordinary file is
    // turned away.
    if (tcgetattr(FFd, &t) != 0) {
        FError = path + " is not a serial port: " + std::strerror(errno);
        return false;
    }
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    // Cleared first, so that stop bits, parity or flow control left by an earlier user of the port
    // do not carry over.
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

// Needs a scenario with a laboratory controller. If a later step fails, what was already opened
// stays in the members until the destructor closes it.
bool TSimServer::OpenLabController(int tcpPort) {
    if (!FLab) {
        FError = "the scenario has no laboratory pressure controller";
        return false;
    }
    if (!OpenRawPty(FLabFd, FLabSlaveKeeper, FLabSlavePath, FError))
        return false;
    FLabListenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (FLabListenFd < 0) {
        FError = std::string("cannot create a socket: ") + std::strerror(errno);
        return false;
    }
    // Lets a restarted server bind the same port while connections of the previous run are still
    // in TIME_WAIT.
    const int yes = 1;
    ::setsockopt(FLabListenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // the loopback only: nothing outside sees it
    address.sin_port = htons(static_cast<std::uint16_t>(tcpPort));
    if (::bind(FLabListenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(FLabListenFd, 4) != 0) {
        FError =
            "cannot listen on 127.0.0.1:" + std::to_string(tcpPort) + ": " + std::strerror(errno);
        return false;
    }
    // With tcpPort 0 the system picks a free port, so the number actually bound is read back here.
    socklen_t length = sizeof address;
    ::getsockname(FLabListenFd, reinterpret_cast<sockaddr*>(&address), &length);
    FLabTcpPort = ntohs(address.sin_port);
    ::fcntl(FLabListenFd, F_SETFL, ::fcntl(FLabListenFd, F_GETFL) | O_NONBLOCK);
    return true;
}

// The listening socket is non-blocking, so a client that vanished between poll and accept cannot
// stall the loop. The new descriptor is made non-blocking separately, as accept does not pass that
// flag on under Linux.
void TSimServer::AcceptLab() {
    const int fd = ::accept(FLabListenFd, nullptr, nullptr);
    if (fd < 0)
        return;
    if (FLab->Gone()) {
        ::close(fd); // the controller is gone: a connection gets nowhere
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    TLabClient client;
    client.Fd = fd;
    FLabClients.push_back(std::move(client));
}

// Returns false only when a socket connection is to be closed. For the pseudo-terminal the result
// is true on every path, which is why Serve ignores it there.
bool TSimServer::ServeLab(int fd, TSimLineSplitter& lines, bool socket) {
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0)
        return !socket; // a socket's peer closed it
    if (n < 0)
        return errno == EAGAIN || errno == EINTR || errno == EIO || !socket;
    lines.Feed(buffer, std::size_t(n));
    std::string line;
    // One read may complete several lines or none. Each connection has its own splitter, so that
    // unfinished lines of two clients do not mix.
    while (lines.Next(line)) {
        LogText(FLog, "c> ", line);
        const TSimLabReply reply = FLab->HandleLine(line, NowMs());
        for (const std::string& out : reply.Lines) {
            LogText(FLog, "c< ", out);
            const std::string bytes = out + "\r\n";
            if (!WriteFd(fd, bytes.data(), bytes.size(), socket) && socket)
                return false;
        }
        // A serial line cannot be closed from the far end: what is lost is only the reply.
        if (reply.CloseConnection && socket)
            return false;
    }
    return true;
}

// The callback looks up FLog on each frame, and the controller's lines use the same stream. The
// server never closes it, so it must stay open while serving.
void TSimServer::SetLog(std::FILE* log) {
    FLog = log;
    FSimulator.SetFrameLog([this](TSimDirection d, const std::vector<std::uint8_t>& bytes) {
        LogFrame(FLog, d == TSimDirection::Request ? "> " : "< ", bytes);
    });
}

// Nothing is reported back: on a lasting error the rest of the reply is dropped. A full descriptor
// is retried until it takes the bytes.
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
            // A result of 0 means no module took the pressure, so the operator is told instead of
            // the command passing silently.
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
        // poll skips a negative descriptor, so the ended input is not reported again on each turn.
        FControlFd = -1;
    }
}

// Returns 0 when stopped or when the simulated port is lost, and 1 when poll or the line fails for
// good. Since poll wakes at least every 100 ms, an idle server notices stop within about that
// time.
int TSimServer::Serve(const std::atomic<bool>& stop) {
    std::vector<std::uint8_t> frame;
    std::uint8_t buffer[256];
    std::vector<pollfd> p;
    while (!stop.load()) {
        // The line, the control input, the controller's pseudo-terminal, its listening socket
        // and its connections, in that order; a descriptor of -1 is not watched.
        p.assign({{FFd, POLLIN, 0},
                  {FControlFd, POLLIN, 0},
                  {FLabFd, POLLIN, 0},
                  {FLabListenFd, POLLIN, 0}});
        for (const TLabClient& client : FLabClients)
            p.push_back({client.Fd, POLLIN, 0});
        const int ready = ::poll(p.data(), nfds_t(p.size()), 100);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        // What the operator did before a request came is in force when it is answered.
        if (p[1].revents != 0)
            ReadControl();
        if (p[2].revents != 0)
            ServeLab(FLabFd, FLabPtyLines, false);
        for (std::size_t i = 0; i < FLabClients.size(); ++i) {
            // Hang-ups and errors are reported even though only POLLIN was requested; the read in
            // ServeLab then tells whether the peer is gone.
            const short events = p[4 + i].revents;
            if (events != 0 && !ServeLab(FLabClients[i].Fd, FLabClients[i].Lines, true)) {
                ::close(FLabClients[i].Fd);
                // Only marked here and erased after the loop: with clients A and B, erasing A at
                // once would move B to index 0, and it would be matched with A's events in p[4].
                FLabClients[i].Fd = -1;
            }
        }
        FLabClients.erase(std::remove_if(FLabClients.begin(), FLabClients.end(),
                                         [](const TLabClient& c) { return c.Fd < 0; }),
                          FLabClients.end());
        // Accepting comes after the client loop because a new client has no entry in this turn's
        // p.
        if (p[3].revents != 0)
            AcceptLab();
        // Checked after the lines were handled, so a command that makes the controller disappear
        // drops its connections in the same turn.
        if (FLab && FLab->Gone()) {
            for (const TLabClient& client : FLabClients)
                ::close(client.Fd);
            FLabClients.clear();
        }
        if (p[0].revents == 0)
            continue;
        const ssize_t n = ::read(FFd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR || errno == EIO)
                continue; // EIO: the program's side is closed for a moment
            return 1;
        }
        // Not an end of file: a raw line with nothing pending also reads as 0 bytes.
        if (n == 0)
            continue;
        // Taken once per read, so frames completed by the same read carry the same time even if an
        // earlier reply was delayed.
        const std::int64_t now = NowMs();
        FAssembler.Feed(buffer, std::size_t(n), now);
        while (FAssembler.Next(frame)) {
            for (const TSimChunk& chunk :
                 FSimulator.HandleRequest(frame.data(), frame.size(), now)) {
                // The sleep holds up the whole loop: with a delay of 40, the control input and the
                // laboratory controller also wait those 40 ms.
                if (chunk.DelayBeforeMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(chunk.DelayBeforeMs));
                WriteAll(chunk.Bytes);
            }
            // Tested after the chunks are written, so a reply to the last request still goes out;
            // further frames from the same read are not answered.
            if (FSimulator.PortLost())
                return 0; // the adapter is gone: the caller closes the line
        }
    }
    return 0;
}
