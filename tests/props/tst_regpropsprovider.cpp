/*
 * Tests how settings travel between INI files, TRegPropsProvider and a TPropertiesManager store.
 * One group of tests drives the provider directly: it writes keys through the setters, then reads
 * the file back either as raw QSettings keys or as the pairs a load hands to a recording setter.
 * The other group goes through AppSettingsLocation, LoadAppSettings and SaveAppSettings, pointed
 * at a temporary file by an environment variable. A new empty folder is made before each test.
 * Written files are mostly checked through a copy under a new name, so that QSettings has to parse
 * the text on disk.
 */
#include "props/AppSettings.h"
#include "props/PropertiesManager.h"
#include "props/RegPropsProvider.h"

#include <QtTest>

#include <QFile>
#include <QLocale>
#include <QMap>
#include <QSettings>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Pair = std::pair<std::string, std::optional<std::string>>;
using Pairs = std::vector<Pair>;

// Keeps the calls in the order they arrive, duplicates included, so a test can compare the
// sequence of a load as well as its content. A load is expected to deliver text; a numeric call
// marks the running test as failed.
class TRecordingSetter : public IDataSetter {
public:
    void SetString(const std::string& key, const std::optional<std::string>& value) override {
        Calls.emplace_back(key, value);
    }
    void SetInt(const std::string&, std::int32_t) override { QFAIL("SetInt is not expected"); }
    void SetFloat(const std::string&, float) override { QFAIL("SetFloat is not expected"); }

    Pairs Calls;
};

QByteArray Describe(const Pairs& pairs) {
    QByteArray text;
    for (const Pair& pair : pairs) {
        text += QByteArray::fromStdString(pair.first + "=" + pair.second.value_or("<none>") + " ");
    }
    return text;
}

// Builds its own provider and setter on each call, so nothing carries over from an earlier load
// except what QSettings itself caches for the path. A path without a file gives an empty list.
Pairs Load(const QString& path) {
    TRecordingSetter target;
    TRegPropsProvider(path, QSettings::IniFormat).LoadInto(&target);
    return target.Calls;
}

// Load on a thread of its own, so that a load that never ends is reported instead of hanging the
// whole test run. The thread cannot be stopped: the test program ends there with the failure.
Pairs LoadWithin(const QString& path, std::chrono::seconds limit) {
    // Owned jointly by the waiting thread and the worker, which captures the pointer by value.
    // Lock guards Finished and Loaded; Done signals that Finished has changed.
    struct TShared {
        std::mutex Lock;
        std::condition_variable Done;
        bool Finished = false;
        Pairs Loaded;
    };
    auto shared = std::make_shared<TShared>();
    std::thread worker([shared, path] {
        // The load runs before the lock is taken. wait_for has to take the lock again before it
        // can return, even after a timeout, so a worker that held it during an endless load would
        // block the report as well.
        Pairs loaded = Load(path);
        const std::lock_guard<std::mutex> lock(shared->Lock);
        shared->Loaded = std::move(loaded);
        shared->Finished = true;
        shared->Done.notify_one();
    });
    std::unique_lock<std::mutex> lock(shared->Lock);
    // The predicate covers spurious wake-ups and a worker that finishes before the wait begins,
    // when its notification finds nobody waiting. qFatal ends the process, so the thread object is
    // not destroyed while it is still joinable.
    if (!shared->Done.wait_for(lock, limit, [&] { return shared->Finished; })) {
        qFatal("the load of the settings did not end within %lld s",
               static_cast<long long>(limit.count()));
    }
    lock.unlock();
    worker.join();
    // After the join no other thread touches the shared state, so Loaded needs no lock here. The
    // move is spelled out because Loaded is a member reached through a pointer, not a local
    // variable: a plain return would copy it, 2 MB value included.
    return std::move(shared->Loaded);
}

// A file that cannot be opened gives the same empty array as an empty file, so tests that care
// about existence ask QFile::exists. The Text flag is left out so that line ends come back byte
// for byte.
QByteArray FileText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    return file.readAll();
}

// The folder must exist already, since QFile does not create folders. A failed check returns from
// this helper only: the test is marked as failed, but its next statements still run.
void WriteFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(text), text.size());
}

// Names the environment variable that, when it holds a path, makes AppSettingsLocation answer with
// that file in INI format. The tests of LoadAppSettings and SaveAppSettings set it first, so that
// they work on a temporary file and not on the user's own settings.
const char* const SettingsFileVariable = "BAROSKAN_SETTINGS_FILE";

// The store after start-up on an empty tree: the defaults of the main window and the keys the
// connection tab adds while it runs.
void FillLikeRunningWindow(TPropertiesManager& store) {
    // Twelve keys, of which a save writes seven: MinClientHeight, MinClientWidth, SelectedCOMPort,
    // Baudrate and Place stay out of the file.
    const std::pair<const char*, const char*> entries[] = {
        {"MainForm:ClientHeight", "450"},    {"MainForm:ClientWidth", "700"},
        {"MainForm:MinClientHeight", "450"}, {"MainForm:MinClientWidth", "700"},
        {"MainForm:WindowState", "0"},       {"Device:Type", "2"},
        {"Device:COMPort", "COM1"},          {"General:TblExportPath", ""},
        {"General:SeriesExportPath", ""},    {"Device:SelectedCOMPort", "COM1"},
        {"Device:Baudrate", "9600"},         {"Device:Place", "0"}};
    for (const auto& [key, value] : entries) {
        // A value already in the store wins, so this must run after the load: with ClientWidth
        // loaded as 800, the default 700 is not applied.
        if (!store.IsSet(key)) {
            store.SetString(key, std::string(value));
        }
    }
}

} // namespace

// Qt Test runs the private slots as tests and calls init and cleanup around each one, and around
// each row of a data-driven one. A slot ending in _data fills the table for the slot of the same
// name without that ending, so the two must be renamed together.
class TRegPropsProviderTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void keyMapsToGroupsAndValueName_data();
    void keyMapsToGroupsAndValueName();
    void roundTrip_data();
    void roundTrip();
    void numbersWrittenAsText_data();
    void numbersWrittenAsText();
    void missingValueWrittenAsEmptyText();
    void loadWithoutTreeOrTarget();
    void loadIsBreadthFirst();
    void loadSkipsValuesThatAreNotText_data();
    void loadSkipsValuesThatAreNotText();
    void loadEndsOnHostileContent_data();
    void loadEndsOnHostileContent();
    void groupNamedGeneralKeptApartFromBase();
    void unusableLocationIsSilent();

    void settingsLocation();
    void firstRunCreatesSevenStringValues();
    void numericHeightIgnoredThenOverwritten();
    void handAddedMinimumHeightLoadedNeverRewritten();
    void emptyExportPathWrittenAsEmptyString();
    void saveKeepsValuesItDoesNotWrite();
    void keyInOtherCaseStillSaved();
    void oneValueWrittenTheOthersKept_data();
    void oneValueWrittenTheOthersKept();

private:
    QString Path(const QString& name) const { return FDir->filePath(name); }
    // A copy under a name this process has never opened: QSettings then parses the file from
    // disk instead of answering from its in-process cache, which keeps the types of values
    // written by this process.
    QString Fresh(const QString& path);
    QMap<QString, QVariant> ReadAll(const QString& path);

    // Created by init and dropped by cleanup, which deletes the folder with its content. Path
    // dereferences it, so it may be called only between the two.
    std::unique_ptr<QTemporaryDir> FDir;
    // Not reset between tests, so Fresh does not hand out the same file name twice in a run.
    int FCopies = 0;
};

void TRegPropsProviderTest::init() {
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    // Drops a value inherited from the environment, so that a test sees the variable only when it
    // has set it itself.
    qunsetenv(SettingsFileVariable);
}

void TRegPropsProviderTest::cleanup() {
    // The default locale belongs to the whole process. Without this line the Russian locale of a
    // numbersWrittenAsText row would still be in force in the tests after it.
    QLocale::setDefault(QLocale::c());
    qunsetenv(SettingsFileVariable);
    FDir.reset();
}

QString TRegPropsProviderTest::Fresh(const QString& path) {
    const QString copy = Path(QStringLiteral("copy%1.ini").arg(++FCopies));
    // A missing source is allowed: the returned name then has no file behind it, and QSettings
    // reads it as empty. The rows with refused keys depend on this.
    if (QFile::exists(path)) {
        // On failure QVERIFY executes a return without a value, which does not compile in a
        // function returning QString. The lambda gives it a void function to leave.
        [&] { QVERIFY(QFile::copy(path, copy)); }();
    }
    return copy;
}

// allKeys lists the values at every depth, with slashes between the groups, so comparing the whole
// map also catches a value that was written without being expected. A value of the base has no
// slash in its key.
QMap<QString, QVariant> TRegPropsProviderTest::ReadAll(const QString& path) {
    QSettings settings(Fresh(path), QSettings::IniFormat);
    QMap<QString, QVariant> values;
    for (const QString& key : settings.allKeys()) {
        values.insert(key, settings.value(key));
    }
    return values;
}

// The first colon parts the group path from the value name, and dots in the group path separate
// its levels. Later colons belong to the name. Without a colon, or with the colon in first place,
// the whole key names a value of the base, which is why :Lead keeps its colon.
void TRegPropsProviderTest::keyMapsToGroupsAndValueName_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("settingsKey"); // empty: nothing written

    QTest::newRow("group and item")
        << QByteArray("MainForm:ClientHeight") << QStringLiteral("MainForm/ClientHeight");
    QTest::newRow("dotted group") << QByteArray("Module.Range1:RangeLrv")
                                  << QStringLiteral("Module/Range1/RangeLrv");
    QTest::newRow("two levels") << QByteArray("A.B:x") << QStringLiteral("A/B/x");
    QTest::newRow("second colon in item") << QByteArray("a:b:c") << QStringLiteral("a/b:c");
    QTest::newRow("no colon") << QByteArray("Loose") << QStringLiteral("Loose");
    QTest::newRow("colon first") << QByteArray(":Lead") << QStringLiteral(":Lead");
    QTest::newRow("colon alone") << QByteArray(":") << QStringLiteral(":");
    QTest::newRow("General") << QByteArray("General:TblExportPath")
                             << QStringLiteral("General/TblExportPath");
    QTest::newRow("Cyrillic") << QByteArray("Группа.Подгруппа:Имя значения")
                              << QStringLiteral("Группа/Подгруппа/Имя значения");
    // From here on the whole key is refused: its name or one of its levels is empty, or it holds a
    // slash or backslash. A slash would act as a level separator in QSettings, so A/B:x would land
    // on the same value as A.B:x.
    QTest::newRow("empty key") << QByteArray("") << QString();
    QTest::newRow("empty item") << QByteArray("MainForm:") << QString();
    QTest::newRow("empty level") << QByteArray("A..B:x") << QString();
    QTest::newRow("leading dot") << QByteArray(".A:x") << QString();
    QTest::newRow("trailing dot") << QByteArray("A.:x") << QString();
    QTest::newRow("slash in group") << QByteArray("A/B:x") << QString();
    QTest::newRow("backslash in group") << QByteArray("A\\B:x") << QString();
    QTest::newRow("slash in item") << QByteArray("A:x/y") << QString();
    QTest::newRow("backslash in item") << QByteArray("A:x\\y") << QString();
    QTest::newRow("slash without colon") << QByteArray("x/y") << QString();
}

void TRegPropsProviderTest::keyMapsToGroupsAndValueName() {
    QFETCH(QByteArray, key);
    QFETCH(QString, settingsKey);
    const QString path = Path(QStringLiteral("settings.ini"));
    TRegPropsProvider(path, QSettings::IniFormat).SetString(key.toStdString(), std::string("v"));

    QMap<QString, QVariant> expected;
    // For a refused key the map stays empty, and the comparison then demands that nothing at all
    // was written, not even under another name.
    if (!settingsKey.isEmpty()) {
        expected.insert(settingsKey, QStringLiteral("v"));
    }
    QCOMPARE(ReadAll(path), expected);
}

// loadedKey differs from key just for values of the base. A load puts a colon between group path
// and name, and the path of the base is empty, so Loose comes back as :Loose and :Lead as ::Lead.
void TRegPropsProviderTest::roundTrip_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("loadedKey");

    QTest::newRow("plain") << QByteArray("Device:COMPort") << QByteArray("COM3")
                           << QByteArray("Device:COMPort");
    QTest::newRow("two levels") << QByteArray("A.B:x") << QByteArray("1") << QByteArray("A.B:x");
    QTest::newRow("five levels") << QByteArray("A.B.C.D.E:x") << QByteArray("deep")
                                 << QByteArray("A.B.C.D.E:x");
    QTest::newRow("no colon: base value")
        << QByteArray("Loose") << QByteArray("1") << QByteArray(":Loose");
    QTest::newRow("colon first: base value")
        << QByteArray(":Lead") << QByteArray("1") << QByteArray("::Lead");
    QTest::newRow("group General")
        << QByteArray("General:TblExportPath") << QByteArray("D:\\Export")
        << QByteArray("General:TblExportPath");
    QTest::newRow("nested General")
        << QByteArray("A.General:x") << QByteArray("1") << QByteArray("A.General:x");
    // QSettings stores the group General in a section called [%General], so a group whose real
    // name is %General must still come back under its own name.
    QTest::newRow("group %General")
        << QByteArray("%General:x") << QByteArray("1") << QByteArray("%General:x");
    QTest::newRow("Cyrillic key and value")
        << QByteArray("Настройки.Экспорт:Папка") << QByteArray("C:\\Пользователи\\Иван\\Документы")
        << QByteArray("Настройки.Экспорт:Папка");
    QTest::newRow("empty value") << QByteArray("General:SeriesExportPath") << QByteArray("")
                                 << QByteArray("General:SeriesExportPath");
    // The values from here on clash with INI syntax unless they are quoted or escaped. A bare
    // comma would turn the text into a list and a leading @ can introduce a typed value, both of
    // which a load skips; blanks at the ends would be trimmed.
    QTest::newRow("comma") << QByteArray("G:x") << QByteArray("C:\\a, b") << QByteArray("G:x");
    QTest::newRow("quotes") << QByteArray("G:x") << QByteArray("\"q\" 'r'") << QByteArray("G:x");
    QTest::newRow("leading at") << QByteArray("G:x") << QByteArray("@ByteArray(1)")
                                << QByteArray("G:x");
    QTest::newRow("INI punctuation")
        << QByteArray("G:x") << QByteArray("a=b;c#d[e]%U0041") << QByteArray("G:x");
    QTest::newRow("outer blanks") << QByteArray("G:x") << QByteArray("  x\t ") << QByteArray("G:x");
    QTest::newRow("line break") << QByteArray("G:x") << QByteArray("a\r\nb") << QByteArray("G:x");
    QTest::newRow("UNC path") << QByteArray("G:x") << QByteArray("\\\\server\\share\\")
                              << QByteArray("G:x");
    QTest::newRow("outside BMP") << QByteArray("G:x") << QByteArray("\xF0\x9F\x98\x80")
                                 << QByteArray("G:x");
    QTest::newRow("blank and percent in names")
        << QByteArray("My Group:50% value") << QByteArray("1") << QByteArray("My Group:50% value");
}

void TRegPropsProviderTest::roundTrip() {
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, loadedKey);
    const QString path = Path(QStringLiteral("settings.ini"));
    TRegPropsProvider(path, QSettings::IniFormat).SetString(key.toStdString(), value.toStdString());

    const Pairs expected{{loadedKey.toStdString(), value.toStdString()}};
    // The copy shows what the file really holds. The second load, of the path just written, can be
    // answered from the QSettings cache of this process, which holds the value as it was set. Both
    // must give the same pair.
    const Pairs fromDisk = Load(Fresh(path));
    QVERIFY2(fromDisk == expected, Describe(fromDisk).constData());
    const Pairs sameFile = Load(path);
    QVERIFY2(sameFile == expected, Describe(sameFile).constData());
}

// The decimal sign and the exponent letter follow the default locale, but digits are not grouped.
// Floats are expected with 15 significant digits: the float nearest to 0.1 is 0.10000000149011612
// when shown longer, hence 0.100000001490116 in the rows.
void TRegPropsProviderTest::numbersWrittenAsText_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<bool>("isFloat");
    // A double holds each 32-bit integer exactly, so the int rows can share this column without
    // loss, the minimum included.
    QTest::addColumn<double>("number");
    QTest::addColumn<QString>("text");

    const QLocale russian(QLocale::Russian, QLocale::Russia);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    QTest::newRow("int -5") << russian << false << -5.0 << QStringLiteral("-5");
    QTest::newRow("int 1234567, no grouping")
        << russian << false << 1234567.0 << QStringLiteral("1234567");
    QTest::newRow("int min") << english << false << double(std::numeric_limits<std::int32_t>::min())
                             << QStringLiteral("-2147483648");
    QTest::newRow("float 0.1, Russian")
        << russian << true << 0.1 << QStringLiteral("0,100000001490116");
    QTest::newRow("float 0.1, English")
        << english << true << 0.1 << QStringLiteral("0.100000001490116");
    QTest::newRow("float 0.1, C") << QLocale::c() << true << 0.1
                                  << QStringLiteral("0.100000001490116");
    QTest::newRow("float -2.5") << russian << true << -2.5 << QStringLiteral("-2,5");
    // This is 2 to the power of 24, which a float holds exactly, so the text has no stray digits.
    QTest::newRow("float 16777216, no grouping")
        << russian << true << 16777216.0 << QStringLiteral("16777216");
    QTest::newRow("float 1234.5, no grouping")
        << english << true << 1234.5 << QStringLiteral("1234.5");
    // The exponent letter is the locale's too.
    QTest::newRow("float 1e20, Russian")
        << russian << true << 1e20 << QStringLiteral("1,00000002004088E+20");
    QTest::newRow("float 1e20, English")
        << english << true << 1e20 << QStringLiteral("1.00000002004088E+20");
    QTest::newRow("float 1e20, C")
        << QLocale::c() << true << 1e20 << QStringLiteral("1.00000002004088e+20");
    QTest::newRow("float zero") << russian << true << 0.0 << QStringLiteral("0");
}

void TRegPropsProviderTest::numbersWrittenAsText() {
    QFETCH(QLocale, locale);
    QFETCH(bool, isFloat);
    QFETCH(double, number);
    QFETCH(QString, text);
    // The provider is given no locale, so the rows show that it follows the process default. It is
    // set before the provider is built, so the result does not depend on when the provider looks
    // at it.
    QLocale::setDefault(locale);
    const QString path = Path(QStringLiteral("settings.ini"));
    TRegPropsProvider provider(path, QSettings::IniFormat);
    if (isFloat) {
        provider.SetFloat("MainForm:Value", static_cast<float>(number));
    } else {
        provider.SetInt("MainForm:Value", static_cast<std::int32_t>(number));
    }

    QMap<QString, QVariant> expected;
    expected.insert(QStringLiteral("MainForm/Value"), text);
    QCOMPARE(ReadAll(path), expected);
}

void TRegPropsProviderTest::missingValueWrittenAsEmptyText() {
    const QString path = Path(QStringLiteral("settings.ini"));
    TRegPropsProvider provider(path, QSettings::IniFormat);
    provider.SetString("Device:COMPort", std::string("COM3"));
    // nullopt is tried over an existing value and for a value not yet there. It neither removes
    // the first nor skips the second: both end up as empty text, and a load reports them as empty
    // strings, not as missing.
    provider.SetString("Device:COMPort", std::nullopt);
    provider.SetString("Device:Fresh", std::nullopt);

    const Pairs expected{{"Device:COMPort", ""}, {"Device:Fresh", ""}};
    // The provider still exists when the file is copied, so its writes must have reached the disk
    // by now and cannot wait for its destructor.
    const Pairs loaded = Load(Fresh(path));
    QVERIFY2(loaded == expected, Describe(loaded).constData());
}

void TRegPropsProviderTest::loadWithoutTreeOrTarget() {
    // Both the file and its folder are missing, so the checks below would notice either of them
    // being created by a read.
    const QString missing = Path(QStringLiteral("absent/settings.ini"));
    QVERIFY(Load(missing).empty());
    // Reading must not create what is not there.
    QVERIFY(!QFile::exists(missing));
    QVERIFY(!QFile::exists(Path(QStringLiteral("absent"))));

    const QString path = Path(QStringLiteral("settings.ini"));
    WriteFile(path, "[MainForm]\nClientHeight=500\n");
    // A null target is a legal argument: the call must return normally and leave the file as it
    // was.
    TRegPropsProvider(path, QSettings::IniFormat).LoadInto(nullptr);
    QCOMPARE(FileText(path), QByteArray("[MainForm]\nClientHeight=500\n"));
}

void TRegPropsProviderTest::loadIsBreadthFirst() {
    const QString path = Path(QStringLiteral("settings.ini"));
    WriteFile(path, "[General]\n"
                    "v=base\n"
                    "[A]\n"
                    "y=1\n"
                    "[A/B]\n"
                    "x=2\n"
                    "[A/B/C]\n"
                    "z=3\n"
                    "[Z]\n"
                    "w=4\n"
                    "[Z/Y]\n"
                    "u=5\n");
    // The order is by depth: the base, then A and Z, then A.B and Z.Y, then A.B.C. A depth-first
    // walk would deliver A.B:x and A.B.C:z before Z:w and fail the comparison.
    const Pairs expected{{":v", "base"}, {"A:y", "1"},   {"Z:w", "4"},
                         {"A.B:x", "2"}, {"Z.Y:u", "5"}, {"A.B.C:z", "3"}};
    const Pairs loaded = Load(path);
    QVERIFY2(loaded == expected, Describe(loaded).constData());
}

void TRegPropsProviderTest::loadSkipsValuesThatAreNotText_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("loaded");

    // In an INI file a number is typed only in QSettings' variant notation; the plain digits
    // are text, exactly as a string value of the registry.
    QTest::newRow("int 600") << QByteArray(R"(@Variant(\0\0\0\x2\0\0\x2X))") << false;
    QTest::newRow("double 600") << QByteArray(R"(@Variant(\0\0\0\x6@\x82\xc0\0\0\0\0\0))") << false;
    QTest::newRow("byte array") << QByteArray("@ByteArray(600)") << false;
    // Bare commas make QSettings return a string list, which is not text. The quoted row below
    // holds the same characters as a single string and does load.
    QTest::newRow("list") << QByteArray("6, 0, 0") << false;
    QTest::newRow("rectangle") << QByteArray("@Rect(1 2 3 4)") << false;
    QTest::newRow("invalid") << QByteArray("@Invalid()") << false;
    QTest::newRow("plain digits") << QByteArray("600") << true;
    QTest::newRow("quoted list") << QByteArray("\"6, 0, 0\"") << true;
    // A doubled @ is the escape for a literal one, so this is text although it starts like a typed
    // value.
    QTest::newRow("escaped at") << QByteArray("@@Rect") << true;
}

void TRegPropsProviderTest::loadSkipsValuesThatAreNotText() {
    QFETCH(QByteArray, stored);
    QFETCH(bool, loaded);
    const QString path = Path(QStringLiteral("settings.ini"));
    // ClientWidth comes after the value under test to show that skipping one value does not end
    // the walk through its group.
    WriteFile(path, "[MainForm]\nClientHeight=" + stored + "\nClientWidth=800\n");

    Pairs expected;
    if (loaded) {
        // QSettings itself supplies the expected text, so a row only has to say whether the value
        // loads. @@Rect, for example, is read as @Rect.
        const QString text = QSettings(path, QSettings::IniFormat)
                                 .value(QStringLiteral("MainForm/ClientHeight"))
                                 .toString();
        expected.emplace_back("MainForm:ClientHeight", text.toStdString());
    }
    expected.emplace_back("MainForm:ClientWidth", "800");
    const Pairs result = Load(path);
    QVERIFY2(result == expected, Describe(result).constData());
}

void TRegPropsProviderTest::loadEndsOnHostileContent_data() {
    QTest::addColumn<QByteArray>("ini");
    // Every pair the load must deliver, "key=value"; with exact, nothing else.
    QTest::addColumn<QByteArrayList>("loaded");
    QTest::addColumn<bool>("exact");

    // A readable value follows each odd part, to show that the rest of the file still loads.
    const QByteArray tail = "[MainForm]\nClientHeight=500\n";
    const QByteArrayList tailOnly{"MainForm:ClientHeight=500"};

    // An empty level in a group or key path names no group that can be opened: it delivers
    // nothing, whatever it holds.
    QTest::newRow("group ending in slash") << "[Device/]\nType=1\n" + tail << tailOnly << true;
    QTest::newRow("group of a slash") << "[/]\nx=1\n" + tail << tailOnly << true;
    QTest::newRow("empty group") << "[]\nx=1\n" + tail << tailOnly << true;
    QTest::newRow("escaped slash group") << "[%2F]\nx=1\n" + tail << tailOnly << true;
    QTest::newRow("group with empty level") << "[A//B]\nx=1\n" + tail << tailOnly << true;
    QTest::newRow("group starting with slash") << "[/A]\nx=1\n" + tail << tailOnly << true;
    QTest::newRow("group of backslashes") << "[\\\\]\nx=1\n" + tail << tailOnly << true;
    // The key with the empty level is dropped alone: its neighbour c in the same group is still
    // delivered.
    QTest::newRow("key with empty level")
        << "[G]\na//b=v\nc=w\n" + tail << QByteArrayList{"G:c=w", "MainForm:ClientHeight=500"}
        << true;
    QTest::newRow("key starting with slash")
        << "[G]\n/x=v\n" + tail << QByteArrayList{"MainForm:ClientHeight=500"} << true;
    // Lines before the first section belong to the base, so here the empty level occurs with no
    // group around it.
    QTest::newRow("base key with empty level")
        << "a//b=v\n" + tail << QByteArrayList{"MainForm:ClientHeight=500"} << true;
    QTest::newRow("all forms together")
        << "[Device/]\nType=1\n[G/]\nx=1\n[/]\ny=2\n[]\nz=3\n[%2F]\nw=4\n[G]\na//b=v\n/x=v\n" + tail
        << tailOnly << true;

    // Exact is false where the result depends on how QSettings reads broken lines: the readable
    // value must arrive, and further pairs are tolerated.
    QTest::newRow("unterminated group")
        << "[G\nx=1\n" + tail << QByteArrayList{"MainForm:ClientHeight=500"} << false;
    QTest::newRow("only brackets and equals")
        << QByteArray("[[[]]]\n=\n==\n[=]\n]\n[\n") + tail << tailOnly << false;

    // Bytes of every value, new lines among them, from a fixed seed so that a failure repeats.
    QByteArray garbage;
    // Unsigned arithmetic wraps by definition, so the sequence is the same on each platform. The
    // byte is taken from the top bits because the low bits of such a generator repeat after short
    // cycles.
    std::uint32_t seed = 0x2545F491u;
    for (int i = 0; i < 64 * 1024; ++i) {
        seed = seed * 1664525u + 1013904223u;
        garbage += char(seed >> 24);
    }
    // An unbalanced quote in the garbage may run on over the lines after it, so the readable
    // part comes first.
    QTest::newRow("binary garbage") << tail + garbage << tailOnly << false;
    // With an empty list and exact false no pair is demanded, so this row tests that the load ends
    // and leaves the file unchanged.
    QTest::newRow("binary garbage alone") << garbage << QByteArrayList{} << false;

    const QByteArray big(2 * 1024 * 1024, 'x');
    QTest::newRow("2 MB value") << "[G]\nbig=" + big + "\n" + tail
                                << QByteArrayList{"G:big=" + big, "MainForm:ClientHeight=500"}
                                << true;

    // Both names start with one level and the loop adds 9,999 more. The section name separates its
    // levels with slashes, the expected key with dots.
    QByteArray deepGroup = "g";
    QByteArray deepKey = "g";
    for (int level = 1; level < 10000; ++level) {
        deepGroup += "/g";
        deepKey += ".g";
    }
    // MainForm stands later in the file but first in the expected list, because a breadth-first
    // load reaches depth 1 long before depth 10,000.
    QTest::newRow("10,000 nested groups")
        << "[" + deepGroup + "]\nx=deep\n" + tail
        << QByteArrayList{"MainForm:ClientHeight=500", deepKey + ":x=deep"} << true;
    // The closing slash adds an empty last level, so the value at the bottom cannot be reached and
    // only the tail is expected.
    QTest::newRow("10,000 nested groups ending in slash")
        << "[" + deepGroup + "/]\nx=deep\n" + tail << tailOnly << true;
}

void TRegPropsProviderTest::loadEndsOnHostileContent() {
    QFETCH(QByteArray, ini);
    QFETCH(QByteArrayList, loaded);
    QFETCH(bool, exact);
    const QString path = Path(QStringLiteral("settings.ini"));
    WriteFile(path, ini);

    // Far above what a load takes (the deepest file: about a second, ten under the sanitizers
    // on a busy machine); only a load that never ends reaches it.
    const Pairs result = LoadWithin(path, std::chrono::seconds(60));
    QByteArrayList got;
    for (const Pair& pair : result) {
        got << QByteArray::fromStdString(pair.first + "=" + pair.second.value_or("<none>"));
    }
    // Comparing the lists checks the order as well. The other branch looks for the wanted pairs
    // anywhere in the result.
    if (exact) {
        QCOMPARE(got, loaded);
    } else {
        for (const QByteArray& wanted : loaded) {
            // Cut to 2,000 bytes, since the pairs read from garbage could flood the test log.
            QVERIFY2(got.contains(wanted), Describe(result).left(2000).constData());
        }
    }
    // The file is only read.
    QCOMPARE(FileText(path), ini);
}

void TRegPropsProviderTest::groupNamedGeneralKeptApartFromBase() {
    // Qt keeps the values of the base in the section [General]; the group General must not
    // merge with them, neither when written nor when read.
    const QString path = Path(QStringLiteral("settings.ini"));
    TRegPropsProvider provider(path, QSettings::IniFormat);
    // The same value name goes to the group and to the base, so a merge of the two would show as
    // one value overwriting the other.
    provider.SetString("General:TblExportPath", std::string("group"));
    provider.SetString("TblExportPath", std::string("base"));

    // The raw text is checked before loading, because a write and a read that made the same
    // mistake about the section names would cancel out in a round trip.
    const QByteArray text = FileText(path);
    QVERIFY2(text.contains("[%General]\nTblExportPath=group\n"), text.constData());
    QVERIFY2(text.contains("[General]\nTblExportPath=base\n"), text.constData());
    const Pairs expected{{":TblExportPath", "base"}, {"General:TblExportPath", "group"}};
    const Pairs loaded = Load(Fresh(path));
    QVERIFY2(loaded == expected, Describe(loaded).constData());

    // The same when the file was written by hand.
    const QString byHand = Path(QStringLiteral("hand.ini"));
    WriteFile(byHand, "[General]\nTblExportPath=base\n\n[%General]\nSeriesExportPath=group\n");
    const Pairs handExpected{{":TblExportPath", "base"}, {"General:SeriesExportPath", "group"}};
    const Pairs handLoaded = Load(byHand);
    QVERIFY2(handLoaded == handExpected, Describe(handLoaded).constData());
}

void TRegPropsProviderTest::unusableLocationIsSilent() {
    // A folder where the file should be: nothing can be read or written, nothing is thrown.
    const QString folder = Path(QStringLiteral("folder.ini"));
    QVERIFY(QDir().mkpath(folder));
    // The setters return nothing, so all a test can observe is that they come back, that a load
    // finds no values and that the folder is still a folder.
    TRegPropsProvider blocked(folder, QSettings::IniFormat);
    blocked.SetString("Device:COMPort", std::string("COM3"));
    blocked.SetInt("Device:Type", 1);
    QVERIFY(Load(folder).empty());
    QVERIFY(QFileInfo(folder).isDir());

    // Missing folders are created on the first write.
    const QString nested = Path(QStringLiteral("new/folders/settings.ini"));
    TRegPropsProvider(nested, QSettings::IniFormat)
        .SetString("Device:COMPort", std::string("COM3"));
    const Pairs expected{{"Device:COMPort", "COM3"}};
    QVERIFY(Load(Fresh(nested)) == expected);
}

void TRegPropsProviderTest::settingsLocation() {
    const QString file = Path(QStringLiteral("elsewhere/my.ini"));
    qputenv(SettingsFileVariable, file.toLocal8Bit());
    TSettingsLocation location = AppSettingsLocation();
    QCOMPARE(location.Path, file);
    QCOMPARE(location.Format, QSettings::IniFormat);

    // An empty variable counts as one that is not set, so the location falls back to the
    // platform's own: the registry on Windows, an INI file elsewhere.
    qputenv(SettingsFileVariable, QByteArray());
    location = AppSettingsLocation();
#ifdef Q_OS_WIN
    QCOMPARE(location.Path, QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Baroskan"));
    QCOMPARE(location.Format, QSettings::NativeFormat);
#else
    QCOMPARE(location.Format, QSettings::IniFormat);
    // The start of the path depends on the user's configuration folder, so the test checks its
    // ending and that it is absolute.
    QVERIFY2(location.Path.endsWith(QStringLiteral("/Baroskan/Baroskan.ini")),
             qPrintable(location.Path));
    QVERIFY(QFileInfo(location.Path).isAbsolute());
#endif
}

void TRegPropsProviderTest::firstRunCreatesSevenStringValues() {
    const QString path = Path(QStringLiteral("Baroskan/Baroskan.ini"));
    qputenv(SettingsFileVariable, path.toLocal8Bit());

    TPropertiesManager store;
    // Loading without a file must leave the store empty and create nothing. The file and its
    // missing folder appear with the save further down.
    LoadAppSettings(store);
    QCOMPARE(store.Count(), std::size_t(0));
    QVERIFY(!QFile::exists(path));

    FillLikeRunningWindow(store);
    // Two values change after the defaults are in, as if by the user. The export path holds a
    // comma and Cyrillic letters, so it also needs quoting and encoding in the file.
    store.SetString("Device:COMPort", std::string("COM4"));
    store.SetString("General:SeriesExportPath", std::string("C:\\Данные, серии"));
    SaveAppSettings(store);

    QSettings written(Fresh(path), QSettings::IniFormat);
    // No value may lie in the base. General being listed among the groups shows that its values
    // were kept in a group of their own.
    QCOMPARE(written.childKeys(), QStringList());
    QCOMPARE(written.childGroups(),
             (QStringList{QStringLiteral("Device"), QStringLiteral("General"),
                          QStringLiteral("MainForm")}));
    // Of the twelve keys in the store these seven are expected; comparing the full map below also
    // proves that the other five were not written.
    QMap<QString, QVariant> expected;
    expected.insert(QStringLiteral("MainForm/ClientHeight"), QStringLiteral("450"));
    expected.insert(QStringLiteral("MainForm/ClientWidth"), QStringLiteral("700"));
    expected.insert(QStringLiteral("MainForm/WindowState"), QStringLiteral("0"));
    expected.insert(QStringLiteral("Device/Type"), QStringLiteral("2"));
    expected.insert(QStringLiteral("Device/COMPort"), QStringLiteral("COM4"));
    expected.insert(QStringLiteral("General/TblExportPath"), QString(""));
    expected.insert(QStringLiteral("General/SeriesExportPath"),
                    QStringLiteral("C:\\Данные, серии"));
    QCOMPARE(ReadAll(path), expected);

    // The next start gets them back, as text.
    TPropertiesManager next;
    LoadAppSettings(next);
    QCOMPARE(next.Count(), std::size_t(7));
    QCOMPARE(QByteArray::fromStdString(*next.GetString("General:SeriesExportPath")),
             QByteArray("C:\\Данные, серии"));
    // The store holds the text "450" after the load; GetInt turns it into a number.
    QCOMPARE(next.GetInt("MainForm:ClientHeight"), 450);
}

void TRegPropsProviderTest::numericHeightIgnoredThenOverwritten() {
    const QString path = Path(QStringLiteral("settings.ini"));
    qputenv(SettingsFileVariable, path.toLocal8Bit());
    WriteFile(path, "[MainForm]\n"
                    "ClientHeight=@Variant(\\0\\0\\0\\x2\\0\\0\\x2X)\n"
                    "ClientWidth=800\n");

    TPropertiesManager store;
    LoadAppSettings(store);
    // Null means that the key is not set, unlike an empty string. Because the typed number was
    // skipped, FillLikeRunningWindow then supplies the default 450, while ClientWidth keeps the
    // 800 that was loaded.
    QVERIFY(store.GetString("MainForm:ClientHeight") == nullptr);
    QCOMPARE(store.GetInt("MainForm:ClientWidth"), 800);

    FillLikeRunningWindow(store);
    QCOMPARE(store.GetInt("MainForm:ClientHeight"), 450);
    SaveAppSettings(store);

    const QMap<QString, QVariant> written = ReadAll(path);
    QCOMPARE(written.value(QStringLiteral("MainForm/ClientHeight")),
             QVariant(QStringLiteral("450")));
    QCOMPARE(written.value(QStringLiteral("MainForm/ClientWidth")),
             QVariant(QStringLiteral("800")));
    // Looks at the raw text, to show that the typed notation has been replaced by plain digits.
    QVERIFY(FileText(path).contains("\nClientHeight=450\n"));
}

void TRegPropsProviderTest::handAddedMinimumHeightLoadedNeverRewritten() {
    const QString path = Path(QStringLiteral("settings.ini"));
    qputenv(SettingsFileVariable, path.toLocal8Bit());
    WriteFile(path, "[MainForm]\nMinClientHeight=600\n");

    TPropertiesManager store;
    LoadAppSettings(store);
    QCOMPARE(store.GetInt("MainForm:MinClientHeight"), 600);

    FillLikeRunningWindow(store);
    // The store now differs from the file for one minimum and holds another that the file lacks.
    // The save must ignore both: 600 stays in the file and no MinClientWidth appears.
    store.SetString("MainForm:MinClientHeight", std::string("300"));
    store.SetString("MainForm:MinClientWidth", std::string("300"));
    SaveAppSettings(store);

    const QMap<QString, QVariant> written = ReadAll(path);
    QCOMPARE(written.value(QStringLiteral("MainForm/MinClientHeight")),
             QVariant(QStringLiteral("600")));
    QVERIFY(!written.contains(QStringLiteral("MainForm/MinClientWidth")));
    QVERIFY(!written.contains(QStringLiteral("Device/SelectedCOMPort")));
    QVERIFY(!written.contains(QStringLiteral("Device/Baudrate")));
    QVERIFY(!written.contains(QStringLiteral("Device/Place")));
    // The seven saved values plus the MinClientHeight that was already in the file.
    QCOMPARE(written.size(), 8);
}

void TRegPropsProviderTest::emptyExportPathWrittenAsEmptyString() {
    const QString path = Path(QStringLiteral("settings.ini"));
    qputenv(SettingsFileVariable, path.toLocal8Bit());
    // The file itself holds a doubled backslash, the INI escape for one, so the value loads as
    // C:\Old.
    WriteFile(path, "[%General]\nTblExportPath=C:\\\\Old\n");

    TPropertiesManager store;
    LoadAppSettings(store);
    QCOMPARE(QByteArray::fromStdString(*store.GetString("General:TblExportPath")),
             QByteArray("C:\\Old"));
    // An empty path is a value to save, not a reason to skip the key; if it were skipped, the old
    // path would come back at the next start.
    store.SetString("General:TblExportPath", std::string());
    SaveAppSettings(store);

    const QByteArray text = FileText(path);
    QVERIFY2(text.contains("[%General]\nTblExportPath=\n"), text.constData());
    TPropertiesManager next;
    LoadAppSettings(next);
    // The two checks tell a key that is set to an empty string from one that is not set, for which
    // GetString gives null.
    const std::string* value = next.GetString("General:TblExportPath");
    QVERIFY(value != nullptr);
    QVERIFY(value->empty());
}

void TRegPropsProviderTest::saveKeepsValuesItDoesNotWrite() {
    const QString path = Path(QStringLiteral("settings.ini"));
    qputenv(SettingsFileVariable, path.toLocal8Bit());
    WriteFile(path, "[General]\nNote=kept\n"
                    "[Device]\nCOMPort=COM9\nBaudrate=19200\n"
                    "[MainForm/Extra]\nClientHeight=1\n");

    TPropertiesManager store;
    // The store is not loaded first and holds this one key. COMPort is a key that a save does
    // write, but as it is not set here, COM9 must stay. ClientHeight below MainForm/Extra has a
    // saved name in another group and must stay too.
    store.SetString("Device:Type", std::string("1"));
    SaveAppSettings(store);

    const Pairs expected{{":Note", "kept"},
                         {"Device:Baudrate", "19200"},
                         {"Device:COMPort", "COM9"},
                         {"Device:Type", "1"},
                         {"MainForm.Extra:ClientHeight", "1"}};
    const Pairs loaded = Load(Fresh(path));
    QVERIFY2(loaded == expected, Describe(loaded).constData());
}

void TRegPropsProviderTest::keyInOtherCaseStillSaved() {
    const QString path = Path(QStringLiteral("settings.ini"));
    qputenv(SettingsFileVariable, path.toLocal8Bit());
    TPropertiesManager store;
    // The choice of keys to save ignores case: this one passes and is written in the spelling of
    // the store, while selectedcomport is left out just like SelectedCOMPort.
    store.SetString("device:comport", std::string("COM5"));
    store.SetString("device:selectedcomport", std::string("COM6"));
    SaveAppSettings(store);

    const Pairs expected{{"device:comport", "COM5"}};
    const Pairs loaded = Load(Fresh(path));
    QVERIFY2(loaded == expected, Describe(loaded).constData());
}

// Writing one value rewrites the whole INI file, read as UTF-8: a file in another encoding
// would come back with every other value's letters replaced, so it is not written at all.
void TRegPropsProviderTest::oneValueWrittenTheOthersKept_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("written");
    // An empty array stands for a file that does not exist; the test then creates none before the
    // write.
    QTest::newRow("no file yet") << QByteArray() << true;
    QTest::newRow("UTF-8") << QByteArray("[Verification]\nOrganisation=ООО Ромашка\n") << true;
    QTest::newRow("Windows-1251")
        << QByteArray(
               "[Verification]\r\nOrganisation=\xCE\xCE\xCE \xD0\xEE\xEC\xE0\xF8\xEA\xE0\r\n")
        << false;
    // The byte sits in a comment and belongs to no value, yet the whole file is refused: the
    // encoding is judged over the full content.
    QTest::newRow("one stray byte in a comment")
        << QByteArray("; \xFF\n[Verification]\nOrganisation=ООО Ромашка\n") << false;
    // The last byte starts a two-byte letter whose second byte is missing, so the end of the file
    // has to be checked as well.
    QTest::newRow("UTF-8 cut inside a letter")
        << QByteArray("[Verification]\nOrganisation=ООО \xD0") << false;
}

void TRegPropsProviderTest::oneValueWrittenTheOthersKept() {
    QFETCH(QByteArray, file);
    QFETCH(bool, written);
    const QString path = Path("one-value.ini");
    // The block closes the file before the provider opens it; bytes still in the buffer of an open
    // QFile might not be on disk yet.
    if (!file.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(file) == file.size());
    }
    TRegPropsProvider provider(path, QSettings::IniFormat);
    QString error;
    QCOMPARE(provider.Write("Security:UnlockCode", "5EC0DE28", error), written);
    if (!written) {
        QVERIFY2(error.contains(path) && error.contains(QStringLiteral("not UTF-8")),
                 qPrintable(error));
        // Write reports the refusal through its result and the error text. SetString returns
        // nothing, so for it the test can only check that the file stays the same byte for byte.
        provider.SetString("Security:UnlockCode", std::string("5EC0DE28"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), file);
        return;
    }
    const QMap<QString, QVariant> values = ReadAll(Fresh(path));
    QCOMPARE(values.value("Security/UnlockCode").toString(), QStringLiteral("5EC0DE28"));
    if (!file.isEmpty())
        QCOMPARE(values.value("Verification/Organisation").toString(),
                 QStringLiteral("ООО Ромашка"));
}

// No application object or event loop is created, so the delayed sync that QSettings does from the
// event loop cannot happen in these tests. The moc file included below supplies the meta-object
// code that Q_OBJECT needs for a class defined in a .cpp file.
QTEST_APPLESS_MAIN(TRegPropsProviderTest)
#include "tst_regpropsprovider.moc"
