// Control lines of the simulator (baroskan-sim's standard input): the commands, and every kind of
// line that is not one.

#include "sim/SimControl.h"

#include <QtTest>

#include <string>
#include <vector>

// Two layers are tested: parse() gives SimParseControlLine one finished line, while lines() feeds
// raw bytes to TSimControlInput, which has to find the lines itself.
class TstSimControl : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void lines_data();
    void lines();
};

void TstSimControl::parse_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("kPa");
    QTest::addColumn<QString>("error");

    // The %1 takes the refused word as it was typed, so the complaint shows the user's own text.
    const QString notNumber = "\"%1\" is not a number in kPa (written as 12.5 or -3e2)";
    const QString outOfRange = "pressure \"%1\" out of range (at most 1000000 kPa either way)";
    const QString oneValue = "\"apply\" takes one pressure in kPa";
    QTest::newRow("apply") << QByteArray("apply 50") << true << 50.0 << QString();
    QTest::newRow("fraction") << QByteArray("apply 12.5") << true << 12.5 << QString();
    QTest::newRow("exponent, negative") << QByteArray("apply -3e2") << true << -300.0 << QString();
    QTest::newRow("spaces and tabs")
        << QByteArray(" \tapply \t 0.25  ") << true << 0.25 << QString();
    // The limits themselves are allowed; 1000000.5 further down is the first step beyond.
    QTest::newRow("the upper limit") << QByteArray("apply 1000000") << true << 1.0e6 << QString();
    QTest::newRow("the lower limit") << QByteArray("apply -1e6") << true << -1.0e6 << QString();
    QTest::newRow("zero") << QByteArray("apply 0") << true << 0.0 << QString();

    // An empty or blank line is neither a command nor a mistake: the parser returns false with an
    // empty message, and the input layer then reports nothing.
    QTest::newRow("empty") << QByteArray("") << false << 0.0 << QString();
    QTest::newRow("blank") << QByteArray(" \t ") << false << 0.0 << QString();
    QTest::newRow("no value") << QByteArray("apply") << false << 0.0 << oneValue;
    QTest::newRow("two values") << QByteArray("apply 1 2") << false << 0.0 << oneValue;
    QTest::newRow("decimal comma")
        << QByteArray("apply 1,5") << false << 0.0 << notNumber.arg("1,5");
    QTest::newRow("word") << QByteArray("apply high") << false << 0.0 << notNumber.arg("high");
    // A minus sign is accepted but a plus sign is not.
    QTest::newRow("plus sign") << QByteArray("apply +5") << false << 0.0 << notNumber.arg("+5");
    QTest::newRow("unit stuck on")
        << QByteArray("apply 5kPa") << false << 0.0 << notNumber.arg("5kPa");
    QTest::newRow("hexadecimal") << QByteArray("apply 0x10") << false << 0.0
                                 << notNumber.arg("0x10");
    // Words for NaN and infinity are recognised as such and get a complaint of their own,
    // different from the one for text that is no number.
    QTest::newRow("NaN") << QByteArray("apply nan") << false << 0.0
                         << "\"nan\" is not a finite pressure";
    QTest::newRow("infinity") << QByteArray("apply -inf") << false << 0.0
                              << "\"-inf\" is not a finite pressure";
    // 1e400 is above the largest double, about 1.8e308. Its counterpart 1e-400 is too small for a
    // double and is refused in the same way, not rounded to 0.
    QTest::newRow("beyond a double")
        << QByteArray("apply 1e400") << false << 0.0 << outOfRange.arg("1e400");
    QTest::newRow("below a double")
        << QByteArray("apply 1e-400") << false << 0.0 << outOfRange.arg("1e-400");
    QTest::newRow("beyond the limit")
        << QByteArray("apply 1000000.5") << false << 0.0 << outOfRange.arg("1000000.5");
    QTest::newRow("capitals") << QByteArray("APPLY 5") << false << 0.0
                              << "unknown command \"APPLY\"; expected \"apply <kPa>\"";
    QTest::newRow("another command") << QByteArray("set 5") << false << 0.0
                                     << "unknown command \"set\"; expected \"apply <kPa>\"";
    // The explicit length covers all seven bytes. Each control byte is shown as ?, so a complaint
    // cannot send an escape sequence to the terminal.
    QTest::newRow("control bytes shown as ?")
        << QByteArray("ap\x01\x1b[2J", 7) << false << 0.0
        << "unknown command \"ap??[2J\"; expected \"apply <kPa>\"";
    // Without the length 8 the text would end at the NUL and read as plain "apply". The NUL does
    // not separate words; it belongs to the first one.
    QTest::newRow("NUL in the word") << QByteArray("apply\0 8", 8) << false << 0.0
                                     << "unknown command \"apply?\"; expected \"apply <kPa>\"";
}

void TstSimControl::parse() {
    QFETCH(QByteArray, line);
    QFETCH(bool, ok);
    QFETCH(double, kPa);
    QFETCH(QString, error);
    TSimControlCommand command;
    // Both start values are chosen to be noticed: a refused line must leave the command at -7, and
    // the old message must be replaced or cleared on every call.
    command.ApplyKPa = -7.0;
    std::string message = "stale";
    QCOMPARE(SimParseControlLine(line.toStdString(), command, message), ok);
    QCOMPARE(QString::fromStdString(message), error);
    QCOMPARE(command.ApplyKPa, ok ? kPa : -7.0);
}

// Input in pieces: what comes out (commands as "apply <kPa>", complaints as "! <text>"), in order.
void TstSimControl::lines_data() {
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<bool>("finish");
    QTest::addColumn<QStringList>("expected");

    using P = QList<QByteArray>;
    const QString tooLong = "! control line longer than 256 bytes";
    QTest::newRow("two lines at once")
        << P{"apply 1\napply 2\n"} << false << QStringList{"apply 1", "apply 2"};
    QTest::newRow("a line in three pieces")
        << P{"app", "ly 3", "0\n"} << false << QStringList{"apply 30"};
    QTest::newRow("CR LF") << P{"apply 4\r\n"} << false << QStringList{"apply 4"};
    QTest::newRow("unfinished, then the end") << P{"apply 5"} << true << QStringList{"apply 5"};
    // Without Finish the piece is held back, since more of the line could still come.
    QTest::newRow("unfinished, no end yet") << P{"apply 5"} << false << QStringList{};
    QTest::newRow("bad, then good")
        << P{"x\napply 6\n"} << false
        << QStringList{"! unknown command \"x\"; expected \"apply <kPa>\"", "apply 6"};
    QTest::newRow("blank lines") << P{"\n\r\n \t\n"} << true << QStringList{};
    QTest::newRow("nothing, then the end") << P{} << true << QStringList{};
    // The long line gives one complaint, and the rest of it is skipped up to its line end, so the
    // next command is read normally.
    QTest::newRow("too long, then good")
        << P{QByteArray(300, 'a') + "\napply 7\n"} << false << QStringList{tooLong, "apply 7"};
    // The limit is passed within the second piece, at 400 bytes in total. Later bytes and the end
    // of input add no second complaint.
    QTest::newRow("too long in pieces, then the end")
        << P{QByteArray(200, '1'), QByteArray(200, '2'), "3"} << true << QStringList{tooLong};
    // A megabyte of blanks: the length counts even where a shorter line of blanks would be passed
    // over.
    QTest::newRow("endless line") << P{QByteArray(1 << 20, ' ')} << true << QStringList{tooLong};
    // "apply 8" is 7 bytes and the padding 249, together exactly 256; the line end is not counted.
    QTest::newRow("256 bytes is still a line")
        << P{"apply 8" + QByteArray(249, ' ') + "\n"} << false << QStringList{"apply 8"};
    // A CR is dropped only right before the LF. Elsewhere it stays part of the word and is shown
    // as ?.
    QTest::newRow("a CR inside") << P{"apply 9\r5\n"} << false
                                 << QStringList{"! \"9?5\" is not a number in kPa (written as "
                                                "12.5 or -3e2)"};
}

void TstSimControl::lines() {
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(bool, finish);
    QFETCH(QStringList, expected);
    QStringList out;
    // Both callbacks write to the same list, so the comparison also covers the order of commands
    // and complaints.
    TSimControlInput input(
        [&](const TSimControlCommand& c) { out << QStringLiteral("apply %1").arg(c.ApplyKPa); },
        [&](const std::string& e) { out << "! " + QString::fromStdString(e); });
    for (const QByteArray& piece : pieces)
        input.Feed(piece.constData(), std::size_t(piece.size()));
    if (finish) {
        input.Finish();
        input.Finish(); // the end comes once; a second one adds nothing
    }
    QCOMPARE(out, expected);
}

QTEST_APPLESS_MAIN(TstSimControl)
#include "tst_simcontrol.moc"
