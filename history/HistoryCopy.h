#pragma once

#include "history/HistoryDatabase.h"

#include <QString>
#include <QStringList>

#include <memory>

// Moving a laboratory over: a bench's history copied into another (the shared database).
struct THistoryCopyCounts {
    int Copied = 0;          // verifications stored in the target now
    int Present = 0;         // verifications the target held already (an earlier copy)
    int StandardsCopied = 0; // register entries the target did not have
    QStringList Refused;     // verifications not copied, each with the reason (a protocol
                             // number the target gives another verification)
};

enum class THistoryCopyMode {
    Copy, // from stays as it is
    Send, // from is a bench's waiting file (THistoryDatabase::WaitingPath()) and to the shared
          // history it waits for: a verification whose record to holds already replaces that
          // record's state (this bench's own), and each leaves from once to has it
};

// Copies every verification of from (oldest first) with its record's facts, standards used,
// corrections and exports, and the register entries to lacks, into to. Idempotent: a
// verification copied before (the same record identity) and a register entry to holds already
// (the same in every field) are not stored again. A verification whose protocol number to gives
// another verification is not copied, but listed in Refused: a signed protocol's number is not
// changed without the laboratory's word. Both histories open for writing (from may be
// migrated). false: a history cannot be read or written (error says which and why); what was
// copied before stays copied, and a second run goes on from there.
// A standard a verification used names to's register entry that has the same fields, when
// there is one. Sending, Copied counts the verifications sent and nothing else is copied.
bool CopyHistory(THistoryDatabase& from, THistoryDatabase& to, THistoryCopyCounts& counts,
                 QString& error, THistoryCopyMode mode = THistoryCopyMode::Copy);

// The bench's waiting file (THistoryDatabase::WaitingPath()) for bench, not yet opened: it gives
// no protocol numbers, which the shared history gives when the verifications arrive.
std::unique_ptr<THistoryDatabase> WaitingHistory(const QString& bench);
