// What the operator chooses in the window reaches the settings file when it is chosen, not
// only when the window closes: device, port, export folders, window size and state. Every
// check reads the file while the window still runs, so a crash at that moment loses nothing.

#include "GuiTestUtil.h"
#include "RunFixture.h"

#include "props/AppSettings.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QTimer>

#include <map>

namespace {

// Opens the main window on a prepared settings file, acts on it, and reads that file back while
// the window is still up. A case with starting values writes them before Open, so that a change
// can be told from what was there. Stored calls StoredSettings afresh each time and answers
// "<absent>" for a missing key, which lets a case demand that an entry is not there yet. Each test
// ends with OnlyPersistedKeys, so a write of the right value beside an unlisted key still fails.
std::string Stored(const char* key) {
    const TStringMap map = StoredSettings();
    const auto found = map.find(key);
    return found == map.end() ? std::string("<absent>") : found->second;
}

// The one keys that may ever reach the file.
const QStringList PersistedKeys{"Device:COMPort",           "Device:Type",
                                "General:SeriesExportPath", "General:TblExportPath",
                                "MainForm:ClientHeight",    "MainForm:ClientWidth",
                                "MainForm:WindowState",     "General:VerifyExportPath",
                                "General:ProtocolPath",     "Verification:Organisation",
                                "Verification:ReferenceName",
                                "Verification:ReferenceSerial",
                                "Verification:ReferenceCertificate",
                                "Verification:ReferenceUncertainty",
                                "Verification:Operator"};

bool OnlyPersistedKeys() {
    // Looks only for keys outside the list: a listed key that is missing passes, and so does an
    // empty file.
    for (const auto& entry : StoredSettings())
        if (!PersistedKeys.contains(QString::fromStdString(entry.first)))
            return false;
    return true;
}

} // namespace

class TestSettingsSaved : public QObject {
    Q_OBJECT

private slots:
    void choiceWrittenAtOnce_data();
    void choiceWrittenAtOnce();
    void geometryWrittenAfterItSettles_data();
    void geometryWrittenAfterItSettles();
    void exportFoldersWrittenAtOnce();
};

void TestSettingsSaved::choiceWrittenAtOnce_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("device chosen") << "device" << QByteArray("Device:Type") << QByteArray("0");
    // The test starts from Type=2, so one Up must leave 1; the row above picks 0. Neither value
    // can be left over from the start.
    QTest::newRow("device by keyboard")
        << "device keys" << QByteArray("Device:Type") << QByteArray("1");
    QTest::newRow("port chosen") << "port" << QByteArray("Device:COMPort") << QByteArray("COM5");
    QTest::newRow("port typed") << "port typed" << QByteArray("Device:COMPort")
                                << QByteArray("/dev/pts/9");
}

void TestSettingsSaved::choiceWrittenAtOnce() {
    QFETCH(QString, action);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    TWindowFixture f({"COM3", "COM5"});
    // Must come before Open, or the window would not start from these values. COM3 is the other
    // port, so COM5 is a real change.
    f.Settings.Write("[Device]\nType=2\nCOMPort=COM3\n");
    TfrmMain& w = f.Open();
    QCOMPARE(Stored("Device:Type"), std::string("2"));

    QComboBox* device = f.Find<QComboBox>("cbbDevice");
    QComboBox* port = f.Find<QComboBox>("cbbPort");
    if (action == "device") {
        f.SelectDevice(0);
    } else if (action == "device keys") {
        device->setFocus();
        QTest::keyClick(device, Qt::Key_Up);
    } else if (action == "port") {
        f.SelectPort("COM5");
    } else {
        port->setFocus();
        // The selection makes the first typed character replace COM3 instead of joining it. No
        // Enter follows, so the typing alone must store the port.
        port->lineEdit()->selectAll();
        QTest::keyClicks(port->lineEdit(), QString::fromUtf8(value));
    }
    // The window still runs: nothing has been written at exit.
    QVERIFY(w.isVisible());
    QCOMPARE(Stored(key.constData()), value.toStdString());
    QVERIFY(OnlyPersistedKeys());
}

void TestSettingsSaved::geometryWrittenAfterItSettles_data() {
    QTest::addColumn<bool>("maximise");
    QTest::newRow("resized") << false;
    QTest::newRow("maximised") << true;
}

void TestSettingsSaved::geometryWrittenAfterItSettles() {
    QFETCH(bool, maximise);
    TWindowFixture f;
    f.Settings.Write("[MainForm]\nClientHeight=480\nClientWidth=720\n");
    TfrmMain& w = f.Open();
    // Found by object name: renaming the timer in the window makes the next check fail.
    QTimer* pending = w.findChild<QTimer*>(QStringLiteral("tmrSaveWindowGeometry"));
    QVERIFY(pending);
    // A repeating timer would write again and again after one resize.
    QVERIFY(pending->isSingleShot());
    // What showing the window scheduled is flushed first.
    pending->stop();

    if (maximise) {
        w.showMaximized();
    } else {
        // The stored height is the client's, while resize sets the whole window, so the difference
        // is added. With 40 pixels of surroundings the window becomes 560 high and the client 520.
        w.resize(800, 520 + (w.height() - w.ClientSize().height()));
    }
    // Dragging a frame resizes many times: the write waits until the size settles.
    QVERIFY(pending->isActive());
    // Still the value from the prepared file: the new size is pending, not written.
    QCOMPARE(Stored("MainForm:ClientWidth"), std::string("720"));
    // Emits the signal by name, so the save runs now and the test need not wait out the interval.
    QVERIFY(QMetaObject::invokeMethod(pending, "timeout"));
    // Emitting timeout by hand does not stop the timer; left running, it could fire once more
    // during the checks.
    pending->stop();

    if (maximise) {
        QCOMPARE(Stored("MainForm:WindowState"), std::string("2"));
        // A maximised window keeps the last normal size.
        QCOMPARE(Stored("MainForm:ClientWidth"), std::string("720"));
        QCOMPARE(Stored("MainForm:ClientHeight"), std::string("480"));
    } else {
        QCOMPARE(Stored("MainForm:WindowState"), std::string("0"));
        QCOMPARE(Stored("MainForm:ClientWidth"), std::string("800"));
        QCOMPARE(Stored("MainForm:ClientHeight"), std::string("520"));
    }
    QVERIFY(OnlyPersistedKeys());
}

void TestSettingsSaved::exportFoldersWrittenAtOnce() {
    TRunFixture f(TRunFixture::Module(100.0));
    QVERIFY(f.Connect());
    f.ClickTab("tsCheck");
    QVERIFY(f.StartMeasuring());
    f.Click("btnCheckFixTblPoint");
    QTemporaryDir seriesDir;
    QTemporaryDir tableDir;
    // The prompt's lambda captures this pointer by reference, so pointing it elsewhere later
    // redirects the next export without a new handler.
    const QTemporaryDir* target = &seriesDir;
    f.Prompts.OnSaveFile = [&](const TSaveFileRequest& r, QString& name) {
        name = QDir(target->path()).filePath(r.FileName);
        return true;
    };
    f.Click("btnExportCheckSeries");
    QCOMPARE(QString::fromStdString(Stored("General:SeriesExportPath")),
             QDir::toNativeSeparators(seriesDir.path()));
    // The series export must not fill in the table's folder: each export remembers its own.
    QCOMPARE(Stored("General:TblExportPath"), std::string("<absent>"));
    target = &tableDir;
    f.Click("btnCheckExportTbl");
    QCOMPARE(QString::fromStdString(Stored("General:TblExportPath")),
             QDir::toNativeSeparators(tableDir.path()));
    QVERIFY(f.Window->isVisible());
    QVERIFY(OnlyPersistedKeys());
}

BAROSKAN_GUI_TEST_MAIN(TestSettingsSaved)
#include "tst_settingssaved.moc"
