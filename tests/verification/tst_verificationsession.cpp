// The verification session, free of a window and a line: which verification a run joins, what
// is stored and when, what another program stored meanwhile, the settle limit, skip and repeat,
// K = 1 and references far from the nominal. Readings and times are fed by hand.

#include "SessionDriver.h"
#include "verification/VerificationSession.h"

#include <QtTest>

#include <cmath>
#include <map>
#include <vector>

namespace {

using namespace SessionDriver;

constexpr double Hour = 1.0 / 24.0;

// The history as a map, with its saves counted.
class TFakeArchive : public IVerificationArchive {
public:
    bool Save(const TVerification& v, std::int64_t& id) override {
        if (FailSaves)
            return false;
        std::string number;
        if (id == 0)
            id = ++LastId;
        else if (Stored.count(id))
            number = Stored[id].Admin.ProtocolNumber;
        Stored[id] = v;
        // As the history does: a protocol number of its own, given when first stored.
        if (NumberProtocols)
            Stored[id].Admin.ProtocolNumber =
                number.empty() ? "000" + std::to_string(id) + "-2026" : number;
        ++Saves;
        return true;
    }
    bool Load(std::int64_t id, TVerification& out) override {
        const auto found = Stored.find(id);
        if (found == Stored.end())
            return false;
        out = found->second;
        return true;
    }
    bool Newest(const TVerifyModuleInfo& module, std::int64_t& id, TVerification& out) override {
        for (auto it = Stored.rbegin(); it != Stored.rend(); ++it) {
            if (SameModule(it->second.Module, module) &&
                it->second.Module.RangeIndex == module.RangeIndex) {
                id = it->first;
                out = it->second;
                return true;
            }
        }
        return false;
    }

    std::map<std::int64_t, TVerification> Stored;
    std::int64_t LastId = 0;
    int Saves = 0;
    bool FailSaves = false;
    bool NumberProtocols = false;
};

int RecordedRuns(const TVerification& v) {
    return (v.AsFound && v.AsFound->HasRecordedPoint() ? 1 : 0) +
           (v.AsLeft && v.AsLeft->HasRecordedPoint() ? 1 : 0);
}

} // namespace

Q_DECLARE_METATYPE(TVerifyJoin)
Q_DECLARE_METATYPE(TReferenceCheck)

class TestVerificationSession : public QObject {
    Q_OBJECT

private slots:
    void joining_data();
    void joining();
    void asLeftJoinsTheHistorysAsFound_data();
    void asLeftJoinsTheHistorysAsFound();
    void anotherProgramsRunIsKept();
    void detailsReachTheStoredVerificationOnly();
    void recordFactsNumberAndCorrections();
    void whatIsStored_data();
    void whatIsStored();
    void settleLimit_data();
    void settleLimit();
    void readingsCountAfterTheReference();
    void singleReadingNeverSettles();
    void skipAndRepeat();
    void farReferences_data();
    void farReferences();
    void readingsEnterAsTheModulesFloat();
    void sourceSetsAndVents();
};

// In one session: what a run of a stage does with what the session holds, and that nothing
// stored is replaced.
void TestVerificationSession::joining_data() {
    QTest::addColumn<QList<int>>("before"); // stages run through first: 0 as found, 1 as left
    QTest::addColumn<int>("stage");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<TVerifyJoin>("join");
    QTest::addColumn<int>("verifications");   // stored afterwards
    QTest::addColumn<QList<int>>("runsEach"); // recorded runs of each stored verification
    QTest::newRow("as found, nothing held")
        << QList<int>{} << 0 << "1234" << TVerifyJoin::New << 1 << QList<int>{1};
    QTest::newRow("as left after as found")
        << QList<int>{0} << 1 << "1234" << TVerifyJoin::Present << 1 << QList<int>{2};
    QTest::newRow("as found again: a new verification, the first kept")
        << QList<int>{0, 1} << 0 << "1234" << TVerifyJoin::StageHeld << 2 << QList<int>{2, 1};
    QTest::newRow("as found again before as left")
        << QList<int>{0} << 0 << "1234" << TVerifyJoin::StageHeld << 2 << QList<int>{1, 1};
    QTest::newRow("as left again: a new one with the as-found run")
        << QList<int>{0, 1} << 1 << "1234" << TVerifyJoin::StageHeld << 2 << QList<int>{2, 2};
    QTest::newRow("as left of another module")
        << QList<int>{0} << 1 << "9999" << TVerifyJoin::New << 2 << QList<int>{1, 1};
    QTest::newRow("as left with nothing held")
        << QList<int>{} << 1 << "1234" << TVerifyJoin::New << 1 << QList<int>{1};
}

void TestVerificationSession::joining() {
    QFETCH(QList<int>, before);
    QFETCH(int, stage);
    QFETCH(QString, serial);
    QFETCH(TVerifyJoin, join);
    QFETCH(int, verifications);
    QFETCH(QList<int>, runsEach);
    TFakeArchive archive;
    TDriver d(&archive);
    for (const int s : before)
        d.RunThrough(Setup(TVerifyStage(s)), Module());
    std::map<std::int64_t, TVerification> storedBefore = archive.Stored;
    const TVerifyModuleInfo module = Module(serial.toStdString());
    QCOMPARE(d.Session.PlanStart(module, TVerifyStage(stage), d.Now).Join, join);
    d.RunThrough(Setup(TVerifyStage(stage)), module);
    QCOMPARE(int(archive.Stored.size()), verifications);
    QList<int> runs;
    for (const auto& [id, v] : archive.Stored)
        runs << RecordedRuns(v);
    QCOMPARE(runs, runsEach);
    // What was stored before is there as it was, unless this run joined it.
    if (join != TVerifyJoin::Present) {
        for (const auto& [id, v] : storedBefore) {
            QCOMPARE(RecordedRuns(archive.Stored.at(id)), RecordedRuns(v));
            QCOMPARE(archive.Stored.at(id).AsLeft.has_value(), v.AsLeft.has_value());
        }
    }
    QCOMPARE(d.Session.StoredId(), archive.LastId);
}

// A new session (the command line, a restarted window): an as-left run joins the stored
// as-found run of the same module and sub-range started within a day.
void TestVerificationSession::asLeftJoinsTheHistorysAsFound_data() {
    QTest::addColumn<double>("hoursLater");
    QTest::addColumn<int>("range");
    QTest::addColumn<bool>("storedHasAsLeft");
    QTest::addColumn<TVerifyJoin>("join");
    QTest::newRow("an hour later") << 1.0 << 0 << false << TVerifyJoin::Stored;
    QTest::newRow("23 hours later") << 23.0 << 0 << false << TVerifyJoin::Stored;
    QTest::newRow("25 hours later") << 25.0 << 0 << false << TVerifyJoin::New;
    QTest::newRow("another sub-range") << 1.0 << 1 << false << TVerifyJoin::New;
    QTest::newRow("the stored one is complete") << 1.0 << 0 << true << TVerifyJoin::StageHeld;
}

void TestVerificationSession::asLeftJoinsTheHistorysAsFound() {
    QFETCH(double, hoursLater);
    QFETCH(int, range);
    QFETCH(bool, storedHasAsLeft);
    QFETCH(TVerifyJoin, join);
    TFakeArchive archive;
    {
        TDriver first(&archive);
        first.RunThrough(Setup(TVerifyStage::AsFound), Module());
        if (storedHasAsLeft)
            first.RunThrough(Setup(TVerifyStage::AsLeft), Module());
    }
    const TVerification stored = archive.Stored.at(1);
    TDriver second(&archive);
    second.Now = T0 + hoursLater * Hour;
    const TVerifyModuleInfo module = Module("1234", range);
    QCOMPARE(second.Session.PlanStart(module, TVerifyStage::AsLeft, second.Now).Join, join);
    second.RunThrough(Setup(TVerifyStage::AsLeft), module);
    if (join == TVerifyJoin::Stored) {
        QCOMPARE(archive.Stored.size(), std::size_t(1));
        QCOMPARE(RecordedRuns(archive.Stored.at(1)), 2);
        QCOMPARE(archive.Stored.at(1).Started, stored.Started);
        return;
    }
    QCOMPARE(archive.Stored.size(), std::size_t(2));
    QCOMPARE(RecordedRuns(archive.Stored.at(1)), RecordedRuns(stored));
    // The new one takes the as-found run along only when it was the stage that was held.
    QCOMPARE(archive.Stored.at(2).AsFound.has_value(), join == TVerifyJoin::StageHeld);
}

// The window joined verification 1; meanwhile the command line stored an as-left run in it.
// The window's as-left run then makes a verification of its own: nothing stored is replaced.
void TestVerificationSession::anotherProgramsRunIsKept() {
    TFakeArchive archive;
    TDriver window(&archive);
    window.RunThrough(Setup(TVerifyStage::AsFound), Module());
    QVERIFY(window.Session.Start(Setup(TVerifyStage::AsLeft), Module(), window.Now));
    {
        TDriver cli(&archive);
        cli.Now = window.Now;
        QCOMPARE(cli.Session.PlanStart(Module(), TVerifyStage::AsLeft, cli.Now).Join,
                 TVerifyJoin::Stored);
        cli.RunThrough(Setup(TVerifyStage::AsLeft), Module());
    }
    QCOMPARE(RecordedRuns(archive.Stored.at(1)), 2);
    const double cliReading = archive.Stored.at(1).AsLeft->Points()[0].Reading;
    for (int point = 0; point < 2; ++point) {
        const double nominal = window.Session.ActiveRun()->CurrentPoint().Nominal;
        window.Read(nominal + 0.05);
        window.Read(nominal + 0.05);
        QVERIFY(window.Session.Record(nominal, window.Now));
    }
    QCOMPARE(window.Session.End(window.Now), TVerifyStoreResult::Stored);
    QCOMPARE(archive.Stored.size(), std::size_t(2));
    QCOMPARE(archive.Stored.at(1).AsLeft->Points()[0].Reading, cliReading);
    QCOMPARE(archive.Stored.at(2).AsLeft->Points()[0].Reading, 0.05);
    QVERIFY(archive.Stored.at(2).AsFound.has_value());
    QCOMPARE(window.Session.StoredId(), std::int64_t(2));
}

void TestVerificationSession::detailsReachTheStoredVerificationOnly() {
    TFakeArchive archive;
    TDriver d(&archive);
    TVerificationDetails details;
    details.Conditions.Operator = "Иванов";
    d.Session.SetDetails(details);
    QCOMPARE(archive.Saves, 0); // nothing to store yet
    d.RunThrough(Setup(TVerifyStage::AsFound), Module());
    QCOMPARE(archive.Stored.at(1).Conditions.Operator, std::string("Иванов"));
    // Another program added the as-left run; the details change keeps it.
    {
        TDriver other(&archive);
        other.Now = d.Now;
        other.RunThrough(Setup(TVerifyStage::AsLeft), Module());
    }
    details.Conditions.Operator = "Петров";
    details.Conditions.Temperature = 21.5;
    QCOMPARE(d.Session.SetDetails(details), TVerifyStoreResult::Stored);
    QCOMPARE(archive.Stored.at(1).Conditions.Operator, std::string("Петров"));
    QCOMPARE(archive.Stored.at(1).Conditions.Temperature, 21.5);
    QCOMPARE(RecordedRuns(archive.Stored.at(1)), 2);
    // While a run is active the details wait for its end.
    QVERIFY(d.Session.Start(Setup(TVerifyStage::AsFound), Module("5555"), d.Now));
    const int saves = archive.Saves;
    QCOMPARE(d.Session.SetDetails(details), TVerifyStoreResult::NothingToStore);
    QCOMPARE(archive.Saves, saves);
}

void TestVerificationSession::recordFactsNumberAndCorrections() {
    TFakeArchive archive;
    archive.NumberProtocols = true;
    TDriver d(&archive);
    TVerifyCorrection before;
    before.NewValue = 0.5;
    // No as-found run yet: nothing for a correction to come between.
    QVERIFY(!d.Session.AddCorrection(before));
    TVerificationDetails details;
    details.Admin.Owner = "ООО «Пример»";
    details.Admin.Kind = TVerificationKind::Periodic;
    d.Session.SetDetails(details);
    d.RunThrough(Setup(TVerifyStage::AsFound), Module());
    QCOMPARE(archive.Stored.at(1).Admin.Owner, details.Admin.Owner);
    // The number the archive gave is the present verification's, for its protocol.
    QCOMPARE(d.Session.Present()->Admin.ProtocolNumber, std::string("0001-2026"));

    // Between the runs: a correction of another sub-range is none of this verification's.
    TVerifyCorrection other;
    other.RangeIndex = 1;
    QVERIFY(!d.Session.AddCorrection(other));
    TVerifyCorrection c;
    c.Coefficient = TCorrectionCoefficient::ZeroOffset;
    c.OldValue = 0;
    c.NewValue = -0.0125;
    c.Time = d.Now;
    const int saves = archive.Saves;
    QVERIFY(d.Session.AddCorrection(c));
    QCOMPARE(archive.Saves, saves + 1);
    QCOMPARE(archive.Stored.at(1).Admin.Corrections.size(), std::size_t(1));
    QCOMPARE(archive.Stored.at(1).Admin.Corrections[0].NewValue, -0.0125);

    // Details stated afresh never take the verification's number or corrections away.
    details.Admin.Owner = "Физическое лицо";
    details.Admin.ProtocolNumber = "9999-2026";
    details.Admin.Corrections.clear();
    QCOMPARE(d.Session.SetDetails(details), TVerifyStoreResult::Stored);
    QCOMPARE(archive.Stored.at(1).Admin.Owner, std::string("Физическое лицо"));
    QCOMPARE(archive.Stored.at(1).Admin.Corrections.size(), std::size_t(1));
    QCOMPARE(d.Session.Present()->Admin.ProtocolNumber, std::string("0001-2026"));

    // The as-left run joins it, the correction kept.
    d.RunThrough(Setup(TVerifyStage::AsLeft), Module());
    QCOMPARE(d.Session.StoredId(), std::int64_t(1));
    QCOMPARE(RecordedRuns(archive.Stored.at(1)), 2);
    QCOMPARE(archive.Stored.at(1).Admin.Corrections.size(), std::size_t(1));

    // A new as-found run begins a verification of its own: a number of its own, no correction.
    d.RunThrough(Setup(TVerifyStage::AsFound), Module());
    QCOMPARE(d.Session.StoredId(), std::int64_t(2));
    QVERIFY(archive.Stored.at(2).Admin.Corrections.empty());
    QCOMPARE(archive.Stored.at(2).Admin.Owner, std::string("Физическое лицо"));
    QCOMPARE(d.Session.Present()->Admin.ProtocolNumber, std::string("0002-2026"));
    QCOMPARE(archive.Stored.at(1).Admin.Corrections.size(), std::size_t(1));
}

void TestVerificationSession::whatIsStored_data() {
    QTest::addColumn<QString>("steps"); // r: record, s: skip; then the run ends
    QTest::addColumn<bool>("archive");
    QTest::addColumn<bool>("failing");
    QTest::addColumn<TVerifyStoreResult>("result");
    QTest::addColumn<int>("points"); // stored
    QTest::newRow("complete") << "rrr" << true << false << TVerifyStoreResult::Stored << 3;
    QTest::newRow("stopped after one point")
        << "r" << true << false << TVerifyStoreResult::Stored << 1;
    QTest::newRow("a skipped and a recorded point")
        << "sr" << true << false << TVerifyStoreResult::Stored << 2;
    QTest::newRow("skipped points only")
        << "ss" << true << false << TVerifyStoreResult::NothingToStore << 0;
    QTest::newRow("stopped at once")
        << "" << true << false << TVerifyStoreResult::NothingToStore << 0;
    QTest::newRow("no history") << "rr" << false << false << TVerifyStoreResult::NoArchive << 0;
    QTest::newRow("the history refuses") << "rr" << true << true << TVerifyStoreResult::Failed << 0;
}

void TestVerificationSession::whatIsStored() {
    QFETCH(QString, steps);
    QFETCH(bool, archive);
    QFETCH(bool, failing);
    QFETCH(TVerifyStoreResult, result);
    QFETCH(int, points);
    TFakeArchive history;
    history.FailSaves = failing;
    TDriver d(archive ? &history : nullptr);
    QVERIFY(d.Session.Start(Setup(TVerifyStage::AsFound, 3), Module(), d.Now));
    for (const QChar step : steps) {
        if (step == QLatin1Char('s')) {
            QVERIFY(d.Session.Skip(d.Now));
            continue;
        }
        const double nominal = d.Session.ActiveRun()->CurrentPoint().Nominal;
        d.Read(nominal);
        d.Read(nominal);
        QVERIFY(d.Session.Record(nominal, d.Now));
    }
    QCOMPARE(d.Finishes, steps.size() == 3 ? 1 : 0);
    QCOMPARE(d.Session.End(d.Now), result);
    QVERIFY(!d.Session.Active());
    QCOMPARE(int(history.Stored.size()), points > 0 ? 1 : 0);
    if (points > 0)
        QCOMPARE(int(history.Stored.at(1).AsFound->Points().size()), points);
    // The run stays on view whether or not it was stored.
    QCOMPARE(int(d.Session.RunOf(TVerifyStage::AsFound)->Points().size()), int(steps.size()));
}

// A point that records itself (the command line): at the settle limit it is recorded at the
// last reading before the limit, settled or not, and skipped when no sound reading came.
void TestVerificationSession::settleLimit_data() {
    QTest::addColumn<double>("limit");
    QTest::addColumn<double>("offset"); // of the first reading after the reference, seconds
    QTest::addColumn<QList<double>>("readings"); // NaN: unsound
    QTest::addColumn<int>("taken");
    QTest::addColumn<bool>("skipped");
    QTest::addColumn<bool>("settled");
    const double unsound = qQNaN();
    const QList<double> restless{0, 0.5, 0, 0.5, 0, 0.5, 0, 0.5, 0, 0.5, 0};
    QTest::newRow("8 s, readings at .3") << 8.0 << 0.3 << restless << 8 << false << false;
    QTest::newRow("8 s, readings at .95") << 8.0 << 0.95 << restless << 8 << false << false;
    QTest::newRow("8 s, readings at .01") << 8.0 << 0.01 << restless << 8 << false << false;
    QTest::newRow("5 s") << 5.0 << 0.5 << restless << 5 << false << false;
    QTest::newRow("settles before the limit")
        << 8.0 << 0.5 << QList<double>{0, 0.5, 0.25, 0.25} << 4 << false << true;
    QTest::newRow("no sound reading: skipped")
        << 5.0 << 0.5 << QList<double>{unsound, unsound, unsound, unsound, unsound, unsound} << 5
        << true << false;
}

void TestVerificationSession::settleLimit() {
    QFETCH(double, limit);
    QFETCH(double, offset);
    QFETCH(QList<double>, readings);
    QFETCH(int, taken);
    QFETCH(bool, skipped);
    QFETCH(bool, settled);
    TDriver d(nullptr);
    TVerifySetup setup = Setup(TVerifyStage::AsFound);
    setup.AutoRecord = true;
    setup.SettleLimitS = limit;
    QVERIFY(d.Session.Start(setup, Module(), d.Now));
    const double stated = d.Now;
    QVERIFY(d.Session.SetReference(0, stated));
    int count = 0;
    for (const double value : readings) {
        if (d.Session.ActiveRun()->CurrentIndex() != 0)
            break;
        d.Session.Reading(!std::isnan(value), float(std::isnan(value) ? 0 : value),
                          stated + (offset + count) * Second);
        ++count;
    }
    QCOMPARE(count, taken);
    const TVerifyPointResult& p = d.Session.ActiveRun()->Points().at(0);
    // Recorded within the limit.
    QVERIFY2((p.Time - stated) / Second <= limit + 1e-6,
             qPrintable(QString::number((p.Time - stated) / Second)));
    QCOMPARE(p.Skipped, skipped);
    QCOMPARE(p.Settled, settled);
}

void TestVerificationSession::readingsCountAfterTheReference() {
    TDriver d(nullptr);
    TVerifySetup setup = Setup(TVerifyStage::AsFound);
    setup.AutoRecord = true;
    setup.SettleLimitS = 60;
    QVERIFY(d.Session.Start(setup, Module(), d.Now));
    // The pressure is still being set: these readings are not the point's.
    d.Read(7);
    d.Read(9);
    QVERIFY(!d.Session.Gathering());
    QVERIFY(d.Session.SetReference(0.0, d.Now));
    QVERIFY(!d.Session.SetReference(0.5, d.Now)); // once per point
    d.Read(0.5);
    QCOMPARE(d.Session.ActiveRun()->CurrentIndex(), std::size_t(0));
    d.Read(0.5);
    const TVerifyPointResult& p = d.Session.ActiveRun()->Points().at(0);
    QCOMPARE(p.Reading, 0.5);
    QCOMPARE(p.ReadingCount, 2);
    QVERIFY(p.Settled);
    QCOMPARE(d.Asked, (std::vector<double>{0, 100}));
}

// One reading shows no spread: with K = 1 no point counts as settled, and one that records
// itself waits for its limit.
void TestVerificationSession::singleReadingNeverSettles() {
    TDriver d(nullptr);
    TVerifySetup setup = Setup(TVerifyStage::AsFound, 2, 1);
    setup.AutoRecord = true;
    setup.SettleLimitS = 2;
    QVERIFY(d.Session.Start(setup, Module(), d.Now));
    QVERIFY(d.Session.SetReference(0, d.Now));
    d.Read(0);
    QVERIFY(!d.Session.ActiveRun()->Settled());
    QCOMPARE(d.Session.ActiveRun()->CurrentIndex(), std::size_t(0));
    d.Read(0);
    QCOMPARE(d.Session.ActiveRun()->CurrentIndex(), std::size_t(1));
    const TVerifyPointResult& p = d.Session.ActiveRun()->Points().at(0);
    QVERIFY(!p.Settled);
    QCOMPARE(p.ReadingCount, 1);
    // The verdict says so.
    QVERIFY(d.Session.SetReference(100, d.Now));
    d.Read(100);
    d.Read(100);
    const TVerifyVerdict verdict = d.Session.ActiveRun()->Verdict();
    QVERIFY(verdict.Pass);
    QCOMPARE(verdict.Unsettled, 2);
    QCOMPARE(QString::fromStdString(VerdictLine(verdict)),
             QStringLiteral("Годен (показания не установились в точках: 2)"));
}

void TestVerificationSession::skipAndRepeat() {
    TFakeArchive archive;
    TDriver d(&archive);
    QVERIFY(d.Session.Start(Setup(TVerifyStage::AsFound, 3), Module(), d.Now));
    QVERIFY(!d.Session.Repeat(d.Now)); // nothing to take back
    QVERIFY(d.Session.Skip(d.Now));
    d.Read(50);
    d.Read(50);
    QVERIFY(d.Session.Record(50, d.Now));
    QVERIFY(d.Session.Repeat(d.Now)); // 50 again
    QCOMPARE(d.Asked, (std::vector<double>{0, 50, 100, 50}));
    // The readings before the repeat do not count for it.
    QVERIFY(!d.Session.Record(50, d.Now));
    d.Read(50.05);
    QVERIFY(d.Session.Record(50, d.Now));
    d.Read(100);
    QVERIFY(d.Session.Record(100, d.Now));
    QCOMPARE(d.Finishes, 1);
    QVERIFY(!d.Session.Skip(d.Now)); // finished
    d.Session.End(d.Now);
    const TVerificationRun& stored = *archive.Stored.at(1).AsFound;
    QCOMPARE(stored.Points().size(), std::size_t(3));
    QVERIFY(stored.Points()[0].Skipped);
    QCOMPARE(stored.Points()[1].Reading, 50.05);
    const TVerifyVerdict verdict = stored.Verdict();
    QVERIFY(!verdict.Complete);
    QCOMPARE(QString::fromStdString(VerdictWord(verdict)), QStringLiteral("Не завершена"));
}

void TestVerificationSession::farReferences_data() {
    QTest::addColumn<double>("reference");
    QTest::addColumn<TReferenceCheck>("check");
    // The point's nominal is 50 of 0..100 kPa: a tenth of the span is 10.
    QTest::newRow("the nominal") << 50.0 << TReferenceCheck::Plausible;
    QTest::newRow("10 below") << 40.0 << TReferenceCheck::Plausible;
    QTest::newRow("10.01 above") << 60.01 << TReferenceCheck::FarFromNominal;
    QTest::newRow("a typed hPa") << 500.0 << TReferenceCheck::OutsideRange;
    QTest::newRow("1e300") << 1e300 << TReferenceCheck::OutsideRange;
    QTest::newRow("-10.01") << -10.01 << TReferenceCheck::OutsideRange;
    QTest::newRow("infinite") << qInf() << TReferenceCheck::NotANumber;
    QTest::newRow("NaN") << qQNaN() << TReferenceCheck::NotANumber;
}

void TestVerificationSession::farReferences() {
    QFETCH(double, reference);
    QFETCH(TReferenceCheck, check);
    TDriver d(nullptr);
    QVERIFY(d.Session.Start(Setup(TVerifyStage::AsFound, 3), Module(), d.Now));
    QVERIFY(d.Session.Skip(d.Now));
    QCOMPARE(d.Session.CheckReference(reference), check);
    // The command line states a reference only once it is plausible; a stated one that is not
    // a number is refused outright.
    TVerifySetup setup = Setup(TVerifyStage::AsFound, 3);
    setup.AutoRecord = true;
    TDriver cli(nullptr);
    QVERIFY(cli.Session.Start(setup, Module(), cli.Now));
    QCOMPARE(cli.Session.SetReference(reference, cli.Now), std::isfinite(reference));
}

// The reading is the decimal the module's float states: 100.01566 is not the 100.0157 of a
// seven-digit text, and a point exactly at the limit passes.
void TestVerificationSession::readingsEnterAsTheModulesFloat() {
    TDriver d(nullptr);
    TVerifySetup setup = Setup(TVerifyStage::AsFound);
    if (!MakePermissibleError(0.125, false, 0, TPermissibleSource::Operator, setup.Plan,
                              setup.Permissible))
        QFAIL("permissible refused");
    QVERIFY(d.Session.Start(setup, Module(), d.Now));
    QVERIFY(d.Session.Skip(d.Now));
    d.Read(100.01566);
    d.Read(100.01566);
    QVERIFY(d.Session.Record(99.89066, d.Now));
    const TVerifyPointResult& p = d.Session.RunOf(TVerifyStage::AsFound)->Points().at(1);
    QCOMPARE(p.Reading, 100.01566);
    QCOMPARE(p.Error, 0.125);
    QVERIFY(p.Pass);
}

// A source that sets the pressure: each nominal applied when its point is asked for, vented
// when the run ends however it ends.
void TestVerificationSession::sourceSetsAndVents() {
    std::vector<double> applied;
    TLinePressureSource line([&applied](double kPa) { applied.push_back(kPa); });
    TDriver d(nullptr);
    d.Session.SetSource(&line);
    QVERIFY(d.Session.Start(Setup(TVerifyStage::AsFound, 3), Module(), d.Now));
    QVERIFY(d.Session.Skip(d.Now));
    QVERIFY(d.Session.Repeat(d.Now));
    QCOMPARE(applied, (std::vector<double>{0, 50, 0}));
    d.Session.End(d.Now);
    QCOMPARE(applied.back(), 0.0);
    QCOMPARE(applied.size(), std::size_t(4));
}

QTEST_APPLESS_MAIN(TestVerificationSession)
#include "tst_verificationsession.moc"
