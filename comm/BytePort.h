#pragma once

#include <cstddef>
#include <cstdint>

// The few operations an exchange needs from an open line. The real serial port, the simulated
// port and the scripted ports of the tests implement it; everything above sees no difference.
// Implementations run on the worker thread only and never throw.
class IBytePort {
public:
    virtual ~IBytePort() = default;

    // Drops whatever was received and not yet read. False on a port failure.
    virtual bool PurgeInput() = 0;
    // Aborts pending output and drops both directions' buffers. False on a port failure.
    virtual bool PurgeAll() = 0;
    // Writes count bytes in one synchronous call; returns the number written, or -1 on failure.
    virtual std::int64_t Write(const std::uint8_t* data, std::size_t count) = 0;
    // Waits up to timeoutMs (0: do not wait) for bytes, then stores at most maxCount of those
    // available. Returns the number stored, 0 when none arrived in time, -1 on failure.
    virtual std::int64_t ReadSome(std::uint8_t* buffer, std::size_t maxCount, int timeoutMs) = 0;
    // Monotonic milliseconds; the read deadlines are measured on it.
    virtual std::int64_t NowMs() = 0;
    // Pause after a send-only write.
    virtual void SleepMs(int ms) = 0;

    // Read time-outs as the line is configured: the longest gap allowed between two bytes of
    // one reply, and the whole time a read may take (constant part plus per-byte part for the
    // bytes asked for).
    virtual int IntervalTimeoutMs() const = 0;
    virtual int TotalTimeoutMs(std::size_t bytesRequested) const = 0;
};
