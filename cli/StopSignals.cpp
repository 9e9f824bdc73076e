#include "cli/StopSignals.h"

#include <csignal>

#ifdef _WIN32
#include <QTimer>
#else
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32

// No pipes for a console handler to write to: the handler leaves the signal's number in a flag
// that a short timer looks at.
volatile std::sig_atomic_t StopSignal = 0;

void OnStopSignal(int signal) {
    StopSignal = signal;
}

#else

// Written once before the handlers go in and cleared after they are gone; the handler only
// reads it.
volatile std::sig_atomic_t PipeWriteEnd = -1;

void OnStopSignal(int signal) {
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // Nothing else is safe here; a full pipe already holds a signal to act on.
    [[maybe_unused]] const ssize_t written = write(PipeWriteEnd, &number, 1);
    errno = savedErrno;
}

bool MakePipe(int ends[2]) {
    if (pipe(ends) != 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        const int flags = fcntl(ends[i], F_GETFL);
        if (flags < 0 || fcntl(ends[i], F_SETFL, flags | O_NONBLOCK) != 0 ||
            fcntl(ends[i], F_SETFD, FD_CLOEXEC) != 0) {
            close(ends[0]);
            close(ends[1]);
            return false;
        }
    }
    return true;
}

#endif

const int StopSignalNumbers[] = {SIGINT, SIGTERM};

} // namespace

#ifdef _WIN32

struct TStopSignals::TPlatform {
    QTimer Poll;
};

TStopSignals::TStopSignals(std::function<void(int signal)> onSignal)
    : FOnSignal(std::move(onSignal)), FPlatform(std::make_unique<TPlatform>()) {
    StopSignal = 0;
    for (const int signal : StopSignalNumbers)
        std::signal(signal, OnStopSignal);
    FPlatform->Poll.setInterval(100);
    connect(&FPlatform->Poll, &QTimer::timeout, this, [this] { Drain(); });
    FPlatform->Poll.start();
}

TStopSignals::~TStopSignals() {
    for (const int signal : StopSignalNumbers)
        std::signal(signal, SIG_DFL);
}

void TStopSignals::Drain() {
    const int signal = StopSignal;
    if (signal == 0 || FReceived != 0)
        return;
    FReceived = signal;
    for (const int s : StopSignalNumbers)
        std::signal(s, SIG_DFL);
    if (FOnSignal)
        FOnSignal(signal);
}

#else

struct TStopSignals::TPlatform {
    int Pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> Notifier;
    struct sigaction Previous[2] = {};
    bool Installed[2] = {false, false};

    void Restore() {
        for (int i = 0; i < 2; ++i) {
            if (Installed[i])
                sigaction(StopSignalNumbers[i], &Previous[i], nullptr);
            Installed[i] = false;
        }
    }
    void SetDefault() {
        struct sigaction byDefault = {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        for (int i = 0; i < 2; ++i)
            if (Installed[i])
                sigaction(StopSignalNumbers[i], &byDefault, nullptr);
    }
};

TStopSignals::TStopSignals(std::function<void(int signal)> onSignal)
    : FOnSignal(std::move(onSignal)), FPlatform(std::make_unique<TPlatform>()) {
    TPlatform& p = *FPlatform;
    // Without a pipe the signals keep ending the program.
    if (!MakePipe(p.Pipe))
        return;
    PipeWriteEnd = p.Pipe[1];
    p.Notifier = std::make_unique<QSocketNotifier>(p.Pipe[0], QSocketNotifier::Read);
    connect(p.Notifier.get(), &QSocketNotifier::activated, this, [this] { Drain(); });
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A handler that cannot be installed leaves that signal ending the program as before.
    for (int i = 0; i < 2; ++i)
        p.Installed[i] = sigaction(StopSignalNumbers[i], &action, &p.Previous[i]) == 0;
}

TStopSignals::~TStopSignals() {
    TPlatform& p = *FPlatform;
    p.Restore();
    p.Notifier.reset();
    PipeWriteEnd = -1;
    for (int& end : p.Pipe) {
        if (end >= 0)
            close(end);
        end = -1;
    }
}

void TStopSignals::Drain() {
    TPlatform& p = *FPlatform;
    unsigned char numbers[16];
    ssize_t count = 0;
    int first = 0;
    while ((count = read(p.Pipe[0], numbers, sizeof numbers)) > 0) {
        if (first == 0)
            first = numbers[0];
    }
    if (first == 0 || FReceived != 0)
        return;
    FReceived = first;
    // From now on a signal ends the program as usual: the stop is under way, and an operator who
    // asks again does not want to wait for it.
    p.SetDefault();
    if (FOnSignal)
        FOnSignal(first);
}

#endif
