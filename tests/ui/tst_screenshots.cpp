// Saves a picture of each tab of the connected window in demo mode (the README's screenshots):
// the measurement tab during a run with its chart (a gap included) and a few recorded points,
// the leak test tab after a verdict, the verification tab after an as-found run that failed. The
// folder is BAROSKAN_SCREENSHOT_DIR, or the working directory when it is not set.

#include "DemoTabs.h"
#include "GuiTestUtil.h"
#include "VerifyFixture.h"
#include "WindowFixture.h"

#include "export/ArshinSample.h"
#include "history/HistoryDatabase.h"
#include "ui/dialogs/VerificationAdminPanel.h"

#include <QCheckBox>
#include <QDateEdit>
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
    void standardsRegister();
    void verificationRecord();
    void arshinExport();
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

// The register of standards with three entries, one of them past its date (the fixture's day is
// 2 March 2026).
void TestScreenshots::standardsRegister() {
    const QString folder = ScreenshotFolder();
    QVERIFY(QDir().mkpath(folder));
    TWindowFixture f;
    {
        THistoryDatabase db(f.History.Path());
        QVERIFY(db.Open());
        TReferenceStandard a = arshin_sample::InstrumentAsStandard(),
                           b = arshin_sample::UnitStandard(), c = arshin_sample::Barometer();
        c.ValidUntil = arshin_sample::Date(2026, 2, 27);
        for (TReferenceStandard* s : {&a, &b, &c})
            QVERIFY(db.SaveStandard(*s));
    }
    f.Open();
    f.Prompts.OnModal = [&](QDialog& dialog) {
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog))
            qWarning("dialog not shown");
        SavePicture(dialog, folder, "screenshot-standards.png");
        dialog.hide();
        return int(QDialog::Rejected);
    };
    f.Find<QAction>("actVerifyStandards")->trigger();
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Modal), QStringList{"frmStandards"});
}

// The record's facts of a verification, from its details: the export's sample facts, two of the
// register's standards chosen.
void TestScreenshots::verificationRecord() {
    const QString folder = ScreenshotFolder();
    QVERIFY(QDir().mkpath(folder));
    TWindowFixture f;
    TVerificationAdmin facts = arshin_sample::Complete("0450017", f.Clock.Now()).Admin;
    {
        THistoryDatabase db(f.History.Path());
        QVERIFY(db.Open());
        for (TReferenceStandard& s : facts.Standards)
            QVERIFY(db.SaveStandard(s));
    }
    facts.Standards.pop_back();
    f.Open();
    f.Prompts.OnModal = [&](QDialog& dialog) {
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog))
            qWarning("dialog not shown");
        if (dialog.objectName() == QStringLiteral("frmVerificationDetails")) {
            dialog.findChild<QAbstractButton*>("btnDetailsRecord")->click();
        } else {
            static_cast<TfrmVerificationRecord&>(dialog).SetAdmin(facts);
            SavePicture(dialog, folder, "screenshot-record.png");
        }
        dialog.hide();
        return int(QDialog::Rejected);
    };
    f.Find<QAction>("actVerifyDetails")->trigger();
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Modal),
             (QStringList{"frmVerificationDetails", "frmVerificationRecord"}));
}

// The export of the history view: three verifications waiting, one exported the day before.
void TestScreenshots::arshinExport() {
    const QString folder = ScreenshotFolder();
    QVERIFY(QDir().mkpath(folder));
    TWindowFixture f;
    {
        THistoryDatabase db(f.History.Path());
        QVERIFY(db.Open());
        const char* const serials[] = {"0450017", "0450018", "0450021", "0450022"};
        for (int i = 0; i < 4; ++i) {
            qint64 id = 0;
            QVERIFY(db.Save(
                arshin_sample::Complete(serials[i], f.Clock.Now() - 4 + i + 0.01 * i, i != 2), id));
            if (i == 0)
                QVERIFY(db.MarkExported({{id, QStringLiteral("arshin-20260228-170000_001.xml")}},
                                        f.Clock.Now() - 2 + 0.3));
        }
    }
    f.Open();
    f.Prompts.OnModal = [&](QDialog& dialog) {
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog))
            qWarning("dialog not shown");
        if (dialog.objectName() == QStringLiteral("frmHistory")) {
            dialog.findChild<QAbstractButton*>("btnHistoryArshin")->click();
        } else {
            dialog.findChild<QDateEdit*>("dteArshinFrom")->setDate(QDate(2026, 2, 26));
            dialog.findChild<QCheckBox*>("chkArshinAgain")->setChecked(true);
            SavePicture(dialog, folder, "screenshot-arshin.png");
        }
        dialog.hide();
        return int(QDialog::Rejected);
    };
    f.Find<QAction>("actVerifyHistory")->trigger();
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Modal), (QStringList{"frmHistory", "frmArshinExport"}));
}

BAROSKAN_GUI_TEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
