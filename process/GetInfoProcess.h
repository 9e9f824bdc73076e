#pragma once

#include "module/ModuleCommands.h"
#include "process/Process.h"

#include <cstdint>
#include <functional>

class IDataManager;

// Reads everything the program knows of a module when the operator connects: identification,
// the thirteen general cells, then per range (last to first) its description, four coefficient
// cells and the user-correction record. Ends with the port left open, the program connected.
class TGetInfoProcess : public IProcess {
public:
    // Called with the process, the event and the progress percentage (null when the event
    // carries none: a port that did not open, a disconnection).
    using EventHandler = std::function<void(TGetInfoProcess&, TProcessEvent, const int* percent)>;

    enum TErrorCode : std::uint8_t {
        ecNone = 0,
        ecDone = 1,
        ecPortNotOpened = 2,
        ecNoReply = 3,
        ecCommError = 4,
        ecRefused = 5,
        ecControllerFault = 6,
    };

    explicit TGetInfoProcess(IDataManager* store);

    void Start(std::uint8_t address, TRSCommBase* communicator, TRSCommTransaction* transaction,
               EventHandler handler);
    void RequestStop() { FStopRequested = true; }
    void Disconnect();
    void Step(TProcessEvent event);

    std::uint8_t ErrorCode() const { return FErrorCode; }
    std::uint8_t Stage() const { return FStage; }

private:
    void Send(TModuleCommandBase& command);
    void OnCommandDone(TModuleCommandBase& command);
    void GoTo(std::uint8_t stage);
    // Runs the action of the current stage; true when this stage reports.
    bool RunStage();
    void StoreIdentification();
    void StoreRangeDescription();
    int Percent() const;

    EventHandler FHandler;
    std::uint8_t FErrorCode = ecNone;
    IDataManager* FStore;
    TModCmd0_ReadInfo FReadInfo;
    TModCmd14_ReadRangeInfo FReadRange;
    TModCmd140_ReadEeprom FReadEeprom;
    std::uint8_t FStage = 0;
    bool FStopRequested = false;
    bool FFinished = false;
    std::int32_t FProgressCount = 0;
    std::int32_t FProgressTotal = 0;
    std::int32_t FBlockCounter = 0;
    std::int32_t FRangeCounter = 0;
};
