#pragma once

#include <cstdint>

// Outcome of one request/response exchange. The numeric values are part of what processes
// classify and must not change.
enum TTransactionResult : std::uint8_t {
    trOk = 0,
    trWriteError = 1,
    trPortError = 2,
    trNoReply = 3,
    trBadFrame = 4,
    trBadCheckByte = 5,
    trDeviceError = 6,
    trBadReplyData = 7, // set by a command, never by a transaction
};
