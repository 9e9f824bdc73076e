// Figures of the Fund's export: the time to export N stored verifications (each with its
// protocol rendered and attached), per verification, the bytes a result takes, and how many
// results one file of 5 000 000 bytes holds. The history and the files go to a temporary folder.
// Run: build/bench/bench_arshin [N]   (default 100)

#include "export/ArshinExport.h"
#include "export/ArshinSample.h"
#include "history/HistoryDatabase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    // Must precede the application object, which picks its platform plugin when constructed;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // atoi gives 0 for text that is no number; the floor of 1 keeps the divisions by count
    // defined.
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    QTemporaryDir dir;
    // Declared after dir, so destroyed before it: the database object is gone when the temporary
    // folder is removed.
    THistoryDatabase history(dir.filePath(QStringLiteral("history.sqlite")));
    if (!dir.isValid() || !history.Open()) {
        std::fprintf(stderr, "no history\n");
        return 1;
    }
    std::vector<qint64> ids;
    for (int i = 0; i < count; ++i) {
        qint64 id = 0;
        // The last argument is false for i = 4, 9, 14 and so on: 20 of the default 100.
        if (!history.Save(arshin_sample::Complete("S" + std::to_string(i),
                                                  HistorySample::Start + i * 0.001, i % 5 != 4),
                          id)) {
            std::fprintf(stderr, "not saved: %s\n", qPrintable(history.LastError()));
            return 1;
        }
        ids.push_back(id);
    }
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    TArshinExportSettings settings;
    settings.Folder = out;
    settings.Locale = QLocale(QStringLiteral("ru_RU"));
    settings.Now = HistorySample::Start + 1;
    QElapsedTimer timer;
    // Started only now, so filling the history is not counted in the export's time.
    timer.start();
    const TArshinExportOutcome outcome = ExportToArshin(history, ids, settings);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (outcome.Status != TArshinExportOutcome::Written) {
        std::fprintf(stderr, "not written: %s\n", qPrintable(outcome.Error));
        return 1;
    }
    qint64 bytes = 0;
    for (const QString& file : outcome.Files)
        bytes += QFileInfo(file).size();
    // Each file carries one start and one end around its results; with 3 files, 3 frames come off
    // the total before dividing by count.
    const qint64 frame = ArshinApplicationStart().size() + ArshinApplicationEnd().size();
    const double perResult = double(bytes - frame * outcome.Files.size()) / count;
    std::printf("verifications exported:  %d into %lld file(s), %lld bytes\n", count,
                static_cast<long long>(outcome.Files.size()), static_cast<long long>(bytes));
    std::printf("time:                    %.0f ms, %.1f ms per verification\n", ms, ms / count);
    std::printf("bytes per result:        %.0f (its protocol attached)\n", perResult);
    // One frame comes off the limit and the cast drops the fraction: a frame of 1,000 and 50,000
    // per result give 4,999,000 / 50,000 = 99.98, printed as 99.
    std::printf("results per 5 MB file:   %lld\n",
                static_cast<long long>((ArshinFileLimitBytes - frame) / perResult));
    return 0;
}
