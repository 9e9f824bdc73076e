/*
 * Checks Cp1251ToUtf8, which turns Windows-1251 bytes into UTF-8, from several independent angles.
 * A table of hand-picked code points pins exact results, while sweeps over byte ranges check ASCII
 * identity, well-formed output and agreement with Qt's own decoder. Two whole strings then cover
 * multi-byte input. The tests share no state, so they can run singly or in any order.
 */
#include "module/Cp1251.h"

#include <QStringDecoder>
#include <QtTest>

class TestCp1251 : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this with bytes() by the _data suffix and runs bytes() once per row.
    void bytes_data();
    void bytes();
    void asciiPassesThrough();
    void everyByteGivesOneValidCharacter();
    void agreesWithSystemDecoder();
    void cyrillicSerialNumber();
};

void TestCp1251::bytes_data() {
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("codePoint");
    QTest::newRow("А") << 0xC0 << 0x0410;
    QTest::newRow("Я") << 0xDF << 0x042F;
    QTest::newRow("а") << 0xE0 << 0x0430;
    QTest::newRow("я") << 0xFF << 0x044F;
    QTest::newRow("Ё") << 0xA8 << 0x0401;
    QTest::newRow("ё") << 0xB8 << 0x0451;
    QTest::newRow("№") << 0xB9 << 0x2116;
    QTest::newRow("Ђ") << 0x80 << 0x0402;
    QTest::newRow("€") << 0x88 << 0x20AC;
    QTest::newRow("–") << 0x96 << 0x2013;
    QTest::newRow("™") << 0x99 << 0x2122;
    QTest::newRow("џ") << 0x9F << 0x045F;
    QTest::newRow("no-break space") << 0xA0 << 0x00A0;
    QTest::newRow("Ґ") << 0xA5 << 0x0490;
    QTest::newRow("°") << 0xB0 << 0x00B0;
    QTest::newRow("ї") << 0xBF << 0x0457;
    // The one code the page leaves unassigned.
    QTest::newRow("0x98 unassigned") << 0x98 << 0xFFFD;
}

void TestCp1251::bytes() {
    QFETCH(int, byte);
    QFETCH(int, codePoint);
    const std::string utf8 = Cp1251ToUtf8(std::string(1, static_cast<char>(byte)));
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    // QString counts UTF-16 units, and every expected value fits in one. Byte 0x88 becomes three
    // UTF-8 bytes but still a single unit, U+20AC.
    QCOMPARE(text.size(), 1);
    QCOMPARE(int(text.at(0).unicode()), codePoint);
}

void TestCp1251::asciiPassesThrough() {
    std::string all;
    // Starting at 0 puts a NUL inside the string, so a conversion that stopped at a terminator
    // would fail the comparison.
    for (int b = 0; b < 0x80; ++b)
        all.push_back(static_cast<char>(b));
    QCOMPARE(Cp1251ToUtf8(all), all);
    QCOMPARE(Cp1251ToUtf8(std::string()), std::string());
}

void TestCp1251::everyByteGivesOneValidCharacter() {
    for (int b = 0; b < 256; ++b) {
        const std::string utf8 = Cp1251ToUtf8(std::string(1, static_cast<char>(b)));
        // Validity is checked before decoding because fromUtf8 replaces malformed input with
        // U+FFFD, which could still pass the length check below.
        QVERIFY2(QUtf8StringView(utf8.data(), static_cast<qsizetype>(utf8.size())).isValidUtf8(),
                 qPrintable(QString::number(b, 16)));
        const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
        QCOMPARE(text.size(), 1);
    }
}

// An independent decoder, where the Qt build provides the code page (through ICU).
void TestCp1251::agreesWithSystemDecoder() {
    QStringDecoder decoder("windows-1251");
    if (!decoder.isValid())
        QSKIP("this Qt build has no Windows-1251 decoder");
    int compared = 0;
    for (int b = 0x80; b < 0x100; ++b) {
        if (b == 0x98)
            continue; // unassigned; decoders differ in what they make of it
        const char byte = static_cast<char>(b);
        const QString expected = decoder.decode(QByteArrayView(&byte, 1));
        const std::string utf8 = Cp1251ToUtf8(std::string(1, byte));
        QCOMPARE(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())), expected);
        ++compared;
    }
    // 128 upper bytes minus the skipped 0x98 leaves 127, proving that the loop compared the whole
    // range.
    QCOMPARE(compared, 127);
}

// A hex escape takes in every hex digit after it, so the hyphen is what ends \xC4 before 0001.
void TestCp1251::cyrillicSerialNumber() {
    // "МД-0001" and "Тестовый" as the module stores them.
    QCOMPARE(Cp1251ToUtf8("\xCC\xC4-0001"), std::string("МД-0001"));
    QCOMPARE(Cp1251ToUtf8("\xD2\xE5\xF1\xF2\xEE\xE2\xFB\xE9"), std::string("Тестовый"));
}

QTEST_APPLESS_MAIN(TestCp1251)
#include "tst_cp1251.moc"
