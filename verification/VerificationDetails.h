#pragma once

#include "verification/Verification.h"

#include <optional>
#include <string>

// What the operator states about a verification besides its runs, and the one set of rules it
// is read by, whichever front end takes it (the details dialog, the command line's options).

struct TVerificationDetails {
    std::string Organisation;
    std::string ReferenceName, ReferenceSerial, ReferenceCertificate, ReferenceUncertainty;
    TVerifyConditions Conditions; // the operator's name included; NAN: not stated
    // The record's facts and the standards used; the protocol number and the corrections are
    // the verification's own and never taken from here.
    TVerificationAdmin Admin;
};

// The conditions a verification may be made in: a laboratory's, a workshop's or a site's, as
// far as an operator would verify there; a figure beyond them is a typing slip (hPa for kPa, a
// missing decimal point).
enum class TVerifyCondition { Temperature, Humidity, AtmosphericPressure };
struct TConditionLimits {
    double Min, Max;
};
inline constexpr TConditionLimits VerifyTemperatureLimits{-50, 60};         // °C
inline constexpr TConditionLimits VerifyHumidityLimits{0, 100};             // %
inline constexpr TConditionLimits VerifyAtmosphericPressureLimits{50, 120}; // kPa
TConditionLimits ConditionLimits(TVerifyCondition condition);

// The operator's name as it goes into the protocol and the history: one line of at most this
// many characters.
inline constexpr int VerifyMaxOperatorChars = 100;

// A decimal as an operator types it: C notation (an exponent allowed) with "." or "," as the
// decimal separator, blanks around it dropped, finite. Nothing for anything else, an empty text
// included.
std::optional<double> ParseDecimalText(const std::string& text);

enum class TConditionParse { NotStated, Stated, Malformed, OutOfRange };
// A condition as typed: blanks only are "not stated" (value NAN); a decimal within the
// condition's limits is stated. value is set for NotStated and Stated only.
TConditionParse ParseConditionText(const std::string& text, TVerifyCondition condition,
                                   double& value);

// The operator's name: one line of printable UTF-8 text (no control, format or line-separator
// characters, which would forge a line in the protocol or the history), at most
// VerifyMaxOperatorChars characters once blanks around it are dropped; empty is allowed (not
// stated). The trimmed name, or nothing when it breaks a rule.
std::optional<std::string> CheckedOperatorName(const std::string& text);

// The details applied to a verification: everything but the runs, the module, its protocol
// number and its corrections.
void ApplyDetails(const TVerificationDetails& details, TVerification& v);
// The details a stored verification holds.
TVerificationDetails DetailsOf(const TVerification& v);
