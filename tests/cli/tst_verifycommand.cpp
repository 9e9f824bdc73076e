// baroskan-cli verify without a line: its options, the reference lines it reads, the lines cut
// from stdin, and the dialogue of a run fed readings and lines by hand at times set by hand.

#include "cli/StdinLines.h"
#include "cli/VerifyCommand.h"
#include "module/ModuleData.h"
#include "support/JsonLines.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <clocale>
#include <sstream>

using TOptionList = std::vector<std::pair<std::string, std::string>>;
Q_DECLARE_METATYPE(TOptionList)

namespace {

// Turns a flat name, value, name, value list into the pairs ParseVerifyOptions takes, so a table
// row can stay one QStringList. {"points", "21", "readings", "1"} gives two pairs; an option
// without a value, such as "falling", must still be followed by an empty string or the names and
// values after it shift by one.
TOptionList Options(const QStringList& flat) {
    TOptionList list;
    // The bound i + 1 keeps flat[i + 1] inside the list. A last name without a value is left out,
    // not paired with an empty string.
    for (int i = 0; i + 1 < flat.size(); i += 2)
        list.emplace_back(flat[i].toStdString(), flat[i + 1].toStdString());
    return list;
}

// A run of 0 .. 100 kPa with a permissible error of 1 kPa, through the session as the command
// drives it.
struct TRunFixture {
    // Two points, two readings a point and a limit of 5 s keep a whole run down to a few calls.
    // The session, the setup and both streams are handed to Dialogue here, so they have to be
    // built before it.
    explicit TRunFixture(int points = 2, int readings = 2,
                         TVerifyDirection direction = TVerifyDirection::Rising,
                         double settleLimitS = 5)
        : Setup(MakeSetup(points, readings, direction, settleLimitS)),
          Dialogue(Session, Setup, Module(), Out, Err),
          Clock(EncodeDateTime({2026, 12, 15, 10, 0, 0, 0})) {}
    // Static, because it runs in the initializer list to fill Setup, when the fixture's other
    // members are not all built yet.
    static TVerifySetup MakeSetup(int points, int readings, TVerifyDirection direction,
                                  double settleLimitS) {
        TVerifySetup setup;
        // Even steps over 0 .. 100: two points give 0 and 100, three give 0, 50 and 100. The tests
        // rely on these nominals. A failure here ends the program through qFatal, since a
        // constructor's helper has no test function to return from.
        if (!MakeEvenPlan(0, 100, 0, points, direction, setup.Plan))
            qFatal("no plan");
        // Takes the finished plan as an argument, so it must come after MakeEvenPlan. The figure 1
        // is absolute, not a percentage, and shows up as "permissible" 1.0 in the results.
        if (!MakePermissibleError(1, false, 0, TPermissibleSource::Operator, setup.Plan,
                                  setup.Permissible))
            qFatal("no permissible error");
        setup.ReadingsPerPoint = readings;
        setup.SettleLimitS = settleLimitS;
        return setup;
    }
    // Only the serial is filled; the other fields keep their defaults, and no test here depends on
    // them.
    static TVerifyModuleInfo Module() {
        TVerifyModuleInfo m;
        m.Serial = "1234";
        return m;
    }
    // Dereferences without a check, so call it only once the dialogue has started the as-found
    // run.
    const TVerificationRun& Run() const { return *Session.RunOf(TVerifyStage::AsFound); }
    // One reading a second, as the measurement gives them.
    void Reading(double value, bool sound = true) {
        // The clock moves before the reading is handed over, so the first reading after a line
        // comes 1 s after it and the fifth comes at 5 s, exactly at the fixture's settle limit.
        Clock.AdvanceMs(1000);
        // The value passes through float. Most tests use values such as 0.25 or 101.75, which
        // float holds exactly, so the results can be compared with the typed numbers without
        // rounding.
        Dialogue.Reading(sound, float(value), Clock.Now());
    }
    // A line arrives at the current time and does not move the clock, so settling is timed from
    // the last reading's second.
    void Line(const std::string& text) { Dialogue.Line(text, Clock.Now()); }

    // Members are built in the order of declaration, whatever the initializer list says. Dialogue
    // must stay below Session, Setup, Out and Err, which its constructor is given. Tests read Out
    // and Err, and set the session's source, after that constructor has run.
    TVerificationSession Session;
    TVerifySetup Setup;
    std::ostringstream Out, Err;
    TVerifyDialogue Dialogue;
    TManualClock Clock;
};

} // namespace

// Qt Test calls each private slot as a test; a slot ending in _data runs before its namesake and
// fills the table whose rows the namesake then gets one by one. The class holds no state: each
// test builds its own options, splitter or fixture, so the tests do not depend on their order.
class TestVerifyCommand : public QObject {
    Q_OBJECT

private slots:
    void options_data();
    void options();
    void conditionsAndProtocolOptions_data();
    void conditionsAndProtocolOptions();
    void malformedOptions_data();
    void malformedOptions();
    void operatorNotUtf8();
    void unitNames();
    void jsonNumbers_data();
    void jsonNumbers();
    void referenceLines_data();
    void referenceLines();
    void lineSplitting_data();
    void lineSplitting();
    // From here on the tests drive a whole dialogue through TRunFixture; those above call the
    // parsing and formatting functions or the line splitter directly.
    void settledPointsAndVerdict();
    void readingsCountOnlyAfterTheReference();
    void unsoundReadingDropsWhatWasGathered();
    void settleLimit_data();
    void settleLimit();
    void notANumberIsAskedAgain();
    void linesGivenAheadAreTakenInTurn();
    void inputEnded_data();
    void inputEnded();
    void eachNominalIsAppliedWhenAsked();
    void fallingPassGivesVariations();
    void farReferenceIsAskedAgain_data();
    void farReferenceIsAskedAgain();
    void skippedPointLeavesTheRunIncomplete();
    void endWritesTheVerdictOfAnInterruptedRun();
};

// Every row states the full expected outcome, so an option that disturbs another one's default is
// caught as well. A new option needs a column here and a value in every row.
void TestVerifyCommand::options_data() {
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("points");
    QTest::addColumn<QList<double>>("at");
    QTest::addColumn<bool>("falling");
    QTest::addColumn<int>("readings");
    QTest::addColumn<double>("figure"); // 0: no --permissible
    QTest::addColumn<bool>("inPercent");
    QTest::addColumn<int>("unitCode"); // -1: the range's unit
    QTest::addColumn<double>("settle");
    QTest::addColumn<bool>("asLeft");
    QTest::addColumn<QString>("jsonOut");
    // What an empty command line gives: no range (-1), 5 points, 5 readings, 60 s to settle. The
    // other rows repeat these figures for the options they leave out.
    QTest::newRow("defaults") << QStringList{} << -1 << 5 << QList<double>{} << false << 5 << 0.0
                              << false << -1 << 60.0 << false << "";
    // The percent sign sets inPercent and leaves the unit unset, hence 0.25, true and -1. The
    // flags falling and as-left carry empty values.
    QTest::newRow("everything")
        << QStringList{"range",    "1",  "points",      "2",          "falling",      "",
                       "readings", "30", "permissible", "0.25%",      "settle-limit", "0.5",
                       "as-left",  "",   "json-out",    "/tmp/v.json"}
        << 1 << 2 << QList<double>{} << true << 30 << 0.25 << true << -1 << 0.5 << true
        << "/tmp/v.json";
    // The most points and the fewest readings allowed; 22 and 0 are refused in malformedOptions.
    QTest::newRow("points 21, readings 1")
        << QStringList{"points", "21", "readings", "1"} << -1 << 21 << QList<double>{} << false << 1
        << 0.0 << false << -1 << 60.0 << false << "";
    // Blanks around an item are dropped and the order is kept as typed. Points stays at its
    // default 5 although the list has four nominals: the parser does not copy the list's length
    // into it.
    QTest::newRow("a list, blanks and negatives")
        << QStringList{"at", "-50, 0 ,50,12.5"} << -1 << 5 << QList<double>{-50, 0, 50, 12.5}
        << false << 5 << 0.0 << false << -1 << 60.0 << false << "";
    // No blank is needed between figure and unit. Code 0 is a unit that was named, which the test
    // tells apart from -1, no unit named.
    QTest::newRow("permissible in kPa")
        << QStringList{"permissible", "0.5kPa"} << -1 << 5 << QList<double>{} << false << 5 << 0.5
        << false << 0 << 60.0 << false << "";
    QTest::newRow("permissible, blank and the window's unit")
        << QStringList{"permissible", "2 мбар"} << -1 << 5 << QList<double>{} << false << 5 << 2.0
        << false << 4 << 60.0 << false << "";
    // A bare figure leaves UnitCode empty, not 0; the test shows that as -1.
    QTest::newRow("permissible bare")
        << QStringList{"permissible", "1e-1"} << -1 << 5 << QList<double>{} << false << 5 << 0.1
        << false << -1 << 60.0 << false << "";
    // The upper limit itself is allowed; 3601 is refused in malformedOptions.
    QTest::newRow("settle limit an hour")
        << QStringList{"settle-limit", "3600"} << -1 << 5 << QList<double>{} << false << 5 << 0.0
        << false << -1 << 3600.0 << false << "";
}

void TestVerifyCommand::options() {
    QFETCH(QStringList, given);
    TVerifyOptions o;
    std::string error;
    QVERIFY2(ParseVerifyOptions(Options(given), o, error), error.c_str());
    QTEST(o.Range, "range");
    QTEST(o.Points, "points");
    // The column holds a QList, so the parsed nominals are copied into one to let QTEST compare
    // them whole, in order.
    QTEST(QList<double>(o.At.begin(), o.At.end()), "at");
    QTEST(o.Direction == TVerifyDirection::RisingFalling, "falling");
    QTEST(o.Readings, "readings");
    QFETCH(double, figure);
    // Figure 0 stands for an option not given. That is unambiguous because the parser refuses a
    // permissible error of 0.
    QCOMPARE(bool(o.Permissible), figure > 0);
    // Without --permissible there is nothing to look into, so the inPercent and unitCode columns
    // of those rows are fillers that are not compared.
    if (o.Permissible) {
        QCOMPARE(o.Permissible->Figure, figure);
        QTEST(o.Permissible->InPercent, "inPercent");
        QTEST(o.Permissible->UnitCode ? int(*o.Permissible->UnitCode) : -1, "unitCode");
    }
    QTEST(o.SettleLimitS, "settle");
    QTEST(o.Stage == TVerifyStage::AsLeft, "asLeft");
    QTEST(QString::fromStdString(o.JsonOut), "jsonOut");
}

// The three conditions are plain doubles with NaN for not stated, so that 0, a valid humidity and
// temperature, keeps its own meaning.
void TestVerifyCommand::conditionsAndProtocolOptions_data() {
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QString>("pdf");
    QTest::addColumn<bool>("hasOperator");
    QTest::addColumn<QString>("operatorName");
    QTest::addColumn<double>("temperature"); // NaN: not stated
    QTest::addColumn<double>("humidity");
    QTest::addColumn<double>("atmospheric");
    const double none = qQNaN();
    QTest::newRow("none stated") << QStringList{} << "" << false << "" << none << none << none;
    QTest::newRow("everything") << QStringList{"pdf",          "/tmp/p.pdf",  "operator",
                                               "Иванов И. И.", "temperature", "21.5",
                                               "humidity",     "45",          "atmospheric",
                                               "101.325"}
                                << "/tmp/p.pdf" << true << "Иванов И. И." << 21.5 << 45.0
                                << 101.325;
    // "-5,5" reads as -5.5, and the blanks around the name are trimmed while the name itself is
    // kept. Humidity is left out and must stay NaN beside two stated conditions.
    QTest::newRow("decimal commas, blanks around the name")
        << QStringList{"temperature", "-5,5", "atmospheric", "99,8", "operator", "  Петров  "} << ""
        << true << "Петров" << -5.5 << none << 99.8;
    // The limits themselves are accepted. Humidity 0 has to come back as 0, not as not stated.
    QTest::newRow("lowest limits")
        << QStringList{"temperature", "-50", "humidity", "0", "atmospheric", "50"} << "" << false
        << "" << -50.0 << 0.0 << 50.0;
    // The window's limits: one set for both front ends.
    QTest::newRow("highest limits")
        << QStringList{"temperature", "60", "humidity", "100", "atmospheric", "120"} << "" << false
        << "" << 60.0 << 100.0 << 120.0;
    // The letter U+0416 takes two bytes in UTF-8, so this name is 200 bytes long. It is accepted,
    // while 101 Latin letters are refused below: the limit counts characters, not bytes.
    QTest::newRow("a name of 100 characters")
        << QStringList{"operator", QString(100, QChar(0x0416))} << "" << true
        << QString(100, QChar(0x0416)) << none << none << none;
}

void TestVerifyCommand::conditionsAndProtocolOptions() {
    QFETCH(QStringList, given);
    QFETCH(bool, hasOperator);
    TVerifyOptions o;
    std::string error;
    QVERIFY2(ParseVerifyOptions(Options(given), o, error), error.c_str());
    QTEST(QString::fromStdString(o.Pdf), "pdf");
    QCOMPARE(bool(o.Operator), hasOperator);
    if (o.Operator)
        QTEST(QString::fromStdString(*o.Operator), "operatorName");
    // NaN is not equal to itself, so a plain == would fail every row that leaves a condition out.
    // Stated values are compared exactly, without a tolerance.
    const auto same = [](double a, double b) { return std::isnan(a) ? std::isnan(b) : a == b; };
    QFETCH(double, temperature);
    QFETCH(double, humidity);
    QFETCH(double, atmospheric);
    // The message prints the parsed value, as QVERIFY2 would otherwise show only the failed
    // expression.
    QVERIFY2(same(o.Temperature, temperature), QByteArray::number(o.Temperature));
    QVERIFY2(same(o.Humidity, humidity), QByteArray::number(o.Humidity));
    QVERIFY2(same(o.Atmospheric, atmospheric), QByteArray::number(o.Atmospheric));
}

// The message column holds only as much of the error as the row needs. One row for most of the
// numeric options spells the message out with the quoted value; the rest stop earlier.
void TestVerifyCommand::malformedOptions_data() {
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QString>("message"); // the start of the error
    QTest::newRow("points 1") << QStringList{"points", "1"}
                              << "--points must be a whole number from 2 to 21, not \"1\"";
    QTest::newRow("points 22") << QStringList{"points", "22"} << "--points must be a whole number";
    QTest::newRow("points x") << QStringList{"points", "x"} << "--points must be a whole number";
    QTest::newRow("points 2.5") << QStringList{"points", "2.5"} << "--points must be a whole";
    QTest::newRow("points empty") << QStringList{"points", ""} << "--points must be a whole";
    QTest::newRow("at empty") << QStringList{"at", ""} << "--at needs nominals";
    QTest::newRow("at garbage") << QStringList{"at", "low,high"} << "--at needs nominals";
    QTest::newRow("at empty item") << QStringList{"at", "10,,20"} << "--at needs nominals";
    QTest::newRow("at trailing comma") << QStringList{"at", "10,20,"} << "--at needs nominals";
    // "inf" is a number to the C library's parsers, so it has to be refused as a case of its own.
    QTest::newRow("at not finite") << QStringList{"at", "10,inf"} << "--at needs nominals";
    QTest::newRow("at duplicates") << QStringList{"at", "10,20,10"} << "--at lists 10 twice";
    // Nominals are compared as numbers, not as text: 20 and 2e1 are the same point, and the
    // message names it in its plain form.
    QTest::newRow("at duplicates, spelt apart")
        << QStringList{"at", "20,2e1"} << "--at lists 20 twice";
    // 0 to 21 makes 22 nominals, one more than allowed, though each of them is fine by itself.
    QTest::newRow("at 22 points") << QStringList{"at", "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,"
                                                       "17,18,19,20,21"}
                                  << "--at lists more than 21 points";
    // Both options are well formed here; only giving them together is the error.
    QTest::newRow("points with at")
        << QStringList{"points", "3", "at", "0,50"} << "--points and --at exclude each other";
    QTest::newRow("readings 0") << QStringList{"readings", "0"}
                                << "--readings must be a whole number from 1 to 30, not \"0\"";
    QTest::newRow("readings 31") << QStringList{"readings", "31"} << "--readings must be a whole";
    QTest::newRow("permissible 0") << QStringList{"permissible", "0"} << "--permissible must be";
    QTest::newRow("permissible -1") << QStringList{"permissible", "-1"} << "--permissible must be";
    QTest::newRow("permissible -1%")
        << QStringList{"permissible", "-1%"} << "--permissible must be";
    QTest::newRow("permissible abc")
        << QStringList{"permissible", "abc"} << "--permissible must be";
    QTest::newRow("permissible 1%%")
        << QStringList{"permissible", "1%%"} << "--permissible must be";
    QTest::newRow("permissible unknown unit")
        << QStringList{"permissible", "1 furlong"} << "--permissible must be";
    QTest::newRow("permissible unit only")
        << QStringList{"permissible", "kPa"} << "--permissible must be";
    QTest::newRow("permissible nan")
        << QStringList{"permissible", "nan%"} << "--permissible must be";
    // Units are matched with their case: MPa is known, mPa is not. Folding the case would accept
    // this figure as one a thousand million times larger.
    QTest::newRow("permissible, milli for mega")
        << QStringList{"permissible", "1mPa"} << "--permissible must be";
    QTest::newRow("settle limit -1") << QStringList{"settle-limit", "-1"}
                                     << "--settle-limit must be seconds above 0 up to 3600, not "
                                        "\"-1\"";
    QTest::newRow("settle limit x") << QStringList{"settle-limit", "x"} << "--settle-limit must be";
    QTest::newRow("settle limit 0") << QStringList{"settle-limit", "0"} << "--settle-limit must be";
    QTest::newRow("settle limit above an hour")
        << QStringList{"settle-limit", "3601"} << "--settle-limit must be";
    QTest::newRow("range -1") << QStringList{"range", "-1"} << "--range must be a whole number";
    QTest::newRow("json-out empty") << QStringList{"json-out", ""} << "--json-out needs a file";
    QTest::newRow("measure's option")
        << QStringList{"count", "3"} << "verify has no option --count";
    // A repeated option is an error even when both values are valid; neither the first nor the
    // last one wins.
    QTest::newRow("twice") << QStringList{"readings", "3", "readings", "4"}
                           << "--readings is given more than once";
    QTest::newRow("pdf empty") << QStringList{"pdf", ""} << "--pdf needs a file name";
    QTest::newRow("pdf twice") << QStringList{"pdf", "a.pdf", "pdf", "b.pdf"}
                               << "--pdf is given more than once";
    QTest::newRow("operator empty")
        << QStringList{"operator", ""} << "--operator needs the name of who verifies";
    // The name is trimmed before it is checked, so blanks alone get the same message as an empty
    // value.
    QTest::newRow("operator blanks only")
        << QStringList{"operator", "   "} << "--operator needs the name of who verifies";
    QTest::newRow("operator over two lines")
        << QStringList{"operator", "Иванов\nПетров"} << "--operator must be one line of text";
    // 0x1b is the escape character. With "[2J" after it a terminal would clear its screen instead
    // of showing text, so control characters are refused, not only line breaks.
    QTest::newRow("operator with a control character")
        << QStringList{"operator", QString("Иванов") + QChar(0x1b) + "[2J"}
        << "--operator must be one line of text";
    QTest::newRow("operator too long")
        << QStringList{"operator", QString(101, 'x')} << "--operator must be one line of text";
    QTest::newRow("temperature text")
        << QStringList{"temperature", "warm"}
        << "--temperature must be degrees Celsius from -50 to 60, not \"warm\"";
    QTest::newRow("temperature too high")
        << QStringList{"temperature", "80.5"} << "--temperature must be degrees Celsius";
    QTest::newRow("temperature too low")
        << QStringList{"temperature", "-51"} << "--temperature must be degrees Celsius";
    QTest::newRow("temperature empty")
        << QStringList{"temperature", ""} << "--temperature must be degrees Celsius";
    QTest::newRow("temperature with its unit")
        << QStringList{"temperature", "20C"} << "--temperature must be degrees Celsius";
    QTest::newRow("temperature nan")
        << QStringList{"temperature", "nan"} << "--temperature must be degrees Celsius";
    QTest::newRow("humidity above 100") << QStringList{"humidity", "101"}
                                        << "--humidity must be percent from 0 to 100, not \"101\"";
    QTest::newRow("humidity negative")
        << QStringList{"humidity", "-1"} << "--humidity must be percent from 0 to 100";
    QTest::newRow("humidity with %")
        << QStringList{"humidity", "50%"} << "--humidity must be percent from 0 to 100";
    QTest::newRow("atmospheric 0")
        << QStringList{"atmospheric", "0"} << "--atmospheric must be kPa from 50 to 120, not \"0\"";
    QTest::newRow("atmospheric in hPa")
        << QStringList{"atmospheric", "1013"} << "--atmospheric must be kPa from 50 to 120";
    // 1e400 is beyond the largest double, about 1.8e308, and is refused with the option's ordinary
    // message.
    QTest::newRow("atmospheric beyond double")
        << QStringList{"atmospheric", "1e400"} << "--atmospheric must be kPa from 50 to 120";
    QTest::newRow("temperature beyond the window's limit")
        << QStringList{"temperature", "61"}
        << "--temperature must be degrees Celsius from -50 to 60";
    QTest::newRow("atmospheric beyond the window's limit")
        << QStringList{"atmospheric", "121"} << "--atmospheric must be kPa from 50 to 120";
    // One comma may stand for the decimal point; with two the text is no number.
    QTest::newRow("atmospheric two commas")
        << QStringList{"atmospheric", "1,0,1"} << "--atmospheric must be kPa from 50 to 120";
    QTest::newRow("humidity twice")
        << QStringList{"humidity", "40", "humidity", "41"} << "--humidity is given more than once";
    // Only the start of the 300 characters is quoted, and the dots stand outside the quotes, so
    // they cannot be taken for part of what was typed.
    QTest::newRow("long garbage is cut in the message")
        << QStringList{"points", QString(300, 'x')}
        << "--points must be a whole number from 2 to 21, not "
           "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"...";
}

// Checks three things for every row: the call fails, the error begins as stated, and the caller's
// options are left as they were.
void TestVerifyCommand::malformedOptions() {
    QFETCH(QStringList, given);
    QFETCH(QString, message);
    TVerifyOptions o;
    // -7 can come neither from parsing, which allows 2 to 21, nor from the default 5. It therefore
    // shows both a value written too early and options reset on failure.
    o.Points = -7; // untouched on an error
    std::string error;
    QVERIFY(!ParseVerifyOptions(Options(given), o, error));
    QVERIFY2(QString::fromStdString(error).startsWith(message), error.c_str());
    QCOMPARE(o.Points, -7);
    // Error messages stay pure ASCII even where the refused value is Cyrillic, as in the operator
    // rows. The cast matters: where char is signed, a byte from 0x80 up is negative and would pass
    // the comparison without it.
    for (const char c : error)
        QVERIFY2(static_cast<unsigned char>(c) < 0x80, error.c_str());
}

// The pair is written out here instead of going through Options(), because QString::toStdString()
// gives UTF-8 and could not carry these bytes. 0xc8 opens a two-byte sequence, and 0xe2 cannot
// continue it, so the text is invalid from its first character.
void TestVerifyCommand::operatorNotUtf8() {
    TVerifyOptions o;
    std::string error;
    // Windows-1251 "Иванов", as a shell with the wrong locale passes it.
    QVERIFY(!ParseVerifyOptions({{"operator", "\xc8\xe2\xe0\xed\xee\xe2"}}, o, error));
    // rfind with position 0 can only match at the very start, which makes it a test for a prefix.
    QVERIFY2(error.rfind("--operator must be one line of text", 0) == 0, error.c_str());
    QVERIFY(!o.Operator);
}

void TestVerifyCommand::unitNames() {
    // UnitText and VerifyUnitCode must be inverses over all codes. A unit added with a text that
    // another one already has would fail here for one of the two.
    for (unsigned code = 0; code < kUnitCount; ++code)
        QCOMPARE(VerifyUnitCode(UnitText(code)), std::optional<unsigned>(code));
    // Latin names are accepted as well, and they lead to the same codes as the texts above. Case
    // counts: "KPA" is no unit.
    QCOMPARE(VerifyUnitCode("kPa"), std::optional<unsigned>(0));
    QCOMPARE(VerifyUnitCode("MPa"), std::optional<unsigned>(1));
    QCOMPARE(VerifyUnitCode("mmHg"), std::optional<unsigned>(8));
    QCOMPARE(VerifyUnitCode("psi"), std::optional<unsigned>(9));
    QCOMPARE(VerifyUnitCode("KPA"), std::nullopt);
    QCOMPARE(VerifyUnitCode(""), std::nullopt);
}

void TestVerifyCommand::jsonNumbers_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 250.0 << "250";
    QTest::newRow("negative") << -0.25 << "-0.25";
    // The noise begins at the fourteenth significant digit and must not reach the output. The row
    // of many digits shows what is kept: 100.123456789 has twelve significant digits.
    QTest::newRow("difference noise") << 0.3334000000000117 << "0.3334";
    QTest::newRow("mean of floats") << 100.33340000000001 << "100.3334";
    QTest::newRow("typed with many digits") << 100.123456789012 << "100.123456789";
    QTest::newRow("tiny") << 1e-7 << "1e-07";
    // JSON has no notation for NaN or infinity, so both are written as null and the line stays
    // valid.
    QTest::newRow("not a number") << qQNaN() << "null";
    QTest::newRow("infinite") << qInf() << "null";
}

void TestVerifyCommand::jsonNumbers() {
    QFETCH(double, value);
    // C notation whatever the locale of the process.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // Russian formatting uses a decimal comma, which would turn 0.3334 into "0,3334" and break the
    // JSON if the number were printed by the locale's rules.
    std::setlocale(LC_ALL, "ru_RU.UTF-8");
    const std::string text = JsonDouble(value);
    // Restored before the comparison, since a failing QTEST returns from the function at once and
    // would leave the changed locale to the tests that follow.
    std::setlocale(LC_ALL, saved.c_str());
    QTEST(QString::fromStdString(text), "text");
}

// The nominal is 40 in every row, so an empty or blank line has to give 40. In the rows that are
// not numbers the value column is a filler and is not compared.
void TestVerifyCommand::referenceLines_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("number");
    QTest::addColumn<double>("value");
    QTest::newRow("empty: the nominal") << QByteArray("") << true << 40.0;
    QTest::newRow("blanks: the nominal") << QByteArray(" \t ") << true << 40.0;
    QTest::newRow("a number") << QByteArray("40.125") << true << 40.125;
    // The CR is what a line ending in CR LF leaves when only the LF is cut off.
    QTest::newRow("blanks around, CR") << QByteArray("  39.5 \r") << true << 39.5;
    QTest::newRow("decimal comma") << QByteArray("39,5") << true << 39.5;
    QTest::newRow("exponent") << QByteArray("4e1") << true << 40.0;
    QTest::newRow("negative") << QByteArray("-0.25") << true << -0.25;
    QTest::newRow("text") << QByteArray("forty") << false << 0.0;
    // Unlike --permissible, a reference takes no unit; it is understood in the unit named in the
    // request.
    QTest::newRow("number and text") << QByteArray("40 kPa") << false << 0.0;
    QTest::newRow("two commas") << QByteArray("1,2,3") << false << 0.0;
    // With both signs the comma could mean thousands or decimals, so the line is refused instead
    // of guessed at.
    QTest::newRow("comma and point") << QByteArray("1,200.5") << false << 0.0;
    QTest::newRow("two points") << QByteArray("1.2.3") << false << 0.0;
    QTest::newRow("nan") << QByteArray("nan") << false << 0.0;
    QTest::newRow("infinity") << QByteArray("inf") << false << 0.0;
    QTest::newRow("beyond double") << QByteArray("1e400") << false << 0.0;
    // The explicit length 3 keeps the NUL in the array. A parser that stops at the first NUL would
    // read this line as 40.
    QTest::newRow("NUL byte") << QByteArray("40\0", 3) << false << 0.0;
    // The shape TLineSplitter gives a line it had to cut: the dots make it no number, so the first
    // digits of an overlong line cannot become a reference.
    QTest::newRow("cut long line") << QByteArray("123...") << false << 0.0;
}

void TestVerifyCommand::referenceLines() {
    QFETCH(QByteArray, line);
    QFETCH(bool, number);
    const std::optional<double> value = ParseReferenceLine(line.toStdString(), 40.0);
    QCOMPARE(bool(value), number);
    if (value)
        QTEST(*value, "value");
}

void TestVerifyCommand::lineSplitting_data() {
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QStringList>("lines");
    // Pieces do not follow lines: "1" and "0.5" join into "10.5". The empty line between the two
    // LFs must be delivered, because to the dialogue it means the nominal.
    QTest::newRow("lines in pieces")
        << QList<QByteArray>{"1", "0.5\n\n2", "\n"} << QStringList{"10.5", "", "2"};
    // The second CR and its LF arrive in different pieces and still count as one line end.
    QTest::newRow("CR LF") << QList<QByteArray>{"1\r\n2\r", "\n"} << QStringList{"1", "2"};
    // The unfinished "2" is held back until End() delivers it.
    QTest::newRow("last line without its end")
        << QList<QByteArray>{"1\n2"} << QStringList{"1", "2"};
    QTest::newRow("lone CR at the end") << QList<QByteArray>{"3\r"} << QStringList{"3"};
    // Input that ends without a byte gives no line at all. An empty one would wrongly accept the
    // nominal.
    QTest::newRow("nothing") << QList<QByteArray>{} << QStringList{};
    // The line is 10000 bytes long and spans two pieces. MaxLineBytes of it are kept with "..."
    // added, the rest is dropped up to the LF, and "4" then starts clean.
    QTest::newRow("overlong line is cut, the next one kept")
        << QList<QByteArray>{QByteArray(5000, '7'), QByteArray(5000, '7') + "\n4\n"}
        << QStringList{QString(int(TLineSplitter::MaxLineBytes), '7') + "...", "4"};
}

void TestVerifyCommand::lineSplitting() {
    QFETCH(QList<QByteArray>, pieces);
    QStringList lines;
    int ends = 0;
    // The first callback gets each line without its end, the second tells that the input is over.
    // Lines are delivered during Feed and End, so the list is complete once End returns.
    TLineSplitter splitter([&](const std::string& line) { lines << QString::fromStdString(line); },
                           [&] { ++ends; });
    for (const QByteArray& piece : pieces)
        splitter.Feed(piece.constData(), std::size_t(piece.size()));
    splitter.End();
    // End may be called twice and Feed may come after it; both must do nothing. The counter stays
    // at 1 and "5" does not appear among the lines.
    splitter.End();
    splitter.Feed("5\n", 2); // nothing after the end
    QTEST(lines, "lines");
    QCOMPARE(ends, 1);
    QVERIFY(splitter.Ended());
}

// A rising run from start to verdict. Point 1 takes the nominal 0 and reads 0.25, within 1 kPa;
// point 2 has the typed reference 100.5 and reads 101.75, which is 1.25 off and fails. Point 1 is
// recorded, and point 2 asked, by the second reading itself.
void TestVerifyCommand::settledPointsAndVerdict() {
    TRunFixture f;
    f.Dialogue.Start(f.Clock.Now());
    QCOMPARE(f.Dialogue.State(), TVerifyDialogue::dsAsking);
    f.Line("");
    QCOMPARE(f.Dialogue.State(), TVerifyDialogue::dsSettling);
    f.Reading(0.25);
    f.Reading(0.25);
    f.Line("100.5");
    f.Reading(101.75);
    f.Reading(101.75);
    QCOMPARE(f.Dialogue.State(), TVerifyDialogue::dsFinished);
    QVERIFY(f.Dialogue.Over());
    QCOMPARE(f.Err.str(), std::string());

    const QList<QJsonObject> lines = JsonLines(f.Out.str());
    // A request and a result for each of the two points, then the verdict.
    QCOMPARE(lines.size(), 5);
    const QJsonObject ask1 = lines[0], result1 = lines[1], ask2 = lines[2], result2 = lines[3];
    QCOMPARE(ask1.value("point").toInt(), 1);
    QCOMPARE(ask1.value("of").toInt(), 2);
    QCOMPARE(ask1.value("nominal").toDouble(), 0.0);
    QCOMPARE(ask1.value("falling").toBool(), false);
    QCOMPARE(ask1.value("unit").toString(), QString("кПа"));
    QCOMPARE(ask2.value("point").toInt(), 2);
    QCOMPARE(ask2.value("nominal").toDouble(), 100.0);

    QCOMPARE(result1.value("point").toInt(), 1);
    QCOMPARE(result1.value("skipped").toBool(), false);
    QCOMPARE(result1.value("reference").toDouble(), 0.0);
    QCOMPARE(result1.value("reading").toDouble(), 0.25);
    QCOMPARE(result1.value("error").toDouble(), 0.25);
    QCOMPARE(result1.value("spread").toDouble(), 0.0);
    QCOMPARE(result1.value("readings").toInt(), 2);
    QCOMPARE(result1.value("settled").toBool(), true);
    // The span is 100 kPa, so an error of 0.25 kPa is 0.25 percent of it and both fields show the
    // same figure.
    QCOMPARE(result1.value("reducedError").toDouble(), 0.25);
    QCOMPARE(result1.value("permissible").toDouble(), 1.0);
    QCOMPARE(result1.value("pass").toBool(), true);
    QCOMPARE(result2.value("reference").toDouble(), 100.5);
    // 101.75 less the typed 100.5, not less the nominal 100, which would give 1.75.
    QCOMPARE(result2.value("error").toDouble(), 1.25);
    QCOMPARE(result2.value("pass").toBool(), false);

    const QJsonObject verdict = lines[4];
    // One failed point fails the run, yet the run is complete: every point of the plan was
    // recorded.
    QCOMPARE(verdict.value("pass").toBool(), false);
    QCOMPARE(verdict.value("complete").toBool(), true);
    QCOMPARE(verdict.value("verdict").toString(), QString("Не годен"));
    QCOMPARE(verdict.value("stage").toString(), QString("asFound"));
    QCOMPARE(verdict.value("stageText").toString(), QString("до коррекции"));
    QCOMPARE(verdict.value("points").toInt(), 2);
    QCOMPARE(verdict.value("failedPoints").toInt(), 1);
    QCOMPARE(verdict.value("skippedPoints").toInt(), 0);
    QCOMPARE(verdict.value("unsettledPoints").toInt(), 0);
    // Points are counted from 1 in the output, as in the requests.
    QCOMPARE(verdict.value("worstPoint").toInt(), 2);
    // A variation needs the same nominal both rising and falling, and this run only rises.
    QCOMPARE(verdict.value("variations").toArray().size(), 0);

    // After the end, lines and readings change nothing.
    f.Line("3");
    f.Reading(5);
    QCOMPARE(JsonLines(f.Out.str()).size(), 5);
}

void TestVerifyCommand::readingsCountOnlyAfterTheReference() {
    TRunFixture f;
    f.Dialogue.Start(f.Clock.Now());
    // The pressure is still being set: these readings are not the point's.
    f.Reading(7);
    // Were these counted, point 1 would have its two readings before its reference is known, and
    // its mean would be far from 0.5.
    f.Reading(9);
    f.Reading(3);
    f.Line("");
    f.Reading(0.5);
    // One reading after the line is not enough, whatever came before it.
    QCOMPARE(f.Dialogue.State(), TVerifyDialogue::dsSettling);
    f.Reading(0.5);
    const QList<QJsonObject> lines = JsonLines(f.Out.str());
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[1].value("reading").toDouble(), 0.5);
    QCOMPARE(lines[1].value("readings").toInt(), 2);
}

void TestVerifyCommand::unsoundReadingDropsWhatWasGathered() {
    TRunFixture f;
    f.Dialogue.Start(f.Clock.Now());
    f.Line("");
    f.Reading(0.5);
    // The value 0 of an unsound reading is not used. Gathering starts over after it, so the 0.5 is
    // gone and the point is made of the two readings of 0.125, at 4 s and still within the limit.
    f.Reading(0, false);
    f.Reading(0.125);
    QCOMPARE(f.Dialogue.State(), TVerifyDialogue::dsSettling);
    f.Reading(0.125);
    const QList<QJsonObject> lines = JsonLines(f.Out.str());
    QCOMPARE(lines[1].value("reading").toDouble(), 0.125);
    QCOMPARE(lines[1].value("settled").toBool(), true);
}

// Readings come one a second, so with the limit of 5 s the fifth decides the point at the latest.
// Rows carry one or two more, which must not be taken.
void TestVerifyCommand::settleLimit_data() {
    QTest::addColumn<QList<double>>("readings"); // NaN: an unsound reading
    QTest::addColumn<int>("readingsTaken");      // before the point was recorded
    QTest::addColumn<bool>("skipped");
    QTest::addColumn<bool>("settled");
    QTest::addColumn<double>("reading");
    const double unsound = qQNaN();
    // Spread 0.5 kPa, above a tenth of the permissible error: never settles, recorded at 5 s
    // with the last two readings.
    QTest::newRow("restless") << QList<double>{0, 0.5, 0, 0.5, 0, 0.5, 0} << 5 << false << false
                              << 0.25;
    // The fourth and fifth readings agree, so the point counts as settled although the limit is
    // reached at the same moment: settling is judged first.
    QTest::newRow("settles at the last moment")
        << QList<double>{0, 0.5, 0, 0.25, 0.25, 9} << 5 << false << true << 0.25;
    // One sound reading is fewer than the two asked for, but the point is recorded with it, marked
    // as not settled, and not skipped.
    QTest::newRow("one sound reading at the limit")
        << QList<double>{unsound, unsound, unsound, unsound, 0.75, 1} << 5 << false << false
        << 0.75;
    QTest::newRow("no sound reading: skipped")
        << QList<double>{unsound, unsound, unsound, unsound, unsound, 0} << 5 << true << false
        << 0.0;
}

void TestVerifyCommand::settleLimit() {
    QFETCH(QList<double>, readings);
    QFETCH(int, readingsTaken);
    QFETCH(bool, skipped);
    TRunFixture f(2, 2, TVerifyDirection::Rising, 5);
    f.Dialogue.Start(f.Clock.Now());
    f.Line("");
    int taken = 0;
    for (const double value : readings) {
        // Stops as soon as the point is recorded or skipped and the next one is asked, so taken
        // tells which reading decided it.
        if (f.Dialogue.State() != TVerifyDialogue::dsSettling)
            break;
        f.Reading(std::isnan(value) ? 0.0 : value, !std::isnan(value));
        ++taken;
    }
    QCOMPARE(taken, readingsTaken);
    const QList<QJsonObject> lines = JsonLines(f.Out.str());
    QCOMPARE(lines.size(), 3); // the request, the result, the next request
    const QJsonObject result = lines[1];
    QCOMPARE(result.value("skipped").toBool(), skipped);
    QTEST(result.value("settled").toBool(), "settled");
    if (skipped) {
        // A skipped point has no mean to report, so its reading is null, not 0, which would look
        // like a measured value.
        QVERIFY(result.value("reading").isNull());
        QCOMPARE(result.value("pass").toBool(), false);
        // A skip is told on the error stream as well as in the result. A point recorded without
        // settling is not; only its "settled" field shows it.
        QVERIFY2(f.Err.str() == "baroskan-cli: point 1 gave no sound reading within 5 s; it is "
                                "skipped\n",
                 f.Err.str().c_str());
    } else {
        QTEST(result.value("reading").toDouble(), "reading");
        QCOMPARE(f.Err.str(), std::string());
    }
    QCOMPARE(lines[2].value("point").toInt(), 2);
}

void TestVerifyCommand::notANumberIsAskedAgain() {
    TRunFixture f;
    f.Dialogue.Start(f.Clock.Now());
    f.Line("zero");
    QCOMPARE(f.Dialogue.State(), TVerifyDialogue::dsAsking);
    // The length is given so the string is exactly three characters: 0, the control character 1
    // and a quote. The message has to show the last two escaped, which keeps it on one line and
    // its own quotes unambiguous.
    f.Line(std::string("0\x01\"", 3));
    QCOMPARE(f.Dialogue.State(), TVerifyDialogue::dsAsking);
    f.Line("0,0");
    QCOMPARE(f.Dialogue.State(), TVerifyDialogue::dsSettling);
    const QList<QJsonObject> lines = JsonLines(f.Out.str());
    // The first request and one more for each refused line, all for point 1; the accepted "0,0"
    // writes nothing by itself.
    QCOMPARE(lines.size(), 3);
    for (const QJsonObject& line : lines)
        QCOMPARE(line.value("point").toInt(), 1);
    // The typed text is quoted with its control characters escaped.
    QCOMPARE(f.Err.str(),
             std::string("baroskan-cli: the reference of point 1 must be a number in кПа or an "
                         "empty line (the nominal), not \"zero\"; the point is asked again\n"
                         "baroskan-cli: the reference of point 1 must be a number in кПа or an "
                         "empty line (the nominal), not \"0\\u0001\\\"\"; the point is asked "
                         "again\n"));
}

// Lines may come before Start() and are kept in order. Each request takes the next one: "" for
// point 1, "oops" and then "50.5" for point 2, "" for point 3.
void TestVerifyCommand::linesGivenAheadAreTakenInTurn() {
    TRunFixture f(3);
    f.Line("");
    f.Line("oops");
    f.Line("50.5");
    f.Line("");
    // The end of input only matters once the kept lines are used up, so here the run can still go
    // through to its verdict.
    f.Dialogue.InputEnded(); // a script that wrote everything at once
    QCOMPARE(f.Dialogue.State(), TVerifyDialogue::dsWaiting);
    f.Dialogue.Start(f.Clock.Now());
    QCOMPARE(f.Dialogue.State(), TVerifyDialogue::dsSettling);
    f.Reading(0);
    f.Reading(0);
    // "oops" is refused for point 2, "50.5" taken.
    QCOMPARE(f.Dialogue.State(), TVerifyDialogue::dsSettling);
    f.Reading(50);
    f.Reading(50);
    f.Reading(100);
    f.Reading(100);
    QCOMPARE(f.Dialogue.State(), TVerifyDialogue::dsFinished);
    const QList<QJsonObject> lines = JsonLines(f.Out.str());
    QCOMPARE(lines.size(), 8); // three requests, one again, three results, the verdict
    // The order is request 1, result 1, request 2, request 2 again after "oops", result 2, request
    // 3, result 3, verdict.
    QCOMPARE(lines[3].value("point").toInt(), 2);
    QCOMPARE(lines[4].value("reference").toDouble(), 50.5);
    // Point 2 read 50 against 50.5, an error of -0.5 and within 1; the other two are exact.
    QCOMPARE(lines[7].value("pass").toBool(), true);
    QVERIFY(f.Err.str().find("point 2 must be a number") != std::string::npos);
}

void TestVerifyCommand::inputEnded_data() {
    QTest::addColumn<bool>("whileSettling");
    QTest::newRow("while a point is asked") << false;
    QTest::newRow("while a point settles") << true;
}

void TestVerifyCommand::inputEnded() {
    QFETCH(bool, whileSettling);
    TRunFixture f;
    f.Dialogue.Start(f.Clock.Now());
    if (whileSettling)
        f.Line("");
    // Ends the run at once only if a reference is being waited for. While a point settles, it is
    // finished first and the run stops at the next request.
    f.Dialogue.InputEnded();
    if (whileSettling) {
        // The point that has its reference is still taken.
        QCOMPARE(f.Dialogue.State(), TVerifyDialogue::dsSettling);
        f.Reading(0);
        f.Reading(0);
    }
    QCOMPARE(f.Dialogue.State(), TVerifyDialogue::dsInputEnded);
    QVERIFY(f.Dialogue.Over());
    // The message names the point whose reference is missing: point 1 if nothing was typed, point
    // 2 once point 1 has been recorded.
    const int point = whileSettling ? 2 : 1;
    QCOMPARE(f.Err.str(), "baroskan-cli: standard input ended before the reference of point " +
                              std::to_string(point) + " of 2\n");
    const QList<QJsonObject> lines = JsonLines(f.Out.str());
    QCOMPARE(lines.size(), whileSettling ? 3 : 1);
    // Running out of input does not write the verdict; that is left to End(), as the last test
    // shows.
    QVERIFY(!lines.last().contains("verdict"));
}

void TestVerifyCommand::eachNominalIsAppliedWhenAsked() {
    TRunFixture f(3);
    QList<double> applied;
    TLinePressureSource line([&](double kPa) { applied << kPa; });
    // Set before Start(), because the nominal of point 1 is applied as soon as the point is asked.
    f.Session.SetSource(&line);
    f.Dialogue.Start(f.Clock.Now());
    f.Dialogue.Start(f.Clock.Now()); // a second start asks nothing
    QCOMPARE(applied, QList<double>{0});
    f.Line("x"); // asked again, not applied again
    f.Line("");
    f.Reading(0);
    f.Reading(0);
    // 50 is applied when point 2 is asked, and 100 is not there yet. The inner parentheses keep
    // the comma in the braces from splitting the macro's arguments.
    QCOMPARE(applied, (QList<double>{0, 50}));
}

// With two nominals the pass goes 0, 100, 0: the top point is taken once and only 0 is met in both
// directions.
void TestVerifyCommand::fallingPassGivesVariations() {
    TRunFixture f(2, 2, TVerifyDirection::RisingFalling);
    f.Dialogue.Start(f.Clock.Now());
    const double readings[] = {0.25, 100.25, 0.75};
    for (const double r : readings) {
        f.Line("");
        f.Reading(r);
        f.Reading(r);
    }
    QCOMPARE(f.Dialogue.State(), TVerifyDialogue::dsFinished);
    const QList<QJsonObject> lines = JsonLines(f.Out.str());
    // Three requests, three results and the verdict; the request at index 4 is the falling 0.
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines[4].value("falling").toBool(), true);
    QCOMPARE(lines[4].value("nominal").toDouble(), 0.0);
    const QJsonArray variations = lines[6].value("variations").toArray();
    // 100 has no falling counterpart, so 0 is the only pair. Its variation is 0.75 - 0.25 = 0.5,
    // and all three errors stay within 1, so the run passes.
    QCOMPARE(variations.size(), 1);
    const QJsonObject v = variations[0].toObject();
    QCOMPARE(v.value("nominal").toDouble(), 0.0);
    QCOMPARE(v.value("rising").toDouble(), 0.25);
    QCOMPARE(v.value("falling").toDouble(), 0.75);
    QCOMPARE(v.value("risingError").toDouble(), 0.25);
    QCOMPARE(v.value("fallingError").toDouble(), 0.75);
    QCOMPARE(v.value("variation").toDouble(), 0.5);
    QCOMPARE(lines[6].value("pass").toBool(), true);
}

// A reference that cannot be the point's is a slip (hPa for kPa, a missing point): refused
// with its reason and asked again, never recorded.
void TestVerifyCommand::farReferenceIsAskedAgain_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("reason");
    QTest::newRow("outside the range") << "1e300"
                                       << "1e+300 кПа lies outside the range widened by a tenth "
                                          "of its span";
    QTest::newRow("hPa for kPa") << "1000"
                                 << "1000 кПа lies outside the range widened by a "
                                    "tenth of its span";
    // Within the widened range of -10 to 110, but more than 10 from the nominal 0, so the second
    // check has to refuse it with a reason of its own.
    QTest::newRow("far from the nominal")
        << "10.5"
        << "10.5 кПа lies more than a tenth of the span from the nominal 0 кПа";
}

void TestVerifyCommand::farReferenceIsAskedAgain() {
    QFETCH(QString, line);
    QFETCH(QString, reason);
    TRunFixture f;
    f.Dialogue.Start(f.Clock.Now());
    f.Line(line.toStdString());
    QCOMPARE(f.Dialogue.State(), TVerifyDialogue::dsAsking);
    QCOMPARE(QString::fromStdString(f.Err.str()),
             QStringLiteral("baroskan-cli: the reference of point 1 ") + reason +
                 QStringLiteral("; the point is asked again\n"));
    f.Line("10"); // a tenth of the span away: plausible
    QCOMPARE(f.Dialogue.State(), TVerifyDialogue::dsSettling);
    f.Reading(0);
    f.Reading(0);
    // The reference is stored as typed, although the readings of 0 leave an error of -10. The
    // check judges only whether the reference is plausible, not how the module reads.
    QCOMPARE(f.Run().Points().at(0).Reference, 10.0);
}

// A run that skipped a point is not complete, and its last line says so.
void TestVerifyCommand::skippedPointLeavesTheRunIncomplete() {
    TRunFixture f;
    f.Dialogue.Start(f.Clock.Now());
    f.Line("");
    // The fifth unsound reading reaches the limit of 5 s and skips point 1, so the next line
    // already answers point 2.
    for (int i = 0; i < 5; ++i)
        f.Reading(0, false);
    f.Line("");
    f.Reading(100);
    f.Reading(100);
    QCOMPARE(f.Dialogue.State(), TVerifyDialogue::dsFinished);
    const QJsonObject verdict = JsonLines(f.Out.str()).last();
    QCOMPARE(verdict.value("verdict").toString(), QStringLiteral("Не завершена"));
    QCOMPARE(verdict.value("complete").toBool(), false);
    // Neither passed nor failed: pass is false because the run is incomplete, while no point is
    // counted as failed. A script has to look at "complete" to tell this from a failed
    // verification.
    QCOMPARE(verdict.value("pass").toBool(), false);
    QCOMPARE(verdict.value("skippedPoints").toInt(), 1);
    QCOMPARE(verdict.value("failedPoints").toInt(), 0);
}

// Stdin ended after the first point: the run ends with what it recorded, stored and said.
void TestVerifyCommand::endWritesTheVerdictOfAnInterruptedRun() {
    TRunFixture f;
    f.Dialogue.Start(f.Clock.Now());
    f.Line("");
    f.Reading(0.5);
    f.Reading(0.5);
    f.Dialogue.InputEnded();
    QCOMPARE(f.Dialogue.State(), TVerifyDialogue::dsInputEnded);
    QVERIFY(!JsonLines(f.Out.str()).last().contains("verdict"));
    // The fixture gives the session no archive, so there is nowhere to store the run; the verdict
    // is written all the same.
    QCOMPARE(f.Dialogue.End(f.Clock.Now()), TVerifyStoreResult::NoArchive);
    const QJsonObject verdict = JsonLines(f.Out.str()).last();
    QCOMPARE(verdict.value("verdict").toString(), QStringLiteral("Не завершена"));
    // Points counts what was recorded and planPoints what was planned; the difference shows how
    // much of the run is missing.
    QCOMPARE(verdict.value("points").toInt(), 1);
    QCOMPARE(verdict.value("planPoints").toInt(), 2);
    QVERIFY(!f.Session.Active());
    // Ending twice must not write a second verdict: the lines stay at request 1, result 1, request
    // 2 and the verdict.
    f.Dialogue.End(f.Clock.Now()); // once
    QCOMPARE(JsonLines(f.Out.str()).size(), 4);
}

QTEST_GUILESS_MAIN(TestVerifyCommand)
#include "tst_verifycommand.moc"
