#pragma once

// The module addresses that the pressure readings (command 1) on a simulated line went to, in
// order, from the moment the log is attached: which modules a piece of the program asked.

#include "comm/SimBytePort.h"
#include "sim/Simulator.h"

#include <cstdint>
#include <vector>

inline void LogPressureReadings(TSimLine& line, std::vector<int>& addresses) {
    line.WithSimulator([&addresses](TSimulator& sim) {
        sim.SetFrameLog([&addresses](TSimDirection d, const std::vector<std::uint8_t>& f) {
            // Direct framing: 02, address, command, ...
            if (d == TSimDirection::Request && f.size() >= 4 && f[2] == 1)
                addresses.push_back(f[1]);
        });
    });
}
