#pragma once

#include "comm/BytePort.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

// A port for tests: no line, no threads, a fake clock. Bytes "arrive" at scripted times on that
// clock, and ReadSome moves the clock to the next arrival or on by its time-out, so an exchange
// that would take 200 ms on a line runs at once and always the same way.
//
// Arrivals are scripted either at absolute times (Arrive) or relative to a write (ReplyToWrite:
// the Nth write schedules the Nth reply, each piece at the write's time plus its offset). A
// failure can be scripted in place of bytes (FailRead). Purges drop what has already arrived,
// as a real port drops what is in its input buffer; later arrivals stay scheduled.
class TScriptedPort : public IBytePort {
public:
    using Bytes = std::vector<std::uint8_t>;

    // One scheduled event on the line: bytes arriving, or the port failing a read at that time.
    struct TArrival {
        std::int64_t AtMs = 0;
        Bytes Data;
        bool Failure = false;
    };
    // One piece of a scripted reply, offset from the time of the write that triggers it.
    struct TPiece {
        std::int64_t AfterMs = 0;
        Bytes Data;
    };

    // Read time-outs of the line: the inter-byte gap, and the total time-out as a constant plus
    // a per-byte part for the bytes asked for. Defaults: a directly wired module at 19200 bit/s
    // (2 ms gap, 100 ms + 1 ms per byte).
    explicit TScriptedPort(int intervalMs = 2, int totalConstantMs = 100, int totalPerByteMs = 1)
        : FIntervalMs(intervalMs), FTotalConstantMs(totalConstantMs),
          FTotalPerByteMs(totalPerByteMs) {}

    // --- script ---
    void Arrive(std::int64_t atMs, Bytes data) { Schedule({atMs, std::move(data), false}); }
    void FailRead(std::int64_t atMs) { Schedule({atMs, {}, true}); }
    // Appends a reply to the queue of replies; each write takes the next one, if any.
    void ReplyToWrite(std::vector<TPiece> pieces) { FReplies.push_back(std::move(pieces)); }
    // A reply arriving in one piece, offsetMs after the write.
    void ReplyToWrite(Bytes data, std::int64_t offsetMs = 1) {
        ReplyToWrite(std::vector<TPiece>{{offsetMs, std::move(data)}});
    }
    // The next writes return these values (count written, or -1) instead of the full count.
    void ScriptWriteResult(std::int64_t result) { FWriteResults.push_back(result); }
    // The next purges of that kind fail.
    void FailNextPurgeInput(int times = 1) { FPurgeInputFailures += times; }
    void FailNextPurgeAll(int times = 1) { FPurgeAllFailures += times; }
    void SetNow(std::int64_t nowMs) { FNowMs = nowMs; }

    // --- record ---
    const std::vector<Bytes>& Writes() const { return FWrites; }
    // Calls in order: "PurgeInput", "PurgeAll", "Write", "Read", "Sleep".
    const std::vector<std::string>& Calls() const { return FCalls; }
    // The time-out of each ReadSome call, in order.
    const std::vector<int>& ReadTimeouts() const { return FReadTimeouts; }
    const std::vector<int>& Sleeps() const { return FSleeps; }
    // Bytes that arrived and were neither read nor purged, plus those still to arrive.
    std::size_t PendingBytes() const {
        std::size_t count = 0;
        for (const TArrival& a : FArrivals) {
            count += a.Data.size();
        }
        return count;
    }
    std::size_t CallCount(const std::string& name) const {
        return static_cast<std::size_t>(std::count(FCalls.begin(), FCalls.end(), name));
    }

    // --- IBytePort ---
    bool PurgeInput() override {
        FCalls.push_back("PurgeInput");
        if (FPurgeInputFailures > 0) {
            --FPurgeInputFailures;
            return false;
        }
        DropArrived();
        return true;
    }
    bool PurgeAll() override {
        FCalls.push_back("PurgeAll");
        if (FPurgeAllFailures > 0) {
            --FPurgeAllFailures;
            return false;
        }
        DropArrived();
        return true;
    }
    std::int64_t Write(const std::uint8_t* data, std::size_t count) override {
        FCalls.push_back("Write");
        FWrites.emplace_back(data, data + count);
        std::int64_t result = static_cast<std::int64_t>(count);
        if (!FWriteResults.empty()) {
            result = FWriteResults.front();
            FWriteResults.pop_front();
        }
        if (!FReplies.empty()) {
            for (TPiece& piece : FReplies.front()) {
                Schedule({FNowMs + piece.AfterMs, std::move(piece.Data), false});
            }
            FReplies.pop_front();
        }
        return result;
    }
    std::int64_t ReadSome(std::uint8_t* buffer, std::size_t maxCount, int timeoutMs) override {
        FCalls.push_back("Read");
        FReadTimeouts.push_back(timeoutMs);
        const std::int64_t waitUntil = FNowMs + std::max(timeoutMs, 0);
        if (FArrivals.empty() || FArrivals.front().AtMs > waitUntil) {
            FNowMs = waitUntil;
            return 0;
        }
        FNowMs = std::max(FNowMs, FArrivals.front().AtMs);
        if (FArrivals.front().Failure) {
            FArrivals.pop_front();
            return -1;
        }
        // Everything that has arrived by now is available at once, up to maxCount; the rest
        // stays in the input buffer.
        std::size_t stored = 0;
        while (stored < maxCount && !FArrivals.empty() && FArrivals.front().AtMs <= FNowMs &&
               !FArrivals.front().Failure) {
            Bytes& data = FArrivals.front().Data;
            const std::size_t take = std::min(maxCount - stored, data.size());
            std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take),
                      buffer + stored);
            stored += take;
            data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
            if (data.empty()) {
                FArrivals.pop_front();
            }
        }
        return static_cast<std::int64_t>(stored);
    }
    std::int64_t NowMs() override { return FNowMs; }
    void SleepMs(int ms) override {
        FCalls.push_back("Sleep");
        FSleeps.push_back(ms);
        FNowMs += std::max(ms, 0);
    }
    int IntervalTimeoutMs() const override { return FIntervalMs; }
    int TotalTimeoutMs(std::size_t bytesRequested) const override {
        return FTotalConstantMs + FTotalPerByteMs * static_cast<int>(bytesRequested);
    }

private:
    // Kept sorted by time; events at the same time keep their scripted order.
    void Schedule(TArrival arrival) {
        if (arrival.Data.empty() && !arrival.Failure) {
            return;
        }
        auto at = std::upper_bound(FArrivals.begin(), FArrivals.end(), arrival.AtMs,
                                   [](std::int64_t t, const TArrival& a) { return t < a.AtMs; });
        FArrivals.insert(at, std::move(arrival));
    }
    void DropArrived() {
        while (!FArrivals.empty() && FArrivals.front().AtMs <= FNowMs &&
               !FArrivals.front().Failure) {
            FArrivals.pop_front();
        }
    }

    int FIntervalMs;
    int FTotalConstantMs;
    int FTotalPerByteMs;
    std::int64_t FNowMs = 0;
    std::deque<TArrival> FArrivals;
    std::deque<std::vector<TPiece>> FReplies;
    std::deque<std::int64_t> FWriteResults;
    int FPurgeInputFailures = 0;
    int FPurgeAllFailures = 0;
    std::vector<Bytes> FWrites;
    std::vector<std::string> FCalls;
    std::vector<int> FReadTimeouts;
    std::vector<int> FSleeps;
};
