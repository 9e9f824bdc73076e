#pragma once

#include <cstdint>
#include <string>

// Line settings of one opening of a port, as the communicator computes them from its fields.
// Qt-free so that port back-ends and tests share one definition.
struct TLineSettings {
    std::string PortName;
    std::uint32_t BaudRate = 19200;
    std::uint8_t ParityCode = 0;   // 0 none, 1 odd, 2 even
    std::uint8_t StopBitsCode = 0; // 0 one, 1 two
    // Read time-outs the way a Windows COMMTIMEOUTS block expresses them: the longest gap
    // between two bytes, and constant + multiplier × bytes asked for as the whole read.
    int IntervalTimeoutMs = 1;
    int TotalTimeoutConstantMs = 100;
    int TotalTimeoutMultiplierMs = 1;
    int WriteTimeoutConstantMs = 100;
    int WriteTimeoutMultiplierMs = 1;

    int TotalReadTimeoutMs(std::size_t bytesRequested) const {
        return TotalTimeoutConstantMs + TotalTimeoutMultiplierMs * static_cast<int>(bytesRequested);
    }
    int WriteTimeoutMs(std::size_t bytes) const {
        return WriteTimeoutConstantMs + WriteTimeoutMultiplierMs * static_cast<int>(bytes);
    }
};
