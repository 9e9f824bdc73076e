#pragma once

#include "module/ModuleCommands.h"
#include "process/AverageFilter.h"
#include "process/Clock.h"
#include "process/Process.h"
#include "process/ProcessTimer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class IDataManager;

// The outcome of a leak test from its start and final pressures.
struct TLeakVerdict {
    // false when the figures give no relative change to judge by (start pressure 0 or not
    // finite, final pressure not finite, or no test time); the run then ends without a verdict.
    bool Defined = false;
    // 2056 no leak, 2057 leak within the limit, 2058 leak above it; 2059 when not defined.
    int TextId = 0;
    // Pressure loss in percent of the start pressure per minute; positive for a falling pressure.
    float Leak = 0.0f;
    // The status text: the string-table text, with the leak put in place of its "%.3f".
    std::string Text;
};

// Relative change (current - start) / start in extended precision, divided by the test time and
// turned into a loss in percent per minute, narrowed to float; a loss not above 0 (or not a
// number) is no leak, a loss up to the limit inclusive passes. Both pressures are the module's
// single-precision figures: compared with a wider value, an unchanged pressure would show a
// change in the digits that only one of them has.
TLeakVerdict LeakVerdict(float startPressure, float currentPressure, int testTimeMinutes,
                         float leakLimit);

// "nn:ss" of an interval given in days: minutes of the hour and seconds, whole hours dropped.
// The interval is first rounded to whole milliseconds, the resolution of the clock, and the
// fraction of the second is then dropped, as a date-time format does: 59.9996 s reads "01:00",
// 59.9994 s reads "00:59". A negative interval reads as its magnitude; a non-finite one "00:00".
std::string RemainingTimeText(TDateTime interval);

// The leak test of the pneumatic system the connected module is attached to: checks that the
// module on the line is the connected one, selects the range, configures averaging, waits for
// the module's start-up, publishes the smoothed pressure until the operator confirms, then lets
// the system settle for the start delay and follows the pressure for the test time. Everything
// it finds goes into the module data store under "HermeticityTest.Data:"; the port stays open
// whatever the end.
class THermeticityTestProcess : public TTimedProcess {
public:
    // Called with the process, the event, what changed since the last call (cleared after the
    // call) and the notice of this step (1: waiting for the test start, 2: test start accepted).
    using EventHandler = std::function<void(THermeticityTestProcess&, TProcessEvent,
                                            std::uint32_t& changeMask, int notice)>;

    enum TErrorCode : std::uint8_t {
        ecNone = 0,
        ecDone = 1,
        ecNoReply = 2,
        ecCommError = 3,
        ecRefused = 4,
        ecControllerFault = 5,
        ecFaulty = 6,
        ecRestarted = 7,
        ecSerialMismatch = 8,
        // The test ran to its end but the final pressure (not finite) gives no relative leak;
        // status 2059 instead of a verdict.
        ecNoVerdict = 9,
        // The start pressure is 0 (a gauge module open to the air) or not finite: no relative
        // leak can come of it, so the test is refused before it begins.
        ecStartPressureUnusable = 10,
        // The module's start-up and the wait for the test start together outlasted the wait
        // limit.
        ecWaitLimit = 11,
    };

    // ChangeMask bits: which displayed values changed.
    enum : std::uint32_t {
        cmStartPressure = 0x01,
        cmCurrentPressure = 0x02, // with its unit
        cmPressureDelta = 0x04,
        cmTimeLeft = 0x10,
        cmStatus = 0x20,
        cmChartPoint = 0x40,
    };

    enum TNotice : int { ntNone = 0, ntWaitTestStart = 1, ntTestStartAccepted = 2 };

    explicit THermeticityTestProcess(IDataManager* store,
                                     std::unique_ptr<IProcessTimer> timer = nullptr,
                                     const IClock* clock = nullptr);
    ~THermeticityTestProcess() override;
    THermeticityTestProcess(const THermeticityTestProcess&) = delete;
    THermeticityTestProcess& operator=(const THermeticityTestProcess&) = delete;

    void Start(std::uint8_t address, TRSCommBase* communicator, TRSCommTransaction* transaction,
               EventHandler handler);
    void RequestStop() { FStopRequested = true; }
    void RequestTestStart() { FTestStartRequested = true; }
    // The longest the module's start-up and the wait for the test start may last together,
    // counted from the first of them; a run still waiting then ends with ecWaitLimit. 0 (the
    // default) waits as long as it takes, as the window's operator decides when to stop.
    void SetWaitLimitMs(std::int64_t ms) { FWaitLimitMs = ms > 0 ? ms : 0; }
    void Step(TProcessEvent event);

    std::uint8_t ErrorCode() const { return FErrorCode; }
    std::uint8_t Stage() const { return FStage; }
    std::uint8_t ReturnStage() const { return FReturnStage; }
    bool TestPhase() const { return FTestPhase; }

private:
    void Send(TModuleCommandBase& command);
    void OnCommandDone(TModuleCommandBase& command);
    void GoTo(std::uint8_t stage);
    // Takes a reading through stage 15 and comes back to returnStage; false when the run ended
    // meanwhile (a stop request, or a command that could not be sent).
    bool Read(std::uint8_t returnStage);
    // Runs the action of the current stage; true when this stage reports.
    bool RunStage(int& notice);
    // Runs the tick action of the current stage; true when the tick reports, with the event it
    // reports under.
    bool RunTick(int& notice, TProcessEvent& reported);
    // Stage 16: judges and stores the reading just received; true when it was stored.
    bool EvaluateReading();
    void WriteVerdict();
    void SetStatus(int textId);
    void SetRemaining(TDateTime interval);
    // Milliseconds until the end time at now, rounded; the wait is over at 0 or below.
    long long MsUntilEnd(TDateTime now) const;
    void SetTimer(bool enabled);
    // Starts the wait limit's count unless it runs already.
    void BeginWaitLimit();
    // Ends the run when the wait limit is reached; true when it did.
    bool WaitLimitReached();

    EventHandler FHandler;
    std::uint8_t FErrorCode = ecNone;
    IDataManager* FStore;
    TModCmd0_ReadInfo FReadInfo;
    TModCmd1_ReadPressure FReadPressure;
    TModCmd34_SetPressureAveraging FSetAveraging;
    TModCmd35_SetActiveRange FSetRange;
    std::uint8_t FStage = 0;
    std::uint8_t FReturnStage = 0;
    bool FStopRequested = false;
    bool FTestStartRequested = false;
    bool FFinished = false;
    std::uint32_t FChangeMask = 0;
    TAverageFilter FFilter;
    TDateTime FEndTime = 0.0;
    bool FTestPhase = false;
    std::int64_t FWaitLimitMs = 0;
    bool FWaitLimitRunning = false;
    TDateTime FWaitEndTime = 0.0;
};
