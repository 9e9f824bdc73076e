#include "history/HistoryCopy.h"

#include <algorithm>
#include <map>

namespace {

bool SameEntry(const TReferenceStandard& a, const TReferenceStandard& b) {
    return a.Name == b.Name && a.Type == b.Type && a.Category == b.Category &&
           a.Number == b.Number && a.Serial == b.Serial && a.Rank == b.Rank &&
           a.Certificate == b.Certificate && a.ValidUntil == b.ValidUntil;
}

} // namespace

std::unique_ptr<THistoryDatabase> WaitingHistory(const QString& bench) {
    auto waiting = std::make_unique<THistoryDatabase>(THistoryDatabase::WaitingPath());
    waiting->SetBench(bench);
    waiting->SetGivesProtocolNumbers(false);
    return waiting;
}

bool CopyHistory(THistoryDatabase& from, THistoryDatabase& to, THistoryCopyCounts& counts,
                 QString& error, THistoryCopyMode mode) {
    const bool sending = mode == THistoryCopyMode::Send;
    const auto failed = [&error](const THistoryDatabase& db) {
        error = db.LastError();
        return false;
    };
    if (!from.IsOpen() && !from.Open())
        return failed(from);
    std::vector<THistoryEntry> entries;
    if (!from.Verifications({}, entries))
        return failed(from);
    // Nothing waits: the shared history is not asked (it may be out of reach).
    if (sending && entries.empty())
        return true;
    if (!to.IsOpen() && !to.Open())
        return failed(to);
    if (to.LastStatus() == THistoryStatus::ReadOnly) {
        error = to.LastError();
        return false;
    }
    // The register first, so that each copied verification names the target's entry. A
    // waiting file's verifications took theirs from the shared register itself.
    const std::vector<TReferenceStandard> theirs =
        sending ? std::vector<TReferenceStandard>() : from.Standards();
    if (from.LastStatus() != THistoryStatus::Ok)
        return failed(from);
    std::vector<TReferenceStandard> ours = to.Standards();
    if (to.LastStatus() != THistoryStatus::Ok)
        return failed(to);
    std::map<std::int64_t, std::int64_t> entryIn; // from's register id -> to's
    for (const TReferenceStandard& s : theirs) {
        const auto same = std::find_if(ours.begin(), ours.end(), [&s](const TReferenceStandard& o) {
            return SameEntry(s, o);
        });
        if (same != ours.end()) {
            entryIn[s.Id] = same->Id;
            continue;
        }
        TReferenceStandard copy = s;
        copy.Id = 0;
        if (!to.SaveStandard(copy))
            return failed(to);
        entryIn[s.Id] = copy.Id;
        ours.push_back(copy);
        ++counts.StandardsCopied;
    }
    // Oldest first, as they were made.
    std::reverse(entries.begin(), entries.end());
    for (const THistoryEntry& e : entries) {
        THistoryRecord record;
        if (!from.LoadRecord(e.Id, record))
            return failed(from);
        for (TReferenceStandard& s : record.Verification.Admin.Standards) {
            const auto in = entryIn.find(s.Id);
            if (in != entryIn.end()) {
                s.Id = in->second;
                continue;
            }
            const auto same =
                std::find_if(ours.begin(), ours.end(),
                             [&s](const TReferenceStandard& o) { return SameEntry(s, o); });
            s.Id = same == ours.end() ? 0 : same->Id;
        }
        bool stored = false;
        if (to.StoreRecord(record, stored,
                           sending ? THistoryDatabase::TPresentRecord::ReplaceOwn
                                   : THistoryDatabase::TPresentRecord::Keep)) {
            // Sent only once the target holds it: a sending cut short here sends it again,
            // replacing what it stored, never a second time beside it.
            if (sending && !from.Remove(e.Id))
                return failed(from);
            ++(stored ? counts.Copied : counts.Present);
            continue;
        }
        // A refusal of this one record leaves the target as it was and usable; anything else
        // (the server gone, a full disk) ends the copy.
        if (to.LastStatus() != THistoryStatus::WriteFailed ||
            !(to.LastError().contains(QStringLiteral("protocol number")) ||
              to.LastError().contains(QStringLiteral("changes only its own"))))
            return failed(to);
        counts.Refused << QStringLiteral("verification %1 (module %2): %3")
                              .arg(e.Id)
                              .arg(QString::fromStdString(e.Serial), to.LastError());
    }
    return true;
}
