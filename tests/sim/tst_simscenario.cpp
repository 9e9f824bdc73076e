/*
 * Tests the simulator's scenarios: the built-in ones, the rules SimValidateScenario enforces, and
 * the path from JSON text or file to a TSimScenario and back. Most tests pair a table of rows with
 * a body that QtTest runs once per row, and the scenarios start from TestScenario or from
 * EverythingScenario below. Several tests go on to build a TSimulator from the scenario and send
 * it raw request frames, so that a scenario is judged by its replies as well as by its fields. A
 * rule that recurs throughout is that a failed lookup, parse or load leaves the caller's scenario
 * as it was. Expected error texts are compared literally, so rewording a message in the simulator
 * means changing the rows here.
 */
#include "tests/sim/SimTestUtil.h"

#include "sim/ScenarioJson.h"
#include "sim/SimCp1251.h"
#include "sim/SimScenario.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// A scenario that uses every field with values off their defaults, and every fault kind.
TSimScenario EverythingScenario() {
    // The result must stay valid as well as unusual, because jsonRoundTrip validates it before
    // writing it. A new field of the scenario needs a non-default value here; left at its default,
    // it would come back equal even if the JSON code ignored it.
    TSimScenario s = TestScenario();
    s.Name = "всё";
    s.Description = "every field";
    TSimModuleSpec& m = s.Modules[0];
    m.AccuracyUnits = 1;
    m.CalibratorOverloadCount = -5;
    m.CalibratorOverloadTime = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}; // erased: not a date
    m.CurrentRange = 1;
    m.Pressure.ChangePerMinute = -0.2;
    m.Pressure.ChangeInPercent = true;
    m.Pressure.Noise = 0.015;
    m.Pressure.NoiseSeed = 0xFEDCBA9876543210ull; // beyond what a JSON number holds
    m.StartingReadingsAtStart = 4;
    m.Faulty = true;
    m.Unreliable = true;
    m.ZeroingThreshold = 0.75f;
    m.UnlockCode = 0xDEADBEEF;
    // Above 2147483647, so a path through a signed 32-bit integer would not bring it back.
    m.OverloadCount = 4000000000u;
    // The first number of a cell is its page, the second its place on that page. With two ranges
    // the module has pages 0 and 1, plus page 7 for the general data, so both cells here lie on
    // pages that exist.
    m.CorruptCells = {{7, 80}, {1, 156}};
    TSimSourceModel source;
    source.ZeroOffset = -0.03;
    source.SpanError = 0.0123;
    // Non-linearity is accepted only when the module's first range has two different limits, so
    // this line depends on what TestScenario puts in Ranges[0].
    source.NonLinearity = 0.045;
    source.Hysteresis = 0.002;
    source.Noise = 0.0007;
    source.TimeConstantMs = 1250.5;
    source.Applied = 42.25;
    m.Source = source;
    m.Ranges[1].Zero = 0.001f;
    // The nearest float is 1 + 2^-23, the very next one after 1. Written with six significant
    // digits it would come back as 1, so this value checks that floats are written with enough
    // digits.
    m.Ranges[1].Gain = 1.0000001f;
    m.Ranges[1].FactoryZero = -0.3f;
    m.Ranges[1].FactoryGain = 0.99f;
    m.Ranges[1].UserCorrectionCount = 65535;
    // Stored from seconds up to the two-digit year, so this is 2099-12-31 23:59:59, each part at
    // its highest.
    m.Ranges[1].UserCorrectionTime = {59, 59, 23, 31, 12, 99};
    s.Controller.FaultCode = 6;
    // Order matters, because the loop below picks special values by position: index 2 is
    // WrongAddress and index 3 is Refuse. Moving an entry would hand its reply address or command
    // to another kind.
    const TSimFaultKind kinds[] = {TSimFaultKind::Silence,      TSimFaultKind::BadCheckByte,
                                   TSimFaultKind::WrongAddress, TSimFaultKind::Refuse,
                                   TSimFaultKind::SplitReply,   TSimFaultKind::GarbagePrefix,
                                   TSimFaultKind::Delay};
    int i = 0;
    for (TSimFaultKind kind : kinds) {
        TSimFault f;
        f.Kind = kind;
        // Runs through -1, 0, 1, -1, 0, 1, -1 for the seven kinds, so negative, zero and positive
        // addresses are all written.
        f.Address = i % 3 - 1;
        f.Command = i == 3 ? 129 : -1;
        f.After = i;
        // Goes from -1 to 5. It starts at -1, which means "always" and is the lowest value
        // validation accepts; -2 would make the scenario invalid.
        f.Times = i - 1;
        f.Code = static_cast<std::uint8_t>(16 * i);
        f.ReplyAddress = i == 2 ? 9 : -1;
        f.PauseMs = 10 * i;
        f.SplitAt = i;
        // A garbage prefix without bytes is a validation error, so this kind must get some. The
        // leading 00 also shows that a zero byte survives the trip through JSON.
        f.Garbage = kind == TSimFaultKind::GarbagePrefix ? Hex("00 02 FF") : TBytes{};
        s.Faults.push_back(f);
        ++i;
    }
    s.PortLostAfterFrames = 1000;
    return s;
}

QString SourceFile(const char* relative) {
    // BAROSKAN_SOURCE_DIR has to be a string literal supplied by the build, since it is joined to
    // the "/" at compile time. The relative part is read as Latin-1, so it cannot name a file in
    // Cyrillic.
    return QStringLiteral(BAROSKAN_SOURCE_DIR "/") + QString::fromLatin1(relative);
}

} // namespace

// QtTest finds the tests through the private slots, so a function not declared there does not run.
// A slot named with _data fills the table for the slot of the same name without the suffix. The
// class has no fields, so tests pass nothing to one another and may be run singly.
class TstSimScenario : public QObject {
    Q_OBJECT

private slots:
    void cp1251_data();
    void cp1251();

    void builtIns();
    void builtInsAnswer_data();
    void builtInsAnswer();
    void leakScenarioLeaks();
    void validation_data();
    void validation();
    void faultKindNames();

    void jsonRoundTrip_data();
    void jsonRoundTrip();
    void jsonMinimal();
    void jsonSource();
    void jsonExampleFile();
    void jsonErrors_data();
    void jsonErrors();
    void resolve();
    void fileErrors_data();
    void fileErrors();
    void fileAtTheSizeLimit();
};

void TstSimScenario::cp1251_data() {
    QTest::addColumn<QString>("utf8");
    QTest::addColumn<TBytes>("cp1251");

    QTest::newRow("ascii") << QStringLiteral("A1-z.") << Hex("41 31 2D 7A 2E");
    QTest::newRow("cyrillic") << QStringLiteral("Велтон-04") << Hex("C2 E5 EB F2 EE ED 2D 30 34");
    QTest::newRow("А and я") << QStringLiteral("Ая") << Hex("C0 FF");
    QTest::newRow("Ё ё № °") << QStringLiteral("Ёё№°") << Hex("A8 B8 B9 B0");
    QTest::newRow("Ukrainian") << QStringLiteral("ЇїІіЄєҐґ") << Hex("AF BF B2 B3 AA BA A5 B4");
    QTest::newRow("dashes, quotes, euro") << QStringLiteral("–—«»€") << Hex("96 97 AB BB 88");
    // The replacement is per character, not per byte or UTF-16 unit: the emoji takes four bytes in
    // UTF-8 and two units in the QString, yet yields a single 3F.
    QTest::newRow("not in the page") << QStringLiteral("aΩ😀b") << Hex("61 3F 3F 62");
    QTest::newRow("empty") << QString() << TBytes{};
}

void TstSimScenario::cp1251() {
    QFETCH(QString, utf8);
    QFETCH(TBytes, cp1251);
    const std::string bytes = Utf8ToCp1251(utf8.toStdString());
    // Both sides are turned into hex text so that a mismatch is reported as readable bytes.
    QCOMPARE(ToHex(TBytes(bytes.begin(), bytes.end())), ToHex(cp1251));
}

void TstSimScenario::builtIns() {
    const std::vector<std::string> names = SimBuiltInScenarioNames();
    const std::vector<std::string> expected{"demo", "velton04", "velton02", "controller",
                                            "leak", "faulty",   "verify"};
    // The order is compared too, so a new built-in scenario has to be added to the expected list
    // at its own place.
    QCOMPARE(names, expected);
    for (const std::string& name : names) {
        TSimScenario scenario;
        QVERIFY(SimBuiltInScenario(name, scenario));
        QCOMPARE(scenario.Name, name);
        const std::vector<std::string> errors = SimValidateScenario(scenario);
        QVERIFY2(errors.empty(), errors.empty() ? "" : errors.front().c_str());
    }
    // An unknown name must return false without writing to the scenario. Starting from
    // TestScenario rather than an empty one makes a stray reset visible.
    TSimScenario untouched = TestScenario();
    QVERIFY(!SimBuiltInScenario("nonsense", untouched));
    QCOMPARE(untouched, TestScenario());

    // The malformed-input half of the encoder: broken sequences cost one '?' each.
    QCOMPARE(Utf8ToCp1251("a\xC3"
                          "b"),
             std::string("a?b"));
    // The whole two-byte sequence costs one '?', and it must not be decoded to the '/' it spells
    // the long way round.
    QCOMPARE(Utf8ToCp1251("\xC0\xAF"), std::string("?"));     // overlong '/'
    QCOMPARE(Utf8ToCp1251("\xED\xA0\x80"), std::string("?")); // surrogate
    // FF can start no sequence, and D0 is a lead byte cut off by the end of the text. They are two
    // separate errors, hence two marks, and the encoder must not read past the end to look for the
    // missing byte.
    QCOMPARE(Utf8ToCp1251("\xFF\xD0"), std::string("??"));
}

void TstSimScenario::builtInsAnswer_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<TBytes>("request");
    QTest::addColumn<bool>("answers");

    // Which places of which device type answer command 1 in each built-in scenario.
    const TBytes direct2 = Hex("02 02 01 00 01");
    const TBytes direct3 = Hex("02 03 01 00 00");
    // This frame goes to address 0, the one validation reserves for the controller. Its check byte
    // follows the same rule: 02 ^ 00 ^ AC ^ 03 ^ 03 ^ 01 ^ 01 = AE.
    const TBytes internal = Hex("02 00 AC 03 03 01 01 AE");
    const TBytes external = ControllerRequest(2, 1);
    QTest::newRow("demo 2") << "demo" << direct2 << true;
    QTest::newRow("demo 3") << "demo" << direct3 << true;
    QTest::newRow("demo internal") << "demo" << internal << true;
    QTest::newRow("demo external") << "demo" << external << true;
    QTest::newRow("velton04 2") << "velton04" << direct2 << true;
    QTest::newRow("velton04 3") << "velton04" << direct3 << true;
    QTest::newRow("velton04 controller") << "velton04" << internal << false;
    QTest::newRow("velton02 2") << "velton02" << direct2 << true;
    QTest::newRow("velton02 3") << "velton02" << direct3 << false;
    QTest::newRow("controller internal") << "controller" << internal << true;
    QTest::newRow("controller external") << "controller" << external << true;
    QTest::newRow("controller direct") << "controller" << direct2 << false;
    QTest::newRow("leak 2") << "leak" << direct2 << true;
    QTest::newRow("leak internal") << "leak" << internal << true;
    QTest::newRow("faulty 2") << "faulty" << direct2 << true;
    QTest::newRow("faulty internal") << "faulty" << internal << true;
    // The one place in this scenario that is expected not to answer, although direct and internal
    // requests to the same scenario do.
    QTest::newRow("faulty external") << "faulty" << external << false;
    QTest::newRow("verify 2") << "verify" << direct2 << true;
    QTest::newRow("verify 3") << "verify" << direct3 << false;
    QTest::newRow("verify internal") << "verify" << internal << false;
}

// "Answers" means a module answered: a direct reply, or a controller reply carrying the module's
// part (a 7-byte controller reply says the module is not there).
void TstSimScenario::builtInsAnswer() {
    QFETCH(QString, name);
    QFETCH(TBytes, request);
    QFETCH(bool, answers);
    TSimScenario scenario;
    QVERIFY(SimBuiltInScenario(name.toStdString(), scenario));
    TSimulator sim(scenario);
    const TBytes reply = Ask(sim, request);
    // No reply at all has size 0 and so counts as no answer, the same as the 7-byte reply. This
    // check also guards the next one: QCOMPARE leaves the function on a mismatch, so back() and
    // size() - 1 are not reached with an empty reply.
    QCOMPARE(reply.size() > 7, answers);
    if (answers) {
        QCOMPARE(reply.back(), Xor(reply, reply.size() - 1));
    }
}

void TstSimScenario::leakScenarioLeaks() {
    TSimScenario scenario;
    QVERIFY(SimBuiltInScenario("leak", scenario));
    // Noise would be added to both readings and could outweigh the small loss being measured, so
    // it is switched off before the simulator is built.
    scenario.Modules[0].Pressure.Noise = 0.0;
    TSimulator sim(scenario);
    const float start = ReplyFloat(Ask(sim, Request(2, 1), 0), 1);
    const float later = ReplyFloat(Ask(sim, Request(2, 1), 120000), 1);
    // Percent of the starting pressure lost per minute, over the two minutes that 120000 ms make.
    // A start of 100 falling to 99.6 gives 0.4 / 100 / 2 * 100 = 0.2.
    const double lossPerMinute = (start - later) / start / 2.0 * 100.0;
    // The tolerance is tight enough to tell a straight-line loss from a compounding one: losing
    // 0.2 % of what is left each minute would end at 99.6004, or 0.1998 per minute, which is off
    // by 0.0002 and fails.
    QVERIFY2(std::fabs(lossPerMinute - 0.2) < 1e-4, qPrintable(QString::number(lossPerMinute)));
}

// Lets whole scenarios travel through the test tables, which hold their cells as meta-types. It
// must stand at global scope and before the first addColumn or QFETCH with this type.
Q_DECLARE_METATYPE(TSimScenario)

void TstSimScenario::validation_data() {
    // A row may break one rule only, since validation() insists on a single error. When a change
    // to a scenario would trip a second rule, the row has to repair that too, as the one without
    // ranges does with CurrentRange.
    QTest::addColumn<TSimScenario>("scenario");
    QTest::addColumn<QString>("error");

    QTest::newRow("valid") << TestScenario() << QString();
    {
        TSimScenario s = TestScenario();
        // Modules[0] already sits at 2. The same number behind the controller is no clash: the
        // lists for the line and for the controller are checked separately, and both have a module
        // at 2 in these tests.
        s.Modules[1].Address = 2;
        QTest::newRow("same address twice") << s << "line module at 2: address used twice";
    }
    {
        TSimScenario s = TestScenario();
        s.Controller.Modules[0].Address = 0;
        QTest::newRow("controller address") << s << "controller module at 0: address 0 is reserved";
    }
    {
        TSimScenario s = TestScenario();
        // A range takes the page with its own index, so seven ranges fill pages 0 to 6 and an
        // eighth would land on page 7.
        s.Modules[0].Ranges.resize(8);
        QTest::newRow("eight ranges")
            << s << "line module at 2: more than 7 ranges (page 7 holds the general data)";
    }
    {
        TSimScenario s = TestScenario();
        s.Modules[0].Serial = "12345678901";
        QTest::newRow("serial of 11")
            << s << "line module at 2: serial number longer than 10 characters";
    }
    {
        TSimScenario s = TestScenario();
        // The limit counts characters, not the bytes of the UTF-8 text held here. This name takes
        // 19 bytes in UTF-8, while the 9-character name in the example file takes 15 and is
        // accepted.
        s.Modules[0].Name = "Велтон-04РУ"; // 11 characters, 11 bytes
        QTest::newRow("name of 11") << s << "line module at 2: name longer than 10 characters";
    }
    {
        TSimScenario s = TestScenario();
        // TestScenario gives this module two ranges, numbered 0 and 1, so 2 is the first index
        // past the end.
        s.Modules[0].CurrentRange = 2;
        QTest::newRow("current range") << s << "line module at 2: current range 2 does not exist";
    }
    {
        TSimScenario s = TestScenario();
        s.Modules[0].Ranges[1].Gain = std::nanf("");
        QTest::newRow("NaN gain")
            << s << "line module at 2: range 1 holds a value that is not a finite number";
    }
    {
        TSimScenario s = TestScenario();
        s.Modules[0].Pressure.Noise = -1;
        QTest::newRow("negative noise")
            << s
            << "line module at 2: pressure model needs finite values and a noise amplitude "
               "of 0 or more";
    }
    // Builds a fresh valid scenario on every call, so a change made for one row cannot leak into
    // the next. The parameter is a plain function pointer, so the lambdas passed in cannot capture
    // anything.
    const auto withSource = [](void (*change)(TSimSourceModel&)) {
        TSimScenario s = TestScenario();
        TSimSourceModel source;
        change(source);
        s.Modules[0].Source = source;
        return s;
    };
    const QString notFinite =
        "line module at 2: pressure source holds a value that is not a finite number";
    const QString negative = "line module at 2: pressure source hysteresis, noise and time "
                             "constant cannot be negative";
    const QString spanError =
        "line module at 2: pressure source span error must lie strictly between -0.5 and 0.5";
    // These values sit at or just inside the limits: a span error of -0.4999 against an excluded
    // -0.5, a negative non-linearity, which is allowed, and an applied pressure of exactly
    // -1000000. They would expose a check made too strict.
    QTest::newRow("source valid") << withSource([](TSimSourceModel& m) {
        m.SpanError = -0.4999;
        m.NonLinearity = -0.1;
        m.Applied = -1.0e6;
    }) << QString();
    // NaN compares false with everything, so a test such as "less than 0" lets it through.
    // Finiteness therefore needs a check of its own.
    QTest::newRow("source NaN zero offset")
        << withSource([](TSimSourceModel& m) { m.ZeroOffset = std::nan(""); }) << notFinite;
    // Infinity is not negative, so it passes the sign rule for time constants and has to be caught
    // as not finite.
    QTest::newRow("source infinite time constant")
        << withSource([](TSimSourceModel& m) { m.TimeConstantMs = HUGE_VAL; }) << notFinite;
    QTest::newRow("source NaN applied")
        << withSource([](TSimSourceModel& m) { m.Applied = std::nan(""); }) << notFinite;
    QTest::newRow("source span error 0.5")
        << withSource([](TSimSourceModel& m) { m.SpanError = 0.5; }) << spanError;
    QTest::newRow("source span error -0.5")
        << withSource([](TSimSourceModel& m) { m.SpanError = -0.5; }) << spanError;
    QTest::newRow("source negative hysteresis")
        << withSource([](TSimSourceModel& m) { m.Hysteresis = -0.001; }) << negative;
    QTest::newRow("source negative noise")
        << withSource([](TSimSourceModel& m) { m.Noise = -0.001; }) << negative;
    QTest::newRow("source negative time constant")
        << withSource([](TSimSourceModel& m) { m.TimeConstantMs = -1; }) << negative;
    QTest::newRow("source applied beyond the limit")
        << withSource([](TSimSourceModel& m) { m.Applied = 1.0e6 + 1.0; })
        << "line module at 2: pressure source applied pressure beyond 1000000 kPa";
    {
        TSimScenario s = withSource([](TSimSourceModel& m) { m.NonLinearity = 0.1; });
        s.Modules[0].Ranges.clear();
        // With no ranges left, index 0 is still accepted, while a higher one would add the
        // "current range does not exist" error and make two.
        s.Modules[0].CurrentRange = 0;
        QTest::newRow("source non-linearity without a range")
            << s
            << "line module at 2: pressure source non-linearity needs a first range with two "
               "different limits";
        // The same scenario is reused: the row above keeps its own copy, so changing it now does
        // not alter that row. Both limits are 5, so the range exists but has no width.
        s.Modules[0].Ranges = {TestRange(0, 5.0f, 5.0f)};
        QTest::newRow("source non-linearity on an empty range")
            << s
            << "line module at 2: pressure source non-linearity needs a first range with two "
               "different limits";
    }
    {
        TSimScenario s = TestScenario();
        TSimSourceModel source;
        source.Noise = -1;
        // The same rule must reach modules behind the controller, and the message must begin with
        // "controller module" instead of "line module".
        s.Controller.Modules[1].Source = source;
        QTest::newRow("source behind the controller")
            << s
            << "controller module at 2: pressure source hysteresis, noise and time constant "
               "cannot be negative";
    }
    {
        TSimScenario s = TestScenario();
        // With two ranges the module has pages 0, 1 and 7, so page 3 is in the gap between the
        // range pages and the general data.
        s.Modules[0].CorruptCells = {{3, 144}};
        QTest::newRow("damaged cell on a missing page")
            << s << "line module at 2: damaged cell on page 3, which the module does not have";
    }
    {
        TSimScenario s = TestScenario();
        TSimFault f;
        f.Kind = TSimFaultKind::GarbagePrefix;
        s.Faults = {f};
        QTest::newRow("garbage without bytes")
            << s << "fault 0: garbage prefix without garbage bytes";
    }
    {
        TSimScenario s = TestScenario();
        TSimFault f;
        f.Times = -2;
        s.Faults = {f};
        QTest::newRow("times -2") << s
                                  << "fault 0: after must be 0 or more, times -1 (always) or more";
    }
    {
        TSimScenario s = TestScenario();
        s.PortLostAfterFrames = -3;
        QTest::newRow("port lost -3")
            << s << "port lost after frames must be -1 (never) or 0 or more";
    }
}

void TstSimScenario::validation() {
    QFETCH(TSimScenario, scenario);
    QFETCH(QString, error);
    const std::vector<std::string> errors = SimValidateScenario(scenario);
    if (error.isEmpty()) {
        QVERIFY(errors.empty());
    } else {
        // Exactly one error, not at least one: a single mistake must not set off further messages.
        // The size is compared first because front() needs a non-empty list.
        QCOMPARE(errors.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(errors.front()), error);
        // Even an invalid scenario never makes the simulator step outside its memory.
        TSimulator sim(scenario);
        Ask(sim, Request(2, 140, {7, 0, 32}));
        Ask(sim, Request(2, 1));
    }
}

void TstSimScenario::faultKindNames() {
    // The kinds are listed by hand, here and in EverythingScenario, so a new kind has to be added
    // in both places to be covered.
    for (TSimFaultKind kind :
         {TSimFaultKind::Silence, TSimFaultKind::BadCheckByte, TSimFaultKind::WrongAddress,
          TSimFaultKind::Refuse, TSimFaultKind::SplitReply, TSimFaultKind::GarbagePrefix,
          TSimFaultKind::Delay}) {
        TSimFaultKind back = TSimFaultKind::Silence;
        QVERIFY(SimFaultKindFromName(SimFaultKindName(kind), back));
        QVERIFY(back == kind);
    }
    TSimFaultKind untouched = TSimFaultKind::Delay;
    // Names are matched with case: the valid spelling is "silence". An unknown name returns false
    // and leaves the output parameter at the value it had.
    QVERIFY(!SimFaultKindFromName("Silence", untouched));
    QVERIFY(untouched == TSimFaultKind::Delay);
}

void TstSimScenario::jsonRoundTrip_data() {
    QTest::addColumn<TSimScenario>("scenario");
    // Taken from the list of names, so a new built-in scenario gets its round trip without a
    // change here.
    for (const std::string& name : SimBuiltInScenarioNames()) {
        TSimScenario scenario;
        SimBuiltInScenario(name, scenario);
        QTest::newRow(name.c_str()) << scenario;
    }
    QTest::newRow("every field") << EverythingScenario();
    QTest::newRow("empty") << TSimScenario{};
    {
        // Every key of the laboratory's controller away from its default.
        TSimScenario s;
        TSimLabControllerSetup lab;
        lab.Profile = TSimLabProfile::Ppc4;
        lab.Identity = "DH PPC4 тест";
        lab.AnswersIdentity = false;
        lab.TimeConstantMs = 250.5;
        lab.InLimitsKPa = 0.005;
        lab.DwellMs = 1500;
        lab.FullScaleKPa = 200;
        lab.VentDoneKPa = 0.25;
        // Has to stay within the full scale of 200 set above, or the scenario would be invalid and
        // the round trip would stop at its first check.
        lab.InitialKPa = -3.5;
        lab.NeverReaches = true;
        lab.StallKPa = 0.75;
        lab.VentStuck = true;
        // One entry for each fault kind that the reader's own error message lists, with differing
        // commands and counts so that swapped fields would show.
        lab.Faults = {{TSimLabFaultKind::Silence, "", 0, -1},
                      {TSimLabFaultKind::Garbage, "PR?", 2, 1},
                      {TSimLabFaultKind::Error, "PS", 0, 3},
                      {TSimLabFaultKind::Disconnect, "SR?", 5, 1},
                      {TSimLabFaultKind::DropLink, "VENT", 1, -1}};
        s.LabController = lab;
        QTest::newRow("lab controller") << s;
        // A setup that holds nothing but defaults must still come back equal, even though none of
        // its values stands out when written.
        s.LabController = TSimLabControllerSetup();
        QTest::newRow("lab controller of defaults") << s;
    }
}

void TstSimScenario::jsonRoundTrip() {
    QFETCH(TSimScenario, scenario);
    // Reading JSON also validates the result, so an invalid scenario would fail further down and
    // look like a fault of the reader. This check separates the two causes.
    QVERIFY(SimValidateScenario(scenario).empty());
    const std::string json = SimScenarioToJson(scenario);
    TSimScenario back;
    std::string error;
    QVERIFY2(SimScenarioFromJson(json, back, error), error.c_str());
    QVERIFY2(back == scenario, json.c_str());
    // Writing again gives the same text.
    QCOMPARE(SimScenarioToJson(back), json);
}

void TstSimScenario::jsonMinimal() {
    TSimScenario scenario;
    std::string error;
    QVERIFY2(SimScenarioFromJson(R"({"modules": [{"ranges": [{"urv": 250}]}]})", scenario, error),
             error.c_str());
    TSimScenario expected;
    // Built from the defaults of the types, with one value changed. Comparing whole scenarios
    // shows that the missing keys took their defaults and that nothing else was touched.
    expected.Modules.resize(1);
    expected.Modules[0].Ranges.resize(1);
    expected.Modules[0].Ranges[0].Urv = 250.0f;
    QVERIFY(scenario == expected);
    // The expected scenario shares its defaults with the parsed one, so the comparison above could
    // not notice a changed default. These two lines pin the values down; other tests rely on
    // address 2 in their messages.
    QCOMPARE(scenario.Modules[0].UnlockCode, SimDefaultUnlockCode);
    QCOMPARE(scenario.Modules[0].Address, std::uint8_t{2});
}

// "source" present makes the module a source, its keys defaulting one by one; absent, none.
void TstSimScenario::jsonSource() {
    TSimScenario scenario;
    std::string error;
    QVERIFY2(SimScenarioFromJson(R"({"modules": [{"address": 2, "source": {}},
                                                 {"address": 3, "source": {"hysteresis": 0.25}},
                                                 {"address": 4}]})",
                                 scenario, error),
             error.c_str());
    QCOMPARE(scenario.Modules.size(), std::size_t{3});
    QVERIFY(scenario.Modules[0].Source == TSimSourceModel());
    TSimSourceModel hysteresis;
    hysteresis.Hysteresis = 0.25;
    QVERIFY(scenario.Modules[1].Source == hysteresis);
    QVERIFY(!scenario.Modules[2].Source);
    // Written back, only the modules with a source carry the key.
    const std::string json = SimScenarioToJson(scenario);
    // Three searches count the key: two must succeed and the third must find nothing. Each starts
    // one past the previous hit, or it would find the same place again. The quotes are part of the
    // pattern, so only the exact key matches.
    const std::size_t first = json.find("\"source\"");
    QVERIFY(first != std::string::npos);
    const std::size_t second = json.find("\"source\"", first + 1);
    QVERIFY(second != std::string::npos);
    QCOMPARE(json.find("\"source\"", second + 1), std::string::npos);
}

void TstSimScenario::jsonExampleFile() {
    TSimScenario scenario;
    std::string error;
    // Reads the example from the source tree, not from a copy in the build folder. The checks
    // below repeat its contents, so an edit to the example has to be matched here.
    QVERIFY2(SimLoadScenarioFile(SourceFile("sim/scenarios/example.json").toStdString(), scenario,
                                 error),
             error.c_str());
    QCOMPARE(scenario.Name, std::string("example"));
    QCOMPARE(scenario.Modules.size(), std::size_t{2});
    const TSimModuleSpec& gauge = scenario.Modules[0];
    QCOMPARE(gauge.DevType, std::uint8_t{0x20});
    QCOMPARE(gauge.Name, std::string("Велтон-04"));
    QCOMPARE(gauge.Accuracy, 0.06f);
    // Seconds first, year last: this is 2024-03-15 10:20:30.
    QCOMPARE(gauge.CalibrationTime, (TSimTimeStamp{30, 20, 10, 15, 3, 24}));
    QCOMPARE(gauge.Ranges.size(), std::size_t{2});
    QCOMPARE(gauge.Ranges[1].UnitsCode, std::uint8_t{4});
    QCOMPARE(gauge.Ranges[1].UserCorrectionTime, (TSimTimeStamp{0, 30, 9, 1, 6, 24}));
    QVERIFY(gauge.Pressure.ChangeInPercent);
    QCOMPARE(gauge.Pressure.ChangePerMinute, -0.2);
    QCOMPARE(gauge.Pressure.NoiseSeed, std::uint64_t{17});
    QCOMPARE(gauge.StartingReadingsAtStart, 2);
    QVERIFY(scenario.Modules[1].Unreliable);
    QVERIFY(scenario.Controller.Present);
    // List sizes are compared before the lists are indexed, and QCOMPARE leaves the function on a
    // mismatch, so a shortened example file fails cleanly instead of reading past the end.
    QCOMPARE(scenario.Controller.Modules.size(), std::size_t{2});
    QCOMPARE(scenario.Controller.Modules[1].CorruptCells, (std::vector<TSimCellRef>{{0, 144}}));
    QCOMPARE(scenario.Faults.size(), std::size_t{4});
    QVERIFY(scenario.Faults[0].Kind == TSimFaultKind::SplitReply);
    QCOMPARE(scenario.Faults[1].Garbage, Hex("FF 13"));
    QCOMPARE(scenario.Faults[2].Code, std::uint8_t{64});
    QCOMPARE(scenario.Faults[3].After, 30);

    // It runs: the split identification of module 2, the garbage before module 3's reading.
    TSimulator sim(scenario);
    const std::vector<TSimChunk> info = Send(sim, Request(2, 0));
    // The two chunks come from the split fault at the head of the fault list: six bytes at once,
    // the rest after a pause of 20 ms.
    QCOMPARE(info.size(), std::size_t{2});
    QCOMPARE(info[0].Bytes.size(), std::size_t{6});
    QCOMPARE(info[1].DelayBeforeMs, 20);
    const TBytes reading = Ask(sim, Request(3, 1));
    QCOMPARE(ToHex(TBytes(reading.begin(), reading.begin() + 2)), ToHex(Hex("FF 13")));
    // The status byte has index 4 in an undisturbed reply. The two garbage bytes in front shift it
    // to 6, and its value follows from the Unreliable flag checked above.
    QCOMPARE(reading[2 + 4], SimStatusUnreliable);
}

void TstSimScenario::jsonErrors_data() {
    // Messages that start with a key path such as "modules[0].accuracy" point at one place in the
    // text. Those that start with "line module at" or "lab controller:" are about the finished
    // scenario, in the wording that the validation rows also use. An expected text ending in ": "
    // is compared as a prefix only.
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("error");

    // The parser's own wording after the offset is Qt's and may change between its versions.
    QTest::newRow("not JSON") << "{\"name\": "
                              << "JSON error at offset 9: ";
    QTest::newRow("not an object") << "[1, 2]"
                                   << "the scenario must be a JSON object";
    QTest::newRow("unknown top key") << R"({"nmae": "x"})"
                                     << "nmae: unknown key";
    QTest::newRow("unknown nested key") << R"({"modules": [{"ranges": [{"urw": 1}]}]})"
                                        << "modules[0].ranges[0].urw: unknown key";
    QTest::newRow("text for a number") << R"({"modules": [{"accuracy": "0.1"}]})"
                                       << "modules[0].accuracy: expected a number";
    QTest::newRow("byte out of range")
        << R"({"modules": [{"devType": 256}]})"
        << "modules[0].devType: expected a whole number from 0 to 255";
    // A fraction is refused rather than rounded to 2 or 3.
    QTest::newRow("fraction for a whole number")
        << R"({"modules": [{"address": 2.5}]})"
        << "modules[0].address: expected a whole number from 0 to 255";
    QTest::newRow("bad hex") << R"({"modules": [{"devType": "0xG1"}]})"
                             << "modules[0].devType: expected a whole number from 0 to 255";
    QTest::newRow("nibble") << R"({"modules": [{"hardwareMajor": 16}]})"
                            << "modules[0].hardwareMajor: expected a whole number from 0 to 15";
    // Only two digits of the year are stored and the century is fixed at 20, so a date in 1999
    // cannot be represented.
    QTest::newRow("bad time stamp")
        << R"({"modules": [{"calibrationTime": "1999-01-01 00:00:00"}]})"
        << "modules[0].calibrationTime: expected \"20YY-MM-DD hh:mm:ss\"";
    QTest::newRow("five time stamp bytes")
        << R"({"modules": [{"calibrationTime": [1, 2, 3, 4, 5]}]})"
        << "modules[0].calibrationTime: expected \"20YY-MM-DD hh:mm:ss\" or six bytes";
    QTest::newRow("unknown fault kind")
        << R"({"faults": [{"kind": "explode"}]})"
        << "faults[0].kind: expected one of silence, badCheckByte, wrongAddress, refuse, "
           "splitReply, garbagePrefix, delay";
    // One hex digit is half a byte, and it is refused rather than padded to 0F.
    QTest::newRow("bad garbage") << R"({"faults": [{"kind": "garbagePrefix", "garbage": "F"}]})"
                                 << "faults[0].garbage: expected bytes, as [1, 2] or \"01 02\"";
    QTest::newRow("change unit")
        << R"({"modules": [{"pressure": {"changeUnit": "psi"}}]})"
        << "modules[0].pressure.changeUnit: expected \"kPa\" or \"percent\"";
    QTest::newRow("list expected") << R"({"modules": {}})"
                                   << "modules: expected a list";
    QTest::newRow("object expected") << R"({"modules": [3]})"
                                     << "modules[0]: expected an object";
    QTest::newRow("controller module error")
        << R"({"controller": {"modules": [{"faulty": 1}]}})"
        << "controller.modules[0].faulty: expected true or false";
    // 1e39 is an ordinary double but lies beyond the largest float, about 3.4e38. The check is
    // needed because the field is a float, and the conversion would not give a usable number.
    QTest::newRow("float too large") << R"({"modules": [{"accuracy": 1e39}]})"
                                     << "modules[0].accuracy: number too large";
    QTest::newRow("source not an object") << R"({"modules": [{"source": 5}]})"
                                          << "modules[0].source: expected an object";
    // A null is not the same as a missing key: leaving "source" out means no source, while writing
    // null is an error.
    QTest::newRow("source null") << R"({"modules": [{"source": null}]})"
                                 << "modules[0].source: expected an object";
    QTest::newRow("source unknown key") << R"({"modules": [{"source": {"gain": 1}}]})"
                                        << "modules[0].source.gain: unknown key";
    QTest::newRow("source text for a number")
        << R"({"modules": [{"source": {"zeroOffset": "0.1"}}]})"
        << "modules[0].source.zeroOffset: expected a number";
    QTest::newRow("source bool for a number")
        << R"({"controller": {"modules": [{"source": {"nonLinearity": true}}]}})"
        << "controller.modules[0].source.nonLinearity: expected a number";
    QTest::newRow("source span error 0.5")
        << R"({"modules": [{"source": {"spanError": 0.5}}]})"
        << "modules[0].source.spanError: expected a number above -0.5 and below 0.5";
    QTest::newRow("source span error -0.6")
        << R"({"modules": [{"source": {"spanError": -0.6}}]})"
        << "modules[0].source.spanError: expected a number above -0.5 and below 0.5";
    QTest::newRow("source negative hysteresis")
        << R"({"modules": [{"source": {"hysteresis": -0.01}}]})"
        << "modules[0].source.hysteresis: expected a number of 0 or more";
    QTest::newRow("source negative noise")
        << R"({"modules": [{"source": {"noise": -1e-9}}]})"
        << "modules[0].source.noise: expected a number of 0 or more";
    QTest::newRow("source negative time constant")
        << R"({"modules": [{"source": {"timeConstantMs": -1}}]})"
        << "modules[0].source.timeConstantMs: expected a number of 0 or more";
    QTest::newRow("source applied too high")
        << R"({"modules": [{"source": {"applied": 1000001}}]})"
        << "modules[0].source.applied: expected a number from -1000000 to 1000000";
    QTest::newRow("source applied a list") << R"({"modules": [{"source": {"applied": [1]}}]})"
                                           << "modules[0].source.applied: expected a number";
    // The JSON gives no address, yet the message says 2, because that is the default address of a
    // module.
    QTest::newRow("source non-linearity without a range")
        << R"({"modules": [{"source": {"nonLinearity": 0.1}}]})"
        << "line module at 2: pressure source non-linearity needs a first range with two "
           "different limits";
    // Each module is fine by itself; the clash appears only when the scenario is looked at as a
    // whole, hence a message without a key path.
    QTest::newRow("invalid scenario") << R"({"modules": [{"address": 2}, {"address": 2}]})"
                                      << "line module at 2: address used twice";
    QTest::newRow("lab controller not an object") << R"({"labController": "pace"})"
                                                  << "labController: expected an object";
    QTest::newRow("lab controller unknown profile")
        << R"({"labController": {"profile": "dpi620"}})"
        << "labController.profile: expected one of pace, cpc, 6270a, ppc4";
    QTest::newRow("lab controller profile in capitals")
        << R"({"labController": {"profile": "PACE"}})"
        << "labController.profile: expected one of pace, cpc, 6270a, ppc4";
    QTest::newRow("lab controller unknown key") << R"({"labController": {"tau": 5}})"
                                                << "labController.tau: unknown key";
    QTest::newRow("lab controller zero band")
        << R"({"labController": {"inLimitsKPa": 0}})"
        << "labController.inLimitsKPa: expected a number above 0";
    QTest::newRow("lab controller negative time constant")
        << R"({"labController": {"timeConstantMs": -5}})"
        << "labController.timeConstantMs: expected a number of 0 or more";
    QTest::newRow("lab controller full scale beyond the limit")
        << R"({"labController": {"fullScaleKPa": 2000000}})"
        << "labController.fullScaleKPa: expected a number above 0 and at most 1000000";
    QTest::newRow("lab controller text for a bool")
        << R"({"labController": {"ventStuck": "yes"}})"
        << "labController.ventStuck: expected true or false";
    QTest::newRow("lab controller unknown fault")
        << R"({"labController": {"faults": [{"kind": "silence"}, {"kind": "smoke"}]}})"
        << "labController.faults[1].kind: expected one of silence, garbage, error, disconnect, "
           "dropLink";
    QTest::newRow("lab controller fault times -2")
        << R"({"labController": {"faults": [{"kind": "error", "times": -2}]}})"
        << "labController.faults[0].times: expected a whole number from -1 to 1000000000";
    QTest::newRow("lab controller command a number")
        << R"({"labController": {"faults": [{"kind": "error", "command": 5}]}})"
        << "labController.faults[0].command: expected a text";
    // Both numbers are allowed singly, and only together do they contradict each other: 150 lies
    // outside a full scale of 100.
    QTest::newRow("lab controller initial beyond full scale")
        << R"({"labController": {"fullScaleKPa": 100, "initialKPa": 150}})"
        << "lab controller: initial pressure must lie within the full scale";
    // Inside a raw string the \n stays as two characters, so it is the JSON parser that turns it
    // into a real line break.
    QTest::newRow("lab controller identity of two lines")
        << R"({"labController": {"identity": "A\nB"}})"
        << "lab controller: identity must be one line";
}

void TstSimScenario::jsonErrors() {
    QFETCH(QString, json);
    QFETCH(QString, error);
    // Starts from a filled scenario so that the last check can prove a failed read is all or
    // nothing, including errors found deep inside a list after earlier keys were already accepted.
    TSimScenario scenario = TestScenario();
    std::string message;
    QVERIFY(!SimScenarioFromJson(json.toStdString(), scenario, message));
    if (error.endsWith(QLatin1String(": "))) {
        QVERIFY2(QString::fromStdString(message).startsWith(error), message.c_str());
        // The prefix alone is not enough: some reason from the parser has to follow it.
        QVERIFY(message.size() > static_cast<std::size_t>(error.size()));
    } else {
        QCOMPARE(QString::fromStdString(message), error);
    }
    QVERIFY(scenario == TestScenario());
}

void TstSimScenario::resolve() {
    TSimScenario scenario;
    std::string error;
    QVERIFY(SimResolveScenario("velton02", scenario, error));
    QCOMPARE(scenario.Name, std::string("velton02"));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A Cyrillic file name checks that the path, passed as UTF-8 in a std::string, is turned back
    // correctly before the file is opened.
    const QString path = dir.filePath(QStringLiteral("сценарий.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(SimScenarioToJson(EverythingScenario())));
    // Closing flushes the buffer; without it the load below could find an empty or partial file.
    file.close();
    QVERIFY2(SimResolveScenario(path.toStdString(), scenario, error), error.c_str());
    // The scenario still held "velton02" before this load, so equality also shows that nothing of
    // the earlier contents was left mixed in.
    QVERIFY(scenario == EverythingScenario());

    const std::string missing = dir.filePath(QStringLiteral("missing.json")).toStdString();
    QVERIFY(!SimResolveScenario(missing, scenario, error));
    // Searching backwards from position 0 can match only there, so this is a test for "starts
    // with". The path comes first so that the user sees which file is meant.
    QVERIFY(error.rfind(missing + ": ", 0) == 0);
    QVERIFY(scenario == EverythingScenario());
}

void TstSimScenario::fileErrors_data() {
    // The word in this column tells fileErrors what to place at the path. A value that begins with
    // '/' is used as the path itself.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message"); // after "<path>: "
    QTest::newRow("missing") << "missing"
                             << "";
    QTest::newRow("directory") << "directory"
                               << "";
    QTest::newRow("empty") << "empty"
                           << "JSON error at offset 0: ";
    QTest::newRow("not JSON") << "text"
                              << "JSON error at offset ";
    QTest::newRow("binary") << "binary"
                            << "JSON error at offset ";
    QTest::newRow("array") << "array"
                           << "the scenario must be a JSON object";
    QTest::newRow("one byte over the limit")
        << "over"
        << "larger than 16 MiB, the most a scenario file may hold";
#ifdef Q_OS_UNIX
    // A device without end: refused after the limit, not read until memory runs out.
    QTest::newRow("endless device") << "/dev/zero"
                                    << "larger than 16 MiB, the most a scenario file may hold";
#endif
}

void TstSimScenario::fileErrors() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath(QStringLiteral("scenario.json"));
    // Takes the path by reference, so it writes to whatever the path is at the time of the call. A
    // failed check inside returns from the lambda alone; the test is marked as failed but goes on.
    // The file is closed when the lambda ends, before the load.
    const auto write = [&](const QByteArray& content) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    };
    // The kind "missing" matches none of these branches, so the path keeps naming a file that was
    // not created.
    if (kind == QLatin1String("directory")) {
        path = dir.path();
    } else if (kind == QLatin1String("empty")) {
        write(QByteArray());
    } else if (kind == QLatin1String("text")) {
        write("modules: []\n");
    } else if (kind == QLatin1String("binary")) {
        // The length is given because the first byte is zero; taken as a C string, the content
        // would be empty.
        write(QByteArray("\x00\xff\xfe{\x01", 5));
    } else if (kind == QLatin1String("array")) {
        write("[{}]");
    } else if (kind == QLatin1String("over")) {
        // Sparse: no 16 MiB written, the size alone refuses it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(SimMaxScenarioFileBytes + 1));
    } else if (kind.startsWith(QLatin1Char('/'))) {
        path = kind;
    }
    TSimScenario scenario = TestScenario();
    std::string error;
    QVERIFY(!SimLoadScenarioFile(path.toStdString(), scenario, error));
    const QString text = QString::fromStdString(error);
    QVERIFY2(text.startsWith(path + QStringLiteral(": ")), error.c_str());
    // The 2 stands for the ": " after the path. A reason must follow it, even in rows that do not
    // fix its wording.
    QVERIFY2(text.size() > path.size() + 2, error.c_str());
    QVERIFY2(text.mid(path.size() + 2).startsWith(message), error.c_str());
    QVERIFY(scenario == TestScenario());
    // The same through the name-or-path resolution that the program, the CLI and the
    // simulator use.
    QVERIFY(!SimResolveScenario(path.toStdString(), scenario, error));
    // The full text must be identical, so that a user gets the same message whichever entry point
    // was used.
    QCOMPARE(QString::fromStdString(error), text);
}

void TstSimScenario::fileAtTheSizeLimit() {
    // Exactly the limit is still read: a valid object padded with blanks.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("padded.json"));
    QByteArray content = "{\"name\": \"padded\"}";
    // The object takes 18 bytes and blanks fill the rest, which JSON permits after the closing
    // brace. Together with the row one byte over the limit, this fixes the boundary from both
    // sides.
    content.append(QByteArray(SimMaxScenarioFileBytes - content.size(), ' '));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), qint64(SimMaxScenarioFileBytes));
    file.close();
    TSimScenario scenario;
    std::string error;
    QVERIFY2(SimLoadScenarioFile(path.toStdString(), scenario, error), error.c_str());
    QCOMPARE(scenario.Name, std::string("padded"));
}

// This main creates no application object, so tests here cannot count on an event loop. The
// include after it brings in the meta-object code that a Q_OBJECT class defined in a .cpp file
// needs, and it has to come after the class.
QTEST_APPLESS_MAIN(TstSimScenario)
#include "tst_simscenario.moc"
