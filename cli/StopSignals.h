#pragma once

#include <QObject>

#include <functional>
#include <memory>

// SIGINT and SIGTERM, while an instance lives, turn into a call of onSignal on the thread of the
// event loop instead of ending the program at once, so that a running process can be stopped
// the way its stop button does it and the port closed. The signal handler itself only writes
// the signal's number to a pipe (the one async-signal-safe way to wake the loop); a socket
// notifier on the pipe makes the call. A second signal of either kind ends the program the
// ordinary way, for a process that does not come to its stop. One instance at a time.
class TStopSignals : public QObject {
public:
    explicit TStopSignals(std::function<void(int signal)> onSignal);
    ~TStopSignals() override;
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // The first signal received, 0 while none.
    int Received() const { return FReceived; }

private:
    void Drain();

    std::function<void(int)> FOnSignal;
    int FReceived = 0;
    struct TPlatform;
    std::unique_ptr<TPlatform> FPlatform;
};
