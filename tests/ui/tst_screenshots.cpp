// Saves a picture of each tab of the connected window in demo mode (the README's screenshots):
// the measurement tab during a run with its chart (a gap included) and a few recorded points,
// the leak test tab after a verdict, the verification tab after an as-found run that failed. The
// folder is BAROSKAN_SCREENSHOT_DIR, or the working directory when it is not set.

#include "GuiTestUtil.h"
#include "VerifyFixture.h"
#include "WindowFixture.h"

#include "sim/SimModule.h"
#include "sim/Simulator.h"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QSpinBox>

#include <cmath>

namespace {

QString ScreenshotFolder() {
    return qEnvironmentVariableIsEmpty("BAROSKAN_SCREENSHOT_DIR")
               ? QDir::currentPath()
               : qEnvironmentVariable("BAROSKAN_SCREENSHOT_DIR");
}

// Saves the window's picture and checks that something was drawn: more than a handful of
// colours.
void SavePicture(QWidget& window, const QString& folder, const char* file) {
    QCoreApplication::processEvents();
    const QPixmap picture = window.grab();
    QCOMPARE(picture.size(), window.size());
    const QString path = QDir(folder).filePath(QString::fromLatin1(file));
    QVERIFY2(picture.save(path, "PNG"), qPrintable(path));
    const QImage image = QImage(path).convertToFormat(QImage::Format_RGB32);
    QVERIFY(!image.isNull());
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    QVERIFY(colours.size() > 8);
}

// The module at address 2 and the pressure the scenario clock gives it.
class TPressureDriver {
public:
    explicit TPressureDriver(TWindowFixture& f) : F(f), FStart(f.Clock.Now()) {
        F.Line->SetScenarioClock(
            [this] { return std::int64_t(std::llround(Minutes() * 60000.0)); });
    }
    double Minutes() const { return (F.Clock.Now() - FStart) * 1440.0; }
    // From now on the pressure starts at value and changes by rate kPa a minute.
    void Set(double value, double rate, double noise, bool faulty = false) {
        FRate = rate;
        FLevel = value - rate * Minutes();
        F.Line->WithSimulator([&](TSimulator& sim) {
            TSimModule* module = sim.LineModule(2);
            TSimPressureModel model;
            model.Level = FLevel;
            model.ChangePerMinute = rate;
            model.Noise = noise;
            module->SetPressureModel(model);
            module->SetFaulty(faulty);
        });
    }
    // Goes on from the present pressure at another rate.
    void Turn(double rate, double noise, bool faulty = false) {
        Set(FLevel + FRate * Minutes(), rate, noise, faulty);
    }
    bool Tick(TManualProcessTimer& timer) {
        F.Clock.AdvanceMs(1000);
        timer.Tick();
        return WaitFor([this] { return !F.Window->Communicator().CommandPending(); });
    }

private:
    TWindowFixture& F;
    TDateTime FStart;
    double FLevel = 0.0;
    double FRate = 0.0;
};

} // namespace

class TestScreenshots : public QObject {
    Q_OBJECT

private slots:
    void eachTab();
    void verificationTab();
};

void TestScreenshots::eachTab() {
    const QString folder = ScreenshotFolder();
    QVERIFY(QDir().mkpath(folder));
    TWindowFixture f;
    f.UseSimulator();
    TfrmMain& w = f.Open();
    f.SelectPort("SIM");
    QVERIFY(f.SearchAndConnect(0));
    QVERIFY(f.Prompts.Records.empty());

    const std::pair<const char*, const char*> tabs[] = {
        {"tsConnect", "screenshot-connect.png"},
        {"tsDevInfo", "screenshot-info.png"},
        {"tsCheck", "screenshot-measurement.png"},
        {"tsHermeticityTest", "screenshot-leaktest.png"},
    };
    TPressureDriver pressure(f);
    TManualProcessTimer& leakTimer = *f.Timers.at(0);
    TManualProcessTimer& checkTimer = *f.Timers.at(1);
    for (const auto& [page, file] : tabs) {
        // Leave the measurement tab: its run stops first.
        if (w.CheckProcess().Running()) {
            f.Click("btnCheckStartStop");
            for (int i = 0; i < 3 && w.CheckProcess().Running(); ++i)
                QVERIFY(pressure.Tick(checkTimer));
            QVERIFY(!w.CheckProcess().Running());
        }
        f.ClickTab(page);
        QCOMPARE(f.Pages()->currentWidget(), f.Page(page));
        if (QByteArray(page) == "tsCheck") {
            // Five minutes of a rising and falling pressure with a silent module in between,
            // four points recorded; the picture is taken while the run goes on.
            pressure.Set(101.3, 0.0, 0.002);
            f.Click("btnCheckStartStop");
            const double rates[] = {0.6, 1.5, -1.2, 0.0, 0.4};
            for (std::size_t phase = 0; phase < std::size(rates); ++phase) {
                const bool silent = phase == 3;
                pressure.Turn(rates[phase], 0.002, silent);
                for (int second = 0; second < (silent ? 20 : 60); ++second)
                    QVERIFY(pressure.Tick(checkTimer));
                if (!silent)
                    f.Click("btnCheckFixTblPoint");
            }
            QVERIFY(w.CheckProcess().Running());
            QCOMPARE(w.TableData().Count(), std::size_t(4));
        } else if (QByteArray(page) == "tsHermeticityTest") {
            // A one-minute test of a system losing 0.2 % of 400 kPa a minute.
            pressure.Set(400.0, -0.8, 0.003);
            f.Find<QSpinBox>("udHermeticityTestTime")->setValue(1);
            f.Click("btnHermeticityTestStartStop");
            auto* activate = f.Find<QAbstractButton>("btnHermeticityTestActivate");
            for (int i = 0; i < 20 && !activate->isEnabled(); ++i)
                QVERIFY(pressure.Tick(leakTimer));
            QVERIFY(activate->isEnabled());
            for (int i = 0; i < 5; ++i)
                QVERIFY(pressure.Tick(leakTimer));
            f.Click("btnHermeticityTestActivate");
            for (int i = 0; i < 80 && w.HermeticityProcess().Running(); ++i)
                QVERIFY(pressure.Tick(leakTimer));
            QVERIFY(!w.HermeticityProcess().Running());
            QCOMPARE(w.HermeticityProcess().ErrorCode(), std::uint8_t(1));
        }
        SavePicture(w, folder, file);
        if (QTest::currentTestFailed())
            return;
    }
}

// The "verify" scenario's module as found: five points up and down, its top points out of the
// limit.
void TestScreenshots::verificationTab() {
    const QString folder = ScreenshotFolder();
    QVERIFY(QDir().mkpath(folder));
    TVerifyFixture f;
    QVERIFY(f.Connect());
    f.ClickTab("tsVerification");
    QVERIFY(f.StartRun(TVerifyStage::AsFound));
    QVERIFY(f.RecordAll());
    QVERIFY(f.Prompts.Texts(TPromptRecord::Warning).isEmpty());
    SavePicture(*f.Window, folder, "screenshot-verification.png");
}

BAROSKAN_GUI_TEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
