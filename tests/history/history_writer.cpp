// A second program on a history file, for the tests of two programs sharing it. Commands:
//   history_writer save FILE PREFIX N [BENCH]
//                                      saves N verifications (serials PREFIX0...) as fast as it
//                                      can, as a second program would while the first writes
//                                      too; as the bench BENCH when given
//   history_writer list FILE [TIMES]   prints the stored verifications' serials, one a line
//                                      (listing TIMES times, printing the last)
//   history_writer check FILE          prints the file's full PRAGMA integrity_check and the
//                                      number of stored verifications, read by SQLite itself
// Exit code 0 when the command did its work.
#include "HistorySample.h"
#include "history/HistoryDatabase.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <cstdio>

namespace {

int Save(const QString& file, const QString& prefix, int count, const QString& bench) {
    THistoryDatabase db(file);
    if (!bench.isEmpty())
        db.SetBench(bench);
    if (!db.Open()) {
        std::fprintf(stderr, "open: %s\n", qPrintable(db.LastError()));
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        const std::string serial = prefix.toStdString() + std::to_string(i);
        qint64 id = 0;
        if (!db.Save(HistorySample::Verification(serial, HistorySample::Start + i), id)) {
            std::fprintf(stderr, "save %d: %s\n", i, qPrintable(db.LastError()));
            return 1;
        }
    }
    return 0;
}

int List(const QString& file, int times) {
    THistoryDatabase db(file);
    std::vector<THistoryEntry> entries;
    if (!db.OpenForReading()) {
        std::fprintf(stderr, "list: %s\n", qPrintable(db.LastError()));
        return 1;
    }
    for (int i = 0; i < times; ++i) {
        if (!db.Verifications({}, entries)) {
            std::fprintf(stderr, "list: %s\n", qPrintable(db.LastError()));
            return 1;
        }
    }
    for (const THistoryEntry& e : entries)
        std::printf("%s\n", e.Serial.c_str());
    return 0;
}

// Not through THistoryDatabase: what SQLite itself finds in the file, every index included.
int Check(const QString& file) {
    int code = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "check");
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QSqlQuery q(db);
        if (!db.open() || !q.exec(QStringLiteral("PRAGMA integrity_check"))) {
            std::fprintf(stderr, "check: %s\n", qPrintable(q.lastError().text()));
            code = 1;
        }
        while (code == 0 && q.next())
            std::printf("%s\n", qPrintable(q.value(0).toString()));
        if (code == 0 && q.exec(QStringLiteral("SELECT COUNT(*) FROM verifications")) && q.next())
            std::printf("verifications %d\n", q.value(0).toInt());
    }
    QSqlDatabase::removeDatabase("check");
    return code;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool ok = false;
    if ((args.size() == 5 || args.size() == 6) && args[1] == "save") {
        const int count = args[4].toInt(&ok);
        if (ok && count >= 0)
            return Save(args[2], args[3], count, args.value(5));
    } else if ((args.size() == 3 || args.size() == 4) && args[1] == "list") {
        const int times = args.size() == 4 ? args[3].toInt(&ok) : 1;
        if (args.size() == 3 || (ok && times > 0))
            return List(args[2], times);
    } else if (args.size() == 3 && args[1] == "check") {
        return Check(args[2]);
    }
    std::fprintf(
        stderr,
        "usage: history_writer save FILE PREFIX N [BENCH] | list FILE [TIMES] | check FILE\n");
    return 2;
}
