/*
 * Plays a module on a line that exists only in memory. TSimLine holds the simulator, the clocks
 * and the mutex and is shared with the ports it opens; each port has its own frame assembler and
 * reply queue. Write turns bytes into frames, passes them to the simulator and queues the answer
 * as timed bursts, which ReadSome releases when they fall due. In virtual time a wait advances a
 * counter instead of sleeping, so time-outs elapse at once.
 */
#include "comm/SimBytePort.h"

#include "comm/SerialBytePort.h"

#include <QThread>

#include <algorithm>
#include <cstring>
#include <deque>

// One opening of the simulated line. Reply bursts are queued with the line time at which
// their first byte is due.
class TSimBytePort : public IBytePort {
public:
    TSimBytePort(std::shared_ptr<TSimLine> line, const TLineSettings& settings)
        : FLine(std::move(line)), FSettings(settings) {}

    bool PurgeInput() override {
        std::lock_guard<std::mutex> lock(FLine->FMutex);
        if (FLine->FSimulator.PortLost())
            return false;
        DropArrived();
        return true;
    }
    bool PurgeAll() override { return PurgeInput(); }

    std::int64_t Write(const std::uint8_t* data, std::size_t count) override {
        std::lock_guard<std::mutex> lock(FLine->FMutex);
        if (FLine->FSimulator.PortLost())
            return -1;
        const std::int64_t now = FLine->LineNowMs();
        FAssembler.Feed(data, count, now);
        std::vector<std::uint8_t> frame;
        while (FAssembler.Next(frame)) {
            const auto chunks =
                FLine->FSimulator.HandleRequest(frame.data(), frame.size(), FLine->ScenarioNowMs());
            // Delays add up from the time of the write: at 1000 with chunks delayed by 5 and 16
            // ms, the bursts fall due at 1005 and 1021.
            std::int64_t due = now;
            for (const TSimChunk& chunk : chunks) {
                due += chunk.DelayBeforeMs;
                FPending.push_back({due, chunk.Bytes});
            }
        }
        if (FLine->FSimulator.PortLost())
            return -1;
        return std::int64_t(count);
    }

    std::int64_t ReadSome(std::uint8_t* buffer, std::size_t maxCount, int timeoutMs) override {
        std::int64_t deadline;
        {
            std::lock_guard<std::mutex> lock(FLine->FMutex);
            if (FLine->FSimulator.PortLost())
                return -1;
            deadline = FLine->LineNowMs() + std::max(timeoutMs, 0);
        }
        for (;;) {
            std::unique_lock<std::mutex> lock(FLine->FMutex);
            if (FLine->FSimulator.PortLost())
                return -1;
            const std::int64_t now = FLine->LineNowMs();
            if (!FPending.empty() && FPending.front().DueMs <= now)
                return Take(buffer, maxCount);
            const std::int64_t nextDue = FPending.empty() ? deadline : FPending.front().DueMs;
            // Waits for the front burst or the deadline, whichever is first. From 1000 with a 50
            // ms time-out, a burst due at 1021 is returned then; one due at 1080 stays queued and
            // the read ends with 0 at 1050.
            const std::int64_t wakeAt = std::min(nextDue, deadline);
            if (now >= deadline)
                return 0;
            if (FLine->FVirtual) {
                FLine->FVirtualMs += wakeAt - now;
                continue;
            }
            // Released before sleeping so that other threads can reach the simulator meanwhile;
            // the next round locks again and rechecks for a lost port.
            lock.unlock();
            QThread::msleep(static_cast<unsigned long>(std::max<std::int64_t>(wakeAt - now, 1)));
        }
    }

    std::int64_t NowMs() override {
        std::lock_guard<std::mutex> lock(FLine->FMutex);
        return FLine->LineNowMs();
    }

    void SleepMs(int ms) override {
        if (ms <= 0)
            return;
        {
            std::lock_guard<std::mutex> lock(FLine->FMutex);
            if (FLine->FVirtual) {
                FLine->FVirtualMs += ms;
                return;
            }
        }
        QThread::msleep(static_cast<unsigned long>(ms));
    }

    int IntervalTimeoutMs() const override { return FSettings.IntervalTimeoutMs; }
    int TotalTimeoutMs(std::size_t bytesRequested) const override {
        return FSettings.TotalReadTimeoutMs(bytesRequested);
    }

private:
    struct TBurst {
        std::int64_t DueMs;
        std::vector<std::uint8_t> Bytes;
    };

    // A burst is handed over whole, like an adapter's USB packet; the caller's buffer may take
    // only part of it.
    std::int64_t Take(std::uint8_t* buffer, std::size_t maxCount) {
        TBurst& burst = FPending.front();
        const std::size_t n = std::min(maxCount, burst.Bytes.size());
        std::memcpy(buffer, burst.Bytes.data(), n);
        // The rest of a partly read burst keeps its due time and its place at the front, so the
        // next read gets it without waiting.
        burst.Bytes.erase(burst.Bytes.begin(), burst.Bytes.begin() + std::ptrdiff_t(n));
        if (burst.Bytes.empty())
            FPending.pop_front();
        return std::int64_t(n);
    }

    void DropArrived() {
        const std::int64_t now = FLine->LineNowMs();
        // Bursts due later survive a purge, as a late reply would on a real line, and can still
        // reach a later read.
        while (!FPending.empty() && FPending.front().DueMs <= now)
            FPending.pop_front();
        FAssembler.Clear();
    }

    std::shared_ptr<TSimLine> FLine;
    TLineSettings FSettings;
    TSimFrameAssembler FAssembler{0};
    std::deque<TBurst> FPending;
};

TSimLine::TSimLine(const TSimScenario& scenario) : FSimulator(scenario) { FClock.start(); }

// Queued due times and running deadlines are line times, so switch before a port is in use: the
// two clocks do not share a reading.
void TSimLine::SetVirtualTime(bool on) {
    std::lock_guard<std::mutex> lock(FMutex);
    FVirtual = on;
}

void TSimLine::SetScenarioClock(std::function<std::int64_t()> nowMs) {
    std::lock_guard<std::mutex> lock(FMutex);
    FScenarioClock = std::move(nowMs);
}

void TSimLine::WithSimulator(const std::function<void(TSimulator&)>& f) {
    std::lock_guard<std::mutex> lock(FMutex);
    // f runs with the mutex held and must not call back into this line's locking methods, or it
    // deadlocks.
    f(FSimulator);
}

int TSimLine::ApplyPressure(double kPa) {
    std::lock_guard<std::mutex> lock(FMutex);
    return FSimulator.ApplyPressure(kPa, ScenarioNowMs());
}

// Neither this nor ScenarioNowMs takes the lock; the caller must hold FMutex.
std::int64_t TSimLine::LineNowMs() { return FVirtual ? FVirtualMs : FClock.elapsed(); }

std::int64_t TSimLine::ScenarioNowMs() {
    return FScenarioClock ? FScenarioClock() : LineNowMs();
}

std::unique_ptr<IBytePort> TSimLine::OpenPort(const TLineSettings& settings) {
    {
        std::lock_guard<std::mutex> lock(FMutex);
        if (FSimulator.PortLost())
            return nullptr; // a vanished adapter does not come back by reopening
    }
    // shared_from_this needs the line to be owned by a shared_ptr; the port's copy keeps the line
    // alive as long as the port exists.
    return std::make_unique<TSimBytePort>(shared_from_this(), settings);
}

TPortFactory SimAwarePortFactory(std::shared_ptr<TSimLine> line) {
    return [line](const TLineSettings& settings) -> std::unique_ptr<IBytePort> {
        if (line && settings.PortName == SimPortName)
            return line->OpenPort(settings);
        return TSerialBytePort::OpenPort(settings);
    };
}
