#pragma once

// The Fund's («ФГИС «Аршин»») upload of stored verifications: one application per file, one
// result per verification, in the namespace of the import format of 2020-06-19 (element tree,
// types and limits in export/README.md). Files hold whole results only and stay within the
// portal's 5 MB; every file is a complete application.

#include "verification/Verification.h"

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <vector>

class THistoryDatabase;

inline constexpr char ArshinNamespace[] =
    "urn://fgis-arshin.gost.ru/module-verifications/import/2020-06-19";
// The stricter reading of "5 MB": bytes of the final UTF-8 file.
inline constexpr qint64 ArshinFileLimitBytes = 5000000;
// The number of results a file holds at most, as the Fund's own generators cap it.
inline constexpr int ArshinMaxResults = 5000;

// What the verification lacks for an upload, each as a line the operator reads (Russian); empty
// when it can be uploaded.
QStringList ArshinGaps(const TVerification& v);

// The verification's result element as it stands inside an application (UTF-8, without the
// namespace's declaration, which the application holds), with the protocol attached when
// protocolPdf is not empty. Only for a verification without ArshinGaps.
QByteArray ArshinResultXml(const TVerification& v, const QByteArray& protocolPdf);

// The protocol's file name in the upload: "protocol-0007-2026.pdf".
QString ArshinProtocolFileName(const TVerification& v);

// The application around the results: the declaration and the root's start tag, and its end.
QByteArray ArshinApplicationStart();
QByteArray ArshinApplicationEnd();

// The results in files: each file's results in order, a file as full as the limits allow. false
// when one result alone with the application around it is above limitBytes (its index in
// tooLarge).
bool ArshinSplit(const std::vector<qint64>& resultBytes, qint64 limitBytes, int maxResults,
                 std::vector<std::vector<std::size_t>>& files, std::size_t& tooLarge);

struct TArshinExportSettings {
    QString Folder; // exists; the files go into it
    QString Stem;   // files <Stem>_001.xml, <Stem>_002.xml, ...
    qint64 LimitBytes = ArshinFileLimitBytes;
    int MaxResults = ArshinMaxResults;
    QLocale Locale; // the protocols' numbers
    double Now = 0; // TDateTime of the history's marks
};

struct TArshinExportOutcome {
    enum TStatus {
        Written,     // every file written (Marked says whether the history remembers it)
        Lacking,     // some verification lacks facts (Lacks); nothing written
        TooLarge,    // one verification alone exceeds the limit (Lacks names it); nothing written
        Unreadable,  // a verification cannot be read from the history (Lacks); nothing written
        WriteFailed, // a protocol or a file could not be written (Error); nothing left behind
        NothingChosen,
    };
    TStatus Status = NothingChosen;
    QStringList Lacks; // the operator's lines (Russian), one per verification
    QString Error;     // English detail of a failure
    QStringList Files; // the files written, in order
    std::vector<std::vector<qint64>> FileIds; // the verifications of each file
    int Results = 0;                          // verifications written
    bool Marked = false;                      // the history remembers them as exported
    QString MarkError;                        // why it does not
};

// Loads the verifications ids from the history, refuses the whole export when any lacks facts,
// renders each protocol (needs a QGuiApplication), writes the files and marks the verifications
// as exported into them.
TArshinExportOutcome ExportToArshin(THistoryDatabase& history, const std::vector<qint64>& ids,
                                    const TArshinExportSettings& settings);

// "arshin-20261215-100000": a stem from the time, for files that replace no earlier export.
QString ArshinFileStem(double now);
