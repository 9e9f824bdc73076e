#pragma once

#include "history/HistoryDatabase.h"
#include "verification/VerificationSession.h"

#include <QString>

#include <functional>
#include <map>

// The history as the verification session's archive. The front end says how the history is
// reached (opened on first use, or kept open) and how a failed save reaches the operator.
//
// A laboratory's shared history may be out of reach while a bench verifies (the server stopped,
// the network lost, the login refused, a newer schema there). With a waiting file given
// (SetWaiting), nothing measured is lost then: what the server does not take is kept in the
// bench's waiting file (THistoryDatabase::WaitingPath()) until it is sent
// (history/HistoryWaiting.h). The session then holds the verification by a negative id: minus
// its id in the waiting file.
class THistoryArchive : public IVerificationArchive {
public:
    // open: the history, or null when it cannot be had (the front end has said why); with a
    // waiting file, the shared history whether it opened or not (its LastError says why not).
    // saveFailed: a save failed; the history's LastStatus and LastError say why.
    THistoryArchive(std::function<THistoryDatabase*()> open,
                    std::function<void(THistoryDatabase&)> saveFailed);

    // waiting: the bench's waiting file, opened, or null when it cannot be had either (its
    // own failure is then the front end's to say, and the save fails). Only a shared history's
    // verifications wait (THistoryDatabase::IsShared); a file's failure is as without it. kept: a
    // verification was kept there (waitingId, its id there) because the shared history did not take
    // it, why.
    void SetWaiting(
        std::function<THistoryDatabase*()> waiting,
        std::function<void(const QString& why, THistoryDatabase& waiting, qint64 waitingId)> kept);
    // Whether a session's id is one of the waiting file.
    static bool Waits(std::int64_t id) { return id < 0; }

    bool Save(const TVerification& v, std::int64_t& id) override;
    bool Load(std::int64_t id, TVerification& out) override;
    // The newest of this bench's own (another bench's verifications are its own to change),
    // in the shared history and in the waiting file.
    bool Newest(const TVerifyModuleInfo& module, std::int64_t& id, TVerification& out) override;

private:
    // The history, open, or null.
    THistoryDatabase* Shared();
    // Whether what history does not take waits (a shared history, with a waiting file given).
    bool Sharing(const THistoryDatabase* history) const;
    bool Keep(const TVerification& v, std::int64_t& id, THistoryDatabase* shared);

    std::function<THistoryDatabase*()> FOpen;
    std::function<void(THistoryDatabase&)> FSaveFailed;
    std::function<THistoryDatabase*()> FWaiting;
    std::function<void(const QString&, THistoryDatabase&, qint64)> FKept;
    // The record identity of each verification (by the session's id) this archive has stored or
    // read: a later state is kept waiting as that record, and replaces the earlier one wherever
    // it lies when sent.
    std::map<std::int64_t, QString> FUids;
};
