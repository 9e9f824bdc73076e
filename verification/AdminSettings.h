#pragma once

#include "props/DataInterfaces.h"
#include "verification/VerificationAdmin.h"

#include <string>
#include <vector>

// The administrative facts a laboratory keeps between verifications, in the program's settings:
// the mark cipher is the laboratory's ([Verification] MarkCipher); the type's registration
// number, the modification, the method and the interval belong to a module kind (its model
// family, "МД Велтон-04"), one group each: [VerificationKinds/Kind1] Name=<kind>, TypeNumber,
// Modification, Method, Interval (months).

inline constexpr char MarkCipherKey[] = "Verification:MarkCipher";
// The groups of the kinds are Kind1 .. Kind64.
inline constexpr int MaxRememberedKinds = 64;

// The remembered facts into admin: what is not remembered leaves admin's field as it is. An
// interval that is not a whole number from 1 to 240 is not taken.
void LoadRememberedAdmin(const IDataGetter& settings, const std::string& kind,
                         TVerificationAdmin& admin);
// Stores admin's cipher and the kind's facts (a kind not known yet takes the first free group;
// none when all are taken); the keys written, for saving them at once.
std::vector<std::string> RememberAdmin(IDataManager& settings, const std::string& kind,
                                       const TVerificationAdmin& admin);
