#pragma once

// The administrative facts of a verification in the history: the columns of its row, the
// standards it used and the corrections made between its runs (tables in history/README.md).
// Called by THistoryDatabase inside its transactions.

#include "verification/Verification.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

// Writes v's facts for the stored verification id, replacing what was there, and gives it a
// protocol number when it has none: the next of its year, or (keepNumber, a record copied from
// another history) the one v states, which fails when another verification has it; a history
// that gives none (giveNumber false) leaves it without. An invalid QSqlError on success.
QSqlError SaveVerificationAdmin(const QSqlDatabase& db, qint64 id, const TVerification& v,
                                bool keepNumber = false, bool giveNumber = true);

// Reads them back into admin; false with the reason (English) when a stored value cannot be a
// fact of this program (an unknown code, a number out of range).
bool LoadVerificationAdmin(const QSqlDatabase& db, qint64 id, TVerificationAdmin& admin,
                           QString& error);

// "0007-2026": the protocol's number in its year.
QString ProtocolNumberText(int year, int number);

// Gives every stored verification without one a protocol number, in the order they were made:
// the step after the columns of the numbers were added.
QSqlError NumberStoredProtocols(const QSqlDatabase& db);
