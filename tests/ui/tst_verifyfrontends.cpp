// One verification, made once through the window's tab and once through baroskan-cli verify, on
// the same simulated module with the same plan: both store the same record, compared field by
// field (only the times differ).

#include "GuiTestUtil.h"
#include "VerifyFixture.h"

#include "history/HistoryDatabase.h"
#include "sim/ScenarioJson.h"
#include "support/CliRun.h"

#include <QSpinBox>

namespace {

// The verify scenario's module without noise, hysteresis and delay: its settled readings depend
// only on the pressure applied, whoever applies it and however fast its clock runs. (The
// hysteresis remembers how the last run left the line, which differs between one window and two
// command-line processes, each with a simulator of its own.)
TSimScenario QuietScenario() {
    TSimScenario s;
    SimBuiltInScenario("verify", s);
    s.Modules.front().Source->Noise = 0;
    s.Modules.front().Source->Hysteresis = 0;
    s.Modules.front().Source->TimeConstantMs = 0;
    return s;
}

const QByteArray RememberedDetails = "[Verification]\n"
                                     "Organisation=ООО «Метрология»\n"
                                     "ReferenceName=Калибратор КД-1\n"
                                     "Operator=Иванов И. И.\n";

#define SAME(field) QVERIFY2(a.field == b.field, #field)

void CompareRuns(const TVerificationRun& a, const TVerificationRun& b) {
    SAME(Stage());
    SAME(ReadingsPerPoint());
    SAME(SettleFraction());
    SAME(Plan().Lower);
    SAME(Plan().Upper);
    SAME(Plan().UnitCode);
    SAME(Plan().Direction);
    SAME(Plan().Points.size());
    SAME(Permissible().Value);
    SAME(Permissible().Source);
    SAME(Permissible().Figure);
    SAME(Permissible().FigureInPercent);
    SAME(Permissible().FigureUnitCode);
    SAME(Points().size());
    for (std::size_t i = 0; i < a.Points().size(); ++i) {
        const TVerifyPointResult& p = a.Points()[i];
        const TVerifyPointResult& q = b.Points()[i];
        const QByteArray where = QByteArray("point ") + QByteArray::number(qulonglong(i + 1));
        QVERIFY2(p.PlanIndex == q.PlanIndex && p.Nominal == q.Nominal && p.Falling == q.Falling &&
                     p.Skipped == q.Skipped,
                 where.constData());
        QVERIFY2(p.Reference == q.Reference, where.constData());
        QVERIFY2(p.Reading == q.Reading, (where + ": " + QByteArray::number(p.Reading, 'g', 17) +
                                          " / " + QByteArray::number(q.Reading, 'g', 17))
                                             .constData());
        QVERIFY2(p.Spread == q.Spread && p.ReadingCount == q.ReadingCount && p.Settled == q.Settled,
                 where.constData());
        QVERIFY2(p.Error == q.Error && p.ReducedError == q.ReducedError && p.Pass == q.Pass,
                 where.constData());
    }
    const TVerifyVerdict va = a.Verdict(), vb = b.Verdict();
    QVERIFY(va.Complete == vb.Complete && va.Pass == vb.Pass && va.WorstPoint == vb.WorstPoint &&
            va.WorstVariation == vb.WorstVariation && va.Unsettled == vb.Unsettled);
}

void CompareVerifications(const TVerification& a, const TVerification& b) {
    SAME(Module.Model);
    SAME(Module.Kind);
    SAME(Module.Type);
    SAME(Module.Serial);
    SAME(Module.Name);
    SAME(Module.Hardware);
    SAME(Module.Firmware);
    SAME(Module.Accuracy);
    SAME(Module.AccuracyUnit);
    SAME(Module.RangeIndex);
    SAME(Conditions.Operator);
    QVERIFY(std::isnan(a.Conditions.Temperature) && std::isnan(b.Conditions.Temperature));
    SAME(Organisation);
    SAME(Reference.Name);
    SAME(Reference.Serial);
    SAME(Reference.Certificate);
    SAME(Reference.Uncertainty);
    QVERIFY(a.AsFound && b.AsFound && a.AsLeft && b.AsLeft);
    CompareRuns(*a.AsFound, *b.AsFound);
    if (QTest::currentTestFailed())
        return;
    CompareRuns(*a.AsLeft, *b.AsLeft);
}

#undef SAME

class TEnvironmentScope {
public:
    TEnvironmentScope(const char* name, const QString& value) : FName(name) {
        FOld = qgetenv(name);
        qputenv(name, value.toLocal8Bit());
    }
    ~TEnvironmentScope() { qputenv(FName, FOld); }

private:
    const char* FName;
    QByteArray FOld;
};

} // namespace

class TestVerifyFrontEnds : public QObject {
    Q_OBJECT

private slots:
    void init() { ShownExceptions().clear(); }
    void sameRecordThroughTheTabAndTheCommandLine();
};

void TestVerifyFrontEnds::sameRecordThroughTheTabAndTheCommandLine() {
    const TSimScenario scenario = QuietScenario();
    QTemporaryDir dir;

    // The window: three points both ways, two readings a point, as found and then as left.
    TVerification byWindow;
    {
        TVerifyFixture f;
        f.UseScenario(scenario);
        f.Settings.Write(RememberedDetails);
        QVERIFY(f.Connect());
        f.ClickTab("tsVerification");
        f.Find<QSpinBox>("udVerifyPointCount")->setValue(3);
        f.Choose("cbbVerifyDirection", 1);
        f.Find<QSpinBox>("udVerifyReadings")->setValue(2);
        QVERIFY(f.StartRun(TVerifyStage::AsFound));
        QVERIFY(f.RecordAll());
        QVERIFY(f.StartRun(TVerifyStage::AsLeft));
        QVERIFY(f.RecordAll());
        THistoryDatabase history(f.History.Path());
        QVERIFY(history.Open());
        QCOMPARE(history.Verifications().size(), std::size_t(1));
        QVERIFY(history.Load(f.Window->VerificationHistoryId(), byWindow));
    }

    // The command line: the same scenario on its simulated line, the nominal for every
    // reference, as found and then as left, in a history of its own.
    QFile scenarioFile(dir.filePath("quiet.json"));
    QVERIFY(scenarioFile.open(QIODevice::WriteOnly));
    scenarioFile.write(QByteArray::fromStdString(SimScenarioToJson(scenario)));
    scenarioFile.close();
    QFile settingsFile(dir.filePath("baroskan.ini"));
    QVERIFY(settingsFile.open(QIODevice::WriteOnly));
    settingsFile.write(RememberedDetails);
    settingsFile.close();
    const QString historyPath = dir.filePath("cli.sqlite");
    const TEnvironmentScope historyScope("BAROSKAN_HISTORY_FILE", historyPath);
    const QStringList args{"--port",     "SIM",      "--scenario", scenarioFile.fileName(),
                           "verify",     "--points", "3",          "--falling",
                           "--readings", "2"};
    const QByteArray references(5, '\n');
    const TCliRun asFound = RunCli(args, settingsFile.fileName(), references, 120000);
    QVERIFY2(asFound.ExitCode == 5, qPrintable(asFound.Err));
    const TCliRun asLeft =
        RunCli(args + QStringList{"--as-left"}, settingsFile.fileName(), references, 120000);
    QVERIFY2(asLeft.ExitCode == 5, qPrintable(asLeft.Err));
    QVERIFY2(asLeft.Err.contains(QStringLiteral("joins verification 1")), qPrintable(asLeft.Err));
    THistoryDatabase history(historyPath);
    QVERIFY(history.Open());
    QCOMPARE(history.Verifications().size(), std::size_t(1));
    TVerification byCli;
    QVERIFY(history.Load(1, byCli));

    CompareVerifications(byWindow, byCli);
}

BAROSKAN_GUI_TEST_MAIN(TestVerifyFrontEnds)
#include "tst_verifyfrontends.moc"
