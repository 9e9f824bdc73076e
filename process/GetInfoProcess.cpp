/*
 * Reads a module's data into the store as a chain of commands, one outstanding at a time. Start
 * opens the port and enters Step, which runs the action of FStage. A sending stage hands its
 * command to the communicator, and the completion calls Step again to take up the answer. Stages
 * that wait for nothing run on at once through GoTo, nested in the same call. FRangeCounter and
 * FBlockCounter keep the position between commands, so a stage that stores an answer relies on
 * them being unchanged since the request.
 */
#include "process/GetInfoProcess.h"

#include "comm/RSCommBase.h"
#include "module/ModuleData.h"
#include "process/CellStore.h"
#include "props/DataInterfaces.h"
#include "props/GeneralError.h"

namespace {
constexpr std::int32_t GeneralCellCount = static_cast<std::int32_t>(kGeneralCells.size());
constexpr std::int32_t RangeFloatCellCount = static_cast<std::int32_t>(kRangeFloatCells.size());
} // namespace

TGetInfoProcess::TGetInfoProcess(IDataManager* store) : FStore(store) {
    if (!store)
        throw EGeneralError("Не инициализирован объект менеджера данных для процесса.");
}

void TGetInfoProcess::Start(std::uint8_t address, TRSCommBase* communicator,
                            TRSCommTransaction* transaction, EventHandler handler) {
    // A call during a run is ignored, its handler included.
    if (FRunning)
        return;
    CheckLine(communicator, transaction);
    FCommunicator = communicator;
    FTransaction = transaction;
    FHandler = std::move(handler);
    for (TModuleCommandBase* command :
         std::initializer_list<TModuleCommandBase*>{&FReadInfo, &FReadRange, &FReadEeprom}) {
        command->Address = address;
        command->Prepare(false);
    }
    if (!FCommunicator->Open()) {
        FErrorCode = ecPortNotOpened;
        // Called directly because Step reports only while FRunning is set, and the run has not
        // begun yet.
        if (FHandler)
            FHandler(*this, evFail, nullptr);
        return;
    }
    Step(evStart);
}

// Closes the port of the last Start and throws when there has been none. The handler is called
// here because Step ignores this event.
void TGetInfoProcess::Disconnect() {
    if (!FCommunicator)
        throw EGeneralError("Не инициализирован объект коммуникатора COM-порта.");
    FCommunicator->Close();
    if (FHandler)
        FHandler(*this, evDisconnected, nullptr);
}

int TGetInfoProcess::Percent() const {
    // The total is 0 until the identification has arrived, so the start report and a failure
    // before that give 0. The division rounds down: 1 of 32 answers is 3 percent.
    return FProgressTotal == 0 ? 0 : FProgressCount * 100 / FProgressTotal;
}

void TGetInfoProcess::Send(TModuleCommandBase& command) {
    // The callback refers to this object and to its member command by address, so both must
    // outlive the outstanding command.
    FCommunicator->RunCommand(FTransaction, &command, [this, &command] { OnCommandDone(command); });
}

void TGetInfoProcess::OnCommandDone(TModuleCommandBase& command) {
    const TOutcomeClass outcome = ClassifyOutcome(command.Result, command.ResponseCode);
    if (outcome == TOutcomeClass::Continue) {
        Step(evContinue);
        return;
    }
    // The codes are this process's own, as the numbers differ between processes: no reply is 3
    // here and 2 in TCheckProcess.
    FErrorCode = OutcomeErrorCode(outcome, {ecNoReply, ecCommError, ecRefused, ecControllerFault});
    Step(evFail);
}

void TGetInfoProcess::GoTo(std::uint8_t stage) {
    FStage = stage;
    Step(evContinue);
}

void TGetInfoProcess::Step(TProcessEvent event) {
    bool report = false;
    switch (event) {
    case evStart:
        FRunning = true;
        FErrorCode = ecNone;
        FStopRequested = false;
        FFinished = false;
        FStage = 0;
        report = true;
        [[fallthrough]];
    case evContinue:
        // A stop requested while a command is outstanding takes effect once its answer is in. If
        // that command fails, the run ends with evFail instead.
        if (FStopRequested) {
            Step(evStop);
            break;
        }
        // The stages this call runs itself decide whether it reports; the stages it reaches
        // through nested calls report (or not) in those calls. Since a finished run clears the
        // running flag, the owner hears once per completion, after all nested stages.
        report = RunStage() || report;
        break;
    case evDone:
        FFinished = true;
        FErrorCode = ecDone;
        report = true;
        break;
    case evFail:
    // These two ends close the port, while evDone leaves it open. A stop keeps FErrorCode at
    // ecNone, so the event is what tells it from a failure.
    case evStop:
        FFinished = true;
        FCommunicator->Close();
        report = true;
        break;
    default:
        return;
    }
    // This comes after RunStage, so while reading goes on the next command has been handed over
    // before the owner hears of the previous answer.
    if (report && FRunning) {
        if (FFinished)
            FRunning = false;
        const int percent = Percent();
        if (FHandler)
            FHandler(*this, event, &percent);
    }
}

bool TGetInfoProcess::RunStage() {
    bool reports = false;
    switch (FStage) {
    case 0:
        FProgressCount = 0;
        FProgressTotal = 0;
        GoTo(1);
        break;
    case 1:
        // The stage moves on before the command is sent, because the completion resumes at
        // whatever FStage then holds. The other sending stages keep the same order.
        FStage = 2;
        Send(FReadInfo);
        break;
    case 2:
        ++FProgressCount;
        // The identification and thirteen general cells make 14 answers; a description, four cells
        // and the correction record make 6 per range. Three ranges give 32. The literals must
        // follow any change to the cell tables or stages, or the percentage no longer ends at 100.
        FProgressTotal = 6 * FReadInfo.RangeCount + 14;
        StoreIdentification();
        reports = true;
        GoTo(3);
        break;
    case 3:
        FBlockCounter = 0;
        GoTo(4);
        break;
    case 4: {
        const TModuleCell& cell = kGeneralCells[std::size_t(FBlockCounter)];
        FReadEeprom.Page = kGeneralDataPage;
        FReadEeprom.MemAddress = cell.Address;
        FReadEeprom.Length = cell.ReadLength();
        FStage = 5;
        Send(FReadEeprom);
        break;
    }
    case 5: {
        ++FProgressCount;
        const TModuleCell& cell = kGeneralCells[std::size_t(FBlockCounter)];
        StoreCell(*FStore, FReadEeprom, cell, cell.Key);
        // Advanced only after storing, since the answer belongs to the cell that stage 4 requested
        // with this index.
        ++FBlockCounter;
        reports = true;
        GoTo(FBlockCounter < GeneralCellCount ? 4 : 6);
        break;
    }
    case 6:
        FRangeCounter = static_cast<std::int32_t>(FStore->GetUnsigned("Module.GeneralInfo:RangeNumber"));
        // A module without ranges has nothing more to read; the count-down below would
        // otherwise start from 0 and never reach its end.
        GoTo(FRangeCounter > 0 ? 7 : 16);
        break;
    case 7:
        GoTo(8);
        break;
    case 8:
        // The counter is one-based, while the module's range index and EEPROM page are zero-based.
        // With three ranges it runs 3, 2, 1 and the requests use 2, 1, 0.
        FReadRange.RangeIndex = static_cast<std::uint8_t>(FRangeCounter - 1);
        FStage = 9;
        Send(FReadRange);
        break;
    case 9:
        ++FProgressCount;
        StoreRangeDescription();
        reports = true;
        GoTo(10);
        break;
    case 10:
        FBlockCounter = 0;
        GoTo(11);
        break;
    case 11: {
        const TModuleCell& cell = kRangeFloatCells[std::size_t(FBlockCounter)];
        FReadEeprom.Page = static_cast<std::uint8_t>(FRangeCounter - 1);
        FReadEeprom.MemAddress = cell.Address;
        FReadEeprom.Length = cell.ReadLength();
        FStage = 12;
        Send(FReadEeprom);
        break;
    }
    case 12: {
        ++FProgressCount;
        const TModuleCell& cell = kRangeFloatCells[std::size_t(FBlockCounter)];
        StoreCell(*FStore, FReadEeprom, cell, RangeKey(unsigned(FRangeCounter), cell.Key));
        ++FBlockCounter;
        reports = true;
        GoTo(FBlockCounter < RangeFloatCellCount ? 11 : 13);
        break;
    }
    case 13:
        FReadEeprom.Page = static_cast<std::uint8_t>(FRangeCounter - 1);
        FReadEeprom.MemAddress = TUserCorrectionRecord::Address;
        FReadEeprom.Length = TUserCorrectionRecord::ReadLength();
        FStage = 14;
        Send(FReadEeprom);
        break;
    case 14:
        ++FProgressCount;
        StoreUserCorrectionRecord(*FStore, FReadEeprom, unsigned(FRangeCounter));
        reports = true;
        GoTo(15);
        break;
    case 15:
        // The counter changes only here, after the range's last answer is stored, because stages 8
        // to 14 all derive their requests or keys from it.
        --FRangeCounter;
        GoTo(FRangeCounter != 0 ? 7 : 16);
        break;
    case 16:
        Step(evDone);
        break;
    default:
        break;
    }
    return reports;
}

// Stage 6 takes its range count from the RangeNumber stored here, so this must run first.
void TGetInfoProcess::StoreIdentification() {
    IDataManager& s = *FStore;
    s.SetString("Module.GeneralInfo:Serial", FReadInfo.Serial);
    s.SetUnsigned("Module.GeneralInfo:RangeNumber", FReadInfo.RangeCount);
    s.SetUnsigned("Module.GeneralInfo:ModType", FReadInfo.ModType);
    s.SetUnsigned("Module.GeneralInfo:HardRev_Major", FReadInfo.HardRevMajor);
    s.SetUnsigned("Module.GeneralInfo:HardRev_Minor", FReadInfo.HardRevMinor);
    s.SetUnsigned("Module.GeneralInfo:SoftRev_Major", FReadInfo.SoftRevMajor);
    s.SetUnsigned("Module.GeneralInfo:SoftRev_Minor", FReadInfo.SoftRevMinor);
    s.SetFloat("Module.GeneralInfo:Accuracy", FReadInfo.Accuracy);
}

void TGetInfoProcess::StoreRangeDescription() {
    // The store key uses the counter itself, not the index that was sent: the answer for index 2
    // goes under range 3.
    const unsigned n = unsigned(FRangeCounter);
    FStore->SetUnsigned(RangeKey(n, "RangeUnits"), FReadRange.UnitsCode);
    FStore->SetFloat(RangeKey(n, "RangeUrv"), FReadRange.RangeUrv);
    FStore->SetFloat(RangeKey(n, "RangeLrv"), FReadRange.RangeLrv);
}
