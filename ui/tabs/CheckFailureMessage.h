#pragma once

#include "process/CheckProcess.h"

// The text id of the warning a failed measurement run shows, wherever the run was started from
// (the measurement tab, the verification tab): no answer, another module, or a failed reading.
inline int CheckFailureMessage(const TCheckProcess& process) {
    switch (process.ErrorCode()) {
    case TCheckProcess::ecNoReply:
        return 2401;
    case TCheckProcess::ecWrongModule:
        return 2406;
    default:
        return 2405;
    }
}
