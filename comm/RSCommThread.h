#pragma once

#include "comm/LineSettings.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class IBytePort;
class QObject;
class QThread;
class TRSCommTransaction;

// The worker that runs exchanges off the UI thread. It exists exactly while the port is open
// and owns the port: a QSerialPort belongs to the thread that uses it, so the port is created,
// opened, used and closed here only. Arguments come in through one mailbox under a lock;
// finished transactions go out as events posted to the result receiver.
class TRSCommThread {
public:
    using PortFactory = std::function<std::unique_ptr<IBytePort>(const TLineSettings&)>;

    TRSCommThread(PortFactory factory, const TLineSettings& settings, QObject* resultReceiver);
    // Stops the loop and waits for it, so a running exchange is finished first.
    ~TRSCommThread();
    TRSCommThread(const TRSCommThread&) = delete;
    TRSCommThread& operator=(const TRSCommThread&) = delete;

    // Blocks until the worker has tried to open the port; true when it is open and the worker
    // waits for transactions.
    bool WaitStarted();
    void StartTransaction(TRSCommTransaction* transaction);
    void SignalStop();

private:
    void Execute();

    PortFactory FFactory;
    TLineSettings FSettings;
    QObject* FResultReceiver;

    std::mutex FMutex;
    std::condition_variable FWake;
    bool FStarted = false;
    bool FPortOpen = false;
    bool FStop = false;
    TRSCommTransaction* FCurrent = nullptr;

    // A QThread rather than a std::thread: QSerialPort needs the event dispatcher a QThread
    // gives its thread, even though this loop never runs an event loop.
    std::unique_ptr<QThread> FThread; // last: starts once every field above exists
};
