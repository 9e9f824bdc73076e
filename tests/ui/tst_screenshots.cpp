// Saves a picture of each tab of the connected window in demo mode (the README's screenshots):
// the measurement tab during a run with its chart (a gap included) and a few recorded points,
// the leak test tab after a verdict, the verification tab after an as-found run that failed. The
// folder is BAROSKAN_SCREENSHOT_DIR, or the working directory when it is not set.

#include "DemoTabs.h"
#include "GuiTestUtil.h"
#include "VerifyFixture.h"
#include "WindowFixture.h"

#include <QDir>
#include <QImage>
#include <QPixmap>

namespace {

QString ScreenshotFolder() {
    return qEnvironmentVariableIsEmpty("BAROSKAN_SCREENSHOT_DIR")
               ? QDir::currentPath()
               : qEnvironmentVariable("BAROSKAN_SCREENSHOT_DIR");
}

// Saves the window's picture once its layouts have settled and checks that something was drawn:
// more than a handful of colours.
void SavePicture(QWidget& window, const QString& folder, const char* file) {
    SettleLayouts();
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
    // The pictures show the window at its default size.
    QCOMPARE(w.ClientSize(), QSize(700, 450));

    const std::pair<const char*, const char*> tabs[] = {
        {"tsConnect", "screenshot-connect.png"},
        {"tsDevInfo", "screenshot-info.png"},
        {"tsCheck", "screenshot-measurement.png"},
        {"tsHermeticityTest", "screenshot-leaktest.png"},
    };
    TDemoTabs demo(f);
    for (const auto& [page, file] : tabs) {
        demo.StopMeasuring();
        if (QTest::currentTestFailed())
            return;
        f.ClickTab(page);
        QCOMPARE(f.Pages()->currentWidget(), f.Page(page));
        demo.Fill(page);
        if (QTest::currentTestFailed())
            return;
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
