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
#include <utility>
#include <vector>

class IDataManager;

// The measurement: checks that the module on the line is the connected one, activates the
// chosen sub-range, configures the module, then polls it once a second and publishes the
// smoothed pressure and the status bytes in the module data store. Between two polls it zeroes
// the module or applies a user correction when the operator asks for it.
//
// Everything runs on the UI thread, driven by the timer, the command completions and the
// operator's requests. One command is outstanding at a time; a stop is taken only at a poll tick.
class TCheckProcess : public TTimedProcess {
public:
    // Called with the process, the event of the step that reports (0, 1, 3 or 4), what changed
    // in the store since the last report (cleared after the call) and the notice.
    using EventHandler =
        std::function<void(TCheckProcess&, TProcessEvent, std::uint32_t& changeMask, int notice)>;

    enum TErrorCode : std::uint8_t {
        ecNone = 0,
        ecNoReply = 2,
        ecCommError = 3,
        ecRefused = 4,
        ecControllerFault = 5,
        ecWrongModule = 6, // the serial number differs from the connected module's
    };

    // What the owner must redraw.
    enum TChangeBits : std::uint32_t {
        cbCurrentPressure = 0x01,
        cbProcessStatus = 0x02,
        cbModuleStatus = 0x04,
        cbModuleAddStatus = 0x08,
        cbChartPoint = 0x10,
    };

    enum TNotice : int {
        ntNone = 0,
        ntLeftSound = 1,   // zeroing and user correction must be disabled
        ntBecameSound = 2, // they may be enabled
        ntZeroingFailed = 3,
        ntCorrectionFailed = 4,
    };

    enum TModuleState : std::uint8_t {
        msNone = 0,
        msSound = 1,
        msFaulty = 2,
        msStarting = 3,
        msUnreliable = 4,
    };

    // The reading of the last poll, as the module sent it, for the owner's handler of the event
    // that reports it (cbChartPoint): the float itself, not its text in the store.
    struct TReading {
        bool Sound = false; // a sound module's value; otherwise faulty, starting or unreliable
        float Value = 0;    // in the display unit, smoothed as configured
        float Raw = 0;      // the same, unsmoothed: what the module sent in the display unit
    };

    // timer: null makes the one-second Qt timer. clock: null uses the system clock.
    explicit TCheckProcess(IDataManager* store, std::unique_ptr<IProcessTimer> timer = nullptr,
                           const IClock* clock = nullptr);
    ~TCheckProcess() override;
    TCheckProcess(const TCheckProcess&) = delete;
    TCheckProcess& operator=(const TCheckProcess&) = delete;

    void Start(std::uint8_t address, TRSCommBase* communicator, TRSCommTransaction* transaction,
               EventHandler handler);
    void RequestStop() { FStopRequested = true; }
    // Requests are carried out at the next poll of the running measurement; a start and the
    // end of a run drop any that are pending.
    // The caller has written "ModuleCheck.Zeroing.Data:RefPressure".
    void RequestZeroing() { FZeroingRequested = true; }
    // The caller has written the operation and the new coefficient.
    void RequestUserCorrection() { FUserCorrectionRequested = true; }
    // Whether a user correction has been made since the last call: the module took it and its
    // coefficients have been read back into the store. Cleared by the call and by Start.
    bool TakeCorrectionMade() { return std::exchange(FCorrectionMade, false); }
    // Clears the list and adds the texts of the guided and the direct method, in that order.
    static void GetCorrectionMethods(std::vector<std::string>& list);

    void Step(TProcessEvent event);

    std::uint8_t ErrorCode() const { return FErrorCode; }
    std::uint8_t Stage() const { return FStage; }
    std::uint8_t ModuleState() const { return FModuleState; }
    std::uint32_t ChangeMask() const { return FChangeMask; }
    bool StopRequested() const { return FStopRequested; }
    bool ZeroingRequested() const { return FZeroingRequested; }
    bool UserCorrectionRequested() const { return FUserCorrectionRequested; }
    const TAverageFilter& Filter() const { return FFilter; }
    const TReading& LastReading() const { return FReading; }

    // The module's unlock code, sent before a user correction of a module with a family code.
    void SetUnlockCode(std::uint32_t code) { FUnlock.UnlockCode = code; }
    std::uint32_t UnlockCode() const { return FUnlock.UnlockCode; }

private:
    void Send(TModuleCommandBase& command, bool tolerant = false);
    void OnCommandDone(TModuleCommandBase& command, bool tolerant);
    void GoTo(std::uint8_t stage);
    void SetTimer(bool enabled) { FTimer->SetEnabled(enabled); }
    // Runs the action of the current stage; true when this stage reports.
    bool RunStage(int& notice);
    void RunTick();
    void PollDecision();
    void EvaluateReading(int& notice);
    // The module left the sound state for state: tells the owner once, forgets the pressure.
    void EnterUnsoundState(std::uint8_t state, bool dropPressure, int& notice);
    void Report(TProcessEvent event, int notice);
    void SetProcessStatus(int textId);

    std::uint8_t DevType() const;
    std::uint32_t DisplayUnit() const;
    std::uint32_t RangeIndex() const;
    std::uint32_t RangeNumber() const { return RangeIndex() + 1; }

    bool RunZeroingStage(int& notice);
    bool RunCorrectionStage(int& notice);
    void StoreTimeStamp();
    TModTimeStamp StoredTimeStamp() const;

    EventHandler FHandler;
    std::uint8_t FErrorCode = ecNone;
    IDataManager* FStore;

    TModCmd0_ReadInfo FReadInfo;
    TModCmd1_ReadPressure FReadPressure;
    TModCmd34_SetPressureAveraging FSetAveraging;
    TModCmd35_SetActiveRange FSetRange;
    TModCmd42_ResetDevice FReset;
    TModCmd43_SetOffset FSetOffset;
    TModCmd48_ReadAddStatus FReadAddStatus;
    TModCmd128_UnlockDevice FUnlock;
    TModCmd129_UserCalibration FUserCalibration;
    TModCmd140_ReadEeprom FReadEeprom;
    TModCmd141_WriteEeprom FWriteEeprom;

    std::uint8_t FStage = 0;
    bool FStopRequested = false;
    bool FZeroingRequested = false;
    bool FUserCorrectionRequested = false;
    bool FStopping = false;
    bool FModalNotice = false;
    bool FCorrectionMade = false;
    std::uint32_t FChangeMask = 0;
    std::uint8_t FModuleState = msNone;
    TAverageFilter FFilter;
    TReading FReading;
    std::int32_t FBlockCounter = 0;
    // The operation of the user correction in progress, taken once when it begins.
    std::uint8_t FOperationId = 0;
};
