#include "process/PortReturnWait.h"

#include <cmath>
#include <utility>

TPortReturnWait::TPortReturnWait(std::unique_ptr<IProcessTimer> timer, const IClock* clock,
                                 int intervalMs)
    : FTimer(timer ? std::move(timer) : CreateQtProcessTimer(intervalMs)) {
    if (!clock) {
        FOwnClock = CreateSystemClock();
        clock = FOwnClock.get();
    }
    FClock = clock;
    FTimer->SetOnTick([this] { Tick(); });
}

TPortReturnWait::~TPortReturnWait() {
    FTimer->SetEnabled(false);
}

void TPortReturnWait::Start(TryOpen tryOpen, std::int64_t limitMs, Handler handler) {
    Cancel();
    FTryOpen = std::move(tryOpen);
    FHandler = std::move(handler);
    FLimitMs = limitMs;
    FStarted = FClock->Now();
    FAttempts = 0;
    FWaiting = true;
    FTimer->SetEnabled(true);
}

void TPortReturnWait::Cancel() {
    if (!FWaiting)
        return;
    FWaiting = false;
    FTimer->SetEnabled(false);
    FHandler = nullptr;
    FTryOpen = nullptr;
}

std::int64_t TPortReturnWait::ElapsedMs() const {
    return std::llround((FClock->Now() - FStarted) * 86400000.0);
}

void TPortReturnWait::Tick() {
    if (!FWaiting)
        return;
    ++FAttempts;
    if (FTryOpen && FTryOpen()) {
        Finish(TOutcome::Returned);
        return;
    }
    // A port that opens at the last try still counts: the limit is checked after it.
    if (FLimitMs != NoLimit && ElapsedMs() >= FLimitMs)
        Finish(TOutcome::LimitPassed);
}

void TPortReturnWait::Finish(TOutcome outcome) {
    FWaiting = false;
    FTimer->SetEnabled(false);
    // The handler may start the next wait; it is moved out first so that one survives.
    Handler handler = std::exchange(FHandler, nullptr);
    FTryOpen = nullptr;
    if (handler)
        handler(outcome);
}
