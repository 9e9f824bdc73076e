#pragma once

#include "module/ModuleCommands.h"
#include "process/Process.h"

#include <cstdint>
#include <functional>

class IModDeviceType;

// One reading of the barometric module that shares the line with the module being verified, so
// that the atmospheric pressure of a verification can be proposed rather than typed. Only a
// directly wired -04 line can carry one (its module place 3); a reading is asked for only while
// the line is idle, as one command of its own, and nothing is proposed unless the module answered
// with a sound reading.
class TBarometerReading : public IProcess {
public:
    static constexpr std::uint8_t BarometerAddress = 3;

    // The outcome: Sound with the pressure in kPa, or not.
    struct TResult {
        bool Sound = false;
        double PressureKPa = 0.0;
    };
    using Handler = std::function<void(const TResult&)>;

    // Whether a barometric module other than the connected one can be on this line: a -04 line
    // connected to the module at another place.
    static bool Applies(const IModDeviceType* deviceType, std::uint8_t connectedAddress);

    // Sends the reading when the line is open and no command is outstanding; the handler gets
    // the outcome on the UI thread. False, and the handler is never called, when nothing was sent.
    bool Start(TRSCommBase* communicator, TRSCommTransaction* transaction, Handler handler);

    // What a reply says: a reading in a known unit from a module that is neither faulty, starting
    // nor unreliable, converted to kPa.
    static TResult Judge(const TModCmd1_ReadPressure& command);

private:
    void OnCommandDone();

    TModCmd1_ReadPressure FReadPressure;
    Handler FHandler;
};
