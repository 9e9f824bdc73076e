#include "process/HermeticityTestProcess.h"

#include "comm/RSCommBase.h"
#include "module/ModuleData.h"
#include "props/DataInterfaces.h"
#include "props/GeneralError.h"
#include "resources/StringTable.h"

#include <charconv>
#include <cmath>

namespace {

const std::string kModRangeIndexKey = "HermeticityTest.Config:ModRangeIndex";
const std::string kPressAverageKey = "HermeticityTest.Config:PressAverage";
const std::string kStartDelayKey = "HermeticityTest.Config:StartDelay";
const std::string kTestTimeKey = "HermeticityTest.Config:TestTime";
const std::string kLeakLimitKey = "HermeticityTest.Config:LeakLimit";
const std::string kSerialKey = "Module.GeneralInfo:Serial";
const std::string kDevTypeKey = "Module.GeneralInfo:DevType";
const std::string kCurrRangeIndexKey = "Module.GeneralInfo:CurrRangeIndex";
const std::string kCurrentPressureKey = "HermeticityTest.Data:CurrentPressure";
const std::string kPressureUnitsKey = "HermeticityTest.Data:PressureUnits";
const std::string kStartPressureKey = "HermeticityTest.Data:StartPressure";
const std::string kPressureDeltaKey = "HermeticityTest.Data:PressureDelta";
const std::string kTimeLeftKey = "HermeticityTest.Data:TimeLeft";
const std::string kProcessStatusKey = "HermeticityTest.Data:ProcessStatus";

constexpr int kTextNoLeak = 2056;
constexpr int kTextLeakWithinLimit = 2057;
constexpr int kTextLeakAboveLimit = 2058;
constexpr int kTextFailed = 2059;
constexpr int kTextStopped = 2060;

constexpr double kMsPerDay = 86400000.0;
constexpr double kDaysPerMinute = 1.0 / 1440.0;

// The verdict texts carry one "%.3f" for the leak; everything else in them, the "%/" before
// "мин." included, is shown as it stands, so the text is never handed to a printf.
std::string InsertLeak(const std::string& text, float leak) {
    char number[64];
    // to_chars ignores the process locale: the point stays a point.
    const auto result = std::to_chars(number, number + sizeof number, static_cast<double>(leak),
                                      std::chars_format::fixed, 3);
    const std::string formatted(number, result.ec == std::errc() ? result.ptr : number);
    static const std::string placeholder = "%.3f";
    std::string out = text;
    const std::size_t at = out.find(placeholder);
    if (at != std::string::npos)
        out.replace(at, placeholder.size(), formatted);
    return out;
}

std::uint8_t LowByte(std::uint32_t value) {
    return static_cast<std::uint8_t>(value & 0xFFu);
}

} // namespace

TLeakVerdict LeakVerdict(float startPressure, float currentPressure, int testTimeMinutes,
                         float leakLimit) {
    TLeakVerdict verdict;
    // A relative change needs a start pressure to relate to and a final pressure to compare;
    // dividing by a zero start pressure would produce a "tight" verdict out of nothing.
    if (startPressure == 0.0f || !std::isfinite(startPressure) || !std::isfinite(currentPressure) ||
        testTimeMinutes <= 0) {
        verdict.TextId = kTextFailed;
        verdict.Text = ResString(kTextFailed);
        return verdict;
    }
    verdict.Defined = true;
    const long double s = startPressure;
    const long double r = (static_cast<long double>(currentPressure) - s) / s;
    verdict.Leak = static_cast<float>(r / testTimeMinutes * 100 * -1);
    if (!(verdict.Leak > 0.0f)) {
        verdict.TextId = kTextNoLeak;
        verdict.Text = ResString(kTextNoLeak);
        return verdict;
    }
    verdict.TextId = leakLimit >= verdict.Leak ? kTextLeakWithinLimit : kTextLeakAboveLimit;
    verdict.Text = InsertLeak(ResString(verdict.TextId), verdict.Leak);
    return verdict;
}

std::string RemainingTimeText(TDateTime interval) {
    if (!std::isfinite(interval))
        return "00:00";
    // A date-time's time of day is kept to the millisecond: round to it first, so that an end
    // time one minute ahead, computed in days, never reads 00:59; then drop the fraction of the
    // second and the whole hours, as "nn:ss" does.
    const double ms = std::round(std::fabs(interval) * kMsPerDay);
    const double msOfHour = std::fmod(ms, 3600000.0);
    const int seconds = static_cast<int>(msOfHour / 1000.0); // 0 to 3599
    const int minutes = seconds / 60;
    const int secondsOfMinute = seconds % 60;
    const char text[] = {char('0' + minutes / 10), char('0' + minutes % 10), ':',
                         char('0' + secondsOfMinute / 10), char('0' + secondsOfMinute % 10)};
    return std::string(text, sizeof text);
}

THermeticityTestProcess::THermeticityTestProcess(IDataManager* store,
                                                 std::unique_ptr<IProcessTimer> timer,
                                                 const IClock* clock)
    : TTimedProcess(store, std::move(timer), clock), FStore(store) {
    FTimer->SetOnTick([this] { Step(evTick); });
}

THermeticityTestProcess::~THermeticityTestProcess() = default;

void THermeticityTestProcess::Start(std::uint8_t address, TRSCommBase* communicator,
                                    TRSCommTransaction* transaction, EventHandler handler) {
    if (FRunning)
        return;
    CheckLine(communicator, transaction);
    FCommunicator = communicator;
    FTransaction = transaction;
    FHandler = std::move(handler);
    for (TModuleCommandBase* command : std::initializer_list<TModuleCommandBase*>{
             &FReadInfo, &FReadPressure, &FSetAveraging, &FSetRange}) {
        command->Address = address;
        command->Prepare(false);
    }
    // The port is the one the information reading left open; it is not opened here.
    Step(evStart);
}

void THermeticityTestProcess::SetTimer(bool enabled) {
    FTimer->SetEnabled(enabled);
}

void THermeticityTestProcess::Send(TModuleCommandBase& command) {
    // The test runs only while connected; a port that is gone and cannot be reopened would
    // leave the run waiting for a completion that never comes, so it ends it as a line fault.
    if (!FCommunicator->RunCommand(FTransaction, &command,
                                   [this, &command] { OnCommandDone(command); })) {
        FErrorCode = ecCommError;
        Step(evFail);
    }
}

void THermeticityTestProcess::OnCommandDone(TModuleCommandBase& command) {
    const TOutcomeClass outcome = ClassifyOutcome(command.Result, command.ResponseCode);
    if (outcome == TOutcomeClass::Continue) {
        Step(evContinue);
        return;
    }
    FErrorCode = OutcomeErrorCode(outcome, {ecNoReply, ecCommError, ecRefused, ecControllerFault});
    Step(evFail);
}

void THermeticityTestProcess::GoTo(std::uint8_t stage) {
    FStage = stage;
    Step(evContinue);
}

bool THermeticityTestProcess::Read(std::uint8_t returnStage) {
    FReturnStage = returnStage;
    GoTo(15);
    return !FFinished;
}

void THermeticityTestProcess::SetStatus(int textId) {
    FStore->SetString(kProcessStatusKey, ResString(textId));
}

void THermeticityTestProcess::SetRemaining(TDateTime interval) {
    FStore->SetString(kTimeLeftKey, RemainingTimeText(interval));
}

void THermeticityTestProcess::BeginWaitLimit() {
    if (FWaitLimitMs <= 0 || FWaitLimitRunning)
        return;
    FWaitLimitRunning = true;
    FWaitEndTime = FClock->Now() + static_cast<double>(FWaitLimitMs) / kMsPerDay;
}

bool THermeticityTestProcess::WaitLimitReached() {
    if (!FWaitLimitRunning || std::llround((FWaitEndTime - FClock->Now()) * kMsPerDay) > 0)
        return false;
    FErrorCode = ecWaitLimit;
    Step(evFail);
    return true;
}

long long THermeticityTestProcess::MsUntilEnd(TDateTime now) const {
    // Compared at the clock's millisecond resolution: an end time computed as now plus minutes
    // in days carries a rounding error far below a millisecond, which must not cost a tick.
    return std::llround((FEndTime - now) * kMsPerDay);
}

void THermeticityTestProcess::Step(TProcessEvent event) {
    bool report = false;
    int notice = ntNone;
    TProcessEvent reported = event;
    switch (event) {
    case evStart:
        FRunning = true;
        FErrorCode = ecNone;
        FStopRequested = false;
        FFinished = false;
        FTestPhase = false;
        FWaitLimitRunning = false;
        FStage = 0;
        FChangeMask = 0;
        report = true;
        [[fallthrough]];
    case evContinue:
        if (FStopRequested) {
            Step(evStop);
            break;
        }
        report = RunStage(notice) || report;
        break;
    case evTick:
        // A tick queued before the timer went off belongs to no run.
        if (!FRunning)
            return;
        report = RunTick(notice, reported);
        break;
    case evDone:
        SetTimer(false);
        FFinished = true;
        FErrorCode = ecDone;
        report = true;
        break;
    case evFail:
        SetTimer(false);
        FFinished = true;
        // The remaining time written by the tick that ended the test still goes out with the
        // final report when the verdict cannot be formed.
        FChangeMask = cmStatus | (FChangeMask & cmTimeLeft);
        SetStatus(kTextFailed);
        report = true;
        break;
    case evStop:
        SetTimer(false);
        FFinished = true;
        FChangeMask = cmStatus;
        SetStatus(kTextStopped);
        report = true;
        break;
    default:
        return;
    }
    if (report && FRunning) {
        if (FFinished)
            FRunning = false;
        if (FHandler)
            FHandler(*this, reported, FChangeMask, notice);
        FChangeMask = 0;
    }
}

bool THermeticityTestProcess::RunStage(int& notice) {
    switch (FStage) {
    case 0:
        // The first exchange waits one timer period after the start.
        SetTimer(true);
        return false;
    case 1:
        FChangeMask = cmStatus;
        SetStatus(2061);
        FStage = 2;
        Send(FReadInfo);
        return true;
    case 2: {
        // Another module on the line would get the range change and the test verdict of the
        // one that was connected.
        const std::string* serial = FStore->GetString(kSerialKey);
        if (!serial || *serial != FReadInfo.Serial) {
            FErrorCode = ecSerialMismatch;
            Step(evFail);
            return false;
        }
        SetTimer(true);
        return false;
    }
    case 3:
        FSetRange.RangeIndex = LowByte(FStore->GetUnsigned(kModRangeIndexKey));
        FChangeMask = cmStatus;
        SetStatus(2050);
        FStage = 4;
        Send(FSetRange);
        return true;
    case 4:
        FStore->SetUnsigned(kCurrRangeIndexKey, FSetRange.RangeIndex);
        SetTimer(true);
        return false;
    case 5:
        // Only modules with a family code understand the averaging command.
        if (FamilyCodeSet(LowByte(FStore->GetUnsigned(kDevTypeKey)))) {
            FSetAveraging.Averaging = 1000;
            FChangeMask = cmStatus;
            SetStatus(2062);
            FStage = 6;
            Send(FSetAveraging);
            return true;
        }
        GoTo(7);
        return false;
    case 6:
        SetTimer(true);
        return false;
    case 7:
        FChangeMask = cmStatus;
        SetStatus(2051);
        FStage = 8;
        Send(FReadPressure);
        return true;
    case 8: {
        const std::uint8_t status = FReadPressure.DeviceStatus;
        if (IsFaulty(status)) {
            FErrorCode = ecFaulty;
            Step(evFail);
        } else {
            GoTo(IsStarting(status) ? 9 : 13);
        }
        return false;
    }
    case 9:
        BeginWaitLimit();
        FChangeMask = cmStatus;
        SetStatus(2052);
        FStage = 10;
        SetTimer(true);
        return true;
    case 11:
        FStage = 12;
        Send(FReadPressure);
        return false;
    case 12: {
        const std::uint8_t status = FReadPressure.DeviceStatus;
        if (IsFaulty(status)) {
            FErrorCode = ecFaulty;
            Step(evFail);
        } else if (IsStarting(status)) {
            FStage = 10; // the next tick asks again
        } else {
            GoTo(13);
        }
        return false;
    }
    case 13: {
        // The operator chooses 1 to 10; a negative count from elsewhere means no smoothing
        // rather than a window of four billion readings.
        const std::int32_t window = FStore->GetInt(kPressAverageKey);
        FFilter.SetWindow(window > 0 ? static_cast<std::uint32_t>(window) : 0u);
        FTestStartRequested = false;
        BeginWaitLimit();
        FChangeMask = cmStatus;
        SetStatus(2053);
        notice = ntWaitTestStart;
        FStage = 14;
        SetTimer(true);
        return true;
    }
    case 15:
        FStage = 16;
        Send(FReadPressure);
        return false;
    case 16: {
        const bool stored = EvaluateReading();
        FStage = FReturnStage;
        return stored;
    }
    case 17: {
        // A delay that is not positive is no delay.
        const std::int32_t delay = FStore->GetInt(kStartDelayKey);
        if (delay <= 0) {
            GoTo(19);
            return false;
        }
        const TDateTime now = FClock->Now();
        FEndTime = now + delay * kDaysPerMinute;
        if (!Read(18))
            return false;
        FChangeMask = cmTimeLeft | cmStatus;
        SetStatus(2054);
        SetRemaining(FEndTime - now);
        return true;
    }
    case 19: {
        // A start pressure of 0 (a gauge module open to the air) or one that is not finite
        // leaves nothing to relate the change to: better refused now than judged after the
        // whole test time.
        const double start = static_cast<float>(FStore->GetFloat(kCurrentPressureKey));
        if (start == 0.0 || !std::isfinite(start)) {
            FErrorCode = ecStartPressureUnusable;
            Step(evFail);
            return false;
        }
        const TDateTime now = FClock->Now();
        FEndTime = now + FStore->GetInt(kTestTimeKey) * kDaysPerMinute;
        FTestPhase = true;
        if (!Read(20))
            return false;
        FChangeMask = cmStartPressure | cmPressureDelta | cmTimeLeft | cmStatus;
        // The start pressure is the smoothed reading stored last; the reading just asked for
        // arrives later and counts towards the change.
        FStore->SetFloat(kStartPressureKey,
                         static_cast<float>(FStore->GetFloat(kCurrentPressureKey)));
        FStore->SetFloat(kPressureDeltaKey, 0.0f);
        SetRemaining(FEndTime - now);
        SetStatus(2055);
        return true;
    }
    case 21:
        WriteVerdict();
        return false;
    default:
        return false;
    }
}

bool THermeticityTestProcess::RunTick(int& notice, TProcessEvent& reported) {
    switch (FStage) {
    case 0:
    case 2:
    case 4:
    case 6:
        // Each set-up exchange follows the previous one after one full timer period.
        SetTimer(false);
        GoTo(static_cast<std::uint8_t>(FStage + 1));
        return false;
    case 10:
        if (WaitLimitReached())
            return false;
        GoTo(11);
        return false;
    case 14:
        if (FTestStartRequested && FFilter.SampleTaken()) {
            GoTo(17);
            // The stages reached above have reported their own changes; this report only tells
            // the tab that the confirmation was taken.
            reported = evContinue;
            notice = ntTestStartAccepted;
            return true;
        }
        if (WaitLimitReached())
            return false;
        Read(14);
        return false;
    case 18:
    case 20: {
        const TDateTime now = FClock->Now();
        if (MsUntilEnd(now) > 0) {
            if (!Read(FStage))
                return false;
            FChangeMask = cmTimeLeft;
            SetRemaining(FEndTime - now);
            return true;
        }
        if (FStage == 18) {
            GoTo(19);
            return false;
        }
        // The test time is over: the last remaining time goes out with the verdict's report.
        FChangeMask = cmTimeLeft;
        SetRemaining(0.0);
        GoTo(21);
        return false;
    }
    default:
        // No tick action here, for instance while a reading is outstanding: the tick is
        // skipped, so at most one command is ever outstanding.
        return false;
    }
}

bool THermeticityTestProcess::EvaluateReading() {
    const std::uint8_t status = FReadPressure.DeviceStatus;
    if (IsFaulty(status)) {
        FErrorCode = ecFaulty;
        Step(evFail);
        return false;
    }
    // The start-up wait is over: a module that starts again has been reset or lost power, and
    // its readings no longer belong to the same test.
    if (IsStarting(status)) {
        FErrorCode = ecRestarted;
        Step(evFail);
        return false;
    }
    // Stored in the unit the module reports with the reading, never converted.
    const float average = FFilter.Add(FReadPressure.Pressure);
    FStore->SetFloat(kCurrentPressureKey, average);
    FStore->SetUnsigned(kPressureUnitsKey, FReadPressure.UnitsCode);
    FChangeMask = cmCurrentPressure | cmChartPoint;
    if (FTestPhase) {
        // The start pressure was stored from a float reading: taken back as that float, an
        // unchanged pressure gives no change.
        const long double delta =
            static_cast<long double>(average) -
            static_cast<long double>(static_cast<float>(FStore->GetFloat(kStartPressureKey)));
        FStore->SetFloat(kPressureDeltaKey, static_cast<float>(delta));
        FChangeMask |= cmPressureDelta;
    }
    return true;
}

void THermeticityTestProcess::WriteVerdict() {
    const TLeakVerdict verdict = LeakVerdict(
        static_cast<float>(FStore->GetFloat(kStartPressureKey)),
        static_cast<float>(FStore->GetFloat(kCurrentPressureKey)), FStore->GetInt(kTestTimeKey),
        static_cast<float>(FStore->GetFloat(kLeakLimitKey)));
    if (!verdict.Defined) {
        FErrorCode = ecNoVerdict;
        Step(evFail);
        return;
    }
    FStore->SetString(kProcessStatusKey, verdict.Text);
    FChangeMask |= cmStatus;
    Step(evDone);
}
