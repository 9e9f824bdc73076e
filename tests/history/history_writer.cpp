// Saves N verifications to a history file as fast as it can, as a second program would while
// the first one writes too. Arguments: file, serial prefix, N. Exit code 0 when all were saved.
#include "HistorySample.h"
#include "history/HistoryDatabase.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: history_writer FILE PREFIX COUNT\n");
        return 2;
    }
    bool ok = false;
    const int count = args[3].toInt(&ok);
    if (!ok || count < 0) {
        std::fprintf(stderr, "COUNT must be a number\n");
        return 2;
    }
    THistoryDatabase db(args[1]);
    if (!db.Open()) {
        std::fprintf(stderr, "open: %s\n", qPrintable(db.LastError()));
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        const std::string serial = args[2].toStdString() + std::to_string(i);
        qint64 id = 0;
        if (!db.Save(HistorySample::Verification(serial, HistorySample::Start + i), id)) {
            std::fprintf(stderr, "save %d: %s\n", i, qPrintable(db.LastError()));
            return 1;
        }
    }
    return 0;
}
