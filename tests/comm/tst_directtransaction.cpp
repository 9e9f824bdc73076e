// The framing of a directly wired module, byte for byte: request frames, the data setters and
// their bounds, the judgement of replies, the data getters and their bounds.

#include "FramingTestUtil.h"
#include "comm/DirectConnectModuleTransaction.h"

#include <QTest>

#include <climits>
#include <cstring>

using namespace framing_test;

namespace {

// Goes by RequestLength, so it gives the finished frame once BuildRequest has run; setterBounds
// reads the raw 40 bytes itself because it never builds a request.
QByteArray RequestOf(const TDirectConnectModuleTransaction& t) {
    return ToByteArray(t.RequestFrame(), t.RequestLength());
}

// Bytes that rise by one from first, so a byte that is lost, doubled or shifted shows up in a
// comparison. CountingBytes(0x10, 33) runs from 0x10 to 0x30; the cast keeps the low eight bits if
// a run passes 0xFF.
QByteArray CountingBytes(int first, int count) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        bytes.append(static_cast<char>(first + i));
    }
    return bytes;
}

} // namespace

// Qt Test runs the private slots as tests and pairs them by name: xxx_data fills a table and xxx
// then runs once for each of its rows, so the two must be renamed together. Every test body makes
// its own transaction, so no frame content carries over from one row to the next.
class TestDirectTransaction : public QObject {
    Q_OBJECT

private slots:
    void requestFrame_data();
    void requestFrame();
    void requestLengthClampedTo35DataBytes();
    void setterPlacesBigEndian_data();
    void setterPlacesBigEndian();
    void setterBounds_data();
    void setterBounds();
    void replyJudgement_data();
    void replyJudgement();
    void moreThan40BytesJudgedOnFirst40_data();
    void moreThan40BytesJudgedOnFirst40();
    void getters();
    void getterBounds_data();
    void getterBounds();
    void stringGetter_data();
    void stringGetter();
    void roundTrip_data();
    void roundTrip();
};

// A request is 02, address, command, byte count, data, check byte. The check byte is the
// exclusive-or of everything before it: for command 14 that is 02 ^ 02 ^ 0E ^ 01 ^ 00 = 0F.
void TestDirectTransaction::requestFrame_data() {
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("noReply");
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("command 1 to address 2")
        << 2 << false << 1 << QByteArray() << QByteArray::fromHex("02 02 01 00 01");
    QTest::newRow("command 14, range 0") << 2 << false << 14 << QByteArray::fromHex("00")
                                         << QByteArray::fromHex("02 02 0E 01 00 0F");
    // The address given is 2, but the frame carries FF in its place, and the check byte covers the
    // FF: 02 ^ FF ^ 2A ^ 00 = D7.
    QTest::newRow("no reply goes to FF")
        << 2 << true << 42 << QByteArray() << QByteArray::fromHex("02 FF 2A 00 D7");
    QTest::newRow("command 34, averaging 10")
        << 5 << false << 34 << QByteArray::fromHex("00 00 00 0A")
        << QByteArray::fromHex("02 05 22 04 00 00 00 0A 2B");
    QTest::newRow("command 140, page 7 address 10 length 1")
        << 2 << false << 140 << QByteArray::fromHex("07 0A 01")
        << QByteArray::fromHex("02 02 8C 03 07 0A 01 83");
}

void TestDirectTransaction::requestFrame() {
    QFETCH(int, address);
    QFETCH(bool, noReply);
    QFETCH(int, command);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, expected);

    TDirectConnectModuleTransaction t;
    // The data goes in before BuildRequest because the check byte is worked out there and has to
    // cover it.
    for (int i = 0; i < data.size(); ++i) {
        t.SetDataByte(unsigned(i), static_cast<std::uint8_t>(data[i]));
    }
    t.BuildRequest(std::uint8_t(address), noReply, std::uint8_t(command), unsigned(data.size()));

    QCOMPARE(RequestOf(t), expected);
    QCOMPARE(t.NoReply(), noReply);
    // For a directly wired module the bytes to be written are the request frame itself, with
    // nothing put around it.
    t.PrepareWrite();
    QCOMPARE(ToByteArray(t.WriteBuffer(), t.WriteLength()), expected);
}

void TestDirectTransaction::requestLengthClampedTo35DataBytes() {
    TDirectConnectModuleTransaction t;
    // Indexes 36 to 39 lie outside the frame and are refused. Index 35 is accepted and lands on
    // frame byte 39, where BuildRequest then puts the check byte.
    for (unsigned i = 0; i < 40; ++i) {
        t.SetDataByte(i, std::uint8_t(i));
    }
    // Asks for 40 data bytes. Header and check byte take 5 of the 40 frame bytes, so 35 remain,
    // and the count byte must say 0x23 (35) and not 0x28.
    t.BuildRequest(2, false, 0x80, 40);

    // 02 02 80 23, data 00 .. 22, check byte 80.
    const QByteArray expected =
        QByteArray::fromHex("02 02 80 23") + CountingBytes(0, 35) + QByteArray::fromHex("80");
    QCOMPARE(t.RequestLength(), 40u);
    QCOMPARE(RequestOf(t), expected);
    t.PrepareWrite();
    QCOMPARE(t.WriteLength(), 40u);
}

void TestDirectTransaction::setterPlacesBigEndian_data() {
    QTest::addColumn<QString>("setter");
    QTest::addColumn<unsigned>("index");
    // One column type serves all four setters: a double holds every 32-bit integer exactly, so the
    // casts back in the test lose nothing.
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("data"); // request data bytes 0..7 afterwards

    QTest::newRow("byte") << "byte" << 1u << 171.0
                          << QByteArray::fromHex("00 AB 00 00 00 00 00 00");
    QTest::newRow("word") << "word" << 0u << double(0x1234)
                          << QByteArray::fromHex("12 34 00 00 00 00 00 00");
    // Index 2 is not a multiple of four: values may start at any data byte, with no alignment.
    QTest::newRow("dword") << "dword" << 2u << double(0x01020304)
                           << QByteArray::fromHex("00 00 01 02 03 04 00 00");
    // 100.0f has the bit pattern 42C80000, sent most significant byte first like the integers;
    // 1.0f is 3F800000 and -2.5f is C0200000.
    QTest::newRow("float 100") << "float" << 0u << 100.0
                               << QByteArray::fromHex("42 C8 00 00 00 00 00 00");
    QTest::newRow("float 1") << "float" << 4u << 1.0
                             << QByteArray::fromHex("00 00 00 00 3F 80 00 00");
    QTest::newRow("float -2.5") << "float" << 1u << -2.5
                                << QByteArray::fromHex("00 C0 20 00 00 00 00 00");
}

void TestDirectTransaction::setterPlacesBigEndian() {
    QFETCH(QString, setter);
    QFETCH(unsigned, index);
    QFETCH(double, value);
    QFETCH(QByteArray, data);

    TDirectConnectModuleTransaction t;
    if (setter == "byte") {
        t.SetDataByte(index, std::uint8_t(value));
    } else if (setter == "word") {
        t.SetDataWord(index, std::uint16_t(value));
    } else if (setter == "dword") {
        t.SetDataDWord(index, std::uint32_t(value));
    } else {
        t.SetDataFloat(index, float(value));
    }
    // The data length is fixed at 8 so that the untouched zero bytes around the value are compared
    // too, which catches a setter that writes too much.
    t.BuildRequest(2, false, 1, 8);
    // Skips the four header bytes; the check byte at frame position 12 is left out of the
    // comparison.
    QCOMPARE(RequestOf(t).mid(4, 8), data);
}

// The setters write into the 40-byte frame from byte 4 and refuse what does not fit; the frame
// is inspected before BuildRequest puts its check byte in.
void TestDirectTransaction::setterBounds_data() {
    QTest::addColumn<QString>("setter");
    QTest::addColumn<unsigned>("index");
    QTest::addColumn<int>("firstByte"); // frame position written, -1: nothing written
    QTest::addColumn<int>("count");

    // Data index i sits at frame byte 4 + i, so 35 gives 39. The last index that fits is 36 minus
    // the size of the value: 35 for a byte, 34 for a word, 32 for a dword or float.
    QTest::newRow("byte 35, last frame byte") << "byte" << 35u << 39 << 1;
    QTest::newRow("byte 36 refused") << "byte" << 36u << -1 << 0;
    QTest::newRow("word 34") << "word" << 34u << 38 << 2;
    QTest::newRow("word 35 refused") << "word" << 35u << -1 << 0;
    QTest::newRow("dword 32") << "dword" << 32u << 36 << 4;
    QTest::newRow("dword 33 refused") << "dword" << 33u << -1 << 0;
    QTest::newRow("float 32") << "float" << 32u << 36 << 4;
    QTest::newRow("float 33 refused") << "float" << 33u << -1 << 0;
    QTest::newRow("byte UINT_MAX refused") << "byte" << UINT_MAX << -1 << 0;
    QTest::newRow("word UINT_MAX refused") << "word" << UINT_MAX << -1 << 0;
    // With a 32-bit unsigned, UINT_MAX - 1 plus the two bytes of a word is 0, so a bound tested as
    // index + size <= 36 would let it through. The row holds the setter to a test that survives
    // the wrap.
    QTest::newRow("word UINT_MAX-1 refused (wraps to 0)") << "word" << UINT_MAX - 1 << -1 << 0;
    QTest::newRow("dword UINT_MAX-3 refused (wraps to 0)") << "dword" << UINT_MAX - 3 << -1 << 0;
    // Here the sum wraps past zero: UINT_MAX - 1 + 4 is 2, which also looks like a small offset.
    QTest::newRow("float UINT_MAX-1 refused") << "float" << UINT_MAX - 1 << -1 << 0;
}

void TestDirectTransaction::setterBounds() {
    QFETCH(QString, setter);
    QFETCH(unsigned, index);
    QFETCH(int, firstByte);
    QFETCH(int, count);

    TDirectConnectModuleTransaction t;
    if (setter == "byte") {
        t.SetDataByte(index, 0xA5);
    } else if (setter == "word") {
        t.SetDataWord(index, 0xA5A5);
    } else if (setter == "dword") {
        t.SetDataDWord(index, 0xA5A5A5A5);
    } else {
        // The bits are copied because a conversion from the integer would give a float of that
        // value with quite different bytes. All four bytes being A5, this test checks place and
        // count only; the order is left to setterPlacesBigEndian.
        const std::uint32_t bits = 0xA5A5A5A5;
        float value = 0;
        std::memcpy(&value, &bits, sizeof value);
        t.SetDataFloat(index, value);
    }
    // A new transaction must start with a zeroed frame. For refused rows count is 0, the loop does
    // nothing and the firstByte of -1 is never used as an index.
    QByteArray expected(40, '\0');
    for (int i = 0; i < count; ++i) {
        expected[firstByte + i] = char(0xA5);
    }
    // Reads all 40 bytes, not RequestLength, so that a stray write anywhere in the frame is seen.
    QCOMPARE(ToByteArray(t.RequestFrame(), 40), expected);
}

// A reply is 06, address, command, byte count, device status, response code, data, check byte. The
// count takes in the two status bytes, so a whole frame is count + 5 bytes long. The rows also fix
// the order of judgement: shape of the frame first, then the check byte, then the response code.
void TestDirectTransaction::replyJudgement_data() {
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<TTransactionResult>("result");
    QTest::addColumn<int>("responseCode");
    QTest::addColumn<int>("deviceStatus");
    // The byte count less the two status bytes, taken from the header even when the frame is
    // refused: 07 gives 5, and 01 gives 0 rather than a negative number.
    QTest::addColumn<int>("dataLength");

    QTest::newRow("minimal reply")
        << 2 << 1 << QByteArray::fromHex("06 02 01 02 00 00 07") << trOk << 0 << 0 << 0;
    QTest::newRow("reply with data")
        << 2 << 1 << QByteArray::fromHex("06 02 01 07 00 00 0C 42 C8 00 00 84") << trOk << 0 << 0
        << 5;
    QTest::newRow("device status alone is no error")
        << 2 << 1 << QByteArray::fromHex("06 02 01 02 80 00 87") << trOk << 0 << 0x80 << 0;
    QTest::newRow("response code 0x40")
        << 2 << 1 << QByteArray::fromHex("06 02 01 02 00 40 47") << trDeviceError << 0x40 << 0 << 0;
    QTest::newRow("response code 0x80")
        << 2 << 1 << QByteArray::fromHex("06 02 01 02 00 80 87") << trDeviceError << 0x80 << 0 << 0;
    // The check byte is right for the altered header here and in the next two rows, so the refusal
    // must come from the address, command or delimiter.
    QTest::newRow("other address")
        << 2 << 1 << QByteArray::fromHex("06 03 01 02 00 00 06") << trBadFrame << 0 << 0 << 0;
    QTest::newRow("other command")
        << 2 << 1 << QByteArray::fromHex("06 02 02 02 00 00 04") << trBadFrame << 0 << 0 << 0;
    QTest::newRow("request delimiter")
        << 2 << 1 << QByteArray::fromHex("02 02 01 02 00 00 03") << trBadFrame << 0 << 0 << 0;
    // Count 1 + 5 does equal 6, and the check byte is right too, so what refuses it is the minimum
    // of 7 bytes. The response code reads 4 because the check byte lies at frame byte 5, where the
    // code is looked up.
    QTest::newRow("6 bytes, consistent count")
        << 2 << 1 << QByteArray::fromHex("06 02 01 01 00 04") << trBadFrame << 4 << 0 << 0;
    QTest::newRow("truncated minimal reply")
        << 2 << 1 << QByteArray::fromHex("06 02 01 02 00 00") << trBadFrame << 0 << 0 << 0;
    // Count 3 calls for 8 bytes and 7 came. The check byte does not match either (it would be 06),
    // yet the result is trBadFrame: the length is judged first.
    QTest::newRow("count says one more byte")
        << 2 << 1 << QByteArray::fromHex("06 02 01 03 00 00 04") << trBadFrame << 0 << 0 << 1;
    // The extra 00 happens to be the right check byte for the seven bytes before it, so only the
    // count, 2 + 5 = 7 against 8 received, gives the frame away.
    QTest::newRow("one byte after the check byte")
        << 2 << 1 << QByteArray::fromHex("06 02 01 02 00 00 07 00") << trBadFrame << 0 << 0 << 0;
    QTest::newRow("check byte wrong")
        << 2 << 1 << QByteArray::fromHex("06 02 01 02 00 00 08") << trBadCheckByte << 0 << 0 << 0;
    // The response code can still be read, but with a wrong check byte it cannot be relied on, so
    // it must not turn the result into trDeviceError.
    QTest::newRow("check byte wrong beats device error")
        << 2 << 1 << QByteArray::fromHex("06 02 01 02 00 40 46") << trBadCheckByte << 0x40 << 0
        << 0;
    QTest::newRow("address 5, command 48")
        << 5 << 48 << QByteArray::fromHex("06 05 30 04 00 00 12 34 11") << trOk << 0 << 0 << 2;
}

void TestDirectTransaction::replyJudgement() {
    QFETCH(int, address);
    QFETCH(int, command);
    QFETCH(QByteArray, reply);
    QFETCH(TTransactionResult, result);
    QFETCH(int, responseCode);
    QFETCH(int, deviceStatus);
    QFETCH(int, dataLength);

    TDirectConnectModuleTransaction t;
    t.BuildRequest(std::uint8_t(address), false, std::uint8_t(command), 0);
    QCOMPARE(ExchangeWithReply(t, reply), result);
    QCOMPARE(int(t.GetResponseCode()), responseCode);
    QCOMPARE(int(t.GetDeviceStatus()), deviceStatus);
    QCOMPARE(int(t.GetDataLength()), dataLength);
    // The received bytes stay available unchanged whatever the verdict, for refused replies as
    // well.
    QCOMPARE(ToByteArray(t.ReplyFrame(), t.ReplyLength()), reply);
}

// Whatever arrives in one burst is read up to the buffer; only the first 40 bytes form the reply
// frame, and they alone are judged.
void TestDirectTransaction::moreThan40BytesJudgedOnFirst40_data() {
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<TTransactionResult>("result");

    // 6 header and status bytes, 33 data bytes and the check byte: the longest reply that fits the
    // frame.
    const QByteArray full = DirectReply(2, 1, 0, 0, CountingBytes(0x10, 33)); // 40 bytes
    QTest::newRow("40-byte frame, 5 bytes of noise after it")
        << full + QByteArray::fromHex("FF FF FF FF FF") << trOk;
    // A self-consistent 45-byte frame: its own count and check byte agree, but only 40 bytes of
    // it are kept, and they are not a whole frame.
    QTest::newRow("45-byte frame")
        << DirectReply(2, 1, 0, 0, CountingBytes(0x10, 38)) << trBadFrame;
}

void TestDirectTransaction::moreThan40BytesJudgedOnFirst40() {
    QFETCH(QByteArray, received);
    QFETCH(TTransactionResult, result);

    TDirectConnectModuleTransaction t;
    t.BuildRequest(2, false, 1, 0);
    QCOMPARE(ExchangeWithReply(t, received), result);
    // BytesRead counts everything that arrived, 45 in both rows, while ReplyLength stops at the 40
    // bytes kept.
    QCOMPARE(t.BytesRead(), std::uint32_t(received.size()));
    QCOMPARE(t.ReplyLength(), 40u);
    QCOMPARE(ToByteArray(t.ReplyFrame(), 40), received.left(40));
}

void TestDirectTransaction::getters() {
    TDirectConnectModuleTransaction t;
    t.BuildRequest(2, false, 1, 0);
    QCOMPARE(ExchangeWithReply(t, DirectReply(2, 1, 0, 0, QByteArray::fromHex("42 C8 00 00 07"))),
             trOk);

    // The same five bytes are read at different widths and overlapping offsets; reading does not
    // use them up.
    QCOMPARE(t.GetDataFloat(0), 100.0f);
    QCOMPARE(t.GetDataDWord(0), 0x42C80000u);
    QCOMPARE(t.GetDataWord(0), std::uint16_t(0x42C8));
    QCOMPARE(t.GetDataWord(3), std::uint16_t(0x0007));
    QCOMPARE(t.GetDataByte(4), std::uint8_t(0x07));
    // Starts at an odd index and ends on the last data byte: C8 00 00 07.
    QCOMPARE(t.GetDataDWord(1), 0xC8000007u);
}

// Fixed bounds: 34 data bytes from frame byte 6, whatever the byte count says. On a full
// 40-byte frame data index 33 is the check byte.
void TestDirectTransaction::getterBounds_data() {
    QTest::addColumn<QString>("getter");
    QTest::addColumn<unsigned>("index");
    QTest::addColumn<quint32>("expected");

    QTest::newRow("byte 0") << "byte" << 0u << quint32(0x10);
    QTest::newRow("byte 32, last data byte") << "byte" << 32u << quint32(0x30);
    // Data index 33 is frame byte 6 + 33 = 39. Its value is 06 ^ 02 ^ 01 ^ 23 = 26 for the header,
    // then ^ 30 for the data bytes 10 to 30 together, which gives 16.
    QTest::newRow("byte 33, the check byte") << "byte" << 33u << quint32(0x16);
    QTest::newRow("byte 34") << "byte" << 34u << quint32(0);
    QTest::newRow("byte UINT_MAX") << "byte" << UINT_MAX << quint32(0);
    QTest::newRow("word 32") << "word" << 32u << quint32(0x3016);
    // One byte of the word would still fit, but a value that fits only in part reads as 0 as a
    // whole.
    QTest::newRow("word 33") << "word" << 33u << quint32(0);
    QTest::newRow("word UINT_MAX-1") << "word" << UINT_MAX - 1 << quint32(0);
    QTest::newRow("dword 30") << "dword" << 30u << quint32(0x2E2F3016);
    QTest::newRow("dword 31") << "dword" << 31u << quint32(0);
    // UINT_MAX - 3 + 4 wraps to 0, the same trap as in the setters.
    QTest::newRow("dword UINT_MAX-3") << "dword" << UINT_MAX - 3 << quint32(0);
    QTest::newRow("float 30") << "float" << 30u << quint32(0x2E2F3016);
    QTest::newRow("float 31") << "float" << 31u << quint32(0);
}

void TestDirectTransaction::getterBounds() {
    QFETCH(QString, getter);
    QFETCH(unsigned, index);
    QFETCH(quint32, expected);

    TDirectConnectModuleTransaction t;
    t.BuildRequest(2, false, 1, 0);
    const QByteArray reply = DirectReply(2, 1, 0, 0, CountingBytes(0x10, 33));
    // Makes sure the reply is laid out as the table assumes before any getter is judged by it.
    QCOMPARE(reply.at(39), char(0x16));
    QCOMPARE(ExchangeWithReply(t, reply), trOk);

    quint32 value = 0;
    if (getter == "byte") {
        value = t.GetDataByte(index);
    } else if (getter == "word") {
        value = t.GetDataWord(index);
    } else if (getter == "dword") {
        value = t.GetDataDWord(index);
    } else {
        const float f = t.GetDataFloat(index);
        // Compares the bits as an integer: QCOMPARE on floats allows a small tolerance and would
        // not notice a wrong low byte.
        std::memcpy(&value, &f, sizeof value);
    }
    QCOMPARE(value, expected);
}

void TestDirectTransaction::stringGetter_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<unsigned>("index");
    QTest::addColumn<unsigned>("length");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray serial = QByteArray("12345") + QByteArray(5, '\0') + QByteArray("AB");
    QTest::newRow("ends at the zero byte") << serial << 0u << 10u << QByteArray("12345");
    QTest::newRow("ends after length") << serial << 1u << 3u << QByteArray("234");
    QTest::newRow("length 0") << serial << 0u << 0u << QByteArray();
    QTest::newRow("starts on a zero") << serial << 5u << 5u << QByteArray();
    QTest::newRow("after the zeros") << serial << 10u << 2u << QByteArray("AB");
    const QByteArray text = QByteArray(33, 'x');
    // A range that runs past the bound gives an empty string; it is not shortened to what would
    // fit.
    QTest::newRow("30 + 5 > 34: empty") << text << 30u << 5u << QByteArray();
    // Indexes 30 to 32 are the last three x, and index 33 is the check byte: 06 ^ 02 ^ 00 ^ 23 =
    // 27, and an odd number of x (78) makes it 5F.
    QTest::newRow("30 + 4 = 34: check byte included")
        << text << 30u << 4u << QByteArray("xxx") + char(0x5F);
    QTest::newRow("0 + 34") << text << 0u << 34u << text + char(0x5F);
    QTest::newRow("0 + 35: empty") << text << 0u << 35u << QByteArray();
    // 2 + (UINT_MAX - 1) wraps to 0, which would pass a plain test of the sum against 34.
    QTest::newRow("wrapping sum: empty") << text << 2u << UINT_MAX - 1 << QByteArray();
    QTest::newRow("index UINT_MAX: empty") << text << UINT_MAX << 1u << QByteArray();
    // The range 0 + 20 is within the bound although only two data bytes came. The check byte 03
    // follows them, and the zero after it ends the string.
    QTest::newRow("beyond the received bytes")
        << QByteArray("ab") << 0u << 20u << QByteArray("ab") + char(0x03);
}

void TestDirectTransaction::stringGetter() {
    QFETCH(QByteArray, data);
    QFETCH(unsigned, index);
    QFETCH(unsigned, length);
    QFETCH(QByteArray, expected);

    TDirectConnectModuleTransaction t;
    // Command 0 enters into the check bytes 5F and 03 expected in the table; another command would
    // change both.
    t.BuildRequest(2, false, 0, 0);
    QCOMPARE(ExchangeWithReply(t, DirectReply(2, 0, 0, 0, data)), trOk);
    const std::string text = t.GetDataString(index, length);
    // Passing the size keeps any zero byte inside the string in the comparison; built from the
    // pointer alone, the array would stop at the first one.
    QCOMPARE(QByteArray(text.data(), qsizetype(text.size())), expected);
}

// What a command writes with the setters comes back unchanged through the getters when the
// module returns the same bytes.
void TestDirectTransaction::roundTrip_data() {
    QTest::addColumn<unsigned>("index");
    QTest::addColumn<float>("floatValue");
    QTest::addColumn<quint32>("dwordValue");
    QTest::addColumn<quint16>("wordValue");

    QTest::newRow("zeros at 0") << 0u << 0.0f << quint32(0) << quint16(0);
    QTest::newRow("typical at 0") << 0u << 101.325f << quint32(0xDEADBEEF) << quint16(0xBEEF);
    QTest::newRow("negative at 5") << 5u << -0.001f << quint32(1) << quint16(0x8000);
    QTest::newRow("extremes at 20")
        << 20u << 3.4028235e38f << quint32(0xFFFFFFFF) << quint16(0xFFFF);
    // 1.0e-44f lies below the smallest normal float, so it comes back as zero if denormals are
    // flushed on the way. 22 + 11 = 33 data bytes is the most a reply can carry, so a higher index
    // would not fit.
    QTest::newRow("denormal at 22, 33 data bytes")
        << 22u << 1.0e-44f << quint32(0x80000000) << quint16(1);
}

void TestDirectTransaction::roundTrip() {
    QFETCH(unsigned, index);
    QFETCH(float, floatValue);
    QFETCH(quint32, dwordValue);
    QFETCH(quint16, wordValue);

    // Layout at index: float, dword, word, byte.
    TDirectConnectModuleTransaction t;
    t.SetDataFloat(index, floatValue);
    t.SetDataDWord(index + 4, dwordValue);
    t.SetDataWord(index + 8, wordValue);
    t.SetDataByte(index + 10, 0x5A);
    // The four values take 4 + 4 + 2 + 1 = 11 bytes from index on; the bytes below index stay zero
    // and are sent as well.
    const unsigned n = index + 11;
    t.BuildRequest(3, false, 129, n);

    const QByteArray request = RequestOf(t);
    QCOMPARE(request.size(), int(n) + 5);
    // The reply returns the request's own data bytes, but they start at frame byte 6 there and at
    // byte 4 in the request, so setters and getters must each use their own offset.
    QCOMPARE(ExchangeWithReply(t, DirectReply(3, 129, 0, 0, request.mid(4, n))), trOk);
    QCOMPARE(int(t.GetDataLength()), int(n));
    QCOMPARE(t.GetDataFloat(index), floatValue);
    QCOMPARE(t.GetDataDWord(index + 4), dwordValue);
    QCOMPARE(t.GetDataWord(index + 8), wordValue);
    QCOMPARE(t.GetDataByte(index + 10), std::uint8_t(0x5A));
}

// Supplies a main without an application object. The moc file is included after it because the
// class with Q_OBJECT is declared in this source file and not in a header.
QTEST_APPLESS_MAIN(TestDirectTransaction)
#include "tst_directtransaction.moc"
