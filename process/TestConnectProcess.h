#pragma once

#include "module/ModuleCommands.h"
#include "process/Process.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class IModDeviceType;

// One module place of the device type, whether a module answered there, and its serial
// number when it told it (empty otherwise).
struct TFoundDevice {
    std::string Name;
    std::uint8_t Address = 0;
    bool Found = false;
    std::string Serial;
};

// Asks every module place the device type allows, once each, with a pressure reading, and
// collects those that answered; a module that answered is asked once for its identification,
// so that the operator can tell the modules found apart by their serial numbers. Uses the port
// and speed set in the communicator; cannot be stopped; ends by itself after the last place.
class TTestConnectProcess : public IProcess {
public:
    // Events: 1 started, 2 finished (port closed), 3 the port did not open.
    using EventHandler = std::function<void(TTestConnectProcess&, TProcessEvent)>;

    enum TErrorCode : std::uint8_t { ecRunning = 0, ecFinished = 1, ecPortNotOpened = 2 };

    void Start(IModDeviceType* deviceType, TRSCommBase* communicator,
               TRSCommTransaction* transaction, EventHandler handler);
    // The places where a module answered, in the device type's order; empty while running.
    void GetFoundList(std::vector<std::string>& list) const;

    std::uint8_t ErrorCode() const { return FErrorCode; }
    const std::vector<TFoundDevice>& Candidates() const { return FCandidates; }

private:
    void OnCommandDone();
    void OnIdentified();
    void Next();

    std::vector<TFoundDevice> FCandidates;
    std::size_t FCurrent = 0;
    EventHandler FHandler;
    std::uint8_t FErrorCode = ecRunning;
    TModCmd1_ReadPressure FReadPressure;
    TModCmd0_ReadInfo FReadInfo;
};
