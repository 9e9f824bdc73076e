#pragma once

#include "cli/CliOptions.h"
#include "comm/RSCommBase.h"
#include "comm/SimBytePort.h"
#include "module/DeviceTypes.h"
#include "props/PropertiesManager.h"

#include <QEventLoop>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

class TStopSignals;

// What one run of the command-line companion owns: the communicator set up from the device
// type as the connection tab does it, and the module data store.
class TCliSession {
public:
    explicit TCliSession(const TCliOptions& options);
    ~TCliSession();

    // Empty when the session can run; otherwise why not (a usage error).
    const std::string& SetupError() const { return FSetupError; }

    int Run();

private:
    int RunPorts();
    int RunSearch();
    int RunInfo();
    int RunMeasure();
    int RunLeakTest();
    int RunVerify(); // cli/VerifyCommand.cpp
    int RunPassword();
    int RunUnlockCode();
    // The measuring commands' own options, checked against their limits; false (with the
    // message on stderr) on a usage error.
    bool CommandOption(const std::string& name, double low, double high, double& value,
                       bool integer);
    // Reads the module information into the store; the exit code (0 when read).
    int ReadModuleInformation();
    // Reads the module information and settles the range index (-1: the module's current
    // range); the exit code, a usage error for a range the module does not have.
    int ConnectForRange(double& range);
    std::uint8_t ModuleAddress() const;
    // The exit code (and the window's message on stderr) of a measurement that ended with a
    // failure: measure and verify share them.
    int MeasurementFailure(std::uint8_t checkErrorCode);
    // After a run that ended with a communication failure: whether the port itself failed,
    // said on stderr when it did.
    bool PortLost();
    // --reconnect-limit while the port is away: the time counts from the loss until a reading
    // comes again, so a port that opens but fails again at once has not come back.
    struct TReconnectBudget {
        std::int64_t LimitMs = 0; // 0: no waiting, the port-lost exit at once
        std::optional<std::chrono::steady_clock::time_point> LostAt;
        void Reading() { LostAt.reset(); }
    };
    // After a run that ended with errorIsComm: when the port itself failed and the budget has
    // time left, closes the port, waits for it to return and reopens it (saying so on stderr);
    // true when it is open again and the run may go on with what (a text) it was doing.
    bool AwaitPortReturn(bool errorIsComm, TReconnectBudget& budget, const char* what);
    // From here on SIGINT and SIGTERM ask the running process to stop instead of ending the
    // program.
    void WatchStopSignals();
    // After a run: when a signal stopped it, closes the port, says so and gives the exit code;
    // otherwise 0.
    int StoppedBySignal();
    // Runs loop while process runs (its callback quits the loop when it ends); a stop signal
    // meanwhile asks the process to stop, as the window's stop button does.
    template <typename Process> void RunUntilEnded(Process& process, QEventLoop& loop) {
        FStopRunning = [&process] { process.RequestStop(); };
        if (process.Running())
            loop.exec();
        FStopRunning = nullptr;
    }

    const TCliOptions& FOptions;
    std::unique_ptr<IModDeviceType> FDeviceType;
    TRSCommBase FCommunicator;
    TPropertiesManager FModuleData;
    std::shared_ptr<TSimLine> FSimLine;
    std::string FSetupError;
    std::unique_ptr<TStopSignals> FStopSignals;
    // The stop request of the process running now, for a signal to call.
    std::function<void()> FStopRunning;
};

// Writes the store as one JSON object, keys in the store's order.
void WriteStoreJson(const TPropertiesManager& store, std::ostream& out);
// A JSON string literal of UTF-8 text.
std::string JsonString(const std::string& text);
