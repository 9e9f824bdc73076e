// baroskan-cli's command line as a whole: which command, its arguments and options, and which
// commands need a window system (to render a protocol).

#include "cli/CliOptions.h"

#include <QtTest>

namespace {

std::vector<std::string> Arguments(const QStringList& given) {
    std::vector<std::string> list;
    for (const QString& a : given)
        list.push_back(a.toStdString());
    return list;
}

// The reverse of Arguments: QTEST can then compare string lists and print both sides readably when
// they differ.
QStringList Texts(const std::vector<std::string>& list) {
    QStringList texts;
    for (const std::string& s : list)
        texts << QString::fromStdString(s);
    return texts;
}

} // namespace

class TestCliOptions : public QObject {
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void misplaced_data();
    void misplaced();
};

// Options are written as name=value in the order given, so a row fixes their order as well as
// their content.
void TestCliOptions::commands_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("arguments"); // of the command
    QTest::addColumn<QStringList>("options");   // of the command, name=value
    QTest::addColumn<bool>("renders");
    QTest::newRow("history") << QStringList{"history"} << "history" << QStringList{}
                             << QStringList{} << false;
    QTest::newRow("history of one module")
        << QStringList{"history", "--serial", "0450017"} << "history" << QStringList{}
        << QStringList{"serial=0450017"} << false;
    QTest::newRow("protocol, ID first")
        << QStringList{"protocol", "12", "--pdf", "p.pdf"} << "protocol" << QStringList{"12"}
        << QStringList{"pdf=p.pdf"} << true;
    // --pdf=p.pdf gives the same option as --pdf p.pdf. --trace is global: it is allowed after the
    // command, stays out of the command's options and does not swallow the 12 behind it.
    QTest::newRow("protocol, ID last, a global option between")
        << QStringList{"protocol", "--pdf=p.pdf", "--trace", "12"} << "protocol"
        << QStringList{"12"} << QStringList{"pdf=p.pdf"} << true;
    // JSON needs no drawing, so the command can run without a window system.
    QTest::newRow("protocol, JSON only")
        << QStringList{"protocol", "3", "--json", "v.json"} << "protocol" << QStringList{"3"}
        << QStringList{"json=v.json"} << false;
    // --port belongs to the program and not to verify, so it is missing from the expected options.
    QTest::newRow("verify with a protocol")
        << QStringList{"--port", "SIM", "verify", "--points", "2", "--pdf", "p.pdf"} << "verify"
        << QStringList{} << QStringList{"points=2", "pdf=p.pdf"} << true;
    QTest::newRow("verify without") << QStringList{"verify", "--json-out", "v.json"} << "verify"
                                    << QStringList{} << QStringList{"json-out=v.json"} << false;
    // The parser passes the option on without an error and leaves its refusal to measure. The
    // answer about rendering depends on the command too, not just on an option named pdf.
    QTest::newRow("measure's --pdf is its own mistake")
        << QStringList{"measure", "--pdf", "p.pdf"} << "measure" << QStringList{}
        << QStringList{"pdf=p.pdf"} << false;
}

void TestCliOptions::commands() {
    QFETCH(QStringList, args);
    const TCliParseResult r = ParseCliArguments(Arguments(args));
    // Checked first, so that a parse that failed shows its message and not a list of differences.
    QVERIFY2(r.Error.empty(), r.Error.c_str());
    QTEST(QString::fromStdString(r.Options.Command), "command");
    QTEST(Texts(r.Options.CommandArguments), "arguments");
    QStringList options;
    for (const auto& [name, value] : r.Options.CommandOptions)
        options << QString::fromStdString(name + "=" + value);
    QTEST(options, "options");
    QTEST(CliRendersProtocol(r.Options), "renders");
}

// A command's own option is known only once the command has been named, so the same --pdf is
// unknown when it stands before it.
void TestCliOptions::misplaced_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    QTest::newRow("--pdf before the command")
        << QStringList{"--pdf", "p.pdf", "verify"} << "unknown option --pdf";
    QTest::newRow("--serial before the command")
        << QStringList{"--serial", "1", "history"} << "unknown option --serial";
    QTest::newRow("an argument of history")
        << QStringList{"history", "0450017"} << "unexpected argument '0450017'";
    QTest::newRow("an argument of verify")
        << QStringList{"verify", "3"} << "unexpected argument '3'";
    // The option is the last word, so nothing is left to serve as its value.
    QTest::newRow("--pdf without its file")
        << QStringList{"protocol", "3", "--pdf"} << "option --pdf needs a value";
    QTest::newRow("unknown command") << QStringList{"histroy"} << "unknown command 'histroy'";
}

void TestCliOptions::misplaced() {
    QFETCH(QStringList, args);
    const TCliParseResult r = ParseCliArguments(Arguments(args));
    // The whole text is compared; what was parsed before the mistake is not looked at.
    QTEST(QString::fromStdString(r.Error), "error");
}

// Parsing draws nothing, so these tests run without a window system, even where CliRendersProtocol
// answers true.
QTEST_GUILESS_MAIN(TestCliOptions)
#include "tst_clioptions.moc"
