#pragma once

#include "verification/Verification.h"

#include <QByteArray>
#include <QLocale>

#include <string>

// The exported forms of a verification (columns and schema in verification/README.md).

// CSV of one run of v: ";" separated, the locale's decimal separator, CR LF, like the program's
// other exports.
QByteArray VerificationRunCsv(const TVerification& v, const TVerificationRun& run,
                              const QLocale& locale = QLocale());

// JSON of the whole verification ("schemaVersion": 3), UTF-8, indented.
QByteArray VerificationJson(const TVerification& v);

inline constexpr int VerificationJsonSchemaVersion = 3;
