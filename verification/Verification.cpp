/*
 * Turns verdicts and stages into texts from the string table, picks the run that counts, and
 * decides whether two records describe the same module.
 */
#include "verification/Verification.h"

#include "resources/StringTable.h"

#include <string>

namespace {

const int IdPass = 4000, IdFail = 4001, IdAsFound = 4002, IdAsLeft = 4003, IdIncomplete = 4009;
const int IdUnsettledNote = 4300;

// Replaces the first occurrence only; a text without the marker comes back unchanged.
std::string Replace(std::string text, const std::string& marker, const std::string& value) {
    const auto at = text.find(marker);
    if (at != std::string::npos)
        text.replace(at, marker.size(), value);
    return text;
}

} // namespace

std::string VerdictText(bool pass) {
    return ResString(pass ? IdPass : IdFail);
}

std::string StageText(TVerifyStage stage) {
    return ResString(stage == TVerifyStage::AsFound ? IdAsFound : IdAsLeft);
}

std::string VerdictWord(const TVerifyVerdict& verdict) {
    // Pass is looked at only for a complete verdict.
    return verdict.Complete ? VerdictText(verdict.Pass) : ResString(IdIncomplete);
}

std::string VerdictLine(const TVerifyVerdict& verdict) {
    const std::string word = VerdictWord(verdict);
    if (verdict.Unsettled == 0)
        return word;
    // The word goes in for %1 first, then the count of unsettled points for %2.
    return Replace(Replace(ResString(IdUnsettledNote), "%1", word), "%2",
                   std::to_string(verdict.Unsettled));
}

// The as-left run takes precedence over the as-found one. The pointer leads into v, so v must
// outlive it.
const TVerificationRun* FinalRun(const TVerification& v) {
    if (v.AsLeft)
        return &*v.AsLeft;
    if (v.AsFound)
        return &*v.AsFound;
    return nullptr;
}

// A model missing on either side matches any model, while serial, kind and type must be equal.
bool SameModule(const TVerifyModuleInfo& a, const TVerifyModuleInfo& b) {
    return a.Serial == b.Serial && a.Kind == b.Kind && a.Type == b.Type &&
           (a.Model.empty() || b.Model.empty() || a.Model == b.Model);
}
