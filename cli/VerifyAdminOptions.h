#pragma once

// verify's options for the record's administrative facts (who owns the module, the kind of
// verification, the inspections, the standards of the register, the mark, the reasons for an
// unfit module) and the way they join what the settings remember. Parsed apart from the line,
// so that they are tested without a module.

#include "props/DataInterfaces.h"
#include "verification/VerificationAdmin.h"

#include <QtGlobal>

#include <optional>
#include <string>
#include <vector>

struct TVerifyAdminOptions {
    std::optional<std::string> Owner;
    std::optional<TVerificationKind> Kind;
    std::vector<qint64> Standards; // ids of the register, in the order given
    std::optional<TCheckResult> Inspection, Testing;
    std::optional<std::string> Sticker;
    std::optional<bool> MarkInPassport, MarkOnInstrument;
    std::optional<std::string> UnfitReasons;
    // The kind's facts, instead of those the settings remember.
    std::optional<std::string> TypeNumber, Modification, Method;
    std::optional<int> IntervalMonths;
};

// Whether any of them is given.
bool AnyVerifyAdminOption(const TVerifyAdminOptions& options);

// Whether the option is one of these (its name without "--").
bool IsVerifyAdminOption(const std::string& name);
// Reads one of them; false with the reason (one English line without the program's prefix).
bool ParseVerifyAdminOption(const std::string& name, const std::string& value,
                            TVerifyAdminOptions& options, std::string& error);

// The verification's facts: the remembered ones of the settings (the laboratory's, the kind's),
// then the options, then the register's standards by id. false with the reason when a standard
// is not in the register, or its verification is not valid on the day (a message that names it).
bool ApplyVerifyAdmin(const TVerifyAdminOptions& options, const IDataGetter& settings,
                      const std::string& kind, const std::vector<TReferenceStandard>& registered,
                      const TCalendarDate& day, TVerificationAdmin& admin, std::string& error);

// The help text's lines of these options.
std::string VerifyAdminHelpText();
