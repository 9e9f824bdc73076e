// The one writer of the files the program writes for the operator, on every kind of target:
// each is written whole or left as it was, written to as such when it is a device or a FIFO,
// and never written when it is the history or the settings.

#include "props/OutputFile.h"
#include "support/Faults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// An unreadable or missing file gives an empty array, the same as an empty file, so the before and
// after comparisons below need no separate test for existence.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncates first, so nothing of a longer earlier file stays behind the new bytes. The QFile
// closes and flushes on return, so the next step sees the bytes on disk.
bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Uses lstat, so a link is reported as a link and not as what it points to. A missing name gives
// 0, which matches none of the S_IS tests in targets().
mode_t Mode(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// Put in place before a write that may fail; finding the same bytes afterwards shows that the file
// was left alone.
const QByteArray Earlier("the earlier file, which must survive\n");

} // namespace

// Qt Test calls targets_data() once for the table and then targets() for each row, with a fresh
// folder per row. The settings folder is a member instead, so it outlives the rows and lies
// outside the folder searched for leftovers.
class TestOutputFile : public QObject {
    Q_OBJECT

private slots:
    void targets_data();
    void targets();
    void writesEveryByte();

private:
    QTemporaryDir FSettingsDir;
};

// Each target kind: whether the early check passes, whether the write succeeds, and what is
// under the name afterwards ("new", the earlier bytes, or a device or FIFO that stayed one).
void TestOutputFile::targets_data() {
    // The rows choose a setup by name in targets(). A row that fails gives in errorHolds a
    // fragment its message must contain, and the message must also hold the path.
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("checks");
    QTest::addColumn<bool>("writes");
    QTest::addColumn<QString>("errorHolds");
    QTest::newRow("a new file") << "new" << true << true << "";
    QTest::newRow("an existing file") << "existing" << true << true << "";
    QTest::newRow("a link to an existing file") << "link" << true << true << "";
    // The early check passes on the full-disk rows because the fault is switched on later, around
    // the write alone.
    QTest::newRow("a full disk, new file") << "full new" << true << false << "No space";
    QTest::newRow("a full disk, existing file") << "full existing" << true << false << "No space";
    QTest::newRow("a disk that fills half-way") << "fills" << true << false << "No space";
    QTest::newRow("a device node (a copy of /dev/null)") << "null" << true << true << "";
    QTest::newRow("a device that is full (/dev/full)")
        << "/dev/full" << true << false << "No space";
    QTest::newRow("a block device node") << "block" << false << false << "block device";
    QTest::newRow("a FIFO a program reads") << "fifo read" << true << true << "";
    // The missing reader shows up at the write and not at the check, so this row expects true and
    // then false.
    QTest::newRow("a FIFO nobody reads") << "fifo" << true << false << "no program reads";
    QTest::newRow("a folder") << "folder" << false << false << "folder";
    QTest::newRow("the history") << "history" << false << false << "history of verifications";
    QTest::newRow("the history's journal") << "journal" << false << false << "its journal";
    QTest::newRow("a link to the history")
        << "history link" << false << false << "history of verifications";
    QTest::newRow("the settings file") << "settings" << false << false << "settings file";
}

// Builds the target the row names, takes a snapshot of everything that must not change, runs the
// check and the write, and compares. The write is tried even where the check refused, so the
// writer has to refuse such a target by itself.
void TestOutputFile::targets() {
    QFETCH(QString, target);
    QFETCH(bool, checks);
    QFETCH(bool, writes);
    QFETCH(QString, errorHolds);
    QTemporaryDir dir;
    // Making device nodes needs root. Without it the device rows use a link to the system's
    // device, and the block device row is skipped.
    const bool root = geteuid() == 0;
    QString path = dir.filePath(QStringLiteral("out.json"));
    QString earlier; // a file whose bytes must stay as they were
    QByteArrayList fault;
    int reader = -1;
    const QString history = dir.filePath(QStringLiteral("history.sqlite"));
    const QString settings = FSettingsDir.filePath(QStringLiteral("Baroskan.ini"));
    QVERIFY(WriteAll(history, "SQLite format 3"));
    QVERIFY(WriteAll(history + "-wal", "journal"));
    // Registered before the check and the write; the rows for the history, its journal and the
    // link to it expect a refusal that names them.
    ProtectFromOutput(history);
    qputenv("BAROSKAN_SETTINGS_FILE", settings.toLocal8Bit());
    QVERIFY(WriteAll(settings, "[Verification]\nOrganisation=ООО\n"));

    if (target == QLatin1String("existing") || target == QLatin1String("full existing") ||
        target == QLatin1String("fills")) {
        QVERIFY(WriteAll(path, Earlier));
        earlier = path;
    } else if (target == QLatin1String("link")) {
        const QString real = dir.filePath(QStringLiteral("real.json"));
        QVERIFY(WriteAll(real, Earlier));
        // The second argument is the name of the link, so path is the link and real.json holds the
        // bytes.
        QVERIFY(QFile::link(real, path));
    } else if (target == QLatin1String("null")) {
        // Character device 1, 3 is /dev/null on Linux, and 1, 7 further down is /dev/full.
        if (root)
            QCOMPARE(::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 3)),
                     0);
        else
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), path)); // mknod takes root
    } else if (target == QLatin1String("/dev/full")) {
        // A private copy: never the system's own device.
        if (root)
            QCOMPARE(::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 7)),
                     0);
        else
            QVERIFY(QFile::link(target, path));
    } else if (target == QLatin1String("block")) {
        if (!root)
            QSKIP("making a block device node takes root");
        QCOMPARE(::mknod(QFile::encodeName(path).constData(), S_IFBLK | 0600, makedev(7, 250)), 0);
    } else if (target.startsWith(QLatin1String("fifo"))) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        if (target == QLatin1String("fifo read")) {
            // With O_NONBLOCK the open returns at once although there is no writer yet. A blocking
            // open would wait forever, as the writer runs later in this same thread.
            reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
            QVERIFY(reader >= 0);
        }
    } else if (target == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("out.json")));
    } else if (target == QLatin1String("history")) {
        path = history;
    } else if (target == QLatin1String("journal")) {
        path = history + "-wal";
    } else if (target == QLatin1String("history link")) {
        QVERIFY(QFile::link(history, path));
    } else if (target == QLatin1String("settings")) {
        path = settings;
    }
    // The name "/dev/full" starts with a slash, so that row is not matched here: its error comes
    // from the device and not from the injected fault.
    if (target.startsWith(QLatin1String("full")) || target == QLatin1String("fills")) {
        if (!TFault::Available())
            QSKIP("the fault injection library is not preloaded into this test");
        fault = {"BAROSKAN_FAULT_WRITE=ENOSPC"};
        if (target == QLatin1String("fills"))
            fault << "BAROSKAN_FAULT_WRITE_AFTER=1000";
    }
    // Taken after the setup and before the check, so that any change made by either call shows.
    const QByteArray historyBefore = ReadAll(history) + ReadAll(history + "-wal");
    const QByteArray settingsBefore = ReadAll(settings);
    const mode_t modeBefore = Mode(path);
    QByteArray bytes;
    // The lines come to 13490 bytes. That is far beyond the 1000 of the "fills" row, and still
    // small enough for a default Linux pipe to take whole before anyone reads it.
    for (int i = 0; i < 400; ++i)
        bytes += "{\"point\": " + QByteArray::number(i) + ", \"reading\": 100.25}\n";

    QString checkError, writeError;
    const bool checked = CheckOutputFile(path, checkError);
    bool written = false;
    {
        // The inner block ends the fault's life before the comparisons, so they run without it.
        // Rows without a fault create no object at all.
        std::unique_ptr<TFault> injected;
        if (!fault.isEmpty())
            injected = std::make_unique<TFault>(dir.path(), fault);
        written = WriteOutputFile(path, bytes, writeError);
    }
    QCOMPARE(checked, checks);
    QCOMPARE(written, writes);
    if (!checks)
        QVERIFY2(checkError.contains(errorHolds) && checkError.contains(path),
                 qPrintable(checkError));
    if (!writes)
        QVERIFY2(writeError.contains(errorHolds) && writeError.contains(path),
                 qPrintable(writeError));

    if (reader >= 0) {
        // Ten bytes of room beyond the expected size let surplus output show up as a difference. A
        // failed read, -1, is turned into an empty array.
        QByteArray received(bytes.size() + 10, '\0');
        const ssize_t n = ::read(reader, received.data(), std::size_t(received.size()));
        ::close(reader);
        QCOMPARE(received.left(int(std::max<ssize_t>(n, 0))), bytes);
    }
    // A device or FIFO stays what it was; a file holds all of the bytes or its earlier ones.
    if (S_ISCHR(modeBefore) || S_ISFIFO(modeBefore) || S_ISBLK(modeBefore) || S_ISLNK(modeBefore))
        QCOMPARE(Mode(path), modeBefore);
    else if (writes)
        QCOMPARE(ReadAll(path), bytes);
    // Covers the full and half-filled disk over an existing file: its old bytes must still be
    // there in full.
    if (!earlier.isEmpty() && !writes)
        QCOMPARE(ReadAll(earlier), Earlier);
    // The mode comparison above shows that the link is still a link; this shows that the bytes
    // went through it.
    if (target == QLatin1String("link"))
        QCOMPARE(ReadAll(dir.filePath(QStringLiteral("real.json"))), bytes);
    // For "full new" earlier is empty, so no regular file may have appeared under the name. "full
    // existing" passes by its second half, its bytes having been compared above.
    if (target.startsWith(QLatin1String("full")))
        QVERIFY(!QFileInfo(path).isFile() || !earlier.isEmpty());
    QCOMPARE(ReadAll(history) + ReadAll(history + "-wal"), historyBefore);
    QCOMPARE(ReadAll(settings), settingsBefore);
    // No temporary file is left beside the target.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden);
    // The trailing dot keeps the target itself, out.json, from matching; a name such as out.json.x
    // would fail.
    for (const QString& name : left)
        QVERIFY2(!name.contains(QLatin1String("out.json.")), qPrintable(name));
    qunsetenv("BAROSKAN_SETTINGS_FILE");
}

// Larger than any buffer on the way: every byte arrives, in order.
void TestOutputFile::writesEveryByte() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.csv"));
    QByteArray bytes;
    // The running number makes every line different, so a lost or swapped piece would show. The
    // loop stops at the first line that brings the size to 3145728 bytes or more.
    for (int i = 0; bytes.size() < 3 * 1024 * 1024; ++i)
        bytes += QByteArray::number(i) + ";1,000000e+00\r\n";
    QString error;
    QVERIFY2(WriteOutputFile(path, bytes, error), qPrintable(error));
    QCOMPARE(ReadAll(path), bytes);
}

QTEST_GUILESS_MAIN(TestOutputFile)
#include "tst_outputfile.moc"
