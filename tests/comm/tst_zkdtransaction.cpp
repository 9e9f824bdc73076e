// The framing through the pressure controller, byte for byte: the wrapped request, the echo
// the controller must return, controller faults as response codes, and data getters bounded by
// the module's data length.

#include "FramingTestUtil.h"
#include "comm/ThroughZkdConnectModuleTransaction.h"

#include <QTest>

#include <climits>
#include <cstring>

using namespace framing_test;

namespace {

// Cuts the frame to the length BuildRequest set, so a comparison covers the check byte and nothing
// after it.
QByteArray RequestOf(const TThroughZkdConnectModuleTransaction& t) {
    return ToByteArray(t.RequestFrame(), t.RequestLength());
}

// Neighbouring bytes differ, so data read from a shifted place shows up as wrong values. The cast
// wraps above 255.
QByteArray CountingBytes(int first, int count) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        bytes.append(static_cast<char>(first + i));
    }
    return bytes;
}

// A request for a module command with the given data, built the way a command does it.
void Build(TThroughZkdConnectModuleTransaction& t, std::uint8_t address, std::uint8_t command,
           const QByteArray& data) {
    for (int i = 0; i < data.size(); ++i) {
        t.SetDataByte(unsigned(i), static_cast<std::uint8_t>(data[i]));
    }
    // This comes after the data are set, because the check byte it puts at the end covers them.
    t.BuildRequest(address, false, command, unsigned(data.size()));
}

} // namespace

// Qt Test runs each slot once per row of the slot with the same name plus _data. Every run makes
// its own transaction, so no test depends on what another left in a frame. A request built here is
// 02 00 AC, a byte count, 03, module address, command, n data bytes and a check byte: n + 8 bytes
// in all, with a byte count of n + 3.
class TestZkdTransaction : public QObject {
    Q_OBJECT

private slots:
    void requestFrame_data();
    void requestFrame();
    void requestLengthClampedTo32DataBytes();
    void noReplyStillReadsTheController();
    void setterBounds_data();
    void setterBounds();
    void replyJudgement_data();
    void replyJudgement();
    void gettersFollowTheEcho();
    void getterBounds_data();
    void getterBounds();
    void largestReplyFitsTheFrame();
    void echoOf28RequestBytesCannotFit();
    void roundTrip_data();
    void roundTrip();
};

void TestZkdTransaction::requestFrame_data() {
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("noReply");
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("expected");

    // The check byte is the XOR of all bytes before it. Here 03 ^ 03 and 01 ^ 01 cancel out, which
    // leaves 02 ^ AC = AE.
    QTest::newRow("command 1 to module 1")
        << 1 << false << 1 << QByteArray() << QByteArray::fromHex("02 00 AC 03 03 01 01 AE");
    QTest::newRow("command 14, range 0, module 2")
        << 2 << false << 14 << QByteArray::fromHex("00")
        << QByteArray::fromHex("02 00 AC 04 03 02 0E 00 A5");
    // With noReply set, the address 2 that was passed in does not appear in the frame: FF takes
    // its place, and the check byte is formed over FF.
    QTest::newRow("no reply: module address FF")
        << 2 << true << 42 << QByteArray() << QByteArray::fromHex("02 00 AC 03 03 FF 2A 7B");
    QTest::newRow("command 140, page 7 address 10 length 1")
        << 2 << false << 140 << QByteArray::fromHex("07 0A 01")
        << QByteArray::fromHex("02 00 AC 06 03 02 8C 07 0A 01 29");
}

void TestZkdTransaction::requestFrame() {
    QFETCH(int, address);
    QFETCH(bool, noReply);
    QFETCH(int, command);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, expected);

    TThroughZkdConnectModuleTransaction t;
    for (int i = 0; i < data.size(); ++i) {
        t.SetDataByte(unsigned(i), static_cast<std::uint8_t>(data[i]));
    }
    t.BuildRequest(std::uint8_t(address), noReply, std::uint8_t(command), unsigned(data.size()));

    QCOMPARE(RequestOf(t), expected);
    // The bytes handed to the port must be the request frame itself, with nothing added before or
    // after it.
    t.PrepareWrite();
    QCOMPARE(ToByteArray(t.WriteBuffer(), t.WriteLength()), expected);
}

void TestZkdTransaction::requestLengthClampedTo32DataBytes() {
    TThroughZkdConnectModuleTransaction t;
    // Indexes 33 to 39 are refused by the setter. Index 32 does land, on frame byte 39, but with
    // 32 data bytes that is the place of the check byte, so BuildRequest overwrites it.
    for (unsigned i = 0; i < 40; ++i) {
        t.SetDataByte(i, std::uint8_t(i));
    }
    t.BuildRequest(2, false, 0x8D, 40);

    // Byte count 35 = 32 data bytes + the three forwarded header bytes; check byte 01.
    const QByteArray expected = QByteArray::fromHex("02 00 AC 23 03 02 8D") + CountingBytes(0, 32) +
                                QByteArray::fromHex("01");
    // 32 data bytes + 8 = 40, the whole frame. The values 0 to 31 XOR to zero, so the check byte
    // comes from the header alone: 02 ^ AC ^ 23 ^ 03 ^ 02 ^ 8D = 01.
    QCOMPARE(t.RequestLength(), 40u);
    QCOMPARE(RequestOf(t), expected);
}

// The module is told not to answer, but the controller answers all the same; that answer is
// read and judged like any other.
void TestZkdTransaction::noReplyStillReadsTheController() {
    TThroughZkdConnectModuleTransaction t;
    t.BuildRequest(2, true, 42, 0);
    // The flag passed to BuildRequest changes the address on the wire but is not reported back
    // here, since a reply from the controller is still due.
    QCOMPARE(t.NoReply(), false);

    TScriptedPort port;
    // The echo must carry FF, the address actually sent, and not the 2 given to BuildRequest. The
    // module part has no data, which is still a valid reply.
    port.ReplyToWrite(ToBytes(ControllerReply(QByteArray::fromHex("03 FF 2A"), 0, 0, {})));
    t.RunExchange(port);
    QCOMPARE(t.Result(), trOk);
    QCOMPARE(port.CallCount("Read") > 0, true);
    // The exchange waits by reading for the reply, so no fixed pause may take the place of that
    // read.
    QCOMPARE(port.CallCount("Sleep"), std::size_t(0));
}

void TestZkdTransaction::setterBounds_data() {
    QTest::addColumn<QString>("setter");
    QTest::addColumn<unsigned>("index");
    QTest::addColumn<int>("firstByte"); // frame position written, -1: nothing written
    QTest::addColumn<int>("count");

    // Data index i is frame byte 7 + i, and a value of w bytes is accepted only if 7 + i + w <=
    // 40. So the last index is 32 for a byte, 31 for a word and 29 for a dword or float. A value
    // that does not fit is refused whole, not cut.
    QTest::newRow("byte 0") << "byte" << 0u << 7 << 1;
    QTest::newRow("byte 32, last frame byte") << "byte" << 32u << 39 << 1;
    QTest::newRow("byte 33 refused") << "byte" << 33u << -1 << 0;
    QTest::newRow("word 31") << "word" << 31u << 38 << 2;
    QTest::newRow("word 32 refused") << "word" << 32u << -1 << 0;
    QTest::newRow("dword 29") << "dword" << 29u << 36 << 4;
    QTest::newRow("dword 30 refused") << "dword" << 30u << -1 << 0;
    QTest::newRow("float 29") << "float" << 29u << 36 << 4;
    QTest::newRow("float 30 refused") << "float" << 30u << -1 << 0;
    // Here index + size overflows: UINT_MAX + 2 wraps to 1. A bound check that adds first would
    // take the index as small and write outside the frame.
    QTest::newRow("word UINT_MAX refused") << "word" << UINT_MAX << -1 << 0;
    QTest::newRow("dword UINT_MAX-2 refused (wraps to 1)") << "dword" << UINT_MAX - 2 << -1 << 0;
    QTest::newRow("float UINT_MAX-3 refused (wraps to 0)") << "float" << UINT_MAX - 3 << -1 << 0;
}

void TestZkdTransaction::setterBounds() {
    QFETCH(QString, setter);
    QFETCH(unsigned, index);
    QFETCH(int, firstByte);
    QFETCH(int, count);

    TThroughZkdConnectModuleTransaction t;
    if (setter == "byte") {
        t.SetDataByte(index, 0xA5);
    } else if (setter == "word") {
        t.SetDataWord(index, 0xA5A5);
    } else if (setter == "dword") {
        t.SetDataDWord(index, 0xA5A5A5A5);
    } else {
        // The bit pattern is an ordinary number, not a NaN, so it passes through a float
        // unchanged. All four bytes are equal, so this test looks at position only; byte order is
        // left to roundTrip.
        const std::uint32_t bits = 0xA5A5A5A5;
        float value = 0;
        std::memcpy(&value, &bits, sizeof value);
        t.SetDataFloat(index, value);
    }
    // All 40 bytes are compared, so a stray write anywhere in the frame fails the row. This also
    // requires a new transaction to start with a zeroed frame. For refused rows count is 0, so
    // firstByte = -1 is never used as an index.
    QByteArray expected(40, '\0');
    for (int i = 0; i < count; ++i) {
        expected[firstByte + i] = char(0xA5);
    }
    QCOMPARE(ToByteArray(t.RequestFrame(), 40), expected);
}

void TestZkdTransaction::replyJudgement_data() {
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<TTransactionResult>("result");
    QTest::addColumn<int>("responseCode");
    QTest::addColumn<int>("deviceStatus");
    QTest::addColumn<int>("dataLength");

    const QByteArray none;
    const QByteArray fwd1 = QByteArray::fromHex("03 01 01"); // command 1 to module 1
    const QByteArray pressure = QByteArray::fromHex("0C 42 C8 00 00");

    // A non-zero first status byte is a fault of the controller itself, and such a reply carries
    // no echo. Its code is reported with bit 7 set: 05 becomes 0x85 and 40 becomes 0xC0. Module
    // codes are reported with bit 7 cleared, so the two kinds cannot be confused.
    QTest::newRow("controller fault 05")
        << 1 << 1 << none << QByteArray::fromHex("06 00 AC 02 05 00 AD") << trDeviceError << 0x85
        << 0 << 0;
    QTest::newRow("controller fault 40")
        << 1 << 1 << none << QByteArray::fromHex("06 00 AC 02 40 00 E8") << trDeviceError << 0xC0
        << 0 << 0;
    QTest::newRow("controller fault with a byte more")
        << 1 << 1 << none << QByteArray::fromHex("06 00 AC 03 05 00 77 DB") << trDeviceError << 0x85
        << 0 << 0;
    // The check byte is judged before the fault, so the result is trBadCheckByte. The getter still
    // reads the code from the frame, whatever the result.
    QTest::newRow("controller fault, check byte wrong")
        << 1 << 1 << none << QByteArray::fromHex("06 00 AC 02 05 00 AE") << trBadCheckByte << 0x85
        << 0 << 0;
    // Byte count 0D = 13: two status bytes, three echoed bytes, the module count, then the 07 = 7
    // bytes that it counts. Those are device status, response code and five data bytes, so the
    // data length is the module count less 2.
    QTest::newRow("pressure reply")
        << 1 << 1 << none
        << QByteArray::fromHex("06 00 AC 0D 00 00 03 01 01 07 00 00 0C 42 C8 00 00 25") << trOk << 0
        << 0 << 5;
    QTest::newRow("controller status 2 alone is no error")
        << 1 << 1 << none
        << QByteArray::fromHex("06 00 AC 0D 00 01 03 01 01 07 00 00 0C 42 C8 00 00 24") << trOk << 0
        << 0 << 5;
    QTest::newRow("module device status")
        << 1 << 1 << none << ControllerReply(fwd1, 0x48, 0, pressure) << trOk << 0 << 0x48 << 5;
    QTest::newRow("module response code 0x40")
        << 1 << 1 << none << ControllerReply(fwd1, 0, 0x40, none) << trDeviceError << 64 << 0 << 0;
    // The result is judged on the whole byte, while the getter drops bit 7. So 0x80 is a device
    // error although its code reads as 0, and a caller must look at the result, not only at the
    // code.
    QTest::newRow("module response code 0x80 reads as 0")
        << 1 << 1 << none << ControllerReply(fwd1, 0, 0x80, pressure) << trDeviceError << 0 << 0
        << 5;
    QTest::newRow("module response code 0xC1 reads as 0x41")
        << 1 << 1 << none << ControllerReply(fwd1, 0, 0xC1, none) << trDeviceError << 0x41 << 0
        << 0;
    QTest::newRow("echoed module address differs")
        << 1 << 1 << none << ControllerReply(QByteArray::fromHex("03 02 01"), 0, 0, pressure)
        << trBadFrame << 0 << 0 << 5;
    QTest::newRow("echoed command differs")
        << 1 << 1 << none << ControllerReply(QByteArray::fromHex("03 01 02"), 0, 0, pressure)
        << trBadFrame << 0 << 0 << 5;
    QTest::newRow("echoed marker differs")
        << 1 << 1 << none << ControllerReply(QByteArray::fromHex("04 01 01"), 0, 0, pressure)
        << trBadFrame << 0 << 0 << 5;
    QTest::newRow("echoed data differ")
        << 2 << 14 << QByteArray::fromHex("00")
        << ControllerReply(QByteArray::fromHex("03 02 0E 01"), 0, 0, CountingBytes(1, 10))
        << trBadFrame << 0 << 0 << 10;
    // The getters locate the module part by the length of the request, not by what came back. One
    // data byte was sent, so they look one byte too far: the module count is read from the device
    // status (0), and the response code from the first data byte (1). A count of 0 must give data
    // length 0, not wrap below zero.
    QTest::newRow("echo of the data missing")
        << 2 << 14 << QByteArray::fromHex("00")
        << ControllerReply(QByteArray::fromHex("03 02 0E"), 0, 0, CountingBytes(1, 10))
        << trBadFrame << 1 << 0 << 0;
    QTest::newRow("range reply with echoed data")
        << 2 << 14 << QByteArray::fromHex("00")
        << ControllerReply(QByteArray::fromHex("03 02 0E 00"), 0, 0, CountingBytes(1, 10)) << trOk
        << 0 << 0 << 10;
    QTest::newRow("controller address differs")
        << 1 << 1 << none
        << QByteArray::fromHex("06 01 AC 0D 00 00 03 01 01 07 00 00 0C 42 C8 00 00 24")
        << trBadFrame << 0 << 0 << 5;
    QTest::newRow("controller command differs")
        << 1 << 1 << none
        << QByteArray::fromHex("06 00 AD 0D 00 00 03 01 01 07 00 00 0C 42 C8 00 00 24")
        << trBadFrame << 0 << 0 << 5;
    // A module count of 1 leaves no room for a response code, so its place is taken by the check
    // byte AF, which reads as 0x2F without bit 7. The data length stays 0 instead of becoming -1.
    QTest::newRow("module count 1")
        << 1 << 1 << none << QByteArray::fromHex("06 00 AC 07 00 00 03 01 01 01 00 AF")
        << trBadFrame << 0x2F << 0 << 0;
    // The controller's 08 leaves 2 bytes for the module part (8 - 2 - 3 - 1), but the module count
    // says 3. The check byte is right, so only the comparison of the two counts can reject this
    // frame. The data length follows the module count: 3 - 2 = 1.
    QTest::newRow("module count disagrees with controller count")
        << 1 << 1 << none << QByteArray::fromHex("06 00 AC 08 00 00 03 01 01 03 00 00 A2")
        << trBadFrame << 0 << 0 << 1;
    QTest::newRow("status 0 without echo")
        << 1 << 1 << none << QByteArray::fromHex("06 00 AC 02 00 00 A8") << trBadFrame << 0 << 0
        << 0;
    QTest::newRow("check byte wrong")
        << 1 << 1 << none
        << QByteArray::fromHex("06 00 AC 0D 00 00 03 01 01 07 00 00 0C 42 C8 00 00 26")
        << trBadCheckByte << 0 << 0 << 5;
}

void TestZkdTransaction::replyJudgement() {
    QFETCH(int, address);
    QFETCH(int, command);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, reply);
    QFETCH(TTransactionResult, result);
    QFETCH(int, responseCode);
    QFETCH(int, deviceStatus);
    QFETCH(int, dataLength);

    TThroughZkdConnectModuleTransaction t;
    Build(t, std::uint8_t(address), std::uint8_t(command), data);
    // The getters below are checked for rejected replies too, which pins down what they return on
    // a malformed frame.
    QCOMPARE(ExchangeWithReply(t, reply), result);
    QCOMPARE(int(t.GetResponseCode()), responseCode);
    QCOMPARE(int(t.GetDeviceStatus()), deviceStatus);
    QCOMPARE(int(t.GetDataLength()), dataLength);
}

// The module's data start after the echo, so their place moves with the request's length.
void TestZkdTransaction::gettersFollowTheEcho() {
    TThroughZkdConnectModuleTransaction t;
    // Three request data bytes make the echo six bytes long, so the module's data start at frame
    // byte 12 + 3 = 15. With no request data they start at byte 12.
    Build(t, 2, 140, QByteArray::fromHex("07 1E 05"));
    QCOMPARE(ExchangeWithReply(t, ControllerReply(QByteArray::fromHex("03 02 8C 07 1E 05"), 0, 0,
                                                  QByteArray::fromHex("42 C8 00 00 11"))),
             trOk);
    QCOMPARE(int(t.GetDataLength()), 5);
    QCOMPARE(t.GetDataFloat(0), 100.0f);
    // The reads overlap on purpose: each starts at its own byte offset, without alignment, and
    // takes the high byte first. Bytes 1 to 4 are C8 00 00 11.
    QCOMPARE(t.GetDataDWord(1), 0xC8000011u);
    QCOMPARE(t.GetDataWord(3), std::uint16_t(0x0011));
    QCOMPARE(t.GetDataByte(4), std::uint8_t(0x11));
}

// Bounded by the module's data length (here 6 bytes "ABC\0EF"), not by the frame.
void TestZkdTransaction::getterBounds_data() {
    QTest::addColumn<QString>("getter");
    QTest::addColumn<unsigned>("index");
    QTest::addColumn<unsigned>("length");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("byte 5") << "byte" << 5u << 0u << QByteArray("F");
    // Index 6 is within the received frame but past the module's data, so the getter must give 0
    // and not the check byte.
    QTest::newRow("byte 6 (the check byte)") << "byte" << 6u << 0u << QByteArray(1, '\0');
    QTest::newRow("byte UINT_MAX") << "byte" << UINT_MAX << 0u << QByteArray(1, '\0');
    QTest::newRow("word 4") << "word" << 4u << 0u << QByteArray("EF");
    QTest::newRow("word 5") << "word" << 5u << 0u << QByteArray(2, '\0');
    QTest::newRow("word UINT_MAX") << "word" << UINT_MAX << 0u << QByteArray(2, '\0');
    // The length is given because the literal holds a zero byte, at which QByteArray would
    // otherwise stop.
    QTest::newRow("dword 2") << "dword" << 2u << 0u << QByteArray("C\0EF", 4);
    QTest::newRow("dword 3") << "dword" << 3u << 0u << QByteArray(4, '\0');
    QTest::newRow("dword UINT_MAX-1") << "dword" << UINT_MAX - 1 << 0u << QByteArray(4, '\0');
    QTest::newRow("float 2") << "float" << 2u << 0u << QByteArray("C\0EF", 4);
    QTest::newRow("float 3") << "float" << 3u << 0u << QByteArray(4, '\0');
    // A string ends at the first zero byte, so six bytes give "ABC". A range that runs past the
    // data gives an empty string, not a shortened one: 4 + 3 > 6. For 1 + UINT_MAX the sum wraps
    // to 0, and the range must still be refused.
    QTest::newRow("string 0, 6") << "string" << 0u << 6u << QByteArray("ABC");
    QTest::newRow("string 4, 2") << "string" << 4u << 2u << QByteArray("EF");
    QTest::newRow("string 4, 3") << "string" << 4u << 3u << QByteArray();
    QTest::newRow("string 6, 0") << "string" << 6u << 0u << QByteArray();
    QTest::newRow("string 1, UINT_MAX") << "string" << 1u << UINT_MAX << QByteArray();
}

void TestZkdTransaction::getterBounds() {
    QFETCH(QString, getter);
    QFETCH(unsigned, index);
    QFETCH(unsigned, length);
    QFETCH(QByteArray, expected);

    TThroughZkdConnectModuleTransaction t;
    Build(t, 2, 0, {});
    QCOMPARE(ExchangeWithReply(t, ControllerReply(QByteArray::fromHex("03 02 00"), 0, 0,
                                                  QByteArray("ABC\0EF", 6))),
             trOk);

    QByteArray value;
    if (getter == "byte") {
        value.append(char(t.GetDataByte(index)));
    } else if (getter == "word") {
        const std::uint16_t w = t.GetDataWord(index);
        value.append(char(w >> 8)).append(char(w & 0xFF));
    } else if (getter == "dword" || getter == "float") {
        std::uint32_t d = t.GetDataDWord(index);
        if (getter == "float") {
            const float f = t.GetDataFloat(index);
            std::memcpy(&d, &f, sizeof d);
        }
        // Takes the value apart high byte first, the order on the wire, so that one expected
        // column of raw bytes serves all the getters.
        for (int shift = 24; shift >= 0; shift -= 8) {
            value.append(char((d >> shift) & 0xFF));
        }
    } else {
        const std::string s = t.GetDataString(index, length);
        // The size is passed along so that a zero byte left in the string would show in the
        // comparison.
        value = QByteArray(s.data(), qsizetype(s.size()));
    }
    QCOMPARE(value, expected);
}

// Echo plus module reply must fit the 40-byte reply frame: n + m + 11 <= 40.
void TestZkdTransaction::largestReplyFitsTheFrame() {
    TThroughZkdConnectModuleTransaction t;
    Build(t, 2, 140, QByteArray::fromHex("07 00 18"));
    const QByteArray fwd = QByteArray::fromHex("03 02 8C 07 00 18");

    // Here n = 3 request data bytes and m = 26, the module count: 24 data bytes plus device status
    // and response code. 3 + 26 + 11 = 40. One data byte more makes 41, and the reply is rejected.
    const QByteArray fits = ControllerReply(fwd, 0, 0, CountingBytes(0x40, 24));
    QCOMPARE(fits.size(), 40);
    QCOMPARE(ExchangeWithReply(t, fits), trOk);
    QCOMPARE(int(t.GetDataLength()), 24);
    QCOMPARE(t.GetDataByte(23), std::uint8_t(0x57));

    const QByteArray tooLong = ControllerReply(fwd, 0, 0, CountingBytes(0x40, 25));
    QCOMPARE(tooLong.size(), 41);
    QCOMPARE(ExchangeWithReply(t, tooLong), trBadFrame);
}

// With 28 or more request data bytes the echo alone leaves no room for a module reply within
// 40 bytes: such a request can never be answered validly.
void TestZkdTransaction::echoOf28RequestBytesCannotFit() {
    TThroughZkdConnectModuleTransaction t;
    const QByteArray data = CountingBytes(0, 28);
    Build(t, 2, 141, data);
    const QByteArray reply = ControllerReply(QByteArray::fromHex("03 02 8D") + data, 0, 0, {});
    // 28 + 2 + 11 = 41, even with no module data. With 27 request bytes an empty module reply
    // would just fit.
    QCOMPARE(reply.size(), 41);
    QCOMPARE(ExchangeWithReply(t, reply), trBadFrame);
    // What is kept of the reply stops at the frame size, although 41 bytes were offered.
    QCOMPARE(t.ReplyLength(), 40u);
}

void TestZkdTransaction::roundTrip_data() {
    QTest::addColumn<unsigned>("index");
    QTest::addColumn<float>("floatValue");
    QTest::addColumn<quint32>("dwordValue");
    QTest::addColumn<quint16>("wordValue");

    QTest::newRow("zeros at 0") << 0u << 0.0f << quint32(0) << quint16(0);
    QTest::newRow("typical at 0") << 0u << 101.325f << quint32(0xDEADBEEF) << quint16(0xBEEF);
    QTest::newRow("negative at 1") << 1u << -0.001f << quint32(1) << quint16(0x8000);
    // Index 2 is the highest that works here. The reply carries the data twice, in the echo and as
    // module data, so it takes 2n + 13 bytes: n = 13 gives 39, while n = 14 would give 41 and not
    // fit.
    QTest::newRow("extremes at 2") << 2u << 3.4028235e38f << quint32(0xFFFFFFFF) << quint16(0xFFFF);
}

void TestZkdTransaction::roundTrip() {
    QFETCH(unsigned, index);
    QFETCH(float, floatValue);
    QFETCH(quint32, dwordValue);
    QFETCH(quint16, wordValue);

    TThroughZkdConnectModuleTransaction t;
    // The four values lie end to end without overlap: 4 + 4 + 2 + 1 = 11 bytes from index on.
    // Bytes before index are not set and go out as the frame's initial zeros.
    t.SetDataFloat(index, floatValue);
    t.SetDataDWord(index + 4, dwordValue);
    t.SetDataWord(index + 8, wordValue);
    t.SetDataByte(index + 10, 0x5A);
    const unsigned n = index + 11;
    t.BuildRequest(3, false, 129, n);

    const QByteArray request = RequestOf(t);
    QCOMPARE(request.size(), int(n) + 8);
    // From byte 4 on come the marker 03, the address, the command and the data, which is just what
    // the controller must echo. The same data are then sent back as the module's own, so setters
    // and getters must agree on place and byte order.
    const QByteArray forwarded = request.mid(4, int(n) + 3);
    const QByteArray data = request.mid(7, int(n));
    QCOMPARE(ExchangeWithReply(t, ControllerReply(forwarded, 0, 0, data)), trOk);
    QCOMPARE(int(t.GetDataLength()), int(n));
    QCOMPARE(t.GetDataFloat(index), floatValue);
    QCOMPARE(t.GetDataDWord(index + 4), dwordValue);
    QCOMPARE(t.GetDataWord(index + 8), wordValue);
    QCOMPARE(t.GetDataByte(index + 10), std::uint8_t(0x5A));
}

// No application object is created. The exchanges run against a scripted port, so no event loop is
// needed.
QTEST_APPLESS_MAIN(TestZkdTransaction)
#include "tst_zkdtransaction.moc"
