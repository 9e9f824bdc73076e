// Figures of the verification history: the time to save one verification of 21 points in a
// fresh file and in a file of 10,000 verifications, and to open that file, list all of it, list
// its modules and load one back. The files go to a temporary folder (or the one given).
// Given a laboratory's server as well (an empty PostgreSQL database, which it fills and leaves
// filled: it deletes nothing), the same figures of the 10,000 there.
// Run: build/bench/bench_history [folder] [postgresql://user@host/empty_database]

#include "HistorySample.h"
#include "history/HistoryDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int Samples = 15;
constexpr int Stored = 10000;
constexpr int Modules = 500; // 20 verifications each

// One verification of module "B<module>" as found, 21 points rising, n minutes after the start.
TVerification TwentyOnePoints(int module, int n) {
    TVerification v =
        HistorySample::Verification("B" + std::to_string(module), HistorySample::Start);
    v.AsFound.emplace(HistorySample::Run(TVerifyStage::AsFound, 21, false, 0.01, -1,
                                         HistorySample::Start + n * HistorySample::Minute));
    v.AsLeft.reset();
    v.Started = HistorySample::Start + n * HistorySample::Minute;
    return v;
}

struct TFigure {
    double Median = 0, Worst = 0;
};

TFigure Measure(int samples, const std::function<void()>& setUp,
                const std::function<void()>& measured) {
    std::vector<double> ms;
    for (int i = 0; i < samples; ++i) {
        setUp();
        QElapsedTimer timer;
        timer.start();
        measured();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

void Print(const char* what, const TFigure& f, int samples) {
    std::printf("%-58s %9.2f ms (%9.2f)  of %d\n", what, f.Median, f.Worst, samples);
}

[[noreturn]] void Die(const THistoryDatabase& db, const char* what) {
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(db.LastError()));
    std::exit(1);
}

} // namespace

// Fills the history at location with Stored verifications, one save each, and prints what it
// takes to save another, open it, list it and load one back.
void MeasureStored(const QString& location, int& n, const std::function<qint64()>& size) {
    QElapsedTimer filling;
    filling.start();
    {
        THistoryDatabase db(location);
        if (!db.Open())
            Die(db, "open");
        if (!db.Verifications().empty()) {
            std::fprintf(stderr, "%s holds verifications already: give an empty one\n",
                         qPrintable(db.Path()));
            std::exit(1);
        }
        for (int i = 0; i < Stored; ++i) {
            qint64 id = 0;
            if (!db.Save(TwentyOnePoints(i % Modules, i), id))
                Die(db, "save");
        }
    }
    const double fillSeconds = double(filling.elapsed()) / 1000.0;

    std::unique_ptr<THistoryDatabase> big;
    const TFigure open = Measure(
        Samples, [&]() { big.reset(); },
        [&]() {
            big = std::make_unique<THistoryDatabase>(location);
            if (!big->Open())
                Die(*big, "open");
        });
    const TFigure bigSave = Measure(
        Samples, []() {},
        [&]() {
            ++n;
            qint64 id = 0;
            if (!big->Save(TwentyOnePoints(n % Modules, Stored + n), id))
                Die(*big, "save");
        });
    std::size_t listed = 0;
    const TFigure list = Measure(
        Samples, []() {}, [&]() { listed = big->Verifications("").size(); });
    std::size_t modules = 0;
    const TFigure listModules = Measure(
        Samples, []() {}, [&]() { modules = big->Modules().size(); });
    std::size_t ofOne = 0;
    const TFigure listOne = Measure(
        Samples, []() {}, [&]() { ofOne = big->Verifications("B100").size(); });
    const qint64 someId = big->Verifications("B100").front().Id;
    const TFigure load = Measure(
        Samples, []() {},
        [&]() {
            TVerification v;
            if (!big->Load(someId, v))
                Die(*big, "load");
        });

    Print("Save one verification of 21 points, 10,000 stored", bigSave, Samples);
    Print(big->IsShared() ? "Open the database of 10,000"
                          : "Open the file of 10,000 (with its quick check)",
          open, Samples);
    std::printf("%-58s %9zu rows\n", "", listed);
    Print("List all verifications, Verifications(\"\")", list, Samples);
    std::printf("%-58s %9zu rows\n", "", modules);
    Print("List the modules, Modules()", listModules, Samples);
    std::printf("%-58s %9zu rows\n", "", ofOne);
    Print("List one module's, Verifications(serial)", listOne, Samples);
    Print("Load one verification", load, Samples);
    const qint64 bytes = size();
    std::printf("Filling with %d verifications one save each: %.1f s", Stored, fillSeconds);
    if (bytes > 0)
        std::printf(", %.1f MiB", double(bytes) / 1048576.0);
    std::printf("\n");
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    const QString server = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QDir().mkpath(folder);
    std::printf("Verification history in %s; median (worst) wall time\n", qPrintable(folder));

    // Save into a new, empty file each time.
    int n = 0;
    std::unique_ptr<THistoryDatabase> fresh;
    const TFigure freshSave = Measure(
        Samples,
        [&]() {
            const QString path = folder + QStringLiteral("/fresh-%1.sqlite").arg(n);
            ++n;
            fresh = std::make_unique<THistoryDatabase>(path);
            if (!fresh->Open())
                Die(*fresh, "open");
        },
        [&]() {
            qint64 id = 0;
            if (!fresh->Save(TwentyOnePoints(n, n), id))
                Die(*fresh, "save");
        });
    fresh.reset();

    Print("Save one verification of 21 points, fresh file", freshSave, Samples);
    // A file of 10,000 verifications, written as the program would, one save each.
    const QString bigPath = folder + QStringLiteral("/big.sqlite");
    QFile::remove(bigPath);
    MeasureStored(bigPath, n, [&bigPath]() {
        return QFileInfo(bigPath).size() + QFileInfo(bigPath + "-wal").size();
    });
    if (!server.isEmpty()) {
        std::printf("\nThe same on the server %s\n", qPrintable(THistoryDatabase(server).Path()));
        MeasureStored(server, n, []() { return qint64(0); });
    }
    return 0;
}
