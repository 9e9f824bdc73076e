// baroskan-cli history and protocol without a history file: their options and arguments, and
// the lines history prints.

#include "cli/HistoryCommand.h"

#include <QtTest>

using TOptionList = std::vector<std::pair<std::string, std::string>>;

namespace {

TOptionList Options(const QStringList& flat) {
    TOptionList list;
    for (int i = 0; i + 1 < flat.size(); i += 2)
        list.emplace_back(flat[i].toStdString(), flat[i + 1].toStdString());
    return list;
}

std::vector<std::string> Arguments(const QStringList& given) {
    std::vector<std::string> list;
    for (const QString& a : given)
        list.push_back(a.toStdString());
    return list;
}

bool Ascii(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

class TestHistoryCommand : public QObject {
    Q_OBJECT

private slots:
    void historyOptions_data();
    void historyOptions();
    void protocolOptions_data();
    void protocolOptions();
    void localIsoTime_data();
    void localIsoTime();
};

void TestHistoryCommand::historyOptions_data() {
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("serial");  // when valid
    QTest::addColumn<QString>("message"); // the start of the error
    QTest::newRow("all") << QStringList{} << true << ""
                         << "";
    QTest::newRow("one serial") << QStringList{"serial", "0450017"} << true << "0450017"
                                << "";
    QTest::newRow("a Cyrillic serial") << QStringList{"serial", "Б0403"} << true << "Б0403"
                                       << "";
    QTest::newRow("empty serial") << QStringList{"serial", ""} << false << ""
                                  << "--serial needs a serial number";
    QTest::newRow("twice") << QStringList{"serial", "1", "serial", "2"} << false << ""
                           << "--serial is given more than once";
    QTest::newRow("verify's option") << QStringList{"range", "1"} << false << ""
                                     << "history has no option --range";
    QTest::newRow("protocol's option") << QStringList{"pdf", "x.pdf"} << false << ""
                                       << "history has no option --pdf";
}

void TestHistoryCommand::historyOptions() {
    QFETCH(QStringList, given);
    QFETCH(bool, valid);
    THistoryOptions o;
    o.Serial = "untouched";
    std::string error;
    QCOMPARE(ParseHistoryOptions(Options(given), o, error), valid);
    if (valid) {
        QTEST(QString::fromStdString(o.Serial), "serial");
        QCOMPARE(error, std::string());
    } else {
        QFETCH(QString, message);
        QVERIFY2(QString::fromStdString(error).startsWith(message), error.c_str());
        QCOMPARE(o.Serial, std::string("untouched"));
        QVERIFY2(Ascii(error), error.c_str());
    }
}

void TestHistoryCommand::protocolOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QString>("pdf");
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("message"); // the start of the error
    QTest::newRow("pdf") << QStringList{"7"} << QStringList{"pdf", "p.pdf"} << true << qint64(7)
                         << "p.pdf"
                         << ""
                         << "";
    QTest::newRow("json only") << QStringList{"12"} << QStringList{"json", "v.json"} << true
                               << qint64(12) << ""
                               << "v.json"
                               << "";
    QTest::newRow("both, the largest ID")
        << QStringList{"9223372036854775807"} << QStringList{"json", "v.json", "pdf", "p.pdf"}
        << true << qint64(9223372036854775807LL) << "p.pdf"
        << "v.json"
        << "";
    QTest::newRow("leading zeros")
        << QStringList{"007"} << QStringList{"pdf", "p.pdf"} << true << qint64(7) << "p.pdf"
        << ""
        << "";
    const auto bad = [](const char* row, const QStringList& arguments, const QStringList& given,
                        const QString& message) {
        QTest::newRow(row) << arguments << given << false << qint64(0) << ""
                           << "" << message;
    };
    const QString needsId = "protocol needs the ID of a stored verification";
    bad("no ID", {}, {"pdf", "p.pdf"}, needsId + " (see 'baroskan-cli history')");
    bad("two IDs", {"1", "2"}, {"pdf", "p.pdf"}, "protocol takes one verification ID, not 2");
    bad("ID zero", {"0"}, {"pdf", "p.pdf"}, needsId + " (see 'baroskan-cli history'), not \"0\"");
    bad("ID text", {"first"}, {"pdf", "p.pdf"}, needsId);
    bad("ID with a sign", {"+3"}, {"pdf", "p.pdf"}, needsId);
    bad("ID a fraction", {"3.0"}, {"pdf", "p.pdf"}, needsId);
    bad("ID with blanks", {" 3"}, {"pdf", "p.pdf"}, needsId);
    bad("ID empty", {""}, {"pdf", "p.pdf"}, needsId);
    bad("ID beyond 64 bits", {"9223372036854775808"}, {"pdf", "p.pdf"}, needsId);
    bad("no file", {"3"}, {}, "protocol needs --pdf FILE (or --json FILE)");
    bad("empty pdf", {"3"}, {"pdf", ""}, "--pdf needs a file name");
    bad("empty json", {"3"}, {"json", ""}, "--json needs a file name");
    bad("pdf twice", {"3"}, {"pdf", "a.pdf", "pdf", "b.pdf"}, "--pdf is given more than once");
    bad("history's option", {"3"}, {"serial", "1"}, "protocol has no option --serial");
    bad("verify's option", {"3"}, {"json-out", "v.json"}, "protocol has no option --json-out");
    bad("long garbage is cut", {QString(300, 'x')}, {"pdf", "p.pdf"},
        needsId + " (see 'baroskan-cli history'), not \"" + QString(40, 'x') + "\"...");
}

void TestHistoryCommand::protocolOptions() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, given);
    QFETCH(bool, valid);
    TProtocolOptions o;
    o.Id = -5;
    std::string error;
    QCOMPARE(ParseProtocolOptions(Arguments(arguments), Options(given), o, error), valid);
    if (valid) {
        QTEST(o.Id, "id");
        QTEST(QString::fromStdString(o.Pdf), "pdf");
        QTEST(QString::fromStdString(o.Json), "json");
    } else {
        QFETCH(QString, message);
        QVERIFY2(QString::fromStdString(error).startsWith(message), error.c_str());
        QCOMPARE(o.Id, qint64(-5));
        QVERIFY2(Ascii(error), error.c_str());
    }
}

void TestHistoryCommand::localIsoTime_data() {
    QTest::addColumn<double>("time");
    QTest::addColumn<QString>("text");
    QTest::newRow("a morning") << EncodeDateTime({2026, 12, 15, 9, 5, 7, 42})
                               << "2026-12-15T09:05:07.042";
    QTest::newRow("the last millisecond of a year")
        << EncodeDateTime({2025, 12, 31, 23, 59, 59, 999}) << "2025-12-31T23:59:59.999";
    QTest::newRow("the epoch") << 0.0 << "1899-12-30T00:00:00.000";
}

void TestHistoryCommand::localIsoTime() {
    QFETCH(double, time);
    QTEST(QString::fromStdString(LocalIsoTime(time)), "text");
}

QTEST_GUILESS_MAIN(TestHistoryCommand)
#include "tst_historycommand.moc"
