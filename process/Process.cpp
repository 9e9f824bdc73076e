/*
 * Turns the result of one command into a decision for the running process, and sets up the parts
 * that timed processes share. ClassifyOutcome reduces the transaction result and the response code
 * to an outcome class, and OutcomeErrorCode then looks that class up in the numbering the calling
 * process passes in. The constructor and destructor keep the timer silent outside the life of the
 * derived process.
 */
#include "process/Process.h"

#include "props/GeneralError.h"

TOutcomeClass ClassifyOutcome(TTransactionResult result, std::uint8_t responseCode) {
    switch (result) {
    case trOk:
        return TOutcomeClass::Continue;
    case trNoReply:
        return TOutcomeClass::NotAnswering;
    case trWriteError:
    case trPortError:
    case trBadFrame:
    case trBadCheckByte:
    case trBadReplyData:
        return TOutcomeClass::CommError;
    // The response code counts only here: trDeviceError with 137 gives NotAnswering, while
    // trNoReply gives the same class whatever the code.
    case trDeviceError:
        switch (responseCode) {
        case 2:
        case 3:
        case 5:
        case 6:
        case 16:
        case 64:
            return TOutcomeClass::Refused;
        case 133:
        case 134:
        case 192:
            return TOutcomeClass::ControllerFault;
        case 137:
            return TOutcomeClass::NotAnswering;
        case 255:
            return TOutcomeClass::CommError;
        default: // 0: the module answered; the data were decoded
            return TOutcomeClass::Continue;
        }
    }
    return TOutcomeClass::Continue; // results above 7 are not failures
}

std::uint8_t OutcomeErrorCode(TOutcomeClass outcome, const TOutcomeErrorCodes& codes) {
    switch (outcome) {
    case TOutcomeClass::Continue:
        return 0;
    case TOutcomeClass::NotAnswering:
        return codes.NotAnswering;
    case TOutcomeClass::CommError:
        return codes.CommError;
    case TOutcomeClass::Refused:
        return codes.Refused;
    case TOutcomeClass::ControllerFault:
        return codes.ControllerFault;
    }
    // Reached only by a value outside the enumerators; it counts as a failure instead of passing
    // as 0.
    return codes.CommError;
}

void IProcess::CheckLine(TRSCommBase* communicator, TRSCommTransaction* transaction) {
    if (!communicator)
        throw EGeneralError("Не инициализирован объект коммуникатора COM-порта.");
    if (!transaction)
        throw EGeneralError("Не инициализирован объект транзакции.");
}

TTimedProcess::TTimedProcess(IDataManager* store, std::unique_ptr<IProcessTimer> timer,
                             const IClock* clock)
    : FTimer(std::move(timer)), FClock(clock) {
    // The store is checked but not kept here; a derived class that needs it must hold its own
    // pointer.
    if (!store)
        throw EGeneralError("Не инициализирован объект менеджера данных для процесса.");
    if (!FTimer)
        FTimer = CreateQtProcessTimer();
    if (!FTimer)
        throw EGeneralError("Не удалось создать объект таймера процесса.");
    FTimer->SetEnabled(false);
    // A clock passed in stays the caller's and must outlive the process; FOwnClock is filled only
    // when none was given.
    if (!FClock) {
        FOwnClock = CreateSystemClock();
        FClock = FOwnClock.get();
    }
}

// The derived part is already destroyed at this point, so a tick must no longer reach a handler
// that may use its members.
TTimedProcess::~TTimedProcess() {
    FTimer->SetEnabled(false);
    FTimer->SetOnTick(nullptr);
}
