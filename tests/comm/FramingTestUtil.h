#pragma once

#include "ScriptedPort.h"
#include "comm/RSCommTransaction.h"

#include <QByteArray>
#include <QString>
#include <QTest>

#include <cstdint>

// Helpers shared by the framing tests: byte conversions, replies with their check byte, and a
// one-reply exchange over the scripted port.
namespace framing_test {

inline TScriptedPort::Bytes ToBytes(const QByteArray& bytes) {
    return TScriptedPort::Bytes(bytes.begin(), bytes.end());
}

inline QByteArray ToByteArray(const std::uint8_t* bytes, std::size_t count) {
    return QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(count));
}

// Appends the XOR of all bytes so far, as the sender of a frame does.
inline QByteArray WithCheckByte(QByteArray frame) {
    std::uint8_t check = 0;
    for (char c : frame) {
        check ^= static_cast<std::uint8_t>(c);
    }
    frame.append(static_cast<char>(check));
    return frame;
}

// A module's reply on a direct line.
inline QByteArray DirectReply(std::uint8_t address, std::uint8_t command, std::uint8_t status,
                              std::uint8_t responseCode, const QByteArray& data) {
    QByteArray frame;
    frame.append('\x06');
    frame.append(static_cast<char>(address));
    frame.append(static_cast<char>(command));
    frame.append(static_cast<char>(data.size() + 2));
    frame.append(static_cast<char>(status));
    frame.append(static_cast<char>(responseCode));
    frame.append(data);
    return WithCheckByte(frame);
}

// The controller's reply carrying a module's reply: forwarded = the forwarded part of the
// request (marker, module address, module command, request data), echoed back.
inline QByteArray ControllerReply(const QByteArray& forwarded, std::uint8_t status,
                                  std::uint8_t responseCode, const QByteArray& data) {
    QByteArray frame = QByteArray::fromHex("0600AC");
    frame.append(static_cast<char>(forwarded.size() + data.size() + 5));
    frame.append(QByteArray::fromHex("0000"));
    frame.append(forwarded);
    frame.append(static_cast<char>(data.size() + 2));
    frame.append(static_cast<char>(status));
    frame.append(static_cast<char>(responseCode));
    frame.append(data);
    return WithCheckByte(frame);
}

// Runs one exchange in which the reply arrives in one piece 1 ms after the request.
inline TTransactionResult ExchangeWithReply(TRSCommTransaction& transaction,
                                            const QByteArray& reply) {
    TScriptedPort port;
    port.ReplyToWrite(ToBytes(reply));
    transaction.RunExchange(port);
    return transaction.Result();
}

} // namespace framing_test

// Readable failure messages for byte rows.
namespace QTest {
template <> inline char* toString(const TTransactionResult& result) {
    return qstrdup(QByteArray::number(int(result)).constData());
}
} // namespace QTest
