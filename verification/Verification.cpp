#include "verification/Verification.h"

const TVerificationRun* FinalRun(const TVerification& v) {
    if (v.AsLeft)
        return &*v.AsLeft;
    if (v.AsFound)
        return &*v.AsFound;
    return nullptr;
}
