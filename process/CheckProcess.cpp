#include "process/CheckProcess.h"

#include "comm/RSCommBase.h"
#include "module/ModuleData.h"
#include "process/CellStore.h"
#include "props/DataInterfaces.h"
#include "props/GeneralError.h"
#include "resources/StringTable.h"

#include <optional>

namespace {

// Configuration written by the measurement tab before every start.
const std::string kModRangeIndexKey = "ModuleCheck.Config:ModRangeIndex";
const std::string kPressUnitsKey = "ModuleCheck.Config:PressUnits";
const std::string kPressAverageKey = "ModuleCheck.Config:PressAverage";
// What the information reading found.
const std::string kSerialKey = "Module.GeneralInfo:Serial";
const std::string kDevTypeKey = "Module.GeneralInfo:DevType";
const std::string kCurrRangeIndexKey = "Module.GeneralInfo:CurrRangeIndex";
// What this process publishes.
const std::string kProcessStatusKey = "ModuleCheck.Data:ProcessStatus";
const std::string kModuleStatusKey = "ModuleCheck.Data:ModuleStatus";
const std::string kModuleAddStatusKey = "ModuleCheck.Data:ModuleAddStatus";
const std::string kCurrentPressureKey = "ModuleCheck.Data:CurrentPressure";
// Zeroing and user correction.
const std::string kRefPressureKey = "ModuleCheck.Zeroing.Data:RefPressure";
const std::string kZeroingErrorKey = "ModuleCheck.Zeroing.Data:ErrorStatus";
const std::string kOperationIdKey = "ModuleCheck.UserCalibr.Data:OperationID";
const std::string kNewCoefficientKey = "ModuleCheck.UserCalibr.Data:NewCoefficient";
const std::string kCorrectionTimeKey = "ModuleCheck.UserCalibr.Data:TimeDate";
const std::string kCorrectionErrorKey = "ModuleCheck.UserCalibr.Data:ErrorStatus";

// Process status texts.
constexpr int kTextSync = 2063;
constexpr int kTextSetRange = 2064;
constexpr int kTextConfigure = 2065;
constexpr int kTextFaulty = 2066;
constexpr int kTextStarting = 2067;
constexpr int kTextUnreliable = 2068;
constexpr int kTextSound = 2069;
constexpr int kTextZeroing = 2070;
constexpr int kTextFailed = 2071; // empty: the message box tells the operator
constexpr int kTextUserCorrection = 2072;

// Averaging the module applies once it is configured, for modules of a family that has it.
constexpr std::uint32_t kModuleAveraging = 1000;
constexpr std::uint8_t kUnitKPa = 0;

constexpr std::int32_t kRangeFloatCellCount = static_cast<std::int32_t>(kRangeFloatCells.size());

int ZeroingErrorText(std::uint8_t responseCode) {
    switch (responseCode) {
    case 3:
        return 2410; // the pressure is too far from the reference
    case 6:
        return 2411; // the module is faulty
    case 16:
        return 2409; // the module cannot be zeroed
    default:
        return 2412;
    }
}

int CorrectionErrorText(std::uint8_t responseCode) {
    switch (responseCode) {
    case 2:
        return 2422; // operation not supported
    case 3:
        return 2423; // parameters out of bounds
    case 6:
        return 2424; // the module is faulty
    case 16:
        return 2425; // locked
    default:
        return 2426;
    }
}

} // namespace

TCheckProcess::TCheckProcess(IDataManager* store, std::unique_ptr<IProcessTimer> timer,
                             const IClock* clock)
    : TTimedProcess(store, std::move(timer), clock), FStore(store) {
    FTimer->SetOnTick([this] { Step(evTick); });
}

TCheckProcess::~TCheckProcess() = default;

void TCheckProcess::GetCorrectionMethods(std::vector<std::string>& list) {
    list.clear();
    list.push_back(ResString(1096)); // guided
    list.push_back(ResString(1097)); // direct entry of the coefficient
}

void TCheckProcess::Start(std::uint8_t address, TRSCommBase* communicator,
                          TRSCommTransaction* transaction, EventHandler handler) {
    if (FRunning)
        return;
    CheckLine(communicator, transaction);
    FCommunicator = communicator;
    FTransaction = transaction;
    FHandler = std::move(handler);
    for (TModuleCommandBase* command : std::initializer_list<TModuleCommandBase*>{
             &FReadInfo, &FReadPressure, &FSetAveraging, &FSetRange, &FReset, &FSetOffset,
             &FReadAddStatus, &FUnlock, &FUserCalibration, &FReadEeprom, &FWriteEeprom}) {
        command->Address = address;
        command->Prepare(false);
    }
    Step(evStart);
}

// ---------------------------------------------------------------------------------------------
// Commands

void TCheckProcess::Send(TModuleCommandBase& command, bool tolerant) {
    // The port is open while connected; should it have gone and not reopen, no completion
    // will ever come, so the run ends here as on a port failure instead of hanging.
    if (!FCommunicator->RunCommand(FTransaction, &command, [this, &command, tolerant] {
            OnCommandDone(command, tolerant);
        })) {
        FErrorCode = ecCommError;
        Step(evFail);
    }
}

void TCheckProcess::OnCommandDone(TModuleCommandBase& command, bool tolerant) {
    const TOutcomeClass outcome = ClassifyOutcome(command.Result, command.ResponseCode);
    // Zeroing and user correction read a refusal themselves and tell the operator.
    if (outcome == TOutcomeClass::Continue || (tolerant && outcome == TOutcomeClass::Refused)) {
        Step(evContinue);
        return;
    }
    FErrorCode = OutcomeErrorCode(outcome, {ecNoReply, ecCommError, ecRefused, ecControllerFault});
    Step(evFail);
}

// ---------------------------------------------------------------------------------------------
// State machine

void TCheckProcess::GoTo(std::uint8_t stage) {
    FStage = stage;
    Step(evContinue);
}

void TCheckProcess::Step(TProcessEvent event) {
    // The notice belongs to this call: a nested call for the next stage must not lose it.
    int notice = ntNone;
    bool report = false;
    switch (event) {
    case evStart: {
        FRunning = true;
        FErrorCode = ecNone;
        FStopRequested = false;
        // A request made before this run (pending at the end of the last one, or made while
        // none ran) is not the operator's word for this run and its module state.
        FZeroingRequested = false;
        FUserCorrectionRequested = false;
        FStopping = false;
        FModalNotice = false;
        FCorrectionMade = false;
        FStage = 0;
        FChangeMask = 0;
        // A negative setting would become a window of four billion samples; take it as none.
        const std::int32_t window = FStore->GetInt(kPressAverageKey);
        FFilter.SetWindow(window > 0 ? std::uint32_t(window) : 0);
        FModuleState = msNone;
        RunStage(notice);
        report = true;
        break;
    }
    case evContinue:
        if (!FRunning)
            return;
        report = RunStage(notice);
        break;
    case evTick:
        if (FRunning)
            RunTick();
        return; // a tick never reports; the steps it runs do
    case evFail:
    case evStop:
        FStore->SetString(kCurrentPressureKey, std::nullopt);
        // What the operator asked of this run ends with it.
        FZeroingRequested = false;
        FUserCorrectionRequested = false;
        SetTimer(false);
        FStopping = true;
        report = true;
        break;
    default:
        return;
    }
    if (report)
        Report(event, notice);
}

void TCheckProcess::Report(TProcessEvent event, int notice) {
    if (!FRunning)
        return;
    if (FStopping)
        FRunning = false;
    // A notice the owner shows in a modal box must not be overtaken by ticks meanwhile.
    const bool modal = FModalNotice;
    if (modal)
        SetTimer(false);
    if (FHandler)
        FHandler(*this, event, FChangeMask, notice);
    if (modal) {
        SetTimer(true);
        FModalNotice = false;
    }
    FChangeMask = 0;
}

void TCheckProcess::RunTick() {
    switch (FStage) {
    case 0:
        SetTimer(false);
        GoTo(1);
        break;
    case 2:
        SetTimer(false);
        GoTo(3);
        break;
    case 4:
        SetTimer(false);
        GoTo(5);
        break;
    case 6:
        SetTimer(false);
        GoTo(7);
        break;
    case 12:
        PollDecision();
        break;
    case 34: // one period after the reset the module has restarted
        SetTimer(false);
        GoTo(21);
        break;
    default: // a command is outstanding, or the stage waits for nothing
        break;
    }
}

void TCheckProcess::PollDecision() {
    if (FStopRequested) {
        Step(evStop);
        return;
    }
    // A request needs a present pressure; without one it is dropped, not kept for later.
    if (FZeroingRequested) {
        FZeroingRequested = false;
        if (FStore->IsSet(kCurrentPressureKey)) {
            GoTo(13);
            return;
        }
    } else if (FUserCorrectionRequested) {
        FUserCorrectionRequested = false;
        if (FStore->IsSet(kCurrentPressureKey)) {
            GoTo(15);
            return;
        }
    }
    GoTo(LowBitsClear(DevType()) ? 8 : 10);
}

bool TCheckProcess::RunStage(int& notice) {
    if (FStage >= 13)
        return FStage <= 14 ? RunZeroingStage(notice) : RunCorrectionStage(notice);
    switch (FStage) {
    case 0:
        SetTimer(true);
        return false;
    case 1:
        FChangeMask = cbProcessStatus;
        SetProcessStatus(kTextSync);
        FStage = 2;
        Send(FReadInfo);
        return true;
    case 2: {
        // Only the module that was read at connection may be measured and corrected.
        const std::string* serial = FStore->GetString(kSerialKey);
        if (!serial || *serial != FReadInfo.Serial) {
            FErrorCode = ecWrongModule;
            Step(evFail);
            return false;
        }
        SetTimer(true);
        return false;
    }
    case 3:
        FSetRange.RangeIndex = static_cast<std::uint8_t>(FStore->GetUnsigned(kModRangeIndexKey));
        FChangeMask = cbProcessStatus;
        SetProcessStatus(kTextSetRange);
        FStage = 4;
        Send(FSetRange);
        return true;
    case 4:
        FStore->SetUnsigned(kCurrRangeIndexKey, FSetRange.RangeIndex);
        SetTimer(true);
        return false;
    case 5:
        if (!FamilyCodeSet(DevType())) {
            GoTo(7);
            return false;
        }
        FSetAveraging.Averaging = kModuleAveraging;
        FChangeMask = cbProcessStatus;
        SetProcessStatus(kTextConfigure);
        FStage = 6;
        Send(FSetAveraging);
        return true;
    case 6:
        SetTimer(true);
        return false;
    case 7:
        SetTimer(true);
        FStage = 12;
        Step(evTick); // the first poll at once
        return false;
    case 8:
        FStage = 9;
        Send(FReadAddStatus);
        return false;
    case 9:
        FStore->SetUnsigned(kModuleAddStatusKey, FReadAddStatus.AddStatus);
        GoTo(10);
        return false;
    case 10:
        FStage = 11;
        Send(FReadPressure);
        return false;
    case 11:
        EvaluateReading(notice);
        FStage = 12;
        return true;
    default: // 12: polling waits for the tick
        return false;
    }
}

void TCheckProcess::EvaluateReading(int& notice) {
    FReading = TReading();
    const std::uint8_t status = FReadPressure.DeviceStatus;
    FStore->SetUnsigned(kModuleStatusKey, status);
    FChangeMask = LowBitsClear(DevType()) ? (cbModuleStatus | cbModuleAddStatus) : cbModuleStatus;
    // Bit 7 wins over bit 6, bit 6 over bit 3.
    if (IsFaulty(status)) {
        EnterUnsoundState(msFaulty, true, notice);
        FChangeMask |= cbChartPoint | cbProcessStatus;
        SetProcessStatus(kTextFaulty);
        return;
    }
    if (IsStarting(status)) {
        EnterUnsoundState(msStarting, true, notice);
        FChangeMask |= cbChartPoint | cbProcessStatus;
        SetProcessStatus(kTextStarting);
        return;
    }
    const float pressure =
        ConvertPressure(FReadPressure.Pressure, FReadPressure.UnitsCode, DisplayUnit());
    if (IsUnreliable(status)) {
        // Shown as read, unsmoothed: the operator sees the value but no correction uses it.
        EnterUnsoundState(msUnreliable, false, notice);
        FStore->SetFloat(kCurrentPressureKey, pressure);
        SetProcessStatus(kTextUnreliable);
    } else {
        if (FModuleState != msSound) {
            notice = ntBecameSound;
            // Requests made before the module became sound belong to another state.
            FZeroingRequested = false;
            FUserCorrectionRequested = false;
            FModuleState = msSound;
        }
        FReading.Sound = true;
        FReading.Raw = pressure;
        FReading.Value = FFilter.Add(pressure);
        FStore->SetFloat(kCurrentPressureKey, FReading.Value);
        SetProcessStatus(kTextSound);
    }
    FChangeMask |= cbChartPoint | cbProcessStatus | cbCurrentPressure;
}

void TCheckProcess::EnterUnsoundState(std::uint8_t state, bool dropPressure, int& notice) {
    if (FModuleState == state)
        return;
    notice = ntLeftSound;
    FFilter.Reset();
    if (dropPressure) {
        FStore->SetString(kCurrentPressureKey, std::nullopt);
        FChangeMask |= cbCurrentPressure;
    }
    FModuleState = state;
}

// ---------------------------------------------------------------------------------------------
// Zeroing: stages 13 and 14, the timer keeps running

bool TCheckProcess::RunZeroingStage(int& notice) {
    if (FStage == 13) {
        const std::uint32_t unit = DisplayUnit();
        FSetOffset.RefPressure =
            ConvertPressure(static_cast<float>(FStore->GetFloat(kRefPressureKey)), unit, kUnitKPa);
        // Modules with a family code take the pressure the program saw as well; the others
        // take their own reading.
        FSetOffset.HasCurrentPressure = FamilyCodeSet(DevType());
        FSetOffset.CurrentPressure =
            FSetOffset.HasCurrentPressure
                ? ConvertPressure(static_cast<float>(FStore->GetFloat(kCurrentPressureKey)), unit,
                                  kUnitKPa)
                : 0.0f;
        FChangeMask = cbProcessStatus;
        SetProcessStatus(kTextZeroing);
        FStage = 14;
        Send(FSetOffset, true);
        return true;
    }
    // Stage 14: whether the pressure is close enough to be zeroed is the module's decision.
    if (FSetOffset.ResponseCode == 0) {
        FFilter.Reset();
        FChangeMask = 0;
    } else {
        SetProcessStatus(kTextFailed);
        FChangeMask = cbProcessStatus;
        notice = ntZeroingFailed;
        FModalNotice = true;
        FStore->SetString(kZeroingErrorKey, ResString(ZeroingErrorText(FSetOffset.ResponseCode)));
    }
    FStage = 12;
    return true;
}

// ---------------------------------------------------------------------------------------------
// User correction: stages 15 to 34, the timer off until polling resumes

bool TCheckProcess::RunCorrectionStage(int& notice) {
    switch (FStage) {
    case 15:
        SetTimer(false);
        StoreTimeStamp();
        SetProcessStatus(kTextUserCorrection);
        FChangeMask = cbProcessStatus;
        FOperationId = static_cast<std::uint8_t>(FStore->GetUnsigned(kOperationIdKey));
        if (FamilyCodeSet(DevType()))
            GoTo(17); // the module corrects itself after an unlock
        else if (FOperationId == coSlope || FOperationId == coSlopeRollback)
            GoTo(31); // the program writes the module's memory
        else
            GoTo(16); // the zero offset of these modules is not corrected
        return true;
    case 16:
        SetTimer(true);
        // The next reading tells the owner the module's state afresh.
        FModuleState = msNone;
        FFilter.Reset();
        FStage = 12;
        return false;
    case 17:
        FStage = 18;
        Send(FUnlock);
        return false;
    case 18:
        GoTo(19);
        return false;
    case 19: {
        const TModTimeStamp stamp = StoredTimeStamp();
        FUserCalibration.OperationId = FOperationId;
        FUserCalibration.NewCoefficient = FStore->GetExactFloat(kNewCoefficientKey);
        FUserCalibration.Second = stamp[0];
        FUserCalibration.Minute = stamp[1];
        FUserCalibration.Hour = stamp[2];
        FUserCalibration.Day = stamp[3];
        FUserCalibration.Month = stamp[4];
        FUserCalibration.Year = stamp[5];
        FStage = 20;
        Send(FUserCalibration, true);
        return false;
    }
    case 20:
        if (FUserCalibration.ResponseCode == 0) {
            GoTo(21);
            return false;
        }
        SetProcessStatus(kTextFailed);
        FChangeMask = cbProcessStatus;
        notice = ntCorrectionFailed;
        FModalNotice = true;
        FStore->SetString(kCorrectionErrorKey,
                          ResString(CorrectionErrorText(FUserCalibration.ResponseCode)));
        GoTo(16);
        return true;
    case 21:
        FBlockCounter = 0;
        GoTo(23);
        return false;
    case 22:
        // The re-read has shown what the module now holds: the correction is made.
        FCorrectionMade = true;
        GoTo(16);
        return false;
    case 23: {
        // Re-read the range's coefficients so the store shows what the module now holds.
        const TModuleCell& cell = kRangeFloatCells[std::size_t(FBlockCounter)];
        FReadEeprom.Page = static_cast<std::uint8_t>(RangeIndex());
        FReadEeprom.MemAddress = cell.Address;
        FReadEeprom.Length = cell.ReadLength();
        FStage = 24;
        Send(FReadEeprom);
        return false;
    }
    case 24: {
        const TModuleCell& cell = kRangeFloatCells[std::size_t(FBlockCounter)];
        StoreCell(*FStore, FReadEeprom, cell, RangeKey(RangeNumber(), cell.Key));
        ++FBlockCounter;
        GoTo(FBlockCounter < kRangeFloatCellCount ? 23 : 25);
        return false;
    }
    case 25:
        FReadEeprom.Page = static_cast<std::uint8_t>(RangeIndex());
        FReadEeprom.MemAddress = TUserCorrectionRecord::Address;
        FReadEeprom.Length = TUserCorrectionRecord::ReadLength();
        FStage = 26;
        Send(FReadEeprom);
        return false;
    case 26:
        StoreUserCorrectionRecord(*FStore, FReadEeprom, RangeNumber());
        GoTo(22);
        return false;
    case 27: {
        // The slope in use becomes the factory slope, so that the correction can be reverted;
        // bit for bit, as the module holds it, not as its seven-digit text reads back.
        const float gain = FStore->GetExactFloat(RangeKey(RangeNumber(), kGainCell.Key));
        FWriteEeprom.Page = static_cast<std::uint8_t>(RangeIndex());
        FWriteEeprom.MemAddress = kFactoryGainCell.Address;
        FWriteEeprom.SetLength(kFactoryGainCell.ReadLength());
        FWriteEeprom.SetFloat(0, gain);
        FWriteEeprom.SetByte(kFactoryGainCell.Length, ModuleDataChecksum(FWriteEeprom.Data().data(),
                                                                         kFactoryGainCell.Length));
        FStage = 28;
        Send(FWriteEeprom);
        return false;
    }
    case 28:
        GoTo(29);
        return false;
    case 29:
        FWriteEeprom.Page = static_cast<std::uint8_t>(RangeIndex());
        FWriteEeprom.MemAddress = kGainCell.Address;
        FWriteEeprom.SetLength(kGainCell.Length);
        FWriteEeprom.SetFloat(0, FStore->GetExactFloat(kNewCoefficientKey));
        FStage = 30;
        Send(FWriteEeprom);
        return false;
    case 30:
        GoTo(33);
        return false;
    case 31: {
        using R = TUserCorrectionRecord;
        const std::uint32_t count = FStore->GetUnsigned(RangeKey(RangeNumber(), R::CountItem));
        FWriteEeprom.Page = static_cast<std::uint8_t>(RangeIndex());
        FWriteEeprom.MemAddress = R::Address;
        FWriteEeprom.SetLength(R::ReadLength());
        FWriteEeprom.SetWord(R::CountOffset, static_cast<std::uint16_t>(count + 1)); // 65535 → 0
        FWriteEeprom.SetTimeStamp(R::TimeStampOffset, StoredTimeStamp());
        FWriteEeprom.SetByte(R::Length, ModuleDataChecksum(FWriteEeprom.Data().data(), R::Length));
        FStage = 32;
        Send(FWriteEeprom);
        return false;
    }
    case 32:
        // A slope correction keeps the slope in use as the factory slope unless a valid one is
        // stored already; a rollback writes the factory slope itself.
        if (FOperationId == coSlope &&
            FStore->GetInt(ValidFlagKey(RangeKey(RangeNumber(), kFactoryGainCell.Key))) == 0)
            GoTo(27);
        else
            GoTo(29);
        return false;
    case 33:
        FStage = 34;
        Send(FReset);
        return false;
    case 34:
        SetTimer(true); // the module restarts; the re-read follows one period later
        return false;
    default:
        return false;
    }
}

void TCheckProcess::StoreTimeStamp() {
    const TDateTimeParts now = DecodeDateTime(FClock->Now());
    const auto keys = TimeStampKeys(kCorrectionTimeKey);
    const std::uint32_t values[kTimeStampSize] = {
        std::uint32_t(now.Second), std::uint32_t(now.Minute), std::uint32_t(now.Hour),
        std::uint32_t(now.Day),    std::uint32_t(now.Month),  std::uint32_t(now.Year - 2000)};
    for (std::size_t i = 0; i < kTimeStampSize; ++i)
        FStore->SetUnsigned(keys[i], values[i]);
}

TModTimeStamp TCheckProcess::StoredTimeStamp() const {
    const auto keys = TimeStampKeys(kCorrectionTimeKey);
    TModTimeStamp stamp{};
    for (std::size_t i = 0; i < kTimeStampSize; ++i)
        stamp[i] = static_cast<std::uint8_t>(FStore->GetUnsigned(keys[i]));
    return stamp;
}

// ---------------------------------------------------------------------------------------------
// Store access

void TCheckProcess::SetProcessStatus(int textId) {
    FStore->SetString(kProcessStatusKey, ResString(textId));
}

std::uint8_t TCheckProcess::DevType() const {
    return static_cast<std::uint8_t>(FStore->GetUnsigned(kDevTypeKey));
}

std::uint32_t TCheckProcess::DisplayUnit() const {
    return FStore->GetUnsigned(kPressUnitsKey);
}

std::uint32_t TCheckProcess::RangeIndex() const {
    return FStore->GetUnsigned(kCurrRangeIndexKey);
}
