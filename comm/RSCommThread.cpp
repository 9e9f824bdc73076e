/*
 * Opens the port on a worker thread, reports the outcome, then runs transactions one after another
 * until told to stop. FMutex guards the three flags and the one-pointer slot FCurrent; FWake
 * signals both ways, so each waiter rechecks its own condition. A caller waits in WaitStarted and
 * hands over work only when it returned true, since after a failed open the loop never runs.
 */
#include "comm/RSCommThread.h"

#include "comm/BytePort.h"
#include "comm/FrameTrace.h"
#include "comm/RSCommTransaction.h"
#include "comm/TransactionDoneEvent.h"
#include "props/GeneralError.h"

#include <QCoreApplication>
#include <QThread>

TRSCommThread::TRSCommThread(PortFactory factory, const TLineSettings& settings,
                             QObject* resultReceiver)
    : FFactory(std::move(factory)), FSettings(settings), FResultReceiver(resultReceiver),
      FThread(QThread::create([this] { Execute(); })) {
    FThread->start();
}

TRSCommThread::~TRSCommThread() {
    SignalStop();
    FThread->wait();
}

bool TRSCommThread::WaitStarted() {
    std::unique_lock<std::mutex> lock(FMutex);
    FWake.wait(lock, [this] { return FStarted; });
    return FPortOpen;
}

void TRSCommThread::StartTransaction(TRSCommTransaction* transaction) {
    if (!transaction)
        throw EGeneralError("Не инициализирован объект транзакции.");
    {
        std::lock_guard<std::mutex> lock(FMutex);
        // A second call before the worker empties the slot replaces the first pointer, whose
        // exchange then never runs.
        FCurrent = transaction;
    }
    FWake.notify_all();
}

void TRSCommThread::SignalStop() {
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FStop = true;
    }
    FWake.notify_all();
}

void TRSCommThread::Execute() {
    std::unique_ptr<IBytePort> port;
    try {
        port = FFactory ? FFactory(FSettings) : nullptr;
    } catch (...) {
        port.reset();
    }
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FStarted = true;
        FPortOpen = port != nullptr;
    }
    FWake.notify_all();
    if (!port)
        return;

    for (;;) {
        TRSCommTransaction* transaction = nullptr;
        {
            std::unique_lock<std::mutex> lock(FMutex);
            FWake.wait(lock, [this] { return FStop || FCurrent != nullptr; });
            // Stop wins over a filled slot: a transaction not yet taken is dropped without a
            // completion event.
            if (FStop)
                break;
            transaction = FCurrent;
            FCurrent = nullptr;
        }
        // Nothing may leave the worker as an exception; an exchange that somehow throws posts
        // no completion, exactly like one the port never finished.
        try {
            transaction->RunExchange(*port);
            TraceExchange(*transaction);
            // Posted last, because the receiving thread may reuse the transaction as soon as the
            // event arrives; Qt deletes the event.
            QCoreApplication::postEvent(FResultReceiver, new TTransactionDoneEvent(transaction));
        } catch (...) {
        }
    }
    port.reset(); // closed on the thread that owns it
}
