#include "history/HistoryArchive.h"

#include <utility>

THistoryArchive::THistoryArchive(std::function<THistoryDatabase*()> open,
                                 std::function<void(THistoryDatabase&)> saveFailed)
    : FOpen(std::move(open)), FSaveFailed(std::move(saveFailed)) {}

bool THistoryArchive::Save(const TVerification& v, std::int64_t& id) {
    THistoryDatabase* history = FOpen ? FOpen() : nullptr;
    if (!history)
        return false;
    qint64 stored = id;
    if (!history->Save(v, stored)) {
        if (FSaveFailed)
            FSaveFailed(*history);
        return false;
    }
    id = stored;
    return true;
}

bool THistoryArchive::Load(std::int64_t id, TVerification& out) {
    THistoryDatabase* history = FOpen ? FOpen() : nullptr;
    return history && history->Load(id, out);
}

bool THistoryArchive::Newest(const TVerifyModuleInfo& module, std::int64_t& id,
                             TVerification& out) {
    THistoryDatabase* history = FOpen ? FOpen() : nullptr;
    if (!history)
        return false;
    // Newest first; the list names the module but not its model, which the record itself holds.
    for (const THistoryEntry& entry : history->Verifications(module.Serial)) {
        if (entry.Kind != module.Kind || entry.Type != module.Type ||
            entry.RangeIndex != module.RangeIndex)
            continue;
        TVerification stored;
        if (!history->Load(entry.Id, stored) || !SameModule(stored.Module, module))
            continue;
        id = entry.Id;
        out = std::move(stored);
        return true;
    }
    return false;
}
