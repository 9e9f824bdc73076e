/*
 * Checks each module command from both ends: the exact request bytes it produces in the direct and
 * controller framings, and what it makes of reply data. Most tests set the parameter fields, run
 * one exchange against prepared bytes and compare the written frame or the decoded fields. Replies
 * that are too short or name the wrong range must leave earlier fields alone, and the EEPROM
 * accessors must refuse positions outside their vector, even where index arithmetic would wrap.
 * The last test sends random and damaged replies to the whole set of commands over one shared
 * transaction per framing.
 */
#include "CommandExchange.h"

#include "comm/DirectConnectModuleTransaction.h"
#include "comm/ThroughZkdConnectModuleTransaction.h"
#include "module/ModuleCommands.h"

#include <QtTest>

#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <set>

namespace {

using TCommandPtr = std::shared_ptr<TModuleCommandBase>;

// Returns the concrete type, so a caller can fill in parameter fields before storing the command
// as a TCommandPtr. The command comes back already prepared for an exchange that expects an
// answer.
template <class T> std::shared_ptr<T> Make(std::uint8_t address = 2) {
    auto command = std::make_shared<T>();
    command->Address = address;
    command->Prepare(false);
    return command;
}

// An unlisted number gives a null pointer. commandNumbers checks for that; the other loops over
// CommandNumbers use the pointer directly, so the list and this switch must be extended together.
std::shared_ptr<TModuleCommandBase> MakeByNumber(int number) {
    switch (number) {
    case 0:
        return Make<TModCmd0_ReadInfo>();
    case 1:
        return Make<TModCmd1_ReadPressure>();
    case 14:
        return Make<TModCmd14_ReadRangeInfo>();
    case 34:
        return Make<TModCmd34_SetPressureAveraging>();
    case 35:
        return Make<TModCmd35_SetActiveRange>();
    case 42:
        return Make<TModCmd42_ResetDevice>();
    case 43:
        return Make<TModCmd43_SetOffset>();
    case 48:
        return Make<TModCmd48_ReadAddStatus>();
    case 128:
        return Make<TModCmd128_UnlockDevice>();
    case 129:
        return Make<TModCmd129_UserCalibration>();
    case 140:
        return Make<TModCmd140_ReadEeprom>();
    case 141:
        return Make<TModCmd141_WriteEeprom>();
    default:
        return nullptr;
    }
}

// The loops over the commands use this list, so a command left out of it escapes the numbering,
// Prepare and random reply tests.
const int CommandNumbers[] = {0, 1, 14, 34, 35, 42, 43, 48, 128, 129, 140, 141};

// Holds 255 as well, because it is compared with codes already stored in a command, where 255
// stands for every code outside the list.
const std::set<int> KeptCodes = {0, 2, 3, 5, 6, 16, 64, 133, 134, 137, 192, 255};

// Takes a length because the serial fields contain zero bytes, at which a plain C string would
// end.
TBytes Text(const char* bytes, std::size_t count) {
    return TBytes(reinterpret_cast<const std::uint8_t*>(bytes),
                  reinterpret_cast<const std::uint8_t*>(bytes) + count);
}

TBytes Concat(TBytes a, const TBytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs a command over the direct framing against one reply data block, code 0.
bool RunWithData(TModuleCommandBase& command, const TBytes& data, std::uint8_t status = 0x00) {
    // A new transaction and port for each call, so no reply from an earlier command can influence
    // the result.
    TDirectConnectModuleTransaction transaction;
    TAnsweringPort port;
    // Address and command number are taken from the command, so the framing accepts the reply and
    // the outcome depends on the data alone.
    port.Reply = DirectReply(command.Address, command.GetCommandNumber(), status, 0, data);
    return RunCommandOnce(transaction, command, port);
}

} // namespace

// Lets a test table hold a command pointer. The macro specialises a Qt template and so has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(TCommandPtr)

class TestCommands : public QObject {
    Q_OBJECT

private slots:
    void commandNumbers();
    void prepareClearsNoReplyExceptReset();
    void constructedParametersAreZero();
    void directRequest_data();
    void directRequest();
    void controllerRequest_data();
    void controllerRequest();

    void readInfo_data();
    void readInfo();
    void readPressure_data();
    void readPressure();
    void readRangeInfo_data();
    void readRangeInfo();
    void readRangeInfoWrongIndexFails();
    void readAddStatus_data();
    void readAddStatus();
    void commandsWithoutReplyDataAlwaysParse_data();
    void commandsWithoutReplyDataAlwaysParse();
    void tooShortReplies_data();
    void tooShortReplies();

    void readEepromKeepsRequestedLength_data();
    void readEepromKeepsRequestedLength();
    void eepromReaders_data();
    void eepromReaders();
    void eepromFloatAndText();
    void eepromTimeStamp();
    void eepromWriters_data();
    void eepromWriters();
    void writeEepromFrameOfOneFloat();
    void writeEepromLengthResetsVector();
    void writeEepromLongestFrames();

    void hostileReplies_data();
    void hostileReplies();
};

// The null check comes first, so a number with no case in MakeByNumber fails here cleanly rather
// than crashing.
void TestCommands::commandNumbers() {
    for (int number : CommandNumbers) {
        const auto command = MakeByNumber(number);
        QVERIFY(command);
        QCOMPARE(int(command->GetCommandNumber()), number);
    }
}

// NoReply is set by hand before Prepare(true), so a command passes just by clearing it itself, not
// by having started with false.
void TestCommands::prepareClearsNoReplyExceptReset() {
    for (int number : CommandNumbers) {
        const auto command = MakeByNumber(number);
        command->NoReply = true;
        command->Prepare(true);
        // Command 42 alone follows the argument; the others ignore it and go on expecting an
        // answer.
        QCOMPARE(command->NoReply, number == 42);
        command->Prepare(false);
        QCOMPARE(command->NoReply, false);
    }
}

// Uses bare constructors without Make, because Prepare could otherwise hide a field that was left
// without a value.
void TestCommands::constructedParametersAreZero() {
    const TModCmd14_ReadRangeInfo range;
    QCOMPARE(int(range.RangeIndex), 0);
    const TModCmd34_SetPressureAveraging averaging;
    QCOMPARE(averaging.Averaging, 0u);
    const TModCmd43_SetOffset offset;
    QCOMPARE(offset.HasCurrentPressure, false);
    QCOMPARE(offset.RefPressure, 0.0f);
    const TModCmd140_ReadEeprom read;
    QCOMPARE(int(read.Page) + read.MemAddress + read.Length, 0);
    QVERIFY(read.Data().empty());
    const TModCmd141_WriteEeprom write;
    QCOMPARE(int(write.Length()), 0);
    QVERIFY(write.Data().empty());
    // The unlock code is a setting with a default, not a zeroed parameter.
    const TModCmd128_UnlockDevice unlock;
    QCOMPARE(unlock.UnlockCode, TModCmd128_UnlockDevice::DefaultUnlockCode);
    QVERIFY(TModCmd128_UnlockDevice::DefaultUnlockCode != 0);
}

// A direct request is 02, address, command, byte count, data and the XOR of everything before it.
// For range 3 of command 14 that is 02 02 0e 01 03 and then 0c.
void TestCommands::directRequest_data() {
    QTest::addColumn<TCommandPtr>("command");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("0") << TCommandPtr(Make<TModCmd0_ReadInfo>()) << QByteArray("02 02 00 00 00");
    QTest::newRow("1") << TCommandPtr(Make<TModCmd1_ReadPressure>())
                       << QByteArray("02 02 01 00 01");
    // Shows that the address reaches both the frame and its check byte, which falls from 01 to 00
    // compared with the row above.
    QTest::newRow("1 to address 3")
        << TCommandPtr(Make<TModCmd1_ReadPressure>(3)) << QByteArray("02 03 01 00 00");
    {
        auto c = Make<TModCmd14_ReadRangeInfo>();
        c->RangeIndex = 3;
        QTest::newRow("14 range 3") << TCommandPtr(c) << QByteArray("02 02 0e 01 03 0c");
    }
    {
        auto c = Make<TModCmd34_SetPressureAveraging>();
        // 1000 is 0x3E8 and goes out as four bytes, high byte first: 00 00 03 e8.
        c->Averaging = 1000;
        QTest::newRow("34 1000") << TCommandPtr(c) << QByteArray("02 02 22 04 00 00 03 e8 cd");
    }
    {
        auto c = Make<TModCmd35_SetActiveRange>();
        c->RangeIndex = 1;
        QTest::newRow("35 range 1") << TCommandPtr(c) << QByteArray("02 02 23 01 01 23");
    }
    QTest::newRow("42") << TCommandPtr(Make<TModCmd42_ResetDevice>())
                        << QByteArray("02 02 2a 00 2a");
    {
        auto c = Make<TModCmd42_ResetDevice>();
        // Make has already called Prepare(false); this second call switches the command to
        // send-only, and the address byte becomes ff instead of 02.
        c->Prepare(true);
        QTest::newRow("42 send-only") << TCommandPtr(c) << QByteArray("02 ff 2a 00 d7");
    }
    {
        auto c = Make<TModCmd43_SetOffset>();
        c->RefPressure = 100.0f;
        c->CurrentPressure = -1.5f; // not sent without the flag
        QTest::newRow("43 without current")
            << TCommandPtr(c) << QByteArray("02 02 2b 04 42 c8 00 00 a5");
    }
    {
        auto c = Make<TModCmd43_SetOffset>();
        c->RefPressure = 100.0f;
        // The flag adds the second float and raises the byte count from 4 to 8; -1.5 is sent as bf
        // c0 00 00.
        c->HasCurrentPressure = true;
        c->CurrentPressure = -1.5f;
        QTest::newRow("43 with current")
            << TCommandPtr(c) << QByteArray("02 02 2b 08 42 c8 00 00 bf c0 00 00 d6");
    }
    QTest::newRow("48") << TCommandPtr(Make<TModCmd48_ReadAddStatus>())
                        << QByteArray("02 02 30 00 30");
    QTest::newRow("128 default code")
        << TCommandPtr(Make<TModCmd128_UnlockDevice>()) << QByteArray("02 02 80 04 a5 5a c3 3c 84");
    {
        auto c = Make<TModCmd128_UnlockDevice>();
        c->UnlockCode = 0x12345678;
        QTest::newRow("128 configured code")
            << TCommandPtr(c) << QByteArray("02 02 80 04 12 34 56 78 8c");
    }
    {
        auto c = Make<TModCmd129_UserCalibration>();
        // Eleven data bytes: the operation, four bytes of coefficient, then second, minute, hour,
        // day, month and year. The values all differ, so two swapped fields would change the
        // frame.
        c->OperationId = 1;
        c->NewCoefficient = 1.0f;
        c->Second = 5;
        c->Minute = 6;
        c->Hour = 7;
        c->Day = 8;
        c->Month = 9;
        c->Year = 25;
        QTest::newRow("129") << TCommandPtr(c)
                             << QByteArray("02 02 81 0b 01 3f 80 00 00 05 06 07 08 09 19 28");
    }
    {
        auto c = Make<TModCmd140_ReadEeprom>();
        // The three data bytes are page, address and length, in that order: 07 0c 0a.
        c->Page = 7;
        c->MemAddress = 12;
        c->Length = 10;
        QTest::newRow("140") << TCommandPtr(c) << QByteArray("02 02 8c 03 07 0c 0a 8e");
    }
    {
        auto c = Make<TModCmd141_WriteEeprom>();
        c->MemAddress = 124;
        // The length has to be set before the value, because setters drop what does not fit and
        // SetLength clears the vector.
        c->SetLength(4);
        // EEPROM values are stored low byte first, so 1.0 appears as 00 00 80 3f, the reverse of
        // the floats in other commands. The byte count 7 is page, address and n plus these four
        // bytes.
        c->SetFloat(0, 1.0f);
        QTest::newRow("141 n=4") << TCommandPtr(c)
                                 << QByteArray("02 02 8d 07 00 7c 04 00 00 80 3f 4d");
    }
}

// Compares the whole written frame. The decoding result is left unchecked, since one generic reply
// serves all rows.
void TestCommands::directRequest() {
    QFETCH(TCommandPtr, command);
    QFETCH(QByteArray, frame);
    TDirectConnectModuleTransaction transaction;
    TAnsweringPort port;
    // A send-only reset is written to address FF, so the prepared reply uses that address too. The
    // 33 zero bytes are more than the fixed replies need, but the range 3 row still gets index 0
    // back and rejects it.
    port.Reply = DirectReply(command->NoReply ? 0xFF : command->Address,
                             command->GetCommandNumber(), 0, 0, TBytes(33, 0));
    QVERIFY(RunCommandOnce(transaction, *command, port));
    QCOMPARE(HexOf(port.Written), frame);
    // The framing took the answer as the reply to this request (its data may not fit).
    QCOMPARE(int(command->ResponseCode), 0);
}

// The controller frame wraps the module request: 02 00 ac, a byte count, then 03, module address,
// command and data. The module's own byte count is not sent; for averaging 1000 the count of 7
// covers 03 02 22 and four data bytes.
void TestCommands::controllerRequest_data() {
    QTest::addColumn<TCommandPtr>("command");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("1 to module 1")
        << TCommandPtr(Make<TModCmd1_ReadPressure>(1)) << QByteArray("02 00 ac 03 03 01 01 ae");
    QTest::newRow("14 range 0 to module 2")
        << TCommandPtr(Make<TModCmd14_ReadRangeInfo>()) << QByteArray("02 00 ac 04 03 02 0e 00 a5");
    {
        auto c = Make<TModCmd34_SetPressureAveraging>();
        c->Averaging = 1000;
        QTest::newRow("34 1000") << TCommandPtr(c)
                                 << QByteArray("02 00 ac 07 03 02 22 00 00 03 e8 61");
    }
    {
        // The controller always answers, so its frame never asks for a send-only exchange of
        // the line; the module address still says "do not answer".
        auto c = Make<TModCmd42_ResetDevice>();
        c->Prepare(true);
        QTest::newRow("42 send-only") << TCommandPtr(c) << QByteArray("02 00 ac 03 03 ff 2a 7b");
    }
    {
        auto c = Make<TModCmd141_WriteEeprom>();
        c->MemAddress = 124;
        c->SetLength(4);
        // Writes the bit pattern of 1.0 as an integer, which gives the same four vector bytes as
        // SetFloat in the direct table.
        c->SetDWord(0, 0x3F800000u);
        QTest::newRow("141 n=4") << TCommandPtr(c)
                                 << QByteArray("02 00 ac 0a 03 02 8d 00 7c 04 00 00 80 3f ef");
    }
}

// The reply carries no data, so commands that need some cannot decode it. The check is therefore
// on the response code, which is stored before the data are judged.
void TestCommands::controllerRequest() {
    QFETCH(TCommandPtr, command);
    QFETCH(QByteArray, frame);
    TThroughZkdConnectModuleTransaction transaction;
    TAnsweringPort port;
    // The reply echoes the request the test expects; a wrong request would fail the frame too.
    port.Reply = ControllerReply(Hex(frame.constData()), 0, 0, {});
    QVERIFY(RunCommandOnce(transaction, *command, port));
    QCOMPARE(HexOf(port.Written), frame);
    QCOMPARE(int(command->ResponseCode), 0);
}

// The 18 bytes are a ten-byte serial, the range count, the module type, two revision bytes and the
// accuracy as a float. Each revision byte holds major in its high half and minor in its low half:
// 21 is 2.1 and 35 is 3.5.
void TestCommands::readInfo_data() {
    QTest::addColumn<TBytes>("data");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("rangeCount");
    QTest::addColumn<int>("modType");
    QTest::addColumn<int>("hardMajor");
    QTest::addColumn<int>("hardMinor");
    QTest::addColumn<int>("softMajor");
    QTest::addColumn<int>("softMinor");
    QTest::addColumn<float>("accuracy");

    const TBytes tail = Hex("03 01 21 35 3e 80 00 00");
    QTest::newRow("five digits, zero padded")
        << Concat(Text("12345\0\0\0\0\0", 10), tail) << QString("12345") << 3 << 1 << 2 << 1 << 3
        << 5 << 0.25f;
    // The serial fills its field with no closing zero, so the decoder must stop after ten bytes.
    // The revisions f0 and 0f give 15.0 and 0.15, which would expose swapped halves, and the two
    // extra bytes at the end are ignored.
    QTest::newRow("ten characters, longer reply")
        << Concat(Concat(Text("ABCDEFGHIJ", 10), Hex("01 03 f0 0f 3f 80 00 00")), Hex("aa bb"))
        << QString("ABCDEFGHIJ") << 1 << 3 << 15 << 0 << 0 << 15 << 1.0f;
    // The module's text is in Windows-1251, while the command's Serial holds UTF-8, which is what
    // fromStdString expects.
    QTest::newRow("Cyrillic in Windows-1251")
        << Concat(Hex("cc c4 2d 30 30 30 31 00 00 00"), tail) << QString::fromUtf8("МД-0001") << 3
        << 1 << 2 << 1 << 3 << 5 << 0.25f;
    // The literal is split after the zero because an octal escape takes up to three digits:
    // joined, \045 would become one character and the text would be shorter than the ten bytes
    // asked for.
    QTest::newRow("text ends at the first zero")
        << Concat(Text("12\0"
                       "4567890",
                       10),
                  tail)
        << QString("12") << 3 << 1 << 2 << 1 << 3 << 5 << 0.25f;
    // Ten zero bytes are a valid empty serial, not an error.
    QTest::newRow("no serial") << Concat(TBytes(10, 0), tail) << QString() << 3 << 1 << 2 << 1 << 3
                               << 5 << 0.25f;
}

// A status other than 0 is sent along to show that it is stored together with the decoded fields
// and does not stop the decoding.
void TestCommands::readInfo() {
    QFETCH(TBytes, data);
    TModCmd0_ReadInfo command;
    command.Prepare(false);
    QVERIFY(RunWithData(command, data, 0x40));
    QCOMPARE(command.Result, trOk);
    QCOMPARE(int(command.ResponseCode), 0);
    QCOMPARE(int(command.DeviceStatus), 0x40);
    // QTEST compares with the column of that name and needs the same type on both sides, hence the
    // conversions to QString and int.
    QTEST(QString::fromStdString(command.Serial), "serial");
    QTEST(int(command.RangeCount), "rangeCount");
    QTEST(int(command.ModType), "modType");
    QTEST(int(command.HardRevMajor), "hardMajor");
    QTEST(int(command.HardRevMinor), "hardMinor");
    QTEST(int(command.SoftRevMajor), "softMajor");
    QTEST(int(command.SoftRevMinor), "softMinor");
    QTEST(command.Accuracy, "accuracy");
}

// One units byte, then the pressure as a float with the high byte first: c2 48 00 00 is -50. Bytes
// after the fifth are ignored.
void TestCommands::readPressure_data() {
    QTest::addColumn<TBytes>("data");
    QTest::addColumn<int>("units");
    QTest::addColumn<float>("pressure");
    QTest::newRow("100 kPa") << Hex("00 42 c8 00 00") << 0 << 100.0f;
    QTest::newRow("-50 mmHg") << Hex("08 c2 48 00 00") << 8 << -50.0f;
    QTest::newRow("longer reply") << Hex("01 3f 80 00 00 11 22") << 1 << 1.0f;
}

void TestCommands::readPressure() {
    QFETCH(TBytes, data);
    TModCmd1_ReadPressure command;
    QVERIFY(RunWithData(command, data));
    QCOMPARE(command.Result, trOk);
    QTEST(int(command.UnitsCode), "units");
    QTEST(command.Pressure, "pressure");
}

// Ten bytes: range index, units, upper limit and lower limit. The limits differ in sign or size in
// every row, so exchanging them would be noticed.
void TestCommands::readRangeInfo_data() {
    QTest::addColumn<int>("requested");
    QTest::addColumn<TBytes>("data");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("units");
    QTest::addColumn<float>("urv");
    QTest::addColumn<float>("lrv");
    QTest::newRow("range 1") << 1 << Hex("01 05 42 c8 00 00 c1 20 00 00") << 1 << 5 << 100.0f
                             << -10.0f;
    QTest::newRow("range 0") << 0 << Hex("00 00 3f 80 00 00 00 00 00 00") << 0 << 0 << 1.0f << 0.0f;
    // 255 asks for whichever range the module reports; the reported index, 4 here, then replaces
    // 255 in RangeIndex.
    QTest::newRow("any range takes the reported one")
        << 255 << Hex("04 01 3f 80 00 00 bf 80 00 00") << 4 << 1 << 1.0f << -1.0f;
}

void TestCommands::readRangeInfo() {
    QFETCH(int, requested);
    QFETCH(TBytes, data);
    TModCmd14_ReadRangeInfo command;
    // RangeIndex is both the request parameter and a decoded field, so it must be set again before
    // the command is reused with 255.
    command.RangeIndex = static_cast<std::uint8_t>(requested);
    QVERIFY(RunWithData(command, data));
    QCOMPARE(command.Result, trOk);
    QTEST(int(command.RangeIndex), "index");
    QTEST(int(command.UnitsCode), "units");
    QTEST(command.RangeUrv, "urv");
    QTEST(command.RangeLrv, "lrv");
}

// The reply is long enough and well framed, but describes range 0 when 1 was asked for. The fields
// are seeded first to show that a mismatch is found before any of them is written.
void TestCommands::readRangeInfoWrongIndexFails() {
    TModCmd14_ReadRangeInfo command;
    command.RangeIndex = 1;
    command.UnitsCode = 9;
    command.RangeUrv = 7.0f;
    command.RangeLrv = -7.0f;
    QVERIFY(RunWithData(command, Hex("00 05 42 c8 00 00 c1 20 00 00"), 0x08));
    QCOMPARE(command.Result, trBadReplyData);
    // Code and status come from the frame, which was good, so they are stored although the data
    // were rejected.
    QCOMPARE(int(command.ResponseCode), 0);
    QCOMPARE(int(command.DeviceStatus), 0x08);
    QCOMPARE(int(command.RangeIndex), 1);
    QCOMPARE(int(command.UnitsCode), 9);
    QCOMPARE(command.RangeUrv, 7.0f);
    QCOMPARE(command.RangeLrv, -7.0f);
}

// The two status bytes form one word with the high byte first, and a third byte does not shift it.
void TestCommands::readAddStatus_data() {
    QTest::addColumn<TBytes>("data");
    QTest::addColumn<int>("status");
    QTest::newRow("big-endian") << Hex("12 34") << 0x1234;
    QTest::newRow("longer reply") << Hex("ab cd ef") << 0xABCD;
}

void TestCommands::readAddStatus() {
    QFETCH(TBytes, data);
    TModCmd48_ReadAddStatus command;
    QVERIFY(RunWithData(command, data));
    QCOMPARE(command.Result, trOk);
    QTEST(int(command.AddStatus), "status");
}

// These commands expect nothing back beyond the status bytes, so both an empty block and eight
// unexpected bytes must count as success.
void TestCommands::commandsWithoutReplyDataAlwaysParse_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<TBytes>("data");
    for (int number : {34, 35, 42, 43, 128, 129, 141}) {
        QTest::newRow(qPrintable(QString("%1 empty").arg(number))) << number << TBytes{};
        QTest::newRow(qPrintable(QString("%1 with data").arg(number)))
            << number << Hex("01 02 03 04 05 06 07 08");
    }
}

void TestCommands::commandsWithoutReplyDataAlwaysParse() {
    QFETCH(int, number);
    QFETCH(TBytes, data);
    const auto command = MakeByNumber(number);
    QVERIFY(RunWithData(*command, data, 0x81));
    QCOMPARE(command->Result, trOk);
    QCOMPARE(int(command->ResponseCode), 0);
    QCOMPARE(int(command->DeviceStatus), 0x81);
}

// One byte short of each minimum fails with the status kept; exactly the minimum succeeds.
void TestCommands::tooShortReplies_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("dataLength");
    QTest::addColumn<int>("result");
    // Smallest data lengths: 18 is serial, four single bytes and a float; 5 is units and a float;
    // 10 is index, units and two floats; 2 is one word. The 5 for command 140 is no fixed minimum
    // but the Length that the test requests.
    const int minima[][2] = {{0, 18}, {1, 5}, {14, 10}, {48, 2}, {140, 5}};
    for (const auto& m : minima) {
        QTest::newRow(qPrintable(QString("%1 short").arg(m[0])))
            << m[0] << m[1] - 1 << int(trBadReplyData);
        QTest::newRow(qPrintable(QString("%1 exact").arg(m[0]))) << m[0] << m[1] << int(trOk);
    }
    QTest::newRow("1 with 4 bytes") << 1 << 4 << int(trBadReplyData);
    QTest::newRow("1 with none") << 1 << 0 << int(trBadReplyData);
}

// The same body serves short and exact lengths. It marks a field first and afterwards expects the
// mark to survive exactly when the reply was rejected.
void TestCommands::tooShortReplies() {
    QFETCH(int, number);
    QFETCH(int, dataLength);
    QFETCH(int, result);
    const auto command = MakeByNumber(number);
    // Fields that a rejected reply must not touch.
    auto* info = dynamic_cast<TModCmd0_ReadInfo*>(command.get());
    // A cast to the wrong type gives null, so for a given command just one of these pointers is
    // set and the checks below apply to that one.
    auto* pressure = dynamic_cast<TModCmd1_ReadPressure*>(command.get());
    auto* range = dynamic_cast<TModCmd14_ReadRangeInfo*>(command.get());
    auto* add = dynamic_cast<TModCmd48_ReadAddStatus*>(command.get());
    auto* read = dynamic_cast<TModCmd140_ReadEeprom*>(command.get());
    if (info)
        info->Serial = "before";
    if (pressure)
        pressure->Pressure = -1.0f;
    if (range)
        range->RangeUrv = -1.0f;
    if (add)
        add->AddStatus = 0xFFFF;
    // For this command the required length is whatever was requested, so it has to be 5 to match
    // the table.
    if (read)
        read->Length = 5;

    // Data bytes that decode to something different from the markers above.
    TBytes data(static_cast<std::size_t>(dataLength), 0);
    // Counts up from 0x31, so a serial reads as 123456789: and the additional status as 0x3132,
    // neither of which equals its marker.
    for (int i = 0; i < dataLength; ++i)
        data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0x31 + i);
    // The first byte is the range index and must match the default request of 0. With 0x31 the
    // exact-length row would be rejected for its index rather than accepted.
    if (range && dataLength > 0)
        data[0] = 0;
    QVERIFY(RunWithData(*command, data, 0x48));
    QCOMPARE(int(command->Result), result);
    QCOMPARE(int(command->ResponseCode), 0);
    QCOMPARE(int(command->DeviceStatus), 0x48);
    // Comparing with this flag covers both directions: a marker lost on rejection fails, and so
    // does a field left undecoded on success.
    const bool rejected = result == trBadReplyData;
    if (info)
        QCOMPARE(info->Serial == "before", rejected);
    if (pressure)
        QCOMPARE(pressure->Pressure == -1.0f, rejected);
    if (range)
        QCOMPARE(range->RangeUrv == -1.0f, rejected);
    if (add)
        QCOMPARE(add->AddStatus == 0xFFFF, rejected);
    if (read)
        QCOMPARE(read->Data().empty(), rejected);
}

// Of a longer reply the first Length bytes are kept; a shorter one is rejected as a whole, with no
// partial data.
void TestCommands::readEepromKeepsRequestedLength_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<TBytes>("data");
    QTest::addColumn<int>("result");
    QTest::addColumn<TBytes>("kept");
    QTest::newRow("5 of 7") << 5 << Hex("01 02 03 04 05 06 07") << int(trOk)
                            << Hex("01 02 03 04 05");
    QTest::newRow("5 of 5") << 5 << Hex("01 02 03 04 05") << int(trOk) << Hex("01 02 03 04 05");
    QTest::newRow("5 of 4") << 5 << Hex("01 02 03 04") << int(trBadReplyData) << TBytes{};
    // A request for zero bytes is met by any reply, even one with data, and leaves the vector
    // empty.
    QTest::newRow("0 of 3") << 0 << Hex("01 02 03") << int(trOk) << TBytes{};
    // 33 data bytes and two status bytes make a byte count of 35, the same limit that the longest
    // write requests reach.
    QTest::newRow("33, the most a direct reply holds")
        << 33 << TBytes(33, 0x5A) << int(trOk) << TBytes(33, 0x5A);
}

void TestCommands::readEepromKeepsRequestedLength() {
    QFETCH(int, length);
    QFETCH(TBytes, data);
    QFETCH(TBytes, kept);
    TModCmd140_ReadEeprom command;
    command.Length = static_cast<std::uint8_t>(length);
    QVERIFY(RunWithData(command, data));
    QTEST(int(command.Result), "result");
    QCOMPARE(HexOf(command.Data()), HexOf(kept));
}

namespace {
// Ten bytes of stored data: 1.0f, 0x12345678, then FE FF.
const char* const EepromImage = "00 00 80 3f 78 56 34 12 fe ff";
// Chosen so that index plus width wraps round: Huge + 2 is 1, which a plain comparison with the
// size would accept.
constexpr quint64 Huge = std::numeric_limits<std::size_t>::max();
} // namespace

// A value that would run past the ten stored bytes reads as 0, with no partial value. The caller
// cannot tell this from a stored 0.
void TestCommands::eepromReaders_data() {
    QTest::addColumn<QString>("reader");
    QTest::addColumn<quint64>("index");
    QTest::addColumn<qint64>("expected");

    QTest::newRow("byte first") << "byte" << quint64(0) << qint64(0x00);
    QTest::newRow("byte last") << "byte" << quint64(9) << qint64(0xFF);
    QTest::newRow("byte past end") << "byte" << quint64(10) << qint64(0);
    QTest::newRow("byte huge") << "byte" << Huge << qint64(0);
    QTest::newRow("u16 little-endian") << "u16" << quint64(4) << qint64(0x5678);
    // Bytes 8 and 9 are fe ff, and 8 + 2 is exactly the size, so this is the last position that
    // may be read as a word.
    QTest::newRow("u16 at the end") << "u16" << quint64(8) << qint64(0xFFFE);
    QTest::newRow("u16 one past") << "u16" << quint64(9) << qint64(0);
    QTest::newRow("u16 huge") << "u16" << Huge << qint64(0);
    QTest::newRow("u32 little-endian") << "u32" << quint64(4) << qint64(0x12345678);
    QTest::newRow("u32 at the end") << "u32" << quint64(6) << qint64(0xFFFE1234);
    // 7 + 4 is 11, one more than the ten bytes held, although three of the four bytes exist.
    QTest::newRow("u32 one past") << "u32" << quint64(7) << qint64(0);
    QTest::newRow("u32 huge") << "u32" << Huge << qint64(0);
    // Huge - 2 plus 4 wraps to 1, a smaller sum than the plain Huge row gives, which is 3.
    QTest::newRow("u32 huge - 2") << "u32" << Huge - 2 << qint64(0);
    // Same bytes as the unsigned row at 6: 0xFFFE1234 read as a signed number is 0xFFFE1234 minus
    // 2 to the power 32, that is -126412.
    QTest::newRow("i32 negative") << "i32" << quint64(6) << qint64(-126412);
    QTest::newRow("i32 positive") << "i32" << quint64(4) << qint64(0x12345678);
    QTest::newRow("i32 one past") << "i32" << quint64(7) << qint64(0);
}

void TestCommands::eepromReaders() {
    QFETCH(QString, reader);
    QFETCH(quint64, index);
    QFETCH(qint64, expected);
    TModCmd140_ReadEeprom command;
    command.Length = 10;
    QVERIFY(RunWithData(command, Hex(EepromImage)));
    QCOMPARE(command.Result, trOk);
    const auto i = static_cast<std::size_t>(index);
    // No row expects -1, so a reader name that matches none of the branches fails instead of
    // passing by chance.
    qint64 value = -1;
    if (reader == "byte")
        value = command.GetByte(i);
    else if (reader == "u16")
        value = command.GetWord(i);
    else if (reader == "u32")
        value = command.GetDWord(i);
    else if (reader == "i32")
        value = command.GetInt(i);
    QCOMPARE(value, expected);
}

void TestCommands::eepromFloatAndText() {
    TModCmd140_ReadEeprom command;
    // "Тест" in Windows-1251, a zero, two more bytes; then 1.0f at 7.
    command.Length = 11;
    QVERIFY(RunWithData(command, Hex("d2 e5 f1 f2 00 41 42 00 00 80 3f")));
    // 7 + 4 is exactly 11, so the float takes up the last four bytes.
    QCOMPARE(command.GetFloat(7), 1.0f);
    QCOMPARE(command.GetFloat(8), 0.0f); // 8 + 4 > 11
    // Text ends at the first zero or after the given count, whichever comes first: here at the
    // zero in position 4, in the next line after three characters.
    QCOMPARE(QString::fromStdString(command.GetText(0, 7)), QString::fromUtf8("Тест"));
    QCOMPARE(QString::fromStdString(command.GetText(0, 3)), QString::fromUtf8("Тес"));
    QCOMPARE(QString::fromStdString(command.GetText(5, 2)), QString("AB"));
    // 5 + 6 just reaches the end, so the range is accepted and the text stops at the zero in
    // position 7. One byte more, and the whole text is refused instead of being shortened.
    QCOMPARE(QString::fromStdString(command.GetText(5, 6)), QString("AB"));
    QCOMPARE(command.GetText(5, 7), std::string()); // 5 + 7 > 11
    // An empty range at the end and a start beyond the end both give an empty string.
    QCOMPARE(command.GetText(11, 0), std::string());
    QCOMPARE(command.GetText(12, 0), std::string());
    // 1 plus the largest size wraps to 0, and in the next check the largest index plus 2 wraps to
    // 1. Both must be refused before any byte is read.
    QCOMPARE(command.GetText(1, std::numeric_limits<std::size_t>::max()), std::string());
    QCOMPARE(command.GetText(std::numeric_limits<std::size_t>::max(), 2), std::string());
    QCOMPARE(QString::fromStdString(command.GetText(0, 11)), QString::fromUtf8("Тест"));
}

// A stamp is six bytes copied in stored order. In eight bytes it can start at 2 at the latest,
// since 3 + 6 is 9.
void TestCommands::eepromTimeStamp() {
    TModCmd140_ReadEeprom command;
    command.Length = 8;
    QVERIFY(RunWithData(command, Hex("aa 1e 2d 0c 1f 0c 19 bb")));
    TModTimeStamp stamp = {9, 9, 9, 9, 9, 9};
    QVERIFY(command.GetTimeStamp(1, stamp));
    QCOMPARE(HexOf(TBytes(stamp.begin(), stamp.end())), QByteArray("1e 2d 0c 1f 0c 19"));
    QVERIFY(command.GetTimeStamp(2, stamp));
    QCOMPARE(HexOf(TBytes(stamp.begin(), stamp.end())), QByteArray("2d 0c 1f 0c 19 bb"));
    // Filled again with nines, because the last successful call changed it and the failed calls
    // below must be seen to leave it alone.
    stamp = {9, 9, 9, 9, 9, 9};
    QVERIFY(!command.GetTimeStamp(3, stamp));
    // The largest index less 2, plus 6, wraps to 3, which would look like a position inside the
    // vector.
    QVERIFY(!command.GetTimeStamp(std::numeric_limits<std::size_t>::max() - 2, stamp));
    QCOMPARE(HexOf(TBytes(stamp.begin(), stamp.end())), QByteArray("09 09 09 09 09 09"));
}

// The vector is six zero bytes, so an accepted write shows up exactly where it landed. A write
// that does not fit is dropped whole.
void TestCommands::eepromWriters_data() {
    QTest::addColumn<QString>("writer");
    QTest::addColumn<quint64>("index");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QByteArray>("vector");

    QTest::newRow("byte last") << "byte" << quint64(5) << quint32(0xAB)
                               << QByteArray("00 00 00 00 00 ab");
    QTest::newRow("byte past end")
        << "byte" << quint64(6) << quint32(0xAB) << QByteArray("00 00 00 00 00 00");
    QTest::newRow("byte huge") << "byte" << Huge << quint32(0xAB)
                               << QByteArray("00 00 00 00 00 00");
    QTest::newRow("u16 at the end")
        << "u16" << quint64(4) << quint32(0xBEEF) << QByteArray("00 00 00 00 ef be");
    // The first byte would still fit at position 5, yet nothing is written: half a value in the
    // EEPROM would be worse than none.
    QTest::newRow("u16 one past") << "u16" << quint64(5) << quint32(0xBEEF)
                                  << QByteArray("00 00 00 00 00 00");
    QTest::newRow("u16 huge") << "u16" << Huge << quint32(0xBEEF)
                              << QByteArray("00 00 00 00 00 00");
    // 2 + 4 is exactly 6. The value 0x11223344 is stored low byte first, as 44 33 22 11.
    QTest::newRow("u32 at the end")
        << "u32" << quint64(2) << quint32(0x11223344) << QByteArray("00 00 44 33 22 11");
    QTest::newRow("u32 one past") << "u32" << quint64(3) << quint32(0x11223344)
                                  << QByteArray("00 00 00 00 00 00");
    // Huge - 1 plus 4 wraps to 2, which is less than the vector size.
    QTest::newRow("u32 huge - 1") << "u32" << Huge - 1 << quint32(0x11223344)
                                  << QByteArray("00 00 00 00 00 00");
    QTest::newRow("stamp fills") << "stamp" << quint64(0) << quint32(0)
                                 << QByteArray("01 02 03 04 05 06");
    QTest::newRow("stamp one past")
        << "stamp" << quint64(1) << quint32(0) << QByteArray("00 00 00 00 00 00");
    QTest::newRow("stamp huge") << "stamp" << Huge << quint32(0) << QByteArray("00 00 00 00 00 00");
}

// Every row starts from a new command with six zeros. The stamp branch uses fixed bytes 1 to 6 and
// ignores the value column.
void TestCommands::eepromWriters() {
    QFETCH(QString, writer);
    QFETCH(quint64, index);
    QFETCH(quint32, value);
    QFETCH(QByteArray, vector);
    TModCmd141_WriteEeprom command;
    command.SetLength(6);
    const auto i = static_cast<std::size_t>(index);
    if (writer == "byte")
        command.SetByte(i, static_cast<std::uint8_t>(value));
    else if (writer == "u16")
        command.SetWord(i, static_cast<std::uint16_t>(value));
    else if (writer == "u32")
        command.SetDWord(i, value);
    else if (writer == "stamp")
        command.SetTimeStamp(i, TModTimeStamp{1, 2, 3, 4, 5, 6});
    QCOMPARE(HexOf(command.Data()), vector);
    // An out-of-range write must not enlarge the vector, because its length is sent to the module
    // as n.
    QCOMPARE(int(command.Length()), 6);
}

void TestCommands::writeEepromFrameOfOneFloat() {
    // Both ways of setting the value must lead to the same vector and the same frame.
    for (bool asFloat : {true, false}) {
        TModCmd141_WriteEeprom command;
        command.Page = 3;
        command.MemAddress = 144;
        command.SetLength(4);
        if (asFloat)
            command.SetFloat(0, 1.0f);
        else
            command.SetDWord(0, 0x3F800000u);
        QCOMPARE(HexOf(command.Data()), QByteArray("00 00 80 3f"));
        TDirectConnectModuleTransaction transaction;
        TAnsweringPort port;
        port.Reply = DirectReply(2, 141, 0, 0, {});
        QVERIFY(RunCommandOnce(transaction, command, port));
        // Data: page, address, n, then the vector as stored.
        QCOMPARE(HexOf(port.Written), QByteArray("02 02 8d 07 03 90 04 00 00 80 3f a2"));
        QCOMPARE(command.Result, trOk);
    }
}

// A new length starts a new vector of zeros even when it shrinks, so the values must be set again
// after every call of SetLength.
void TestCommands::writeEepromLengthResetsVector() {
    TModCmd141_WriteEeprom command;
    command.SetLength(4);
    command.SetDWord(0, 0xFFFFFFFFu);
    command.SetLength(3);
    QCOMPARE(HexOf(command.Data()), QByteArray("00 00 00"));
    command.SetLength(0);
    QVERIFY(command.Data().empty());
    // Position 0 does not exist in an empty vector, so the write is dropped like any other past
    // the end.
    command.SetByte(0, 1);
    QVERIFY(command.Data().empty());
}

// The most vector bytes a frame carries: 32 direct (35 data bytes), 29 through the controller.
void TestCommands::writeEepromLongestFrames() {
    TModCmd141_WriteEeprom command;
    // Page, address and n take three of the 35 data bytes, which leaves 32 for the vector.
    command.SetLength(32);
    for (std::size_t i = 0; i < 32; ++i)
        command.SetByte(i, static_cast<std::uint8_t>(i + 1));
    {
        TDirectConnectModuleTransaction transaction;
        TAnsweringPort port;
        port.Reply = DirectReply(2, 141, 0, 0, {});
        QVERIFY(RunCommandOnce(transaction, command, port));
        // Four header bytes, 35 data bytes and the check byte make 40. Byte 6 is n, and the vector
        // runs from 7 to 38, so byte 38 holds its last value, 32.
        QCOMPARE(port.Written.size(), std::size_t{40});
        QCOMPARE(int(port.Written[3]), 35);
        QCOMPARE(int(port.Written[6]), 32);
        QCOMPARE(int(port.Written[38]), 32);
        QCOMPARE(command.Result, trOk);
    }
    // Through the controller the count of 35 also covers 03, the module address and the command,
    // which leaves 29 vector bytes. SetLength has cleared the vector, so it is filled again below.
    command.SetLength(29);
    for (std::size_t i = 0; i < 29; ++i)
        command.SetByte(i, static_cast<std::uint8_t>(i + 1));
    {
        TThroughZkdConnectModuleTransaction transaction;
        TAnsweringPort port;
        // A controller fault is enough here: it needs no echo of the long request, and its code 05
        // arrives as 133, which proves that the reply was accepted.
        port.Reply = {0x06, 0x00, 0xAC, 0x02, 0x05, 0x00};
        port.Reply.push_back(XorOf(port.Reply));
        QVERIFY(RunCommandOnce(transaction, command, port));
        QCOMPARE(port.Written.size(), std::size_t{40});
        QCOMPARE(int(port.Written[3]), 35);
        QCOMPARE(int(port.Written[9]), 29);
        QCOMPARE(int(port.Written[38]), 29);
        QCOMPARE(int(command.ResponseCode), 133);
    }
}

// Random, truncated and mangled replies through both framings for every command: whatever
// arrives, the command ends with a known result, a normalised code and the process called,
// and (under the sanitizer build) without touching memory outside its buffers.
void TestCommands::hostileReplies_data() {
    QTest::addColumn<bool>("throughController");
    QTest::newRow("direct") << false;
    QTest::newRow("controller") << true;
}

void TestCommands::hostileReplies() {
    QFETCH(bool, throughController);
    // A fixed seed makes a failing run repeatable. The numbers are taken by remainder because the
    // standard fixes the output of mt19937 but leaves that of its distributions to the library.
    std::mt19937 random(20240517u);
    auto below = [&random](unsigned n) { return static_cast<unsigned>(random() % n); };
    // One transaction lives through all rounds while the commands are new each time, so a leftover
    // from one exchange would meet a different command in the next.
    std::unique_ptr<TRSCommTransaction> transaction;
    if (throughController)
        transaction = std::make_unique<TThroughZkdConnectModuleTransaction>();
    else
        transaction = std::make_unique<TDirectConnectModuleTransaction>();

    int decoded = 0;
    int rejected = 0;
    for (int round = 0; round < 400; ++round) {
        for (int number : CommandNumbers) {
            const auto command = MakeByNumber(number);
            command->Address = static_cast<std::uint8_t>(1 + below(3));
            // About one reset in eight is send-only, so exchanges that read no reply are mixed
            // with the rest.
            command->Prepare(number == 42 && below(8) == 0);
            // A quarter of the requests accept any range and the others name 0 to 3. Random data
            // seldom start with the right index, so wrong-index rejections occur too.
            if (auto* range = dynamic_cast<TModCmd14_ReadRangeInfo*>(command.get()))
                range->RangeIndex = below(4) == 0 ? 255 : static_cast<std::uint8_t>(below(4));
            if (auto* offset = dynamic_cast<TModCmd43_SetOffset*>(command.get()))
                offset->HasCurrentPressure = below(2) == 1;
            // Up to 39 bytes, more than the 35 at most generated as data below, so both sufficient
            // and insufficient replies occur.
            if (auto* read = dynamic_cast<TModCmd140_ReadEeprom*>(command.get()))
                read->Length = static_cast<std::uint8_t>(below(40));
            if (auto* write = dynamic_cast<TModCmd141_WriteEeprom*>(command.get())) {
                // The full range up to 255 includes lengths well above the 32 and 29 vector bytes
                // of the longest frames.
                write->SetLength(static_cast<std::uint8_t>(below(256)));
                for (std::size_t i = 0; i < write->Length(); ++i)
                    write->SetByte(i, static_cast<std::uint8_t>(random()));
            }

            // Learn the request first so that well-formed answers can echo it.
            TAnsweringPort port;
            // The port is still silent in this run; its outcome does not matter, as just the
            // written bytes are used.
            RunCommandOnce(*transaction, *command, port);
            const TBytes request = port.Written;

            TBytes data(below(36));
            for (auto& b : data)
                b = static_cast<std::uint8_t>(random());
            const auto status = static_cast<std::uint8_t>(random());
            // Half of the replies get code 0. With purely random codes most would end as refusals
            // and the decoders would hardly be exercised.
            const std::uint8_t code = below(2) ? 0 : static_cast<std::uint8_t>(random());
            TBytes reply;
            if (throughController)
                reply = ControllerReply(request, status, code, data);
            else
                reply =
                    DirectReply(command->Address, command->GetCommandNumber(), status, code, data);
            switch (below(5)) {
            case 0: // well formed
                break;
            case 1: // cut short
                // The new size runs from 0 to the full length, so an empty reply and an uncut one
                // are both possible.
                reply.resize(below(static_cast<unsigned>(reply.size()) + 1));
                break;
            case 2: // any byte count, check byte made right again
                reply[3] = static_cast<std::uint8_t>(random());
                // XorOf covers the last byte too, so it has to be 0 while the new check byte is
                // worked out; otherwise the old one would be mixed in.
                reply.back() = 0;
                reply.back() = XorOf(reply);
                break;
            case 3: // noise
                reply.resize(below(120));
                for (auto& b : reply)
                    b = static_cast<std::uint8_t>(random());
                break;
            default: // one byte flipped
                // Changes a single bit. The XOR over a frame with its check byte is 0, and one
                // changed bit makes it nonzero wherever it falls.
                reply[below(static_cast<unsigned>(reply.size()))] ^=
                    static_cast<std::uint8_t>(1u << below(8));
                break;
            }
            port.Reply = reply;
            QVERIFY(RunCommandOnce(*transaction, *command, port));
            // The comparison relies on trBadReplyData being the highest result; one added after it
            // would have to be considered here.
            QVERIFY(command->Result <= trBadReplyData);
            QVERIFY(KeptCodes.count(command->ResponseCode) == 1);
            if (command->Result == trBadReplyData) {
                // Data are judged bad just when the decoder was reached, and by then the stored
                // code is 0.
                QCOMPARE(int(command->ResponseCode), 0);
                ++rejected;
            }
            // A device error with code 0 counts as decoded, since that is how a module code of
            // 0x80 arrives through the controller. Send-only resets also end with trOk and code 0
            // but decode nothing, so they are left out.
            if ((command->Result == trOk || command->Result == trDeviceError) &&
                command->ResponseCode == 0 && !command->NoReply)
                ++decoded;
            // Whatever length arrived, a successful read must hold exactly the number of bytes
            // requested.
            if (auto* read = dynamic_cast<TModCmd140_ReadEeprom*>(command.get()))
                if (command->Result == trOk)
                    QCOMPARE(read->Data().size(), std::size_t{read->Length});
        }
    }
    // The mix reaches the decoders both ways, or the loop proves nothing.
    QVERIFY(decoded > 100);
    // Without enough rejections the checks on bad data would pass without having been put to use.
    QVERIFY(rejected > 20);
}

// Runs without an application object; nothing here needs an event loop, because RunCommandOnce
// calls the worker and user-interface steps directly.
QTEST_APPLESS_MAIN(TestCommands)
#include "tst_commands.moc"
