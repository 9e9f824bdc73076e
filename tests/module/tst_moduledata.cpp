/*
 * Pins down how a pressure module's memory is laid out and interpreted: cell addresses and
 * checksums, the keys under which values are stored, unit conversion, and the meaning of type and
 * status bytes. The functions under test are free functions and the cell tables are constants, so
 * the tests share no state and can run in any order. Most checks are rows filled by a _data slot
 * and fetched by the slot of the same name, while the layout tests walk a table in a loop. Text
 * results pass through the Q helpers and float results through Bits, which makes the comparisons
 * exact.
 */
#include "module/ModuleData.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

QByteArray Hex(const char* text) {
    return QByteArray::fromHex(text);
}

// The cast gives the byte view the checksum function expects without copying. An empty array
// passes a length of 0 and yields the start value 0xFF, as the "nothing" row shows.
std::uint8_t Checksum(const QByteArray& bytes) {
    return ModuleDataChecksum(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                              static_cast<std::size_t>(bytes.size()));
}

// Floats are compared by bit pattern: the conversions must be exact, not merely close.
quint32 Bits(float value) {
    quint32 bits = 0;
    // Copying the bytes is the well-defined way to read a float's representation; reading it
    // through a cast pointer would break the aliasing rules. Unlike ==, the result also tells +0
    // from -0.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// fromStdString decodes UTF-8, so the Cyrillic texts compare correctly and a failed QCOMPARE
// prints them readably.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

QStringList Q(const std::vector<std::string>& list) {
    QStringList result;
    for (const auto& text : list) {
        result << Q(text);
    }
    return result;
}

} // namespace

class TestModuleData : public QObject {
    Q_OBJECT

private slots:
    void checksum_data();
    void checksum();
    void checksumOfDataWithItsChecksumIsZero_data();
    void checksumOfDataWithItsChecksumIsZero();
    void checksumTable_data();
    void checksumTable();

    void generalCells();
    void rangeFloatCells();
    void userCorrectionRecord();
    void keys_data();
    void keys();
    void timeStampKeys();

    void convertPressure_data();
    void convertPressure();
    void convertPressureRoundTrip_data();
    void convertPressureRoundTrip();
    void unitFactor_data();
    void unitFactor();
    void unitText_data();
    void unitText();
    void fillUnitList();

    void deviceType_data();
    void deviceType();
    void pressureKindText_data();
    void pressureKindText();
    void accuracyDecimals_data();
    void accuracyDecimals();
    void accuracyUnitText_data();
    void accuracyUnitText();

    void correctionOperations_data();
    void correctionOperations();
    void magnitudeBelow_data();
    void magnitudeBelow();
    void slopeCoefficientValid_data();
    void slopeCoefficientValid();
    void statusBits_data();
    void statusBits();
};

void TestModuleData::checksum_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("crc");

    QTest::newRow("digits 1 to 9") << QByteArray("123456789") << 0x0B;
    // 1.0f is 0x3F800000, and the module's byte order puts the lowest byte first, giving 00 00 80
    // 3F.
    QTest::newRow("float 1.0 little-endian") << Hex("0000803F") << 0x3B;
    QTest::newRow("nothing") << QByteArray() << 0xFF;
    // 0xFF ^ 0xFF = 0 and table[0] = 0.
    QTest::newRow("single FF") << Hex("FF") << 0x00;
}

void TestModuleData::checksum() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, crc);
    QCOMPARE(int(Checksum(bytes)), crc);
    QCOMPARE(ChecksumSize(), std::size_t(1));
}

// A reflected CRC without final XOR leaves 0 over the data followed by their own CRC: this is
// what the module's cells look like when intact.
void TestModuleData::checksumOfDataWithItsChecksumIsZero_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("factory gain 1.0") << Hex("0000803F");
    // Lowest byte first again: 0x02 + 0x01 * 256 = 258.
    QTest::newRow("overload counter 258") << Hex("02010000");
    QTest::newRow("user record 3 corrections") << Hex("0300"
                                                      "1E0F0C1A0619");
    // The lambda is called at once, by the () after its body, so the row receives the finished
    // 256-byte array and not a function.
    QTest::newRow("all byte values") << [] {
        QByteArray all;
        for (int i = 0; i < 256; ++i) {
            all.append(char(i));
        }
        return all;
    }();
}

void TestModuleData::checksumOfDataWithItsChecksumIsZero() {
    QFETCH(QByteArray, bytes);
    QByteArray cell = bytes;
    // The checksum goes directly behind the data, as in the module, and the second pass runs over
    // both. After the data the CRC register equals the appended byte, their XOR is 0, and table[0]
    // = 0 leaves 0.
    cell.append(char(Checksum(bytes)));
    QCOMPARE(int(Checksum(cell)), 0);
    // A single flipped bit anywhere is detected.
    for (int i = 0; i < cell.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            QByteArray damaged = cell;
            // The XOR is done in int, so the result is cast back to one byte. The loop also
            // reaches the appended checksum byte, so damage to the checksum itself has to be
            // noticed as well as damage to the data.
            damaged[i] = char(damaged[i] ^ (1 << bit));
            QVERIFY2(Checksum(damaged) != 0, qPrintable(QString("byte %1 bit %2").arg(i).arg(bit)));
        }
    }
}

void TestModuleData::checksumTable_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("value");
    QTest::newRow("0") << 0 << 0x00;
    QTest::newRow("1") << 1 << 0x5E;
    QTest::newRow("2") << 2 << 0xBC;
    // This entry shows the reflected polynomial itself: seven right shifts bring 0x80 down to 1,
    // and the eighth drops that bit and XORs in 0x8C. Entry 1 starts with that XOR and ends at
    // 0x5E after seven more steps.
    QTest::newRow("128") << 128 << 0x8C;
    QTest::newRow("255") << 255 << 0x35;
}

void TestModuleData::checksumTable() {
    QFETCH(int, index);
    QFETCH(int, value);
    QCOMPARE(int(ModuleDataChecksumTable(std::uint8_t(index))), value);
}

void TestModuleData::generalCells() {
    // One expected cell in plain numbers. Type is held as an int and not as an enumerator, so
    // renumbering the cell types makes the test fail even if the names stay the same.
    struct Row {
        int address, length, type;
        const char* key;
        bool checksum;
        const char* failure;
        int readLength;
    };
    const Row expected[] = {
        {10, 1, 1, "Module.GeneralInfo:DevType", false, "", 1},
        {12, 10, 4, "Module.GeneralInfo:Name", false, "", 10},
        {23, 6, 5, "Module.GeneralInfo:CalibrationTimeDate", false, "", 6},
        {30, 4, 6, "Module.GeneralInfo:ModuleUrv", false, "", 4},
        {34, 1, 1, "Module.GeneralInfo:ModuleUnits", false, "", 1},
        {39, 4, 0, "Module.GeneralInfo:CalibratorOverCnt", false, "", 4},
        {43, 6, 5, "Module.GeneralInfo:CalibratorOverTimeDate", false, "", 6},
        {54, 1, 1, "Module.GeneralInfo:CurrRangeIndex", false, "", 1},
        {55, 4, 6, "Module.GeneralInfo:ModuleLrv", false, "", 4},
        {60, 1, 1, "Module.GeneralInfo:AccuracyUnits", false, "", 1},
        {61, 10, 4, "Module.GeneralInfo:TemperatureClass", false, "", 10},
        {80, 4, 3, "Module.GeneralInfo:ModuleOverCntCopy1", true, "0", 5},
        {96, 4, 3, "Module.GeneralInfo:ModuleOverCntCopy2", true, "0", 5},
    };
    QCOMPARE(int(kGeneralDataPage), 7);
    // This has to precede the loop: QCOMPARE leaves the function on a mismatch, which keeps
    // expected[i] inside its array.
    QCOMPARE(kGeneralCells.size(), std::size(expected));
    for (std::size_t i = 0; i < kGeneralCells.size(); ++i) {
        const TModuleCell& cell = kGeneralCells[i];
        const Row& row = expected[i];
        // The message names the cell, since a failure inside a loop would otherwise not show which
        // index it belongs to.
        const QByteArray where = QByteArray("cell ") + QByteArray::number(qulonglong(i));
        QVERIFY2(int(cell.Address) == row.address, where.constData());
        QVERIFY2(int(cell.Length) == row.length, where.constData());
        QVERIFY2(int(cell.Type) == row.type, where.constData());
        QCOMPARE(QString(cell.Key), QString(row.key));
        QVERIFY2(cell.HasChecksum == row.checksum, where.constData());
        QCOMPARE(QString(cell.FailureText), QString(row.failure));
        // The read length counts the checksum byte when there is one: the two overload counter
        // copies hold 4 bytes but are read as 5, while the other cells read just their length.
        QVERIFY2(int(cell.ReadLength()) == row.readLength, where.constData());
    }
    // Cells do not overlap one another or a checksum byte, and stay inside a 256-byte page.
    for (std::size_t i = 1; i < kGeneralCells.size(); ++i) {
        QVERIFY(kGeneralCells[i - 1].Address + kGeneralCells[i - 1].ReadLength() <=
                kGeneralCells[i].Address);
    }
    // With ascending cells the last one has the highest end: 96 + 5 = 101, well within 256.
    QVERIFY(kGeneralCells.back().Address + kGeneralCells.back().ReadLength() <= 256);
}

void TestModuleData::rangeFloatCells() {
    struct Row {
        int address;
        const char* item;
        bool checksum;
        const char* failure;
        int readLength;
    };
    // Reading order, which is not the memory order: the record at 156 lies before 165.
    const Row expected[] = {
        {120, "Zero", false, "", 4},
        {124, "Gain", false, "", 4},
        {144, "FactoryGain", true, "1.0", 5},
        {165, "FactoryZero", true, "0.0", 5},
    };
    // The size check guards the indexing below, as in generalCells. Order is part of what is
    // checked: the cells must come as zero, gain, factory gain, factory zero.
    QCOMPARE(kRangeFloatCells.size(), std::size(expected));
    for (std::size_t i = 0; i < kRangeFloatCells.size(); ++i) {
        const TModuleCell& cell = kRangeFloatCells[i];
        QCOMPARE(int(cell.Address), expected[i].address);
        QCOMPARE(int(cell.Length), 4);
        // All four cells are 4-byte floats, so type and length are constants here. Only the two
        // factory cells carry a checksum, which makes their read length 5, and only for them is
        // the failure text a number: 1.0 for the gain, 0.0 for the zero.
        QCOMPARE(int(cell.Type), int(ctFloat));
        QCOMPARE(QString(cell.Key), QString(expected[i].item));
        QCOMPARE(cell.HasChecksum, expected[i].checksum);
        QCOMPARE(QString(cell.FailureText), QString(expected[i].failure));
        QCOMPARE(int(cell.ReadLength()), expected[i].readLength);
    }
    // The measurement process writes the factory gain with its checksum byte at 148.
    QCOMPARE(kFactoryGainCell.Address + kFactoryGainCell.Length, 148);
    QCOMPARE(int(kGainCell.Address), 124);
    QCOMPARE(int(kZeroCell.Address), 120);
    QCOMPARE(int(kFactoryZeroCell.Address), 165);
}

// Checks a record that is read as one block of 9 bytes: 8 bytes of data from 156 to 163 and their
// checksum at 164. It stands apart from the float cells because it combines a count and a time
// stamp under a single checksum.
void TestModuleData::userCorrectionRecord() {
    QCOMPARE(int(TUserCorrectionRecord::Address), 156);
    QCOMPARE(int(TUserCorrectionRecord::Length), 8);
    QCOMPARE(int(TUserCorrectionRecord::ChecksumAddress), 164);
    QCOMPARE(int(TUserCorrectionRecord::ReadLength()), 9);
    QCOMPARE(int(TUserCorrectionRecord::CountOffset), 0);
    QCOMPARE(int(TUserCorrectionRecord::TimeStampOffset), 2);
    // The time stamp has to fill the record to its end: offset 2 plus 6 bytes gives 8. A change to
    // kTimeStampSize would move the checksum address too.
    QCOMPARE(TUserCorrectionRecord::TimeStampOffset + kTimeStampSize,
             std::size_t(TUserCorrectionRecord::Length));
    QCOMPARE(QString(TUserCorrectionRecord::FailureText), QString("0"));
    // The record sits between the factory gain (with its checksum) and the factory zero.
    QCOMPARE(kFactoryGainCell.Address + kFactoryGainCell.ReadLength() <=
                 TUserCorrectionRecord::Address,
             true);
    // The record is followed by the factory zero without a gap: 164 + 1 = 165. Lengthening the
    // record by even one byte would run into that cell.
    QCOMPARE(TUserCorrectionRecord::ChecksumAddress + 1, int(kFactoryZeroCell.Address));

    QCOMPARE(Q(RangeKey(2, TUserCorrectionRecord::CountItem)),
             QString("Module.Range2:UserCalibrationCount"));
    QCOMPARE(Q(RangeKey(2, TUserCorrectionRecord::ValidFlagItem)),
             QString("Module.Range2:UserCalibrationInfo_ValidFlag"));
    // The range key is built first and the time suffixes are added to it, so the six keys differ
    // only in their endings. The order of the suffixes is fixed, and stamp[i] must belong to
    // suffix i.
    const auto stamp = TimeStampKeys(RangeKey(2, TUserCorrectionRecord::TimeStampItem));
    const char* suffixes[] = {"_ss", "_mm", "_hh", "_DD", "_MM", "_YY"};
    for (std::size_t i = 0; i < stamp.size(); ++i) {
        QCOMPARE(Q(stamp[i]), QString("Module.Range2:UserCalibrationTimeDate") + suffixes[i]);
    }
}

void TestModuleData::keys_data() {
    QTest::addColumn<uint>("range");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("validFlagKey");

    QTest::newRow("range 1 factory gain") << 1u << "FactoryGain"
                                          << "Module.Range1:FactoryGain"
                                          << "Module.Range1:FactoryGain_ValidFlag";
    QTest::newRow("range 3 zero") << 3u << "Zero"
                                  << "Module.Range3:Zero"
                                  << "Module.Range3:Zero_ValidFlag";
    // RangeKey takes the range number, which starts at 1, and not the index: index 255 becomes
    // Range256. The number must therefore not be narrowed to one byte, where 256 would turn into
    // 0.
    QTest::newRow("range 256 (index 255) factory zero") << 256u << "FactoryZero"
                                                        << "Module.Range256:FactoryZero"
                                                        << "Module.Range256:FactoryZero_ValidFlag";
    QTest::newRow("range 12 no item") << 12u << ""
                                      << "Module.Range12:"
                                      << "Module.Range12:_ValidFlag";
}

void TestModuleData::keys() {
    QFETCH(uint, range);
    QFETCH(QString, item);
    QFETCH(QString, key);
    QFETCH(QString, validFlagKey);
    const std::string built = RangeKey(range, item.toStdString());
    QCOMPARE(Q(built), key);
    // The flag key is made from a complete key, so the suffix follows the item name. Passing only
    // the item would lose the range prefix.
    QCOMPARE(Q(ValidFlagKey(built)), validFlagKey);
    QCOMPARE(QString(kRangeKeyFormat), QString("Module.Range%d:"));
}

void TestModuleData::timeStampKeys() {
    QCOMPARE(kTimeStampSuffixes.size(), std::size_t(6));
    const auto keys = TimeStampKeys("Module.GeneralInfo:CalibratorOverTimeDate");
    const QStringList expected = {"Module.GeneralInfo:CalibratorOverTimeDate_ss",
                                  "Module.GeneralInfo:CalibratorOverTimeDate_mm",
                                  "Module.GeneralInfo:CalibratorOverTimeDate_hh",
                                  "Module.GeneralInfo:CalibratorOverTimeDate_DD",
                                  "Module.GeneralInfo:CalibratorOverTimeDate_MM",
                                  "Module.GeneralInfo:CalibratorOverTimeDate_YY"};
    // The keys are copied into a vector because the list helper Q accepts only that type; the
    // order is kept and compared.
    QCOMPARE(Q(std::vector<std::string>(keys.begin(), keys.end())), expected);
}

// Expected values fit one formula: value / factor of the source unit * factor of the target unit,
// computed in double and rounded to float once at the end. The factors themselves are floats, so
// their error is visible in some results. The quint32 casts are needed because a bare hex literal
// of this size is an int and would not match the column type.
void TestModuleData::convertPressure_data() {
    QTest::addColumn<float>("value");
    QTest::addColumn<uint>("from");
    QTest::addColumn<uint>("to");
    QTest::addColumn<quint32>("expectedBits");

    QTest::newRow("100 kPa to MPa: float nearest 0.1") << 100.0f << 0u << 1u << Bits(0.1f);
    // The float factor of MPa is about 0.0010000000475, so 1 / factor * 1000 gives about
    // 999999.9525. Floats just below one million are 1/16 apart, and the nearest one is
    // 999999.9375.
    QTest::newRow("1 MPa to Pa: one million minus 1/16") << 1.0f << 1u << 2u << quint32(0x497423FF);
    QTest::newRow("1 MPa to kPa") << 1.0f << 1u << 0u << quint32(0x4479FFFF); // 999.99994
    // Rounding each step to float would give 9999.999; one rounding gives 10000.
    QTest::newRow("1 MPa to mbar") << 1.0f << 1u << 4u << Bits(10000.0f);
    QTest::newRow("1 Pa to MPa") << 1.0f << 2u << 1u << quint32(0x358637BD);
    QTest::newRow("1000000 Pa to MPa") << 1e6f << 2u << 1u << Bits(1.0f);
    QTest::newRow("1 bar to kPa") << 1.0f << 3u << 0u << Bits(100.0f);
    QTest::newRow("1 kPa to psi") << 1.0f << 0u << 9u << Bits(0.14504f);
    QTest::newRow("1 kPa to kgf/m2") << 1.0f << 0u << 5u << Bits(101.972f);
    QTest::newRow("1 kPa to mm H2O") << 1.0f << 0u << 7u << Bits(101.972f);
    QTest::newRow("760 mm Hg to kPa") << 760.0f << 8u << 0u << quint32(0x42CAA661); // 101.32496
    QTest::newRow("1 kgf/cm2 to kPa") << 1.0f << 6u << 0u << quint32(0x42C421DD);   // 98.06614
    QTest::newRow("101.325 kPa to mm Hg") << 101.325f << 0u << 8u << quint32(0x443E0005);
    QTest::newRow("14.5 psi to bar") << 14.5f << 9u << 3u << quint32(0x3F7FEDEC);
    QTest::newRow("negative -50 kPa to mbar") << -50.0f << 0u << 4u << Bits(-500.0f);
    QTest::newRow("zero kgf/m2 to mm H2O") << 0.0f << 5u << 7u << Bits(0.0f);
    QTest::newRow("same unit keeps the value") << 123.456f << 8u << 8u << Bits(123.456f);
    // Unit codes run from 0 to 9. If either code lies outside that range the result is +0 and not
    // the unchanged value, so a caller cannot tell an unknown unit from a real zero by the result
    // alone.
    QTest::newRow("from code 10") << 100.0f << 10u << 0u << Bits(0.0f);
    QTest::newRow("to code 10") << 100.0f << 0u << 10u << Bits(0.0f);
    QTest::newRow("both codes above 9") << 100.0f << 200u << 4000000000u << Bits(0.0f);
}

void TestModuleData::convertPressure() {
    QFETCH(float, value);
    QFETCH(uint, from);
    QFETCH(uint, to);
    QFETCH(quint32, expectedBits);
    const float result = ConvertPressure(value, from, to);
    // Comparing hex strings makes a failure print both bit patterns, which can be matched directly
    // with the constants in the table.
    QCOMPARE(QString::number(Bits(result), 16), QString::number(expectedBits, 16));
}

void TestModuleData::convertPressureRoundTrip_data() {
    QTest::addColumn<float>("value");
    QTest::addColumn<uint>("from");
    QTest::addColumn<uint>("to");
    // Ten source units times ten targets give 100 rows, including the ten where both units are the
    // same.
    for (uint from = 0; from < 10; ++from) {
        for (uint to = 0; to < 10; ++to) {
            QTest::addRow("%u to %u and back", from, to) << 123.456f << from << to;
        }
    }
}

// Going to another unit and back may lose the last bit on each leg, never more.
void TestModuleData::convertPressureRoundTrip() {
    QFETCH(float, value);
    QFETCH(uint, from);
    QFETCH(uint, to);
    const float there = ConvertPressure(value, from, to);
    const float back = ConvertPressure(there, to, from);
    // Rules out the 0 that an unknown unit would give, and makes sure that the bit patterns
    // compared below belong to positive numbers.
    QVERIFY(there > 0.0f);
    // For positive floats, neighbouring values have neighbouring bit patterns, so the difference
    // counts the representable steps between them. Both are widened to a signed 64-bit type first,
    // because an unsigned subtraction would wrap around whenever back is smaller than value.
    const qint64 ulps = qAbs(qint64(Bits(back)) - qint64(Bits(value)));
    QVERIFY2(ulps <= 2, qPrintable(QString("%1 -> %2 -> %3").arg(value).arg(there).arg(back)));
    if (from == to) {
        QCOMPARE(Bits(there), Bits(value));
    }
    // Conversion is symmetric in sign down to the last bit, and zero stays +0; a result of -0
    // would fail because its sign bit is set.
    QCOMPARE(Bits(ConvertPressure(-value, from, to)), Bits(-there));
    QCOMPARE(Bits(ConvertPressure(0.0f, from, to)), Bits(0.0f));
}

// Each factor says how many of the unit make up 1 kPa, which is why kPa has 1.0 and Pa has 1000.
// Converting therefore divides by the source factor and multiplies by the target factor.
void TestModuleData::unitFactor_data() {
    QTest::addColumn<uint>("code");
    QTest::addColumn<float>("factor");
    QTest::newRow("0 kPa") << 0u << 1.0f;
    QTest::newRow("1 MPa") << 1u << 0.001f;
    QTest::newRow("2 Pa") << 2u << 1000.0f;
    QTest::newRow("3 bar") << 3u << 0.01f;
    QTest::newRow("4 mbar") << 4u << 10.0f;
    QTest::newRow("5 kgf/m2") << 5u << 101.972f;
    QTest::newRow("6 kgf/cm2") << 6u << 0.0101972f;
    QTest::newRow("7 mm H2O") << 7u << 101.972f;
    QTest::newRow("8 mm Hg") << 8u << 7.50062f;
    QTest::newRow("9 psi") << 9u << 0.14504f;
    QTest::newRow("10") << 10u << 0.0f;
}

void TestModuleData::unitFactor() {
    QFETCH(uint, code);
    QFETCH(float, factor);
    QCOMPARE(Bits(UnitFactor(code)), Bits(factor));
    // The stored factor of MPa is the float nearest 0.001, not 0.001 itself.
    QCOMPARE(Bits(UnitFactor(1)), quint32(0x3A83126F));
}

void TestModuleData::unitText_data() {
    QTest::addColumn<uint>("code");
    QTest::addColumn<QString>("text");
    // The position in this array is the unit code, so the entries must stay in code order.
    const char* texts[] = {"кПа",    "МПа",     "Па",         "бар",       "мбар",
                           "кгс/м2", "кгс/см2", "мм.вод.ст.", "мм.рт.ст.", "psi"};
    for (uint code = 0; code < 10; ++code) {
        QTest::addRow("%u", code) << code << QString::fromUtf8(texts[code]);
    }
    QTest::newRow("10") << 10u << QString();
    QTest::newRow("255") << 255u << QString();
    QTest::newRow("huge") << 4294967295u << QString();
}

void TestModuleData::unitText() {
    QFETCH(uint, code);
    QFETCH(QString, text);
    QCOMPARE(Q(UnitText(code)), text);
}

void TestModuleData::fillUnitList() {
    // The old entry would remain in front if the function only appended. The expected list has the
    // same order as the codes in unitText_data, so a position in the filled list equals the unit
    // code: psi is entry 9 and code 9.
    std::vector<std::string> list = {"left over"};
    FillUnitList(list);
    QCOMPARE(Q(list), QStringList({"кПа", "МПа", "Па", "бар", "мбар", "кгс/м2", "кгс/см2",
                                   "мм.вод.ст.", "мм.рт.ст.", "psi"}));
    QCOMPARE(kUnitCount, 10u);
}

// Rows take the type byte apart. Bits 4 to 6 hold the family number, bit 7 set means that zeroing
// is not supported, and any of bits 0 to 2 makes LowBitsClear false. For 0x2A = 0010 1010 this
// gives family 2, zeroing supported, and low bits not clear because of bit 1.
void TestModuleData::deviceType_data() {
    QTest::addColumn<int>("devType");
    QTest::addColumn<bool>("familySet");
    QTest::addColumn<bool>("ex");
    QTest::addColumn<bool>("zeroing");
    QTest::addColumn<bool>("lowBitsClear");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("zeroingText");
    QTest::addColumn<QString>("execution");

    const QString general = "Общепромышленное";
    const QString exText = "Взрывозащищенное (Ex)";
    QTest::newRow("0x2A: Велтон-04, Ex, zeroing")
        << 0x2A << true << true << true << false << "МД Велтон-04"
        << "Да" << exText;
    // Bit 7 is not part of the family: 0x80 still counts as family 0 and leaves FamilyCodeSet
    // false.
    QTest::newRow("0x80: family 0, no zeroing")
        << 0x80 << false << false << false << true << "МД Велтон / Велтон-02"
        << "Нет" << general;
    QTest::newRow("0x00: all clear")
        << 0x00 << false << false << true << true << "МД Велтон / Велтон-02"
        << "Да" << general;
    QTest::newRow("0x10: family 1") << 0x10 << true << false << true << true << "МД Велтон-02"
                                    << "Да" << general;
    QTest::newRow("0x30: family 3") << 0x30 << true << false << true << true << "МД Велтон"
                                    << "Да" << general;
    // Families 4 and 7 have no name and show "---", yet FamilyCodeSet is true for them. It tests
    // only that the number is not 0, not that the family is known.
    QTest::newRow("0x40: family 4 unknown") << 0x40 << true << false << true << true << "---"
                                            << "Да" << general;
    QTest::newRow("0x70: family 7 unknown") << 0x70 << true << false << true << true << "---"
                                            << "Да" << general;
    QTest::newRow("0x01: low bit set")
        << 0x01 << false << false << true << false << "МД Велтон / Велтон-02"
        << "Да" << general;
    QTest::newRow("0x04: bit 2 set")
        << 0x04 << false << false << true << false << "МД Велтон / Велтон-02"
        << "Да" << general;
    QTest::newRow("0xFF: every bit") << 0xFF << true << true << false << false << "---"
                                     << "Нет" << exText;
}

void TestModuleData::deviceType() {
    QFETCH(int, devType);
    QFETCH(bool, familySet);
    QFETCH(bool, ex);
    QFETCH(bool, zeroing);
    QFETCH(bool, lowBitsClear);
    QFETCH(QString, family);
    QFETCH(QString, zeroingText);
    QFETCH(QString, execution);
    // One byte feeds all seven functions, so every row also checks that the flags and the texts
    // agree, for instance that "Нет" goes with a false ZeroingSupported.
    const auto type = std::uint8_t(devType);
    QCOMPARE(FamilyCodeSet(type), familySet);
    QCOMPARE(IsExVersion(type), ex);
    QCOMPARE(ZeroingSupported(type), zeroing);
    QCOMPARE(LowBitsClear(type), lowBitsClear);
    QCOMPARE(Q(FamilyText(type)), family);
    QCOMPARE(Q(ZeroingText(type)), zeroingText);
    QCOMPARE(Q(ExecutionText(type)), execution);
}

void TestModuleData::pressureKindText_data() {
    QTest::addColumn<uint>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("0 gauge") << 0u << "Избыточного давления";
    QTest::newRow("1 absolute") << 1u << "Абсолютного давления";
    QTest::newRow("2 vacuum") << 2u << "Вакуумметрического давления";
    QTest::newRow("3 gauge-vacuum") << 3u << "Избыточно-вакуумметр. давления";
    // Code 3 is the last known kind; both 4 and 255 give the same text for an unknown one.
    QTest::newRow("4") << 4u << "Неизвестный тип";
    QTest::newRow("255") << 255u << "Неизвестный тип";
}

void TestModuleData::pressureKindText() {
    QFETCH(uint, code);
    QFETCH(QString, text);
    QCOMPARE(Q(PressureKindText(code)), text);
}

// The limit is exactly 1: accuracies below it are shown with 3 decimals, and 1 or more with none.
// The value 0.9999999 still counts as below, so nothing is rounded before the comparison.
void TestModuleData::accuracyDecimals_data() {
    QTest::addColumn<double>("accuracy");
    QTest::addColumn<int>("decimals");
    QTest::newRow("0.5") << 0.5 << 3;
    QTest::newRow("1.0") << 1.0 << 0;
    QTest::newRow("just below 1") << 0.9999999 << 3;
    QTest::newRow("2.5") << 2.5 << 0;
    QTest::newRow("0") << 0.0 << 3;
}

void TestModuleData::accuracyDecimals() {
    QFETCH(double, accuracy);
    QFETCH(int, decimals);
    QCOMPARE(AccuracyDecimals(accuracy), decimals);
}

// The family decides first: for family 0 the unit is percent whatever the code says. For other
// families code 0 means percent and code 1 means Па.
void TestModuleData::accuracyUnitText_data() {
    QTest::addColumn<uint>("code");
    QTest::addColumn<int>("devType");
    QTest::addColumn<QString>("text");
    QTest::newRow("family 0, code 0") << 0u << 0x00 << "%";
    QTest::newRow("family 0, code 1 still percent") << 1u << 0x00 << "%";
    // 0x8F has bits set on both sides of the family field, but bits 4 to 6 are 0, so it is still
    // family 0 and code 7 is ignored.
    QTest::newRow("family 0, code 7 still percent") << 7u << 0x8F << "%";
    QTest::newRow("family 1, code 0") << 0u << 0x10 << "%";
    QTest::newRow("family 1, code 1") << 1u << 0x10 << "Па";
    QTest::newRow("family 2, code 2") << 2u << 0x2A << "";
    QTest::newRow("family 7, code 1") << 1u << 0x70 << "Па";
    QTest::newRow("family 3, code 200") << 200u << 0x30 << "";
}

void TestModuleData::accuracyUnitText() {
    QFETCH(uint, code);
    QFETCH(int, devType);
    QFETCH(QString, text);
    QCOMPARE(Q(AccuracyUnitText(code, std::uint8_t(devType))), text);
}

void TestModuleData::correctionOperations_data() {
    QTest::addColumn<int>("devType");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<int>>("ids");

    // The position in this list is the operation's id, so all[1] and all[3], the two slope
    // operations, have ids 1 and 3.
    const QStringList all = {"Польз. коррекция смещения нуля", "Польз. коррекция наклона",
                             "Откат смещения нуля к заводск. значению",
                             "Откат наклона к заводск. значению"};
    const QStringList slope = {all[1], all[3]};
    QTest::newRow("0x80 no zeroing: all four") << 0x80 << all << QList<int>{0, 1, 2, 3};
    QTest::newRow("0xFF: all four") << 0xFF << all << QList<int>{0, 1, 2, 3};
    // Modules that support zeroing, those with bit 7 clear, are offered only the slope operations.
    // A position in the shown list is then no longer the id: position 0 means id 1 and position 1
    // means id 3, which is why CorrectionOperationAt also needs the type byte.
    QTest::newRow("0x00 zeroing: slope only") << 0x00 << slope << QList<int>{1, 3};
    QTest::newRow("0x2A zeroing: slope only") << 0x2A << slope << QList<int>{1, 3};
    QTest::newRow("0x7F zeroing: slope only") << 0x7F << slope << QList<int>{1, 3};
}

void TestModuleData::correctionOperations() {
    QFETCH(int, devType);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, ids);
    const auto type = std::uint8_t(devType);

    // Five old entries exceed the four that can be filled in, so overwriting without clearing
    // would leave at least one behind.
    std::vector<std::string> list = {"left over", "from before", "a", "b", "c"};
    FillCorrectionOperations(list, type);
    QCOMPARE(Q(list), texts);

    for (int i = 0; i < ids.size(); ++i) {
        QCOMPARE(int(CorrectionOperationAt(i, type)), ids[i]);
    }
    // A position outside the list, such as -1 for no selection, gives 0. That is also the id of
    // the zero-shift correction, so the position has to be checked before the result is acted
    // upon.
    QCOMPARE(int(CorrectionOperationAt(-1, type)), 0);
    QCOMPARE(int(CorrectionOperationAt(int(ids.size()), type)), 0);
    QCOMPARE(int(CorrectionOperationAt(1000, type)), 0);
}

// The rule is |x| < max(|a|, |b|), with equality excluded. For x = 9 with limits -2 and -10 the
// larger magnitude is 10, so the answer is true even though the limits are negative.
void TestModuleData::magnitudeBelow_data() {
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<bool>("below");
    QTest::newRow("inside") << 5.0 << 10.0 << -2.0 << true;
    QTest::newRow("equal to the larger limit") << 10.0 << 10.0 << -2.0 << false;
    QTest::newRow("negative x at the limit") << -10.0 << 10.0 << 0.0 << false;
    QTest::newRow("larger magnitude is the negative limit") << 9.0 << -2.0 << -10.0 << true;
    QTest::newRow("negative x against negative limit") << -9.99 << -10.0 << 5.0 << true;
    QTest::newRow("above both") << 10.5 << -10.0 << 10.0 << false;
    QTest::newRow("zero limits") << 0.0 << 0.0 << 0.0 << false;
    // A comparison with NaN is false, so a value that is not a number never counts as lying below
    // the limit.
    QTest::newRow("x NaN") << std::nan("") << 1.0 << 1.0 << false;
}

void TestModuleData::magnitudeBelow() {
    QFETCH(double, x);
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(bool, below);
    QCOMPARE(MagnitudeBelow(x, a, b), below);
    // Swapping the limits must not change the answer, so callers need not sort them.
    QCOMPARE(MagnitudeBelow(x, b, a), below);
}

// The coefficient must lie strictly between 0.5 and 1.5; both ends are excluded, and the rows just
// inside them show that no tolerance is applied. NaN is rejected as well, which holds only while
// the check is written as conditions that must be true.
void TestModuleData::slopeCoefficientValid_data() {
    QTest::addColumn<double>("k");
    QTest::addColumn<bool>("valid");
    QTest::newRow("0.5 excluded") << 0.5 << false;
    QTest::newRow("just above 0.5") << 0.5000001 << true;
    QTest::newRow("1.0") << 1.0 << true;
    QTest::newRow("1.0001") << 1.0001 << true;
    QTest::newRow("just below 1.5") << 1.4999999 << true;
    QTest::newRow("1.5 excluded") << 1.5 << false;
    QTest::newRow("0") << 0.0 << false;
    QTest::newRow("-1") << -1.0 << false;
    QTest::newRow("NaN") << std::nan("") << false;
}

void TestModuleData::slopeCoefficientValid() {
    QFETCH(double, k);
    QFETCH(bool, valid);
    QCOMPARE(SlopeCoefficientValid(k), valid);
}

// Three independent bits are read: 0x80, 0x40 and 0x08. 0xC8 is all three together and 0x37 is its
// complement, so the last row shows that none of the other five bits has any influence.
void TestModuleData::statusBits_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("faulty");
    QTest::addColumn<bool>("starting");
    QTest::addColumn<bool>("unreliable");
    QTest::newRow("0x00") << 0x00 << false << false << false;
    QTest::newRow("0x80 faulty") << 0x80 << true << false << false;
    QTest::newRow("0x40 starting") << 0x40 << false << true << false;
    QTest::newRow("0x08 unreliable") << 0x08 << false << false << true;
    QTest::newRow("0xC8 all three") << 0xC8 << true << true << true;
    QTest::newRow("0x37 none of them") << 0x37 << false << false << false;
}

void TestModuleData::statusBits() {
    QFETCH(int, status);
    QFETCH(bool, faulty);
    QFETCH(bool, starting);
    QFETCH(bool, unreliable);
    // The column is an int so that the rows can use plain literals; the cast brings it back to the
    // one-byte status the functions take.
    QCOMPARE(IsFaulty(std::uint8_t(status)), faulty);
    QCOMPARE(IsStarting(std::uint8_t(status)), starting);
    QCOMPARE(IsUnreliable(std::uint8_t(status)), unreliable);
}

// No application object is created, which suffices because the tests only call plain functions and
// need no event loop.
QTEST_APPLESS_MAIN(TestModuleData)
#include "tst_moduledata.moc"
