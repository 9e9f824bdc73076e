// The verifications a laboratory's shared history could not take (the server out of reach, the
// login refused, a newer schema there): kept in the bench's waiting file, the operator told what
// waits, and sent when the window next starts.

#include "app/MainWindow.h"

#include "history/HistoryCopy.h"
#include "history/HistoryDatabase.h"
#include "process/Clock.h"
#include "ui/UiText.h"
#include "ui/dialogs/UserPrompts.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Ids for Res(); a text's placeholders must match the values filled in below: four for
// MsgKeptWaiting and MsgStillWaiting, three for MsgWaitsStill, two for MsgWaitingSent and
// TextWaitingEntry.
const int MsgKeptWaiting = 4660;
const int MsgWaitingSent = 4661;
const int MsgStillWaiting = 4662;
const int TextWaitingEntry = 4663;
const int MsgWaitsStill = 4664;

// "модуль № 1234, 18.12.2026 10:00; ...", oldest first.
QString WaitingText(std::vector<THistoryEntry> entries) {
    // The vector came by value, so turning it round leaves the caller's list as it was.
    std::reverse(entries.begin(), entries.end());
    QStringList items;
    for (const THistoryEntry& e : entries) {
        const TDateTimeParts p = DecodeDateTime(e.Started);
        const QString when = QStringLiteral("%1.%2.%3 %4:%5")
                                 .arg(p.Day, 2, 10, QLatin1Char('0'))
                                 .arg(p.Month, 2, 10, QLatin1Char('0'))
                                 .arg(p.Year)
                                 .arg(p.Hour, 2, 10, QLatin1Char('0'))
                                 .arg(p.Minute, 2, 10, QLatin1Char('0'));
        // Both values go into one arg call, so a "%2" inside a serial is not taken for the place
        // of the date.
        items << Res(TextWaitingEntry).arg(QString::fromStdString(e.Serial), when);
    }
    return items.join(QStringLiteral("; "));
}

} // namespace

// What a sending at the start did, made on the sending's thread.
struct TWaitingSendOutcome {
    // Plain copies of the paths and the error text, so that the report needs no history object of
    // the sending's thread.
    QString Shared, WaitingPath, Error;
    THistoryCopyCounts Counts;
    bool Sent = false;
    bool Listed = false; // Left holds what still waits
    std::vector<THistoryEntry> Left;
};

// Yields the history even when it did not open, provided it is shared: a non-null result is
// therefore no promise that it is open.
THistoryDatabase* TfrmMain::ArchiveHistory() {
    if (THistoryDatabase* history = OpenHistory(false))
        return history;
    // What a shared history does not take waits, and the operator is told so then.
    if (FHistory && FHistory->IsShared())
        return FHistory.get();
    if (FHistory)
        WarnHistory(*FHistory);
    return nullptr;
}

// Null when the configured history is not shared or the waiting file does not open; the latter has
// been reported by then. The window keeps the object, so callers must not delete it.
THistoryDatabase* TfrmMain::WaitingHistoryFile() {
    if (!FHistory || !FHistory->IsShared())
        return nullptr;
    if (FWaitingHistory && FWaitingHistory->IsOpen())
        return FWaitingHistory.get();
    FWaitingHistory = WaitingHistory(FHistory->Bench());
    if (!FWaitingHistory->Open()) {
        WarnHistory(*FWaitingHistory);
        return nullptr;
    }
    return FWaitingHistory.get();
}

// Needs FHistory to be set, since its path goes into the log and the message.
void TfrmMain::WarnKeptWaiting(const QString& why, THistoryDatabase& waiting, qint64 waitingId) {
    qWarning("history %s: verification kept in %s as %lld: %s", qPrintable(FHistory->Path()),
             qPrintable(waiting.Path()), static_cast<long long>(waitingId), qPrintable(why));
    const QString path = QDir::toNativeSeparators(waiting.Path());
    // Everything in the waiting file is listed, not just the verification kept now.
    const QString waits = WaitingText(waiting.Verifications());
    // No reason: the verification waited already, and goes on waiting whole.
    FPrompts->Warning(this, why.isEmpty()
                                ? Res(MsgWaitsStill).arg(FHistory->Path(), path, waits)
                                : Res(MsgKeptWaiting).arg(FHistory->Path(), why, path, waits));
}

void TfrmMain::SendWaitingVerifications() {
    const std::unique_ptr<THistoryDatabase> configured = ConfiguredHistory();
    if (!configured->IsShared() || !QFileInfo::exists(THistoryDatabase::WaitingPath()))
        return;
    const QString location = ConfiguredHistoryLocation();
    const QString bench = configured->Bench();
    // Held by both the thread's function and the finished handler. No lock is needed: the handler
    // reads it only after the function has returned.
    auto outcome = std::make_shared<TWaitingSendOutcome>();
    // Every history object of the sending is made, used and dropped on its thread.
    FWaitingSender = QThread::create([location, bench, outcome] {
        THistoryDatabase shared(location);
        shared.SetBench(bench);
        const std::unique_ptr<THistoryDatabase> waiting = WaitingHistory(bench);
        outcome->Shared = shared.Path();
        outcome->WaitingPath = waiting->Path();
        outcome->Sent =
            CopyHistory(*waiting, shared, outcome->Counts, outcome->Error, THistoryCopyMode::Send);
        // Read after the copying, so that Left shows what remains and not what was there before.
        outcome->Listed = waiting->IsOpen() && waiting->Verifications({}, outcome->Left);
        // An error from the copying is kept, as it came first.
        if (!outcome->Listed && outcome->Error.isEmpty())
            outcome->Error = waiting->LastError();
    });
    FWaitingSender->setObjectName(QStringLiteral("WaitingSender"));
    // With the window as context the handler runs on the window's thread, where prompts and the
    // status text may be touched.
    connect(FWaitingSender, &QThread::finished, this, [this, outcome] {
        FWaitingSender->deleteLater();
        FWaitingSender = nullptr;
        ReportWaitingSent(*outcome);
    });
    FWaitingSender->start();
}

void TfrmMain::ReportWaitingSent(const TWaitingSendOutcome& outcome) {
    if (!outcome.Error.isEmpty())
        qWarning("history %s: waiting verifications in %s: %s", qPrintable(outcome.Shared),
                 qPrintable(outcome.WaitingPath), qPrintable(outcome.Error));
    for (const QString& refused : outcome.Counts.Refused)
        qWarning("history %s: not sent: %s", qPrintable(outcome.Shared), qPrintable(refused));
    // A partial sending reports twice: with three copied and one left, the status text gives the
    // three and the warning below names the one.
    if (outcome.Counts.Copied > 0)
        SetStatusText(Res(MsgWaitingSent).arg(outcome.Shared).arg(outcome.Counts.Copied));
    // An empty Left counts only when the list was read; otherwise the warning follows with "?" in
    // place of the entries.
    if (outcome.Listed && outcome.Left.empty())
        return;
    // Refusals, when there are some, replace the general error in the message; the log has both.
    QString why = outcome.Error;
    if (!outcome.Counts.Refused.isEmpty())
        why = outcome.Counts.Refused.join(QStringLiteral("; "));
    FPrompts->Warning(this,
                      Res(MsgStillWaiting)
                          .arg(outcome.Shared, why.isEmpty() ? QStringLiteral("—") : why,
                               outcome.Listed ? WaitingText(outcome.Left) : QStringLiteral("?"),
                               QDir::toNativeSeparators(outcome.WaitingPath)));
}
