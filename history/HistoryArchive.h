#pragma once

#include "history/HistoryDatabase.h"
#include "verification/VerificationSession.h"

#include <functional>

// The history as the verification session's archive. The front end says how the history is
// reached (opened on first use, or kept open) and how a failed save reaches the operator.
class THistoryArchive : public IVerificationArchive {
public:
    // open: the history, or null when it cannot be had (the front end has said why).
    // saveFailed: a save failed; the history's LastStatus and LastError say why.
    THistoryArchive(std::function<THistoryDatabase*()> open,
                    std::function<void(THistoryDatabase&)> saveFailed);

    bool Save(const TVerification& v, std::int64_t& id) override;
    bool Load(std::int64_t id, TVerification& out) override;
    bool Newest(const TVerifyModuleInfo& module, std::int64_t& id, TVerification& out) override;

private:
    std::function<THistoryDatabase*()> FOpen;
    std::function<void(THistoryDatabase&)> FSaveFailed;
};
