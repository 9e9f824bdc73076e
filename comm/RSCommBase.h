#pragma once

#include "comm/LineSettings.h"
#include "comm/RSCommTransaction.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class IBytePort;
class TModuleCommandBase;
class TRSCommThread;
class QEvent;

// Creates and opens the port for a line; runs on the worker thread, which then owns the port.
// Returns null when the port cannot be opened or configured.
using TPortFactory = std::function<std::unique_ptr<IBytePort>(const TLineSettings&)>;

// Receives finished exchanges on the UI thread and hands them to their transaction.
class TRSCommMessageWindow : public QObject {
public:
    explicit TRSCommMessageWindow(bool* commandPending) : FCommandPending(commandPending) {}
    static int TransactionDoneEventType();

protected:
    bool event(QEvent* e) override;

private:
    bool* FCommandPending;
};

// The one object through which the program talks to a module: line settings, the port, the
// worker thread that runs every exchange, and the hand-back of finished exchanges to the UI
// thread. One command is outstanding at a time in the whole program.
class TRSCommBase {
public:
    TRSCommBase();
    ~TRSCommBase();
    TRSCommBase(const TRSCommBase&) = delete;
    TRSCommBase& operator=(const TRSCommBase&) = delete;

    static constexpr std::uint8_t DefaultBaudIndex = 4;
    static constexpr int SpeedCount = 8;
    // Bits per second for a speed index; 19200 for an index outside the table.
    static std::uint32_t BaudRateOf(std::uint8_t baudIndex);

    const std::string& PortName() const { return FPortName; }
    void SetPortName(const std::string& name) { FPortName = name; }
    std::uint8_t BaudIndex() const { return FBaudIndex; }
    void SetBaudIndex(std::uint8_t index);
    std::uint8_t ParityCode() const { return FParityCode; }
    void SetParityCode(std::uint8_t code);
    std::uint8_t StopBitsCode() const { return FStopBitsCode; }
    void SetStopBitsCode(std::uint8_t code);
    std::int32_t ReadTimeout() const { return FReadTimeout; }
    void SetReadTimeout(std::int32_t ms) { FReadTimeout = ms; }
    std::int32_t IntervalFactor() const { return FIntervalFactor; }
    void SetIntervalFactor(std::int32_t factor);

    // The settings an Open() now would apply (speed, parity, stop bits, time-outs).
    TLineSettings LineSettings() const;

    // Replaces how ports are opened (the simulated port of the demo mode, tests). An empty
    // factory restores the real serial port.
    void SetPortFactory(TPortFactory factory);
    static TPortFactory SerialPortFactory();

    bool IsOpen() const { return FThread != nullptr; }
    bool Open();
    void Close();
    bool RunCommand(TRSCommTransaction* transaction, TModuleCommandBase* command,
                    TRSCommTransaction::UserCallback userCallback);

    // True from RunCommand until its completion has been delivered (or Close dropped it):
    // the one command the whole program may have outstanding.
    bool CommandPending() const { return FCommandPending; }

    QObject* MessageWindow() const { return FMessageWindow.get(); }

private:
    std::string FPortName = "COM1";
    std::uint8_t FBaudIndex = DefaultBaudIndex;
    std::uint8_t FParityCode = 0;
    std::uint8_t FStopBitsCode = 0;
    std::int32_t FReadTimeout = 100;
    std::int32_t FIntervalFactor = 1;
    TPortFactory FPortFactory;
    bool FCommandPending = false;
    std::unique_ptr<TRSCommMessageWindow> FMessageWindow;
    std::unique_ptr<TRSCommThread> FThread;
};
