#include "history/HistoryArchive.h"

#include <utility>

namespace {

// The newest verification of module in history that its bench may change; false: none.
bool NewestIn(THistoryDatabase& history, const TVerifyModuleInfo& module, std::int64_t& id,
              TVerification& out) {
    // Newest first; the list names the module but not its model, which the record itself holds.
    for (const THistoryEntry& entry : history.Verifications(module.Serial)) {
        if (entry.Kind != module.Kind || entry.Type != module.Type ||
            entry.RangeIndex != module.RangeIndex)
            continue;
        if (!entry.Bench.empty() && QString::fromStdString(entry.Bench) != history.Bench())
            continue;
        TVerification stored;
        if (!history.Load(entry.Id, stored) || !SameModule(stored.Module, module))
            continue;
        id = entry.Id;
        out = std::move(stored);
        return true;
    }
    return false;
}

} // namespace

THistoryArchive::THistoryArchive(std::function<THistoryDatabase*()> open,
                                 std::function<void(THistoryDatabase&)> saveFailed)
    : FOpen(std::move(open)), FSaveFailed(std::move(saveFailed)) {}

void THistoryArchive::SetWaiting(
    std::function<THistoryDatabase*()> waiting,
    std::function<void(const QString& why, THistoryDatabase& waiting, qint64 waitingId)> kept) {
    FWaiting = std::move(waiting);
    FKept = std::move(kept);
}

bool THistoryArchive::Sharing(const THistoryDatabase* history) const {
    return FWaiting && history && history->IsShared();
}

THistoryDatabase* THistoryArchive::Shared() {
    THistoryDatabase* history = FOpen ? FOpen() : nullptr;
    return history && history->IsOpen() ? history : nullptr;
}

bool THistoryArchive::Save(const TVerification& v, std::int64_t& id) {
    // A verification that waits goes on waiting: it reaches the shared history whole, when the
    // waiting file is sent.
    if (Waits(id))
        return Keep(v, id, nullptr);
    THistoryDatabase* history = FOpen ? FOpen() : nullptr;
    if (history && history->IsOpen()) {
        qint64 stored = id;
        if (history->Save(v, stored)) {
            id = stored;
            return true;
        }
    }
    if (Sharing(history))
        return Keep(v, id, history);
    if (history && FSaveFailed)
        FSaveFailed(*history);
    return false;
}

bool THistoryArchive::Keep(const TVerification& v, std::int64_t& id, THistoryDatabase* shared) {
    THistoryDatabase* waiting = FWaiting ? FWaiting() : nullptr;
    if (!waiting) {
        if (shared && FSaveFailed)
            FSaveFailed(*shared);
        return false;
    }
    qint64 kept = 0;
    bool saved = false;
    if (const auto uid = FUids.find(id); uid != FUids.end()) {
        // A verification that has its record already (on the server, or waiting) is kept as
        // that record: it replaces the earlier state wherever that lies (in the waiting file, or
        // on the server when it was sent meanwhile) rather than stand beside it.
        THistoryRecord record;
        record.Verification = v;
        record.Uid = uid->second;
        record.Bench = waiting->Bench();
        bool stored = false;
        saved = waiting->StoreRecord(record, stored, THistoryDatabase::TPresentRecord::ReplaceOwn,
                                     &kept);
    } else if (id > 0) {
        // Its record was never read: kept as a new one it would be stored twice.
        if (shared && FSaveFailed)
            FSaveFailed(*shared);
        return false;
    } else {
        kept = -id;
        saved = waiting->Save(v, kept);
        if (THistoryRecord record; saved && waiting->LoadRecord(kept, record))
            FUids[-kept] = record.Uid;
    }
    if (!saved) {
        if (FSaveFailed)
            FSaveFailed(*waiting);
        return false;
    }
    // Said at each save: the operator learns what waits whenever it grows or changes.
    if (FKept)
        FKept(shared ? shared->LastError() : QString(), *waiting, kept);
    id = -kept;
    return true;
}

bool THistoryArchive::Load(std::int64_t id, TVerification& out) {
    if (Waits(id)) {
        THistoryDatabase* waiting = FWaiting ? FWaiting() : nullptr;
        THistoryRecord record;
        if (!waiting || !waiting->LoadRecord(-id, record))
            return false;
        // Sent meanwhile, its id may have gone to another verification that waits since.
        const auto known = FUids.find(id);
        if (known != FUids.end() && known->second != record.Uid)
            return false;
        FUids[id] = record.Uid;
        out = std::move(record.Verification);
        return true;
    }
    THistoryDatabase* history = Shared();
    if (!history)
        return false;
    if (!Sharing(history))
        return history->Load(id, out);
    THistoryRecord record;
    if (!history->LoadRecord(id, record))
        return false;
    FUids[id] = record.Uid;
    out = std::move(record.Verification);
    return true;
}

bool THistoryArchive::Newest(const TVerifyModuleInfo& module, std::int64_t& id,
                             TVerification& out) {
    std::int64_t sharedId = 0, waitingId = 0;
    TVerification inShared, inWaiting;
    THistoryDatabase* history = Shared();
    const bool shared = history && NewestIn(*history, module, sharedId, inShared);
    THistoryDatabase* waiting = FWaiting ? FWaiting() : nullptr;
    const bool waits = waiting && NewestIn(*waiting, module, waitingId, inWaiting);
    if (waits && (!shared || inWaiting.Started >= inShared.Started)) {
        id = -waitingId;
        out = std::move(inWaiting);
        return true;
    }
    if (!shared)
        return false;
    id = sharedId;
    if (Sharing(history))
        return Load(sharedId, out); // so that its record identity is known
    out = std::move(inShared);
    return true;
}
