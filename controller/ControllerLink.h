#pragma once

#include "controller/ControllerProfile.h"
#include "controller/ControllerSettings.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QIODevice;

// One line to a controller: a serial port (QSerialPort, its own line settings) or a TCP
// connection (QTcpSocket). Asynchronous on the owner's thread: it opens, sends and delivers
// whole received lines by signals, and never blocks, except in the few blocking calls meant for
// a last vent while its owner is being destroyed.
//
// Lines are sent with LF; a received line may end with CR, LF or CR LF.
class TControllerLink : public QObject {
    Q_OBJECT
public:
    static std::unique_ptr<TControllerLink> Create(const TControllerSettings& settings);

    // Opens the line; Opened() or OpenFailed() follows, never within this call.
    virtual void Open() = 0;
    // Closes it; no signal follows.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // The port's name, or host:port.
    virtual QString Describe() const = 0;

    // Sends line and its LF; false when the line cannot take it (closed, failed).
    bool Send(const std::string& line);
    // Drops whatever arrived and was not yet delivered (after a time-out: a late reply must not
    // pass for the next one's).
    void DropInput();

    // Blocking, bounded: for the last vent of a destroyed owner only.
    virtual bool OpenBlocking(int timeoutMs) = 0;
    bool SendBlocking(const std::string& line, int timeoutMs);
    bool ReadLineBlocking(std::string& line, int timeoutMs);

signals:
    void Opened();
    void OpenFailed(const QString& reason);
    // One whole line without its end; overlong: it was cut at the splitter's limit.
    void LineReceived(const QByteArray& line, bool overlong);
    // The open line failed or was closed by the other side (once per opening).
    void Lost(const QString& reason);

protected:
    virtual QIODevice* Device() const = 0;
    virtual bool WaitForReadyRead(int timeoutMs) = 0;
    // Takes what the device holds; delivers whole lines unless a blocking read collects them.
    void ReadAvailable();
    void ReportLost(const QString& reason);
    // Runs f from the event loop, unless the line has been closed or opened anew by then. The
    // link's own signals about its state go out this way: a receiver may close or reopen the
    // line, which a device must not see from within its own signal (a QTcpSocket closing on
    // its own would then close the new connection too).
    void Post(std::function<void()> f);
    // A new opening, or a closing: the splitter, the once-per-opening loss report and what was
    // posted for the previous opening are done with.
    void Reset();

private:
    TControllerLineSplitter FLines;
    bool FLostReported = false;
    bool FBlocking = false;
    quint64 FGeneration = 0;
};
