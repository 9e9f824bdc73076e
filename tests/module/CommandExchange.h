#pragma once

// Runs one command over a real framing against a port that answers with prepared bytes, the
// way the communicator does it: FillRequest, callbacks, BuildRequest, RunExchange on the worker
// side, DispatchCompletion on the user-interface side.

#include "comm/BytePort.h"
#include "comm/RSCommTransaction.h"
#include "module/ModuleCommandBase.h"
#include "tests/comm/ScriptedPort.h"

#include <QByteArray>
#include <QMetaType>

#include <cstdint>
#include <vector>

using TBytes = std::vector<std::uint8_t>;
Q_DECLARE_METATYPE(TBytes)

// The scripted port of the comm tests, answering each write with the bytes in Reply, 1 ms
// later on its fake clock; Written keeps the last request.
class TAnsweringPort : public TScriptedPort {
public:
    TBytes Reply;           // what the module sends back after the next write
    TBytes Written;         // what the last exchange wrote
    bool FailPurge = false; // PurgeInput reports a port failure
    bool FailWrite = false; // Write reports a failure

    bool PurgeInput() override {
        if (FailPurge)
            FailNextPurgeInput();
        return TScriptedPort::PurgeInput();
    }
    std::int64_t Write(const std::uint8_t* data, std::size_t count) override {
        if (FailWrite)
            ScriptWriteResult(-1);
        ReplyToWrite(Reply);
        Written.assign(data, data + count);
        return TScriptedPort::Write(data, count);
    }
};

inline std::uint8_t XorOf(const TBytes& bytes) {
    std::uint8_t x = 0;
    for (std::uint8_t b : bytes)
        x ^= b;
    return x;
}

// A direct reply frame: 06, address, command, byte count, device status, response code, data,
// check byte.
inline TBytes DirectReply(std::uint8_t address, std::uint8_t command, std::uint8_t status,
                          std::uint8_t code, const TBytes& data) {
    TBytes frame = {0x06,   address, command, static_cast<std::uint8_t>(data.size() + 2),
                    status, code};
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(XorOf(frame));
    return frame;
}

// A controller reply that forwards the module's answer to the given controller request frame:
// it echoes the forwarded request (from byte 4 up to the check byte) and appends the module's
// byte count, status bytes and data.
inline TBytes ControllerReply(const TBytes& request, std::uint8_t status, std::uint8_t code,
                              const TBytes& data) {
    const TBytes echo(request.begin() + 4, request.end() - 1);
    TBytes frame = {0x06, 0x00, 0xAC, 0, 0x00, 0x00};
    frame.insert(frame.end(), echo.begin(), echo.end());
    frame.push_back(static_cast<std::uint8_t>(data.size() + 2));
    frame.push_back(status);
    frame.push_back(code);
    frame.insert(frame.end(), data.begin(), data.end());
    frame[3] = static_cast<std::uint8_t>(frame.size() - 4);
    frame.push_back(XorOf(frame));
    return frame;
}

// The communicator's part of one command: returns true when the process callback ran.
inline bool RunCommandOnce(TRSCommTransaction& transaction, TModuleCommandBase& command,
                           TAnsweringPort& port) {
    bool userCalled = false;
    const std::uint8_t length = command.FillRequest(transaction);
    transaction.SetCallbacks(
        [&command](TRSCommTransaction& done) { command.OnTransactionDone(done); },
        [&userCalled] { userCalled = true; });
    transaction.BuildRequest(command.Address, command.NoReply, command.GetCommandNumber(), length);
    transaction.RunExchange(port);
    transaction.DispatchCompletion();
    return userCalled;
}

inline TBytes LastRequest(const TRSCommTransaction& transaction) {
    return TBytes(transaction.WriteBuffer(), transaction.WriteBuffer() + transaction.WriteLength());
}

// Hex text ("02 02 01") to bytes, for readable tables.
inline TBytes Hex(const char* text) {
    TBytes out;
    int nibbles = 0;
    std::uint8_t value = 0;
    for (const char* p = text; *p; ++p) {
        int v;
        if (*p >= '0' && *p <= '9')
            v = *p - '0';
        else if (*p >= 'a' && *p <= 'f')
            v = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F')
            v = *p - 'A' + 10;
        else
            continue;
        value = static_cast<std::uint8_t>((value << 4) | v);
        if (++nibbles == 2) {
            out.push_back(value);
            nibbles = 0;
            value = 0;
        }
    }
    return out;
}

// Bytes as "02 02 01" for readable comparisons in failure messages.
inline QByteArray HexOf(const TBytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()))
        .toHex(' ');
}
