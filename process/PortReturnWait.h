#pragma once

#include "comm/TransactionResult.h"
#include "process/Clock.h"
#include "process/ProcessTimer.h"

#include <cstdint>
#include <functional>
#include <memory>

// Whether an exchange failed on the port itself (a USB adapter pulled out, a pseudo-terminal
// whose other side went) rather than on what a module answered: only then can waiting for the
// port to come back help.
inline bool PortFailure(TTransactionResult result) {
    return result == trPortError || result == trWriteError;
}

// Waits for a lost port to come back without holding the thread: at every tick of its timer it
// tries to open the port again (the same name, or the same link, as before), until the port
// opens, the limit has passed, or the owner cancels. Nothing is tried at the start: the port has
// just failed, and a device being pulled out may still be seen for a moment.
class TPortReturnWait {
public:
    enum class TOutcome {
        Returned,    // the port is open again
        LimitPassed, // the limit passed before it opened
    };
    // Tries to open the port; true when it is open.
    using TryOpen = std::function<bool()>;
    // Called once per wait, after the wait has ended (Waiting() is false by then).
    using Handler = std::function<void(TOutcome)>;

    static constexpr std::int64_t NoLimit = -1;

    // timer: null makes a Qt timer of intervalMs. clock: null uses the system clock.
    explicit TPortReturnWait(std::unique_ptr<IProcessTimer> timer = nullptr,
                             const IClock* clock = nullptr, int intervalMs = 1000);
    ~TPortReturnWait();
    TPortReturnWait(const TPortReturnWait&) = delete;
    TPortReturnWait& operator=(const TPortReturnWait&) = delete;

    // Begins a wait of at most limitMs (NoLimit: until the port returns or Cancel); a wait in
    // progress is given up first, without its handler.
    void Start(TryOpen tryOpen, std::int64_t limitMs, Handler handler);
    // Ends the wait without calling its handler; nothing when none runs.
    void Cancel();

    bool Waiting() const { return FWaiting; }
    // How many times the port was tried in this (or the last) wait.
    int Attempts() const { return FAttempts; }
    // Milliseconds since the wait began, by the clock.
    std::int64_t ElapsedMs() const;

private:
    void Tick();
    void Finish(TOutcome outcome);

    std::unique_ptr<IProcessTimer> FTimer;
    std::unique_ptr<IClock> FOwnClock;
    const IClock* FClock;
    TryOpen FTryOpen;
    Handler FHandler;
    std::int64_t FLimitMs = NoLimit;
    TDateTime FStarted = 0;
    bool FWaiting = false;
    int FAttempts = 0;
};
