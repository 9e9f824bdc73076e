// The window in demo mode with its built-in laboratory pressure controller, end to end: the
// controller chosen in the verification's details from the keyboard, an unattended rising and
// falling run it sets and measures, its vent at the end and when the window closes, and the
// run's end on the controller's faults, nothing left hanging. The controller is served in
// process on a loopback port with a fast response, so that real time is spent only on its
// settling; the module's readings come from the hand-ticked measurement timer.

#include "CorrectionAnswers.h"
#include "VerifyFixture.h"

#include "controller/PressureController.h"
#include "props/UnlockCode.h"
#include "sim/SimLabControllerServer.h"
#include "ui/UiText.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QSpinBox>
#include <QtTest>

namespace {

const int MsgLinkLostId = 4402;
const int MsgNoAnswerId = 4401;
const int MsgVentFailedId = 4414;
const int TextVentedId = 4413;
const int MsgStoredBadId = 4448;

// The first words of a numbered text, before its first argument.
QString Lead(int id) {
    const QString text = Res(id);
    const int arg = text.indexOf(QLatin1Char('%'));
    return (arg < 0 ? text : text.left(arg)).trimmed();
}

TSimLabControllerSetup FastController() {
    TSimLabControllerSetup setup = SimDefaultLabController(TSimLabProfile::Pace);
    setup.TimeConstantMs = 40;
    setup.DwellMs = 100;
    setup.InLimitsKPa = 0.01;
    return setup;
}

// The verify scenario's module, with the demo's controller reaching its applied pressure.
class TControllerWindow : public TVerifyFixture {
public:
    explicit TControllerWindow(const TSimLabControllerSetup& controller)
        : Server(controller, [line = Line](double kPa) {
              // On the test's thread, which moves the module's clock.
              QMetaObject::invokeMethod(
                  qApp, [line, kPa] { line->ApplyPressure(kPa); }, Qt::QueuedConnection);
          }) {
        QString why;
        if (!Server.Listen(0, &why))
            qWarning("controller not served: %s", qPrintable(why));
        DemoControllerPort = Server.Port();
        ControllerTiming.PollIntervalMs = 50;
        ControllerTiming.RequestTimeoutMs = 1000;
        ControllerTiming.ConnectTimeoutMs = 1000;
        ControllerTiming.InLimitsTimeoutMs = 3000;
        ControllerTiming.VentTimeoutMs = 2000;
    }
    // The window goes before the controller it may still vent.
    ~TControllerWindow() { Window.reset(); }

    // The details dialog opened with its button, the controller chosen there with the keys as
    // a person does (profile by the arrow keys, the line offered first: the demo's), and OK by
    // Enter. The dialog's result.
    int ChooseController(int profileSteps) {
        int result = -1;
        Prompts.OnModal = [profileSteps, &result](QDialog& dialog) {
            if (dialog.objectName() != QLatin1String("frmVerificationDetails"))
                return int(QDialog::Rejected);
            dialog.show();
            dialog.activateWindow();
            if (!QTest::qWaitForWindowActive(&dialog))
                qWarning("dialog not active");
            auto* profile = dialog.findChild<QComboBox*>("cbbDetailsControllerProfile");
            profile->setFocus();
            for (int i = 0; i < profileSteps; ++i)
                QTest::keyClick(dialog.focusWidget(), Qt::Key_Down);
            QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
            if (dialog.focusWidget()->objectName() != QLatin1String("cbbDetailsControllerLine"))
                qWarning("Tab went to %s", qPrintable(dialog.focusWidget()->objectName()));
            QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
            result = dialog.isVisible() ? int(QDialog::Rejected) : dialog.result();
            dialog.hide();
            return result;
        };
        Click("btnVerifyDetails");
        Prompts.OnModal = nullptr;
        Activate();
        return result;
    }

    QString ControllerLine() const { return Find<QLabel>("lblVerifyController")->text(); }

    // A run of the stage chosen on the tab, started with its button and left to the
    // controller until it ends.
    bool RunUnattended(TVerifyStage stage) {
        Stage = stage;
        Choose("cbbVerifyStage", stage == TVerifyStage::AsLeft ? 1 : 0);
        Click("btnVerifyStartStop");
        return WaitFor([&] { return Window->VerificationRunning(); }, 5000) &&
               RunUntil([&] { return !Window->VerificationRunning(); });
    }

    // The measurement ticked as its timer does, the controller answering in real time between
    // the ticks, until done or the deadline.
    bool RunUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
        const QDeadlineTimer deadline(timeoutMs);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            WaitFor([] { return false; }, 30);
            if (Window->CheckProcess().Running() && !Tick())
                return false;
        }
        return true;
    }

    // Every message of this kind containing the text.
    int Said(TPromptRecord::TKind kind, const QString& text) const {
        int count = 0;
        for (const QString& said : Prompts.Texts(kind))
            count += said.contains(text) ? 1 : 0;
        return count;
    }

    std::vector<std::string> Received() {
        std::vector<std::string> lines;
        Server.WithController(
            [&lines](TSimLabController& c, std::int64_t) { lines = c.Received(); });
        return lines;
    }
    bool VentCommanded() {
        for (const std::string& line : Received())
            if (line.rfind(":SOUR:PRES:LEV:IMM:AMPL:VENT 1", 0) == 0)
                return true;
        return false;
    }

    TSimLabControllerServer Server;
};

} // namespace

class TstVerifyController : public QObject {
    Q_OBJECT
private slots:
    void init() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
    void unattendedRun();
    void correctedBetweenUnattendedRuns();
    void faults_data();
    void faults();
    void malformedStoredChoiceGoesManual();
};

// Five nominals up and down, every point set by the controller and recorded by itself with the
// controller's measured reference, the controller named as the reference instrument, and the
// line vented at the end and once more when the window closes.
void TstVerifyController::unattendedRun() {
    TControllerWindow f(FastController());
    QVERIFY(f.Connect());
    f.ClickTab("tsVerification");
    QCOMPARE(f.ChooseController(1), int(QDialog::Accepted));
    QCOMPARE(StoredText(f.Window->AppSettings(), "Controller:Profile"), std::string("pace"));
    QCOMPARE(Utf8(StoredText(f.Window->AppSettings(), "Controller:Line")), Res(4445));
    // Connected from the dialog: the tab says so before any run.
    QVERIFY2(WaitFor([&] { return f.ControllerLine().contains(Res(4422)); }, 5000),
             qPrintable(f.ControllerLine()));

    f.Find<QSpinBox>("udVerifyPointCount")->setValue(5);
    f.Choose("cbbVerifyDirection", 1);
    f.Stage = TVerifyStage::AsFound;
    f.Click("btnVerifyStartStop");
    QVERIFY(WaitFor([&] { return f.Window->VerificationRunning(); }, 5000));
    // The operator records nothing: Enter is not theirs while the controller measures.
    QVERIFY(!f.Find<QAction>("actVerifyRecordPoint")->isEnabled());
    bool sawReading = false;
    QVERIFY2(f.RunUntil([&] {
        sawReading = sawReading || f.ControllerLine().contains(Res(4425));
        return !f.Window->VerificationRunning();
    }),
             qPrintable(f.ControllerLine()));
    QVERIFY(sawReading);

    const TVerificationRun* run = f.Run(TVerifyStage::AsFound);
    QVERIFY(run);
    QCOMPARE(run->Plan().Points.size(), std::size_t(9));
    QCOMPARE(run->Points().size(), run->Plan().Points.size());
    for (const TVerifyPointResult& point : run->Points()) {
        QVERIFY(!point.Skipped);
        // What the controller measured, within its limits around the setpoint.
        QVERIFY2(std::fabs(point.Reference - point.Nominal) <= 0.011,
                 qPrintable(QString::number(point.Reference - point.Nominal)));
    }
    // The verify scenario's module reads 0.35 % high: as found it fails at the top.
    QVERIFY(run->Verdict().Complete);
    QVERIFY(!run->Verdict().Pass);
    QCOMPARE(f.Window->Verification()->Reference.Name, SimLabDefaultIdentity(TSimLabProfile::Pace));
    // The operator's remembered details keep naming no instrument: a manual run is theirs.
    QVERIFY(StoredText(f.Window->AppSettings(), "Verification:ReferenceName").empty());

    // Vented at the end, and confirmed.
    QVERIFY(WaitFor([&] { return f.Window->StatusText().contains(Res(TextVentedId)); }, 5000));
    QVERIFY(f.VentCommanded());
    // No setpoint beyond the sub-range ever reached the wire.
    for (const std::string& line : f.Received()) {
        if (line.rfind(":SOUR:PRES ", 0) == 0) {
            const double value = std::stod(line.substr(11));
            QVERIFY2(value >= 0.0 && value <= 100.0, line.c_str());
        }
    }
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Warning), QStringList());

    // Closing the window closes the controller's line first; then the window goes.
    f.Window->close();
    QVERIFY(WaitFor([&] { return !f.Window->isVisible(); }, 5000));
}

// A module out of tolerance verified as a laboratory does it with its controller: as found
// unattended and failing, its slope corrected from the tab's button (the password and the
// reference at the upper range value are the operator's), as left unattended and passing, both
// runs in one verification.
void TstVerifyController::correctedBetweenUnattendedRuns() {
    TControllerWindow f(FastController());
    QVERIFY(f.Connect());
    TfrmMain& w = *f.Window;
    f.ClickTab("tsVerification");
    QCOMPARE(f.ChooseController(1), int(QDialog::Accepted));
    QVERIFY(WaitFor([&] { return f.ControllerLine().contains(Res(4422)); }, 5000));
    f.Find<QSpinBox>("udVerifyPointCount")->setValue(5);
    f.Choose("cbbVerifyDirection", 1);
    QVERIFY(f.RunUnattended(TVerifyStage::AsFound));
    const TVerificationRun* asFound = f.Run(TVerifyStage::AsFound);
    QVERIFY(asFound && asFound->Verdict().Complete && !asFound->Verdict().Pass);
    QVERIFY(WaitFor([&] { return w.StatusText().contains(Res(TextVentedId)); }, 5000));

    auto* button = f.Find<QAbstractButton>("btnVerifyCorrectSlope");
    QVERIFY(button->isVisible() && button->isEnabled());
    QVERIFY(StoreUnlockCode(0x5EC0DE28)); // as baroskan-cli unlock-code stores it
    const auto vented = [&] {
        const TPropertiesManager& data = w.ModuleData();
        return data.IsSet("ModuleCheck.Data:CurrentPressure") &&
               std::abs(data.GetFloat("ModuleCheck.Data:CurrentPressure")) <= 0.05;
    };
    f.Prompts.OnMessage = [&](TPromptRecord::TKind, const QString& text) {
        if (text == Res(2417))
            QVERIFY(f.TickUntil(vented));
        if (text == Res(2418))
            QVERIFY(f.TickUntil([&] { return CorrectionCarried(w); }));
    };
    TWizardAnswers wizard;
    wizard.Answers = {{QStringLiteral("8317")}};
    f.Prompts.OnEnterValue = [&](TfrmEnteringValue& d) { return wizard(d); };
    f.Prompts.OnModal = [&](QDialog& d) {
        return f.AnswerSettledReading(d, QStringLiteral("100"));
    };
    f.Click(button);
    QVERIFY(f.TickUntil([&] { return !w.CheckProcess().Running(); }));
    f.Prompts.OnMessage = nullptr;
    f.Prompts.OnModal = nullptr;
    QVERIFY(wizard.Answers.empty());
    QCOMPARE(f.Pages()->currentWidget(), f.Page("tsVerification"));
    QCOMPARE(f.Find<QComboBox>("cbbVerifyStage")->currentIndex(), 1);
    QCOMPARE(w.Verification()->Admin.Corrections.size(), std::size_t(1));

    QVERIFY(f.RunUnattended(TVerifyStage::AsLeft));
    const TVerificationRun* asLeft = f.Run(TVerifyStage::AsLeft);
    QVERIFY(asLeft);
    QCOMPARE(asLeft->Points().size(), std::size_t(9));
    for (const TVerifyPointResult& point : asLeft->Points())
        QVERIFY(!point.Skipped);
    QVERIFY(asLeft->Verdict().Complete);
    QVERIFY(asLeft->Verdict().Pass);
    QVERIFY(f.Run(TVerifyStage::AsFound)); // joined: the as-found run is still the record's
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Warning), QStringList());
}

void TstVerifyController::faults_data() {
    QTest::addColumn<bool>("neverReaches");
    QTest::addColumn<bool>("dropsLink");
    QTest::addColumn<QString>("fault"); // the run's message
    QTest::addColumn<bool>("ventConfirmed");
    QTest::newRow("never reaches the setpoint")
        << true << false << QStringLiteral("давление не установилось") << true;
    QTest::newRow("drops the link") << false << true << QString() << false;
}

// The controller fails in the middle of a run: the run ends with the controller's message, what
// was recorded is kept, the vent is confirmed or said to have failed, and the window closes.
void TstVerifyController::faults() {
    QFETCH(bool, neverReaches);
    QFETCH(bool, dropsLink);
    QFETCH(QString, fault);
    QFETCH(bool, ventConfirmed);
    TSimLabControllerSetup setup = FastController();
    setup.NeverReaches = neverReaches;
    if (dropsLink) {
        // Gone after the first setpoint's polls have begun.
        TSimLabFault drop;
        drop.Kind = TSimLabFaultKind::DropLink;
        drop.Command = ":SENS:PRES:INL?";
        drop.After = 3;
        setup.Faults.push_back(drop);
    }
    TControllerWindow f(setup);
    QVERIFY(f.Connect());
    f.ClickTab("tsVerification");
    QCOMPARE(f.ChooseController(1), int(QDialog::Accepted));
    f.Find<QSpinBox>("udVerifyPointCount")->setValue(5);
    f.Click("btnVerifyStartStop");
    QVERIFY(WaitFor([&] { return f.Window->VerificationRunning(); }, 5000));
    QVERIFY2(f.RunUntil([&] { return !f.Window->VerificationRunning(); }, 20000),
             qPrintable(f.ControllerLine() + " | " +
                        f.Prompts.Texts(TPromptRecord::Warning).join(" | ")));
    const TVerificationRun* run = f.Run(TVerifyStage::AsFound);
    QVERIFY(run);
    QVERIFY(!run->Verdict().Complete);

    const QStringList warnings = f.Prompts.Texts(TPromptRecord::Warning);
    QVERIFY(!warnings.isEmpty());
    if (!fault.isEmpty())
        QVERIFY2(warnings.front().contains(fault), qPrintable(warnings.join(" | ")));
    else
        QVERIFY2(warnings.front().startsWith(Lead(MsgLinkLostId)) ||
                     warnings.front().startsWith(Lead(MsgNoAnswerId)),
                 qPrintable(warnings.join(" | ")));
    // The fault is said once, however many readings came before the measurement stopped.
    QCOMPARE(warnings.count(warnings.front()), 1);
    QVERIFY(WaitFor(
        [&] {
            return f.Window->StatusText().contains(Res(TextVentedId)) ||
                   f.Said(TPromptRecord::Warning, Lead(MsgVentFailedId)) > 0;
        },
        10000));
    QCOMPARE(f.Window->StatusText().contains(Res(TextVentedId)), ventConfirmed);
    // Said once, after the fault; however often the vent is asked again.
    QCOMPARE(f.Said(TPromptRecord::Warning, Lead(MsgVentFailedId)), ventConfirmed ? 0 : 1);
    QVERIFY(!f.Prompts.Texts(TPromptRecord::Warning).front().startsWith(Lead(MsgVentFailedId)));
    // A controller still there was told to vent; one gone heard nothing more.
    QCOMPARE(f.VentCommanded(), !dropsLink);

    f.Window->close();
    QVERIFY(WaitFor([&] { return !f.Window->isVisible(); }, 10000));
}

// A choice in the settings file that cannot be read is said, and the run is the operator's:
// nothing is sent to any controller.
void TstVerifyController::malformedStoredChoiceGoesManual() {
    TControllerWindow f(FastController());
    f.Settings.Write("[Controller]\nProfile=pace5000\nLine=COM3\n");
    QVERIFY(f.Connect());
    f.ClickTab("tsVerification");
    f.Click("btnVerifyStartStop");
    QVERIFY(f.Settle());
    QVERIFY(f.Window->VerificationRunning());
    QCOMPARE(f.Said(TPromptRecord::Warning, Lead(MsgStoredBadId)), 1);
    QVERIFY(f.Find<QAction>("actVerifyRecordPoint")->isEnabled());
    QVERIFY(f.Received().empty());
    f.Click("btnVerifyStartStop");
    QVERIFY(f.TickUntil([&] { return !f.Window->VerificationRunning(); }, 5));
}

QTEST_MAIN(TstVerifyController)
#include "tst_verifycontroller.moc"
