#include "comm/SerialBytePort.h"

#include <QThread>

TSerialBytePort::TSerialBytePort(const TLineSettings& settings) : FSettings(settings) {
    FClock.start();
}

std::unique_ptr<IBytePort> TSerialBytePort::OpenPort(const TLineSettings& settings) {
    // A name with a NUL byte names no device, and the system's calls would cut it short: the
    // lock file QSerialPort makes under the cut name could not be removed under the whole one.
    if (settings.PortName.empty() || settings.PortName.find('\0') != std::string::npos)
        return nullptr;
    std::unique_ptr<TSerialBytePort> port(new TSerialBytePort(settings));
    QSerialPort& p = port->FPort;
    p.setPortName(QString::fromStdString(settings.PortName));
    // Set before open(): QSerialPort applies them while opening. Pseudo-terminals keep no
    // parity bit and refuse a parity change on an open line, so a refused parity is not fatal.
    p.setBaudRate(static_cast<qint32>(settings.BaudRate));
    p.setDataBits(QSerialPort::Data8);
    p.setParity(settings.ParityCode == 1   ? QSerialPort::OddParity
                : settings.ParityCode == 2 ? QSerialPort::EvenParity
                                           : QSerialPort::NoParity);
    p.setStopBits(settings.StopBitsCode == 1 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    p.setFlowControl(QSerialPort::NoFlowControl);
    if (!p.open(QIODevice::ReadWrite)) {
        if (!p.isOpen())
            return nullptr;
    }
    p.clearError();
    // No modem-control lines: the module's adapter may be powered from them and must not see
    // them toggle with our state.
    p.setDataTerminalReady(false);
    p.setRequestToSend(false);
    p.clearError();
    if (!p.clear(QSerialPort::AllDirections))
        return nullptr;
    return port;
}

bool TSerialBytePort::Failed() const {
    const auto e = FPort.error();
    return e != QSerialPort::NoError && e != QSerialPort::TimeoutError;
}

bool TSerialBytePort::PurgeInput() {
    FPort.clearError();
    FPort.readAll(); // whatever Qt buffered already
    return FPort.clear(QSerialPort::Input) || !Failed();
}

bool TSerialBytePort::PurgeAll() {
    FPort.clearError();
    FPort.readAll();
    return FPort.clear(QSerialPort::AllDirections) || !Failed();
}

std::int64_t TSerialBytePort::Write(const std::uint8_t* data, std::size_t count) {
    FPort.clearError();
    const qint64 written = FPort.write(reinterpret_cast<const char*>(data), qint64(count));
    if (written < 0)
        return -1;
    const QDeadlineTimer deadline(FSettings.WriteTimeoutMs(count));
    while (FPort.bytesToWrite() > 0) {
        if (!FPort.waitForBytesWritten(int(std::max<qint64>(deadline.remainingTime(), 0)))) {
            if (Failed())
                return -1;
            break;
        }
    }
    return written - FPort.bytesToWrite();
}

std::int64_t TSerialBytePort::ReadSome(std::uint8_t* buffer, std::size_t maxCount,
                                       int timeoutMs) {
    if (maxCount == 0)
        return 0;
    FPort.clearError();
    if (FPort.bytesAvailable() == 0 && timeoutMs > 0) {
        if (!FPort.waitForReadyRead(timeoutMs)) {
            if (Failed())
                return -1;
        }
    }
    const qint64 n = FPort.read(reinterpret_cast<char*>(buffer), qint64(maxCount));
    if (n < 0 || Failed())
        return -1;
    return n;
}

std::int64_t TSerialBytePort::NowMs() { return FClock.elapsed(); }

void TSerialBytePort::SleepMs(int ms) {
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

int TSerialBytePort::IntervalTimeoutMs() const { return FSettings.IntervalTimeoutMs; }

int TSerialBytePort::TotalTimeoutMs(std::size_t bytesRequested) const {
    return FSettings.TotalReadTimeoutMs(bytesRequested);
}
