/*
 * Carries text lines to a controller and back over a serial port or a TCP socket, behind one
 * interface. Bytes from either device pass through ReadAvailable into the shared splitter, and
 * whole lines leave it as LineReceived signals or through ReadLineBlocking. The signals about
 * opening, failure and loss are queued with Post, which ties each to the opening it belongs to.
 * Both links therefore begin an opening with Close, whose Reset makes whatever is still queued
 * stale. The blocking calls use the same device and splitter, and FBlocking keeps lines from being
 * emitted while one of them waits.
 */
#include "controller/ControllerLink.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTimer>

#include "controller/ControllerProfile.h"

#include <algorithm>

namespace {

class TSerialControllerLink : public TControllerLink {
public:
    explicit TSerialControllerLink(const TControllerSettings& settings) : FSettings(settings) {
        QObject::connect(&FPort, &QSerialPort::readyRead, this, [this] { ReadAvailable(); });
        QObject::connect(&FPort, &QSerialPort::errorOccurred, this,
                         [this](QSerialPort::SerialPortError error) {
                             // TimeoutError only means that a blocking wait ran out, which
                             // ReadLineBlocking handles itself. An error while the port is not
                             // open belongs to a failed opening, and Open reports that from
                             // OpenPort's result.
                             if (error == QSerialPort::NoError ||
                                 error == QSerialPort::TimeoutError || !FPort.isOpen())
                                 return;
                             ReportLost(FPort.errorString());
                         });
    }

    void Open() override {
        const bool opened = OpenPort();
        const QString reason = FPort.errorString();
        // The port is opened within this call, so the result and the error text are copied now and
        // only the signal waits. OpenPort has already raised the generation through Close, so this
        // post belongs to the new opening.
        Post([this, opened, reason] {
            if (opened)
                emit Opened();
            else
                emit OpenFailed(reason);
        });
    }
    void Close() override {
        Reset();
        if (FPort.isOpen())
            FPort.close();
    }
    bool IsOpen() const override { return FPort.isOpen(); }
    QString Describe() const override { return FSettings.PortName; }
    bool OpenBlocking(int) override { return OpenPort(); }

protected:
    QIODevice* Device() const override { return const_cast<QSerialPort*>(&FPort); }
    bool WaitForReadyRead(int timeoutMs) override { return FPort.waitForReadyRead(timeoutMs); }

private:
    bool OpenPort() {
        Close();
        FPort.setPortName(FSettings.PortName);
        // Set before open(): QSerialPort applies them while opening. A pseudo-terminal keeps
        // no parity bit and refuses a parity change on an open line: not fatal.
        FPort.setBaudRate(FSettings.BaudRate);
        // The cast relies on the QSerialPort enumerators having the bit count as their value, so 8
        // gives Data8.
        FPort.setDataBits(static_cast<QSerialPort::DataBits>(FSettings.DataBits));
        FPort.setParity(FSettings.Parity == 1   ? QSerialPort::OddParity
                        : FSettings.Parity == 2 ? QSerialPort::EvenParity
                                                : QSerialPort::NoParity);
        FPort.setStopBits(FSettings.StopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
        FPort.setFlowControl(QSerialPort::NoFlowControl);
        if (!FPort.open(QIODevice::ReadWrite) && !FPort.isOpen())
            return false;
        // An opening that counts as good may have left an error behind, for instance from a
        // refused parity. That is removed here, and bytes buffered before this opening are dropped
        // in both directions.
        FPort.clearError();
        FPort.clear(QSerialPort::AllDirections);
        return true;
    }

    TControllerSettings FSettings;
    QSerialPort FPort;
};

class TTcpControllerLink : public TControllerLink {
public:
    explicit TTcpControllerLink(const TControllerSettings& settings) : FSettings(settings) {
        FConnectTimer.setSingleShot(true);
        QObject::connect(&FConnectTimer, &QTimer::timeout, this, [this] {
            Abort();
            const QString reason =
                QStringLiteral("no connection within %1 ms").arg(FSettings.ConnectTimeoutMs);
            Post([this, reason] { emit OpenFailed(reason); });
        });
        QObject::connect(&FSocket, &QTcpSocket::readyRead, this, [this] { ReadAvailable(); });
        QObject::connect(&FSocket, &QTcpSocket::connected, this, [this] {
            // The running timer is what marks a connection attempt. Once it is stopped, the error
            // handler below takes an error as a loss and no longer as a failed opening.
            FConnectTimer.stop();
            // Turns off the collecting of small packets, so that a short command goes out at once.
            FSocket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            Post([this] { emit Opened(); });
        });
        QObject::connect(&FSocket, &QTcpSocket::errorOccurred, this,
                         [this](QAbstractSocket::SocketError) {
                             if (FClosing)
                                 return;
                             if (FConnectTimer.isActive()) {
                                 FConnectTimer.stop();
                                 const QString reason = FSocket.errorString();
                                 Post([this, reason] { emit OpenFailed(reason); });
                             } else {
                                 ReportLost(FSocket.errorString());
                             }
                         });
        // When the other side closes, the socket reports an error first and then this signal;
        // ReportLost lets only the first of the two through.
        QObject::connect(&FSocket, &QTcpSocket::disconnected, this, [this] {
            if (!FClosing)
                ReportLost(QStringLiteral("the controller closed the connection"));
        });
    }

    void Open() override {
        Close();
        // Started before connecting, so that an error raised straight away still finds the timer
        // active and becomes OpenFailed.
        FConnectTimer.start(FSettings.ConnectTimeoutMs);
        FSocket.connectToHost(FSettings.Host, FSettings.TcpPort);
    }
    void Close() override {
        Reset();
        FConnectTimer.stop();
        Abort();
    }
    bool IsOpen() const override { return FSocket.state() == QAbstractSocket::ConnectedState; }
    QString Describe() const override {
        return FSettings.Host + QLatin1Char(':') + QString::number(FSettings.TcpPort);
    }
    bool OpenBlocking(int timeoutMs) override {
        Close();
        FClosing = true; // the outcome is the return value, not a signal
        FSocket.connectToHost(FSettings.Host, FSettings.TcpPort);
        const bool connected = FSocket.waitForConnected(timeoutMs);
        FClosing = false;
        return connected;
    }

protected:
    QIODevice* Device() const override { return const_cast<QTcpSocket*>(&FSocket); }
    bool WaitForReadyRead(int timeoutMs) override { return FSocket.waitForReadyRead(timeoutMs); }

private:
    // Our own closing: the socket's signals about it are not a loss.
    void Abort() {
        FClosing = true;
        FSocket.abort();
        FClosing = false;
    }

    TControllerSettings FSettings;
    QTcpSocket FSocket;
    QTimer FConnectTimer;
    bool FClosing = false;
};

} // namespace

std::unique_ptr<TControllerLink> TControllerLink::Create(const TControllerSettings& settings) {
    if (settings.UsesTcp())
        return std::make_unique<TTcpControllerLink>(settings);
    return std::make_unique<TSerialControllerLink>(settings);
}

bool TControllerLink::Send(const std::string& line) {
    if (!IsOpen())
        return false;
    // The LF is added here, so line must come without one. True means that the device's buffer
    // took all the bytes, not that they have left; SendBlocking waits for that.
    const QByteArray bytes = QByteArray::fromStdString(line) + '\n';
    return Device()->write(bytes) == bytes.size();
}

void TControllerLink::DropInput() {
    if (IsOpen())
        Device()->readAll();
    FLines.Clear();
}

bool TControllerLink::SendBlocking(const std::string& line, int timeoutMs) {
    if (!Send(line))
        return false;
    // One deadline covers the whole loop, since a single wait may write only part of the bytes.
    // The remaining time is held at 0 or more because Qt takes a negative wait as endless.
    const QDeadlineTimer deadline(timeoutMs);
    while (Device()->bytesToWrite() > 0) {
        if (!Device()->waitForBytesWritten(int(std::max<qint64>(deadline.remainingTime(), 0))))
            return false;
    }
    return true;
}

bool TControllerLink::ReadLineBlocking(std::string& line, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    bool overlong = false;
    FBlocking = true;
    // A line left over from earlier input is taken first, without waiting.
    bool got = FLines.Next(line, overlong);
    while (!got && IsOpen() && !deadline.hasExpired()) {
        if (!WaitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 0))))
            break;
        // The device's readyRead may already have run this during the wait; a second call then
        // just finds nothing to read.
        ReadAvailable();
        got = FLines.Next(line, overlong);
    }
    FBlocking = false;
    // An overlong line is used up but reported as a failure, because its text was cut.
    return got && !overlong;
}

void TControllerLink::ReadAvailable() {
    const QByteArray bytes = Device()->readAll();
    FLines.Feed(bytes.constData(), std::size_t(bytes.size()));
    if (FBlocking)
        return;
    std::string line;
    bool overlong = false;
    // A receiver may close the line or take a blocking read: take one line at a time.
    while (!FBlocking && FLines.Next(line, overlong))
        emit LineReceived(QByteArray::fromStdString(line), overlong);
}

void TControllerLink::ReportLost(const QString& reason) {
    if (FLostReported)
        return;
    FLostReported = true;
    Post([this, reason] { emit Lost(reason); });
}

// Each post remembers the generation it was made in. If a signal is posted in generation 5 and
// Close raises the count to 6 before the event loop runs, the numbers differ and the signal is
// dropped. With this as the timer's context, nothing runs after the link is destroyed.
void TControllerLink::Post(std::function<void()> f) {
    const quint64 generation = FGeneration;
    QTimer::singleShot(0, this, [this, generation, f = std::move(f)] {
        if (generation == FGeneration)
            f();
    });
}

void TControllerLink::Reset() {
    ++FGeneration;
    FLines.Clear();
    FLostReported = false;
}
