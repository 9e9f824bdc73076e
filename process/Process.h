#pragma once

#include "comm/TransactionResult.h"
#include "process/Clock.h"
#include "process/ProcessTimer.h"

#include <cstdint>
#include <memory>

class IDataManager;
class TRSCommBase;
class TRSCommTransaction;

// Events of a process's Step and of its reports to the owner.
enum TProcessEvent : std::uint8_t {
    evContinue = 0,
    evStart = 1,
    evDone = 2,
    evFail = 3,
    evStop = 4,
    evDisconnected = 5, // reported by the information reading's Disconnect only
    evTick = 6,
};

// How a command's outcome ends (or does not end) a run; the numbering of ErrorCode per class
// belongs to each process.
enum class TOutcomeClass {
    Continue,
    NotAnswering,    // no reply, or the controller's code 137
    CommError,       // the line or the frame failed, or code 255
    Refused,         // the module refused the command: 2, 3, 5, 6, 16, 64
    ControllerFault, // the pressure controller's own fault: 133, 134, 192
};

TOutcomeClass ClassifyOutcome(TTransactionResult result, std::uint8_t responseCode);

// The ErrorCode each failing class gives in one process; the numbering differs by process.
struct TOutcomeErrorCodes {
    std::uint8_t NotAnswering;
    std::uint8_t CommError;
    std::uint8_t Refused;
    std::uint8_t ControllerFault;
};

// The process's ErrorCode for a failing class (0 for Continue).
std::uint8_t OutcomeErrorCode(TOutcomeClass outcome, const TOutcomeErrorCodes& codes);

// What every process shares: the line it talks on, the transaction of the current device
// type, and whether a run is in progress. The owner reads Running directly.
class IProcess {
public:
    virtual ~IProcess() = default;

    bool Running() const { return FRunning; }
    TRSCommBase* Communicator() const { return FCommunicator; }
    TRSCommTransaction* Transaction() const { return FTransaction; }

protected:
    // Raises the texts for a missing communicator or transaction, in that order.
    static void CheckLine(TRSCommBase* communicator, TRSCommTransaction* transaction);

    TRSCommBase* FCommunicator = nullptr;
    TRSCommTransaction* FTransaction = nullptr;
    bool FRunning = false;
};

// A process that also waits for ticks of its one-second timer and reads the local clock: the
// measurement and the leak test. It owns its timer (the Qt one unless a test gives its own) and
// uses the given clock, or the system clock it then owns.
class TTimedProcess : public IProcess {
protected:
    // Raises the texts for a missing store or a timer that cannot be made.
    TTimedProcess(IDataManager* store, std::unique_ptr<IProcessTimer> timer, const IClock* clock);
    ~TTimedProcess() override;

    std::unique_ptr<IProcessTimer> FTimer;
    std::unique_ptr<IClock> FOwnClock;
    const IClock* FClock;
};
