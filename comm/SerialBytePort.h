#pragma once

#include "comm/BytePort.h"
#include "comm/LineSettings.h"

#include <QElapsedTimer>
#include <QSerialPort>

#include <memory>

// The real serial line. A name without a path separator is a system port name (COM3,
// ttyUSB0); a path (/dev/pts/5, /dev/serial/by-id/...) is opened as given.
class TSerialBytePort : public IBytePort {
public:
    // Opens and configures the port; null when that fails.
    static std::unique_ptr<IBytePort> OpenPort(const TLineSettings& settings);

    bool PurgeInput() override;
    bool PurgeAll() override;
    std::int64_t Write(const std::uint8_t* data, std::size_t count) override;
    std::int64_t ReadSome(std::uint8_t* buffer, std::size_t maxCount, int timeoutMs) override;
    std::int64_t NowMs() override;
    void SleepMs(int ms) override;
    int IntervalTimeoutMs() const override;
    int TotalTimeoutMs(std::size_t bytesRequested) const override;

private:
    explicit TSerialBytePort(const TLineSettings& settings);
    bool Failed() const;

    TLineSettings FSettings;
    QSerialPort FPort;
    QElapsedTimer FClock;
};
