/*
 * Scans the device type's places one after another over a single port. Start builds the candidate
 * list and sends the first pressure reading; OnCommandDone judges the reply and, for a module that
 * is there, asks for its identification before Next moves on. FCurrent ties a reply to its
 * candidate, so the next command goes out only after the previous one has been judged. The
 * callbacks capture this, so the process must stay alive until they have run.
 */
#include "process/TestConnectProcess.h"

#include "comm/RSCommBase.h"
#include "module/DeviceTypes.h"
#include "props/GeneralError.h"

void TTestConnectProcess::Start(IModDeviceType* deviceType, TRSCommBase* communicator,
                                TRSCommTransaction* transaction, EventHandler handler) {
    if (FRunning)
        return;
    // The checks throw before any member is assigned, so a rejected call leaves the previous
    // results as they were.
    if (!deviceType)
        throw EGeneralError("Не инициализирован объект интерфейса типа модуля давления.");
    CheckLine(communicator, transaction);
    FCommunicator = communicator;
    FTransaction = transaction;
    FHandler = std::move(handler);
    FCandidates.clear();
    std::vector<std::string> places;
    deviceType->FillPlaceList(places);
    for (const std::string& place : places)
        FCandidates.push_back({place, deviceType->AddressFromPlaceText(place), false, {}});
    if (FCandidates.empty())
        return;
    FCurrent = 0;
    FReadPressure.Address = FCandidates[0].Address;
    FReadPressure.Prepare(false);
    if (!FCommunicator->Open()) {
        FErrorCode = ecPortNotOpened;
        if (FHandler)
            FHandler(*this, evFail);
        return;
    }
    FRunning = true;
    FCommunicator->RunCommand(FTransaction, &FReadPressure, [this] { OnCommandDone(); });
    FErrorCode = ecRunning;
    if (FHandler)
        FHandler(*this, evStart);
}

void TTestConnectProcess::OnCommandDone() {
    // A module that refused the command has still answered: it is there. Controller faults
    // and unknown codes say nothing about the module.
    bool found = FReadPressure.Result == trOk;
    if (FReadPressure.Result == trDeviceError) {
        switch (FReadPressure.ResponseCode) {
        case 0:
        case 2:
        case 3:
        case 5:
        case 6:
        case 16:
        case 64:
            found = true;
            break;
        // For example, 133 or 137 leaves found false, and the scan goes on without asking for an
        // identification.
        default:
            break;
        }
    }
    FCandidates[FCurrent].Found = found;
    if (found) {
        FReadInfo.Address = FCandidates[FCurrent].Address;
        FReadInfo.Prepare(false);
        FCommunicator->RunCommand(FTransaction, &FReadInfo, [this] { OnIdentified(); });
        return;
    }
    Next();
}

// A module that answered but does not tell its identification is still found, without a serial
// number.
void TTestConnectProcess::OnIdentified() {
    if (FReadInfo.Result == trOk)
        FCandidates[FCurrent].Serial = FReadInfo.Serial;
    Next();
}

void TTestConnectProcess::Next() {
    ++FCurrent;
    // With three places FCurrent runs through 0, 1 and 2; the increment to 3 ends the scan.
    if (FCurrent >= FCandidates.size()) {
        FCommunicator->Close();
        FErrorCode = ecFinished;
        // Cleared before the handler is called, because GetFoundList gives an empty list while
        // FRunning is set and the handler may want the result.
        FRunning = false;
        if (FHandler)
            FHandler(*this, evDone);
        return;
    }
    // The command prepared in Start is used again; only its address changes from place to place.
    FReadPressure.Address = FCandidates[FCurrent].Address;
    FCommunicator->RunCommand(FTransaction, &FReadPressure, [this] { OnCommandDone(); });
}

void TTestConnectProcess::GetFoundList(std::vector<std::string>& list) const {
    // Emptied before the running check, so the caller's old entries don't pass for results.
    list.clear();
    if (FRunning)
        return;
    for (const TFoundDevice& candidate : FCandidates)
        if (candidate.Found)
            list.push_back(candidate.Name);
}
