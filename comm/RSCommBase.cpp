/*
 * Runs module commands over a port on a worker thread and brings their results back through the Qt
 * event queue. RunCommand opens the port if needed, has the command fill the transaction and hands
 * it to the thread; the completion event then reaches the message window, which dispatches the
 * callbacks. The settings are read once at opening, so a change made while the port is open waits
 * for the next opening.
 */
#include "comm/RSCommBase.h"

#include "comm/RSCommThread.h"
#include "comm/SerialBytePort.h"
#include "comm/TransactionDoneEvent.h"
#include "module/ModuleCommandBase.h"
#include "props/GeneralError.h"

#include <QCoreApplication>

namespace {
const std::uint32_t SpeedTable[TRSCommBase::SpeedCount] = {1200,  2400,  4800,  9600,
                                                           19200, 38400, 57600, 115200};
}

TTransactionDoneEvent::TTransactionDoneEvent(TRSCommTransaction* transaction)
    : QEvent(EventType()), FTransaction(transaction) {}

QEvent::Type TTransactionDoneEvent::EventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

int TRSCommMessageWindow::TransactionDoneEventType() { return TTransactionDoneEvent::EventType(); }

bool TRSCommMessageWindow::event(QEvent* e) {
    if (e->type() == TTransactionDoneEvent::EventType()) {
        *FCommandPending = false;
        // The pending flag is cleared before this call because a callback may run the next
        // command, which sets the flag again; clearing it afterwards would wipe that out.
        static_cast<TTransactionDoneEvent*>(e)->Transaction()->DispatchCompletion();
        return true;
    }
    return QObject::event(e);
}

TRSCommBase::TRSCommBase()
    : FPortFactory(SerialPortFactory()),
      FMessageWindow(std::make_unique<TRSCommMessageWindow>(&FCommandPending)) {}

// Stops the worker while the message window it was given still exists.
TRSCommBase::~TRSCommBase() { Close(); }

std::uint32_t TRSCommBase::BaudRateOf(std::uint8_t baudIndex) {
    return baudIndex < SpeedCount ? SpeedTable[baudIndex] : 19200;
}

void TRSCommBase::SetBaudIndex(std::uint8_t index) {
    FBaudIndex = index < SpeedCount ? index : DefaultBaudIndex;
}

void TRSCommBase::SetParityCode(std::uint8_t code) { FParityCode = code <= 2 ? code : 0; }

void TRSCommBase::SetStopBitsCode(std::uint8_t code) { FStopBitsCode = code <= 1 ? code : 0; }

void TRSCommBase::SetIntervalFactor(std::int32_t factor) {
    // A factor of 0 would make the interval time-out 0 ms at every speed.
    FIntervalFactor = factor == 0 ? 1 : factor;
}

TLineSettings TRSCommBase::LineSettings() const {
    TLineSettings s;
    s.PortName = FPortName;
    s.BaudRate = BaudRateOf(FBaudIndex);
    s.ParityCode = FParityCode <= 2 ? FParityCode : 0;
    s.StopBitsCode = FStopBitsCode == 1 ? 1 : 0;
    // Below 19200 bit/s one byte takes longer than a millisecond on the line, so every
    // per-byte time scales with the speed (16 at 1200 bit/s).
    const int factor = s.BaudRate >= 19200 ? 1 : static_cast<int>(19200 / s.BaudRate);
    // At 9600 bit/s the speed factor is 19200 / 9600 = 2, so an interval factor of 3 allows 6 ms
    // between bytes; at 57600 it allows 3 ms.
    s.IntervalTimeoutMs = factor * FIntervalFactor;
    s.TotalTimeoutMultiplierMs = factor;
    s.TotalTimeoutConstantMs = FReadTimeout;
    s.WriteTimeoutMultiplierMs = factor;
    s.WriteTimeoutConstantMs = 100;
    return s;
}

void TRSCommBase::SetPortFactory(TPortFactory factory) {
    FPortFactory = factory ? std::move(factory) : SerialPortFactory();
}

TPortFactory TRSCommBase::SerialPortFactory() {
    return [](const TLineSettings& settings) { return TSerialBytePort::OpenPort(settings); };
}

bool TRSCommBase::Open() {
    if (IsOpen())
        return true;
    auto thread = std::make_unique<TRSCommThread>(FPortFactory, LineSettings(), FMessageWindow.get());
    if (!thread->WaitStarted())
        return false;
    // Kept only after a successful start; on failure the local pointer destroys the thread and
    // FThread is left as it was.
    FThread = std::move(thread);
    return true;
}

void TRSCommBase::Close() {
    // Destroying the worker waits for a running exchange; its completion, and any other
    // that was posted but not yet delivered, is dropped so no callback runs after Close.
    FThread.reset();
    QCoreApplication::removePostedEvents(FMessageWindow.get(), TTransactionDoneEvent::EventType());
    FCommandPending = false;
}

bool TRSCommBase::RunCommand(TRSCommTransaction* transaction, TModuleCommandBase* command,
                             TRSCommTransaction::UserCallback userCallback) {
    if (!transaction)
        throw EGeneralError("Не инициализирован объект транзакции.");
    if (!command)
        throw EGeneralError("Не инициализирован объект команды модуля.");
    if (!userCallback)
        throw EGeneralError("Не инициализирован объект пользовательской функции callback.");
    if (!IsOpen() && !Open())
        return false;
    // The data goes in before BuildRequest, which in the direct framing computes the check byte
    // over the bytes already in the frame.
    const std::uint8_t length = command->FillRequest(*transaction);
    // The command is captured as a bare pointer, so it must outlive the completion, or the Close
    // that drops it.
    transaction->SetCallbacks(
        [command](TRSCommTransaction& done) { command->OnTransactionDone(done); },
        std::move(userCallback));
    transaction->BuildRequest(command->Address, command->NoReply, command->GetCommandNumber(),
                              length);
    FCommandPending = true;
    FThread->StartTransaction(transaction);
    return true;
}
