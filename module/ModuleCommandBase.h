#pragma once

#include "comm/RSCommTransaction.h"

#include <cstdint>

// One command of the module protocol: its address, how its request data are laid out and how
// the reply data become its fields. Processes embed command objects and reuse them.
class TModuleCommandBase {
public:
    TModuleCommandBase() = default;
    virtual ~TModuleCommandBase() = default;

    std::uint8_t Address = 2;
    bool NoReply = false;
    std::uint8_t ResponseCode = 255; // normalised, see NormaliseResponseCode
    std::uint8_t DeviceStatus = 0;
    TTransactionResult Result = trOk;

    // Called once by a process when it starts, after Address is set.
    virtual void Prepare(bool noReplyFlag) = 0;
    // Decodes the reply data into the fields; false when they are too short or do not match.
    virtual bool ParseReply(const TRSCommTransaction& transaction) = 0;
    // Writes the request data with the transaction's setters; returns their count.
    virtual std::uint8_t FillRequest(TRSCommTransaction& transaction) = 0;
    // The answer handler: stores the outcome, decodes on response code 0, calls the process.
    virtual void OnTransactionDone(TRSCommTransaction& transaction);
    virtual std::uint8_t GetCommandNumber() const = 0;

    // The codes the processes tell apart are kept; every other becomes 255.
    static std::uint8_t NormaliseResponseCode(std::uint8_t code);
};
