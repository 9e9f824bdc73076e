/*
 * Tests the export of measured pressure series to a CSV file and the names proposed for such
 * files. The small tests pin the text of one row, that is the separators, the time and the
 * pressure, under an explicit or a default locale. The larger ones pass a container to
 * WriteMeasuredDataFile and then compare its result, the bytes on disk and usually the folder
 * listing, so that a refused export is seen to leave earlier content and no stray files. Several
 * Linux tests change state of the whole process, such as limits, signals or the environment, and
 * put it back before checking.
 */
#include "process/MeasuredDataContainer.h"
#include "ui/tabs/MeasuredDataFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

#ifdef Q_OS_LINUX
#include "props/OutputFile.h"
#include "support/OutputTargets.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// TDateTime counts in days, so one second is 1/86400 and Start() + 3 * Second is 14:05:12.
constexpr double Second = 1.0 / 86400.0;
// Not a namespace-scope constant: its initialisation would race the clock code's own statics.
TDateTime Start() {
    return EncodeDateTime({2020, 6, 26, 14, 5, 9, 0});
}
// NaN stands for a gap in the series. It differs from 0.0f, which is a real pressure and is
// exported as one.
const float Gap = std::numeric_limits<float>::quiet_NaN();

// Four points and two gaps: a gap between points, a gap right before midnight.
TMeasuredDataContainer Sample() {
    TMeasuredDataContainer data;
    data.Add({Start(), 101.325f});
    data.Add({Start() + Second, -0.5f});
    data.Add({Start() + 2 * Second, Gap});
    // The nearest float is 123456.78125, which has more digits than the six decimals of the export
    // format and so exercises its rounding: 1.234568e+05.
    data.Add({Start() + 3 * Second, 123456.78f});
    data.Add({EncodeDateTime({2020, 6, 26, 23, 59, 59, 0}), Gap});
    data.Add({EncodeDateTime({2020, 6, 27, 0, 0, 0, 0}), 0.0f});
    return data;
}

// Reads raw bytes, without text mode, so that "\r\n" is compared as written. The marker for a file
// that cannot be opened keeps a missing file apart from an empty one, on which
// emptyContainerWritesEmptyFile relies.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<absent>");
    return file.readAll();
}

// The locale of the operator for the length of a test.
class TLocaleScope {
public:
    explicit TLocaleScope(const QString& name) { QLocale::setDefault(QLocale(name)); }
    // Goes back to the C locale and not to the one found on entry, so scopes must not be nested:
    // the end of the inner one would also end the outer one.
    ~TLocaleScope() { QLocale::setDefault(QLocale::c()); }
};

} // namespace

// Qt Test runs the private slots in order of declaration. A slot ending in _data fills the table
// for the slot of the same name, which then runs once per row and fetches the columns by name with
// QFETCH, so the names and types in both must agree.
class TestMeasuredDataFile : public QObject {
    Q_OBJECT

private slots:
    void separators_data();
    void separators();
    void pointTime_data();
    void pointTime();
    void pressureText_data();
    void pressureText();
    void goldenFile_data();
    void goldenFile();
    void replacesAnExistingFile();
    void emptyContainerWritesEmptyFile();
    void unwritableFolder_data();
    void unwritableFolder();
    void failedWriteLeavesNoFile();
    void everyKindOfTarget_data();
    void everyKindOfTarget();
    void noRoomForTemporaryFile();
    void proposedName_data();
    void proposedName();
    void folderName_data();
    void folderName();
};

void TestMeasuredDataFile::separators_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    QTest::newRow("ru_RU") << "ru_RU"
                           << "."
                           << ":";
    QTest::newRow("en_US") << "en_US"
                           << "/"
                           << ":";
    // Here the time separator is a dot too, so a colon fixed in the code would fail this row.
    QTest::newRow("fi_FI") << "fi_FI"
                           << "."
                           << ".";
    QTest::newRow("sv_SE") << "sv_SE"
                           << "-"
                           << ":";
    // "d MMM yyyy" has no separator: the customary one.
    QTest::newRow("C") << "C"
                       << "/"
                       << ":";
}

void TestMeasuredDataFile::separators() {
    QFETCH(QString, locale);
    QFETCH(QString, date);
    QFETCH(QString, time);
    QCOMPARE(QString(DateSeparator(QLocale(locale))), date);
    QCOMPARE(QString(TimeSeparator(QLocale(locale))), time);
}

void TestMeasuredDataFile::pointTime_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<TDateTime>("time");
    QTest::addColumn<QString>("text");
    QTest::newRow("ru") << "ru_RU" << Start() << "26.06.2020 14:05:09";
    // Only the separator follows the locale. The order stays day, month, year and the clock stays
    // at 24 hours, although en_US itself writes the month first and uses AM/PM.
    QTest::newRow("en, afternoon in 24 hours") << "en_US" << Start() << "26/06/2020 14:05:09";
    QTest::newRow("fi") << "fi_FI" << Start() << "26.06.2020 14.05.09";
    QTest::newRow("midnight, one digit fields")
        << "ru_RU" << EncodeDateTime({2021, 1, 2, 0, 3, 4, 0}) << "02.01.2021 00:03:04";
    // With 999 ms the nearest second would be 09:03:05. The expected 09:03:04 shows that the
    // fraction is cut off, not rounded.
    QTest::newRow("milliseconds dropped")
        << "ru_RU" << EncodeDateTime({2021, 1, 2, 9, 3, 4, 999}) << "02.01.2021 09:03:04";
}

void TestMeasuredDataFile::pointTime() {
    QFETCH(QString, locale);
    QFETCH(TDateTime, time);
    QFETCH(QString, text);
    const TLocaleScope scope(locale);
    QCOMPARE(PointTimeText(time), text);
}

void TestMeasuredDataFile::pressureText_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<float>("pressure");
    QTest::addColumn<QString>("text");
    // One digit, six decimals and a signed exponent, with the decimal mark of the locale: a comma
    // here, a point in the next row.
    QTest::newRow("ru") << "ru_RU" << 101.325f << "1,013250e+02";
    QTest::newRow("en") << "en_US" << 101.325f << "1.013250e+02";
    QTest::newRow("zero") << "ru_RU" << 0.0f << "0,000000e+00";
    QTest::newRow("negative small") << "ru_RU" << -0.001f << "-1,000000e-03";
    QTest::newRow("large") << "de_DE" << 3.0e38f << "3,000000e+38";
    // Floats just below 10 lie about 9.5e-7 apart and this literal is only 1e-7 short of 10, so
    // the value passed is already 10.0f.
    QTest::newRow("rounded up") << "ru_RU" << 9.9999999f << "1,000000e+01";
    // Denormal floats are multiples of about 1.4013e-45. The nearest to 1e-40 is 71362 of them,
    // hence 9.999946e-41 and not 1.000000e-40.
    QTest::newRow("denormal, three exponent digits") << "C" << 1e-40f << "9.999946e-41";
}

void TestMeasuredDataFile::pressureText() {
    QFETCH(QString, locale);
    QFETCH(float, pressure);
    QFETCH(QString, text);
    const TLocaleScope scope(locale);
    QCOMPARE(PressureExportText(pressure), text);
}

void TestMeasuredDataFile::goldenFile_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("golden");
    QTest::newRow("ru_RU") << "ru_RU"
                           << "data/measured_ru.csv";
    QTest::newRow("en_GB") << "en_GB"
                           << "data/measured_en.csv";
}

void TestMeasuredDataFile::goldenFile() {
    QFETCH(QString, locale);
    QFETCH(QString, golden);
    const TLocaleScope scope(locale);
    const QString goldenPath = QFINDTESTDATA(golden);
    // Without this check a golden file that is not found would show up below as a difference in
    // content.
    QVERIFY(!goldenPath.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("#123456__2020_06_26__14_05_09_Series.csv"));
    QVERIFY(WriteMeasuredDataFile(Sample(), path));
    QCOMPARE(ReadAll(path), ReadAll(goldenPath));
    // Nothing else is left in the folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void TestMeasuredDataFile::replacesAnExistingFile() {
    const TLocaleScope scope(QStringLiteral("ru_RU"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Far longer than the one row of 34 bytes written over it, so any old tail left behind
        // would break the comparison. The block closes the file, and so flushes it, before the
        // export starts.
        old.write(QByteArray(5000, 'x'));
    }
    TMeasuredDataContainer one;
    one.Add({Start(), 1.0f});
    QVERIFY(WriteMeasuredDataFile(one, path));
    QCOMPARE(ReadAll(path), QByteArray("26.06.2020 14:05:09;1,000000e+00\r\n"));
}

void TestMeasuredDataFile::emptyContainerWritesEmptyFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.csv"));
    TMeasuredDataContainer gapsOnly;
    gapsOnly.Add({Start(), Gap});
    // A series with nothing to write is still a success: the file is created, with zero bytes.
    QVERIFY(WriteMeasuredDataFile(gapsOnly, path));
    QCOMPARE(ReadAll(path), QByteArray());
}

void TestMeasuredDataFile::unwritableFolder_data() {
    QTest::addColumn<QString>("relative");
    // Three ways for a path to be unusable: its parent is missing, its parent is a plain file, or
    // the path itself names an existing folder.
    QTest::newRow("folder does not exist") << "missing/sub/out.csv";
    QTest::newRow("folder is a file") << "plain.txt/out.csv";
    QTest::newRow("name is a folder") << "folder";
}

void TestMeasuredDataFile::unwritableFolder() {
    QFETCH(QString, relative);
    QTemporaryDir dir;
    {
        QFile plain(dir.filePath(QStringLiteral("plain.txt")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const QString path = dir.filePath(relative);
    QVERIFY(!WriteMeasuredDataFile(Sample(), path));
    QVERIFY(!QFileInfo(path).isFile());
    // The exact listing also shows that the export did not create the missing parent folders and
    // left no temporary file, hidden or not.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{QStringLiteral("folder"), QStringLiteral("plain.txt")}));
}

// A folder that takes no new file (no temporary twin can be made) holding a chosen file that
// may be overwritten: the export is refused and the file keeps its bytes, since writing it in
// place could leave half a file. Root may write anywhere, so the export runs in a child process
// under an ordinary user then.
void TestMeasuredDataFile::noRoomForTemporaryFile() {
#ifdef Q_OS_LINUX
    const TLocaleScope scope(QStringLiteral("ru_RU"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    const QString absent = dir.filePath(QStringLiteral("new.csv"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(5000, 'x'));
    }
    const auto readWriteAll = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                              QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    // Read and enter, but no write, for everyone: files inside can be found and opened, but none
    // can be created, renamed or removed. The temporary folder is otherwise private to its owner,
    // so this also lets the other user of the child process in.
    const auto readOnlyFolder = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(path, readWriteAll));
    QVERIFY(QFile::setPermissions(dir.path(), readOnlyFolder));

    TMeasuredDataContainer one;
    one.Add({Start(), 1.0f});
    // Exit status: bit 0 the chosen file written, bit 1 an absent file written.
    const auto exportBoth = [&] {
        // Both exports run whatever the first returns. The expected result is 0; 3 would mean that
        // both files were written.
        return (WriteMeasuredDataFile(one, path) ? 1 : 0) |
               (WriteMeasuredDataFile(one, absent) ? 2 : 0);
    };
    int status = 0;
    if (geteuid() == 0) {
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            const uid_t nobody = 65534;
            // The group goes first, since after setuid the process would no longer have the right
            // to change it. Status 99 lies outside the 0 to 3 of exportBoth, so a failed switch of
            // user also fails the comparison with 0.
            if (setgid(nobody) != 0 || setuid(nobody) != 0)
                _exit(99);
            // _exit ends the child at once. Returning would run the destructor of dir and the
            // remaining tests a second time, in a copy of the process.
            _exit(exportBoth());
        }
        int wait = 0;
        QCOMPARE(waitpid(child, &wait, 0), child);
        QVERIFY(WIFEXITED(wait));
        status = WEXITSTATUS(wait);
    } else {
        status = exportBoth();
    }
    // The owner needs write permission again for QTemporaryDir to delete its contents. This
    // precedes the checks because a failed one returns from the function immediately.
    QFile::setPermissions(dir.path(), readOnlyFolder | QFile::WriteOwner);
    QCOMPARE(status, 0);
    QCOMPARE(ReadAll(path), QByteArray(5000, 'x'));
    QVERIFY(!QFile::exists(absent));
#endif
}

void TestMeasuredDataFile::failedWriteLeavesNoFile() {
#ifdef Q_OS_LINUX
    // A disk that fills up while the file is written: the size limit of this process makes
    // every write past 4 KiB fail (EFBIG instead of the signal).
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("series.csv"));
    const QString previous = dir.filePath(QStringLiteral("previous.csv"));
    {
        QFile old(previous);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old content\r\n");
    }
    // 5000 rows of 34 bytes make 170000 bytes, far past the limit of 4096 set below.
    TMeasuredDataContainer many;
    for (int i = 0; i < 5000; ++i)
        many.Add({Start() + i * Second, float(i)});

    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process. When it is ignored, the write returns an
    // error that the export can handle.
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the soft limit
    // again without privileges.
    small.rlim_cur = 4096;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The results are kept and checked only after the limit and the handler are restored. A check
    // that failed here would return early and leave the small limit in force for the tests that
    // follow.
    const bool newFile = WriteMeasuredDataFile(many, path);
    const bool overPrevious = WriteMeasuredDataFile(many, previous);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);

    QVERIFY(!newFile);
    QVERIFY(!overPrevious);
    QVERIFY(!QFile::exists(path));
    QCOMPARE(ReadAll(previous), QByteArray("old content\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("previous.csv")});
    // With room again the same export succeeds.
    QVERIFY(WriteMeasuredDataFile(many, path));
    // A row is 19 characters of time, a semicolon, 12 characters of pressure and "\r\n", 34 bytes
    // in all. Values up to 4999 are not negative and keep a two-digit exponent, so the rows are
    // equally long.
    QCOMPARE(QFileInfo(path).size(), qint64(5000 * 34));
#else
    QSKIP("the file size limit is a Linux facility");
#endif
}

// The measurement tab's two exports on every kind of target an operator may choose.
void TestMeasuredDataFile::everyKindOfTarget_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("written");
#ifdef Q_OS_LINUX
    // The table comes from the helper, which pairs each kind of target with whether an export to
    // it should succeed.
    for (const auto& [target, written] : TOutputTarget::Kinds())
        QTest::newRow(target) << target << written;
#endif
}

void TestMeasuredDataFile::everyKindOfTarget() {
#ifdef Q_OS_LINUX
    QFETCH(QString, target);
    QFETCH(bool, written);
    const TLocaleScope scope(QStringLiteral("ru_RU"));
    QTemporaryDir dir;
    const QString history = dir.filePath(QStringLiteral("history.sqlite"));
    const QString settings = dir.filePath(QStringLiteral("Baroskan.ini"));
    for (const QString& own : {history, settings}) {
        QFile file(own);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("the program's own\n") > 0);
    }
    // The two files are made known in different ways, the history by this call and the settings
    // through the environment variable. Both must happen before the export.
    ProtectFromOutput(history);
    qputenv("BAROSKAN_SETTINGS_FILE", settings.toLocal8Bit());
    TOutputTarget out(target, dir.path(), history, settings);
    if (!out.Skip.isEmpty())
        QSKIP(qPrintable(out.Skip));
    QVERIFY2(out.Error.isEmpty(), qPrintable(out.Error));
    const bool done = WriteMeasuredDataFile(Sample(), out.Path);
    // Cleared before the checks that follow, since a failed one would return and leave the
    // variable to later tests.
    qunsetenv("BAROSKAN_SETTINGS_FILE");
    // Check gets the expected outcome and a test for the content, and returns a description of
    // what is wrong, empty if nothing is. The content test looks only at the first time and the
    // last line end; goldenFile compares whole files.
    const QString wrong = out.Check(written, [](const QByteArray& content) {
        return content.startsWith("26.06.2020 14:05:09;") && content.endsWith("\r\n");
    });
    // A refused target must also be reported as such: the return value has to agree with the
    // table, not just the state on disk.
    QCOMPARE(done, written);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QCOMPARE(ReadAll(history), QByteArray("the program's own\n"));
    QCOMPARE(ReadAll(settings), QByteArray("the program's own\n"));
#else
    QSKIP("device nodes and FIFOs are files of Unix");
#endif
}

void TestMeasuredDataFile::proposedName_data() {
    QTest::addColumn<QString>("serial");
    QTest::addColumn<TDateTime>("now");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("name");
    QTest::newRow("series") << "123456" << Start() << "_Series.csv"
                            << "#123456__2020_06_26__14_05_09_Series.csv";
    // Months, days and times are padded to two digits and the 600 ms are dropped. The suffix
    // brings its own underscore and extension.
    QTest::newRow("table, small fields")
        << "A-7" << EncodeDateTime({2021, 1, 2, 3, 4, 5, 600}) << "_Table.csv"
        << "#A-7__2021_01_02__03_04_05_Table.csv";
    QTest::newRow("empty serial") << "" << Start() << "_Table.csv"
                                  << "#__2020_06_26__14_05_09_Table.csv";
}

void TestMeasuredDataFile::proposedName() {
    QFETCH(QString, serial);
    QFETCH(TDateTime, now);
    QFETCH(QString, suffix);
    QFETCH(QString, name);
    QCOMPARE(ProposedExportFileName(serial, now, suffix), name);
}

void TestMeasuredDataFile::folderName_data() {
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("name");
    QTest::newRow("digits") << "0450017"
                            << "0450017__2020_06_26__14_05_09_AsFound.csv";
    QTest::newRow("letters and a dash") << "A-7"
                                        << "A-7__2020_06_26__14_05_09_AsFound.csv";
    // Letters outside ASCII are kept, so the replacement does not simply reduce the serial number
    // to Latin letters and digits.
    QTest::newRow("cyrillic") << "Ж12"
                              << "Ж12__2020_06_26__14_05_09_AsFound.csv";
    QTest::newRow("empty") << ""
                           << "__2020_06_26__14_05_09_AsFound.csv";
    QTest::newRow("a leading #") << "#12"
                                 << "_12__2020_06_26__14_05_09_AsFound.csv";
    QTest::newRow("separators") << "a/b\\c"
                                << "a_b_c__2020_06_26__14_05_09_AsFound.csv";
    // The leading dot and the slash each become an underscore while the second dot stays, so
    // "../x" turns into "_._x" and can no longer lead out of the folder.
    QTest::newRow("up a folder") << "../x"
                                 << "_._x__2020_06_26__14_05_09_AsFound.csv";
    QTest::newRow("inner dot kept") << "1.2"
                                    << "1.2__2020_06_26__14_05_09_AsFound.csv";
    QTest::newRow("Windows' reserved") << "a<b>c:d\"e|f?g*h"
                                       << "a_b_c_d_e_f_g_h__2020_06_26__14_05_09_AsFound.csv";
    // Each replaced character gives one underscore and runs are not merged: the trailing newline
    // becomes "_" and, with the "__" before the date, makes three.
    QTest::newRow("blanks and controls") << "1 2\t3\n"
                                         << "1_2_3___2020_06_26__14_05_09_AsFound.csv";
    QTest::newRow("shell") << "$(rm);`x`"
                           << "__rm___x___2020_06_26__14_05_09_AsFound.csv";
}

// The files saved together into one folder: no "#" before the serial number, and nothing of it
// that a file name cannot hold or a path would read as a folder.
void TestMeasuredDataFile::folderName() {
    QFETCH(QString, serial);
    QFETCH(QString, name);
    QCOMPARE(FolderExportFileName(serial, Start(), QStringLiteral("_AsFound.csv")), name);
}

// Creates a QCoreApplication only, so these tests run without a display.
QTEST_GUILESS_MAIN(TestMeasuredDataFile)

#include "tst_measureddatafile.moc"
