#pragma once

#include "verification/Verification.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

// The printed protocol of a verification ("Протокол поверки"): the organisation, the module, the
// reference instrument, the conditions, each run's table of points with its verdict, the
// verification's verdict and the signature lines.

// The protocol as HTML for QTextDocument: Russian, numbers with locale's decimal separator.
QString VerificationProtocolHtml(const TVerification& v, const QLocale& locale);
// The A4 PDF below, in memory: false with an English message when it cannot be rendered.
bool RenderVerificationProtocol(const TVerification& v, const QLocale& locale, QByteArray& pdf,
                                QString& error);
// Renders the A4 PDF "Протокол поверки" of v (as-found run and, when made, as-left run) with
// page numbers. Needs a QGuiApplication. false with a message (English detail) when the file
// cannot be written; the file is written as props/OutputFile.h writes the program's files
// (whole or not at all, never over the history or the settings).
bool WriteVerificationProtocol(const TVerification& v, const QString& fileName,
                               const QLocale& locale, QString& error);
