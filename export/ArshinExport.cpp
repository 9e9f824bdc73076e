/*
 * Turns stored verifications into XML applications for the Fund's portal, as one or more files
 * under a byte limit and a result count. ExportToArshin drives the work: it loads each id,
 * collects what ArshinGaps finds lacking, and goes on only when nothing is. Each verification then
 * becomes a finished XML fragment with its protocol PDF inside, ArshinSplit groups the fragments
 * by size, and each file is the common start, its fragments and the common end joined as bytes.
 * The history is marked last, once the files are on disk. Fragments, start and end must come from
 * writers set up alike, since they are cut from separate documents and have to fit together.
 */
#include "export/ArshinExport.h"

#include "props/OutputFile.h"

#include "history/HistoryDatabase.h"
#include "process/Clock.h"
#include "report/VerificationProtocol.h"
#include "resources/StringTable.h"
#include "verification/VerificationConclusion.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace {

// String-table ids: the captions of the facts, then the export's own texts.
enum : int {
    IdSerial = 4011,
    IdTemperature = 4036,
    IdHumidity = 4037,
    IdAtmospheric = 4038,
    IdOperator = 4039,
    IdTypeNumber = 4522,
    IdModification = 4523,
    IdOwner = 4524,
    IdKind = 4525,
    IdMethod = 4528,
    IdInspection = 4529,
    IdTesting = 4530,
    IdStandards = 4533,
    IdInterval = 4559,
    IdCipher = 4560,
    IdReasons = 4564,
    // From here on the ids name message templates. IdNotStated and IdTooLong take one of the
    // captions above as their first argument, so the same caption serves several messages.
    IdNotStated = 4584,
    IdNotComplete = 4585,
    IdBadCipher = 4586,
    IdBadSticker = 4587,
    IdTooLong = 4588,
    IdLacksLine = 4589,
    IdTooLarge = 4590,
    IdUnreadable = 4591,
    IdStandardExpired = 4592,
};

// The Fund's string lengths, in characters.
constexpr int Text32 = 32, Text128 = 128, Text512 = 512, Text1024 = 1024;

QString Res(int id) {
    return QString::fromStdString(ResString(id));
}

// Trims just as the checks in ArshinGaps do, so the text written is the text whose length and
// presence were checked.
QString Q(const std::string& text) {
    return QString::fromStdString(TrimBlanks(text));
}

// A condition as laboratories write it: the figure with a decimal comma and its unit.
QString ConditionText(double value, const char* unit) {
    // The shortest form that reads back as the same double, without padding: 23.5 becomes "23,5
    // °C" and 20.0 becomes "20 °C". QString::number ignores the system locale and gives a point,
    // which the next step turns into a comma.
    QString figure = QString::number(value, 'g', QLocale::FloatingPointShortest);
    figure.replace(QLatin1Char('.'), QLatin1Char(','));
    return figure + QLatin1Char(' ') + QString::fromUtf8(unit);
}

// A required text: "не указано: <caption>" when empty, "<caption>: длиннее N символов" when
// beyond the Fund's length.
void Require(QStringList& gaps, const std::string& text, int captionId, int maxChars) {
    const std::string trimmed = TrimBlanks(text);
    if (trimmed.empty())
        gaps << Res(IdNotStated).arg(Res(captionId));
    else if (Utf8Length(trimmed) > std::size_t(maxChars))
        gaps << Res(IdTooLong).arg(Res(captionId)).arg(maxChars);
}

// A thin layer over the writer that puts every element in the Fund's namespace. It keeps only a
// reference, so the writer must outlive it, and each Start() needs its own End(); Text() opens and
// closes its element itself.
class TXml {
public:
    explicit TXml(QXmlStreamWriter& writer) : W(writer) {}
    void Start(const char* name) {
        W.writeStartElement(QLatin1String(ArshinNamespace), Name(name));
    }
    void End() { W.writeEndElement(); }
    void Text(const char* name, const QString& text) {
        W.writeTextElement(QLatin1String(ArshinNamespace), Name(name), text);
    }
    void Flag(const char* name, bool value) {
        Text(name, value ? QStringLiteral("true") : QStringLiteral("false"));
    }

private:
    static QString Name(const char* name) { return QString::fromLatin1(name); }
    QXmlStreamWriter& W;
};

// The caller owns the result and must destroy it before the buffer it writes to. All callers share
// these formatting settings, which keeps separately produced pieces consistent once they are
// joined.
QXmlStreamWriter* NewWriter(QBuffer& buffer) {
    auto* writer = new QXmlStreamWriter(&buffer);
    writer->setAutoFormatting(true);
    writer->setAutoFormattingIndent(2);
    return writer;
}

// The start of an application up to where its first result begins; the writer stays in the
// root element.
void WriteStart(QXmlStreamWriter& w) {
    // The order matters: the namespace is declared before the root element is opened, so the
    // declaration lands on the root and the elements below use its prefix without declaring it
    // again.
    w.writeStartDocument();
    w.writeNamespace(QLatin1String(ArshinNamespace), QStringLiteral("gost"));
    w.writeStartElement(QLatin1String(ArshinNamespace), QStringLiteral("application"));
    // Closes the root's start tag, so that what follows is the results alone.
    w.writeCharacters(QStringLiteral("\n"));
}

// Groups the standards by category, keeping their given order within a group. A group's element is
// opened at its first member, so a category nobody uses leaves no empty element. For example, two
// unit standards and one approved type give one "uve" with two numbers, then one "mis" with one
// "mi".
void WriteMeans(TXml& x, const std::vector<TReferenceStandard>& standards) {
    x.Start("means");
    // The Fund's usual order: uve, mieta, mis.
    const TStandardCategory byNumber[] = {TStandardCategory::UnitStandard,
                                          TStandardCategory::InstrumentAsStandard};
    for (const TStandardCategory category : byNumber) {
        bool open = false;
        for (const TReferenceStandard& s : standards) {
            if (s.Category != category)
                continue;
            if (!open) {
                x.Start(category == TStandardCategory::UnitStandard ? "uve" : "mieta");
                open = true;
            }
            x.Text("number", Q(s.Number));
        }
        if (open)
            x.End();
    }
    // Handled apart from the loop above because each entry here is an "mi" element with a type
    // number and a serial, not a bare number.
    bool open = false;
    for (const TReferenceStandard& s : standards) {
        if (s.Category != TStandardCategory::ApprovedType)
            continue;
        if (!open) {
            x.Start("mis");
            open = true;
        }
        x.Start("mi");
        x.Text("typeNum", Q(s.Number));
        x.Text("manufactureNum", Q(s.Serial));
        x.End();
    }
    if (open)
        x.End();
    x.End();
}

} // namespace

// Returns one operator-readable line for each thing that stops the verification from being
// exported; an empty list means it can go. It collects everything and does not stop at the first
// gap, so the operator can put all of it right in one pass.
QStringList ArshinGaps(const TVerification& v) {
    QStringList gaps;
    const TVerificationAdmin& a = v.Admin;
    const TVerifyConclusion conclusion = Conclusion(v);
    if (!conclusion.Decided)
        gaps << Res(IdNotComplete);
    Require(gaps, a.TypeNumber, IdTypeNumber, Text32);
    Require(gaps, v.Module.Serial, IdSerial, Text128);
    Require(gaps, a.Modification, IdModification, Text128);
    const std::string cipher = TrimBlanks(a.MarkCipher);
    if (cipher.empty())
        gaps << Res(IdNotStated).arg(Res(IdCipher));
    else if (!ValidMarkCipher(cipher))
        gaps << Res(IdBadCipher).arg(QString::fromStdString(cipher));
    Require(gaps, a.Owner, IdOwner, Text512);
    if (a.Kind == TVerificationKind::NotStated)
        gaps << Res(IdNotStated).arg(Res(IdKind));
    if (a.Inspection.Outcome == TCheckOutcome::NotStated)
        gaps << Res(IdNotStated).arg(Res(IdInspection));
    if (a.Testing.Outcome == TCheckOutcome::NotStated)
        gaps << Res(IdNotStated).arg(Res(IdTesting));
    // What is required depends on the outcome: a fit instrument needs an interval, an unfit one
    // needs reasons. An undecided verification is asked for neither, as it already has its own
    // line from above.
    if (conclusion.Decided && conclusion.Fit) {
        // Zero, a negative number and a value above MaxIntervalMonths all give the same "not
        // stated" line.
        if (a.IntervalMonths <= 0 || a.IntervalMonths > MaxIntervalMonths)
            gaps << Res(IdNotStated).arg(Res(IdInterval));
        const std::string sticker = TrimBlanks(a.StickerNumber);
        // The sticker is optional, so an empty one passes and only a filled one is checked for its
        // form.
        if (!sticker.empty() && !ValidStickerNumber(sticker))
            gaps << Res(IdBadSticker).arg(QString::fromStdString(sticker));
    } else if (conclusion.Decided) {
        Require(gaps, a.UnfitReasons, IdReasons, Text1024);
    }
    Require(gaps, a.MethodTitle, IdMethod, Text128);
    // Only the length is checked: the operator's name may be empty, and ArshinResultXml then
    // leaves the element out.
    if (Utf8Length(TrimBlanks(v.Conditions.Operator)) > std::size_t(Text128))
        gaps << Res(IdTooLong).arg(Res(IdOperator)).arg(Text128);
    if (a.Standards.empty())
        gaps << Res(IdNotStated).arg(Res(IdStandards));
    const TCalendarDate day = VerificationDate(v);
    for (const TReferenceStandard& s : a.Standards) {
        for (const TStandardProblem problem : StandardProblems(s))
            gaps << Res(StandardProblemTextId(problem));
        // Expiry is judged against the day of the verification, not the day of the export, so a
        // standard that has run out since then is still accepted. Without a valid expiry date this
        // check is skipped.
        if (s.ValidUntil.Valid() && !StandardValidOn(s, day))
            gaps << Res(IdStandardExpired)
                        .arg(QString::fromStdString(StandardTitle(s)),
                             QString::fromStdString(RussianDateText(s.ValidUntil)));
    }
    const std::pair<double, int> conditions[] = {{v.Conditions.Temperature, IdTemperature},
                                                 {v.Conditions.AtmosphericPressure, IdAtmospheric},
                                                 {v.Conditions.Humidity, IdHumidity}};
    for (const auto& [value, caption] : conditions) {
        // NaN and infinity count as not stated; zero is a real reading and passes.
        if (!std::isfinite(value))
            gaps << Res(IdNotStated).arg(Res(caption));
    }
    return gaps;
}

// The name given to the PDF inside the XML, not a file on disk: number 17 gives "protocol-17.pdf",
// and no number gives "protocol-0.pdf".
QString ArshinProtocolFileName(const TVerification& v) {
    const QString number = v.Admin.ProtocolNumber.empty()
                               ? QStringLiteral("0")
                               : QString::fromStdString(v.Admin.ProtocolNumber);
    return QStringLiteral("protocol-%1.pdf").arg(number);
}

// Leaves the root element open on purpose; the bytes form a whole document only with
// ArshinApplicationEnd() after them.
QByteArray ArshinApplicationStart() {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const std::unique_ptr<QXmlStreamWriter> w(NewWriter(buffer));
    WriteStart(*w);
    return buffer.data();
}

// The writer can close only a root it has opened, so the start is written again and then cut off,
// leaving the closing part alone.
QByteArray ArshinApplicationEnd() {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const std::unique_ptr<QXmlStreamWriter> w(NewWriter(buffer));
    WriteStart(*w);
    const qint64 start = buffer.pos();
    w->writeEndElement();
    w->writeEndDocument();
    return buffer.data().mid(start);
}

// Gives one "result" element as bytes without a document around it; its prefix is declared only in
// ArshinApplicationStart(). Nothing is validated here: ExportToArshin calls it after ArshinGaps
// has returned no gaps.
QByteArray ArshinResultXml(const TVerification& v, const QByteArray& protocolPdf) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const std::unique_ptr<QXmlStreamWriter> w(NewWriter(buffer));
    WriteStart(*w);
    const qint64 start = buffer.pos();
    // Indented as the writer indents the result's own elements.
    w->writeCharacters(QStringLiteral("  "));
    TXml x(*w);
    const TVerificationAdmin& a = v.Admin;
    const TVerifyConclusion conclusion = Conclusion(v);

    x.Start("result");
    x.Start("miInfo");
    x.Start("singleMI");
    x.Text("mitypeNumber", Q(a.TypeNumber));
    x.Text("manufactureNum", Q(v.Module.Serial));
    x.Text("modification", Q(a.Modification));
    x.End();
    x.End();
    x.Text("signCipher", Q(a.MarkCipher));
    x.Text("miOwner", Q(a.Owner));
    x.Text("vrfDate", QString::fromStdString(IsoDateText(VerificationDate(v))));
    // The element is left out when ValidUntil() gives no date.
    if (const std::optional<TCalendarDate> until = ValidUntil(v))
        x.Text("validDate", QString::fromStdString(IsoDateText(*until)));
    x.Text("type",
           a.Kind == TVerificationKind::Primary ? QStringLiteral("1") : QStringLiteral("2"));
    x.Flag("calibration", false);
    if (conclusion.Fit) {
        x.Start("applicable");
        const std::string sticker = TrimBlanks(a.StickerNumber);
        if (!sticker.empty())
            x.Text("stickerNum", QString::fromStdString(sticker));
        x.Flag("signPass", a.MarkInPassport);
        x.Flag("signMi", a.MarkOnInstrument);
        x.End();
    } else {
        x.Start("inapplicable");
        x.Text("reasons", Q(a.UnfitReasons));
        x.End();
    }
    x.Text("docTitle", Q(a.MethodTitle));
    if (!TrimBlanks(v.Conditions.Operator).empty())
        x.Text("metrologist", Q(v.Conditions.Operator));
    WriteMeans(x, a.Standards);
    x.Start("conditions");
    x.Text("temperature", ConditionText(v.Conditions.Temperature, "°C"));
    x.Text("pressure", ConditionText(v.Conditions.AtmosphericPressure, "кПа"));
    x.Text("hymidity", ConditionText(v.Conditions.Humidity, "%"));
    x.End();
    if (!a.ProtocolNumber.empty())
        x.Text("additional_info",
               QStringLiteral("Протокол № %1").arg(QString::fromStdString(a.ProtocolNumber)));
    // An empty array means no attachment, and the element is then left out altogether.
    if (!protocolPdf.isEmpty()) {
        x.Start("protocol");
        // Attributes must follow Start() directly: once the content is written, the start tag is
        // closed and takes no more.
        w->writeAttribute(QLatin1String(ArshinNamespace), QStringLiteral("mimetype"),
                          QStringLiteral("application/pdf"));
        w->writeAttribute(QLatin1String(ArshinNamespace), QStringLiteral("filename"),
                          ArshinProtocolFileName(v));
        // One unbroken line: how the portal reads base64 with line breaks is not known.
        x.Text("content", QString::fromLatin1(protocolPdf.toBase64()));
        x.End();
    }
    x.End();
    // Each result on lines of its own, whichever follows it.
    return buffer.data().mid(start) + '\n';
}

// Fills files in order, without rearranging results to pack them tighter. With a frame of 300
// bytes, a limit of 1000 and results of 400, 300 and 200, the first two make exactly 1000 and
// share a file, and the third opens a new one. On failure tooLarge holds the index of the
// offending result and files is left untouched.
bool ArshinSplit(const std::vector<qint64>& resultBytes, qint64 limitBytes, int maxResults,
                 std::vector<std::vector<std::size_t>>& files, std::size_t& tooLarge) {
    // Every file carries the start and the end once, so their size counts against the limit of
    // each.
    const qint64 frame = ArshinApplicationStart().size() + ArshinApplicationEnd().size();
    std::vector<std::vector<std::size_t>> split;
    qint64 size = frame;
    for (std::size_t i = 0; i < resultBytes.size(); ++i) {
        // Such a result would not fit even in a file of its own, so no split can help and the
        // whole call fails.
        if (frame + resultBytes[i] > limitBytes) {
            tooLarge = i;
            return false;
        }
        // The limit itself is still allowed, as only going above it opens a new file. A maxResults
        // of zero or less works as one, so every file gets at least one result.
        if (split.empty() || size + resultBytes[i] > limitBytes ||
            int(split.back().size()) >= std::max(1, maxResults)) {
            split.emplace_back();
            size = frame;
        }
        split.back().push_back(i);
        size += resultBytes[i];
    }
    files = std::move(split);
    return true;
}

// Fixed-width, zero-padded fields, from year to second, make the names sort by time.
QString ArshinFileStem(double now) {
    const TDateTimeParts p = DecodeDateTime(now);
    return QStringLiteral("arshin-%1%2%3-%4%5%6")
        .arg(p.Year, 4, 10, QLatin1Char('0'))
        .arg(p.Month, 2, 10, QLatin1Char('0'))
        .arg(p.Day, 2, 10, QLatin1Char('0'))
        .arg(p.Hour, 2, 10, QLatin1Char('0'))
        .arg(p.Minute, 2, 10, QLatin1Char('0'))
        .arg(p.Second, 2, 10, QLatin1Char('0'));
}

// An empty id list returns the default outcome. Otherwise Status tells how far the work got, Lacks
// holds lines for the operator and Error the technical cause.
TArshinExportOutcome ExportToArshin(THistoryDatabase& history, const std::vector<qint64>& ids,
                                    const TArshinExportSettings& settings) {
    TArshinExportOutcome outcome;
    if (ids.empty())
        return outcome;
    const auto lacksLine = [](const TVerification& v, const QString& what) {
        // The arg() overload with several strings fills all places in one pass, so a percent sign
        // in a serial or a gap text is not taken for a place marker.
        return Res(IdLacksLine)
            .arg(QString::fromStdString(v.Admin.ProtocolNumber),
                 QString::fromStdString(v.Module.Serial), what);
    };
    // Every verification first: an export with any gap writes nothing.
    std::vector<TVerification> verifications;
    for (const qint64 id : ids) {
        TVerification v;
        if (!history.Load(id, v)) {
            // Unreadable outranks Lacking: once set, later gaps add their lines but do not change
            // the status. The loop goes on, so that all troubles are listed together.
            outcome.Status = TArshinExportOutcome::Unreadable;
            outcome.Lacks << Res(IdUnreadable).arg(id);
            outcome.Error = history.LastError();
            continue;
        }
        const QStringList gaps = ArshinGaps(v);
        if (!gaps.isEmpty()) {
            if (outcome.Status != TArshinExportOutcome::Unreadable)
                outcome.Status = TArshinExportOutcome::Lacking;
            outcome.Lacks << lacksLine(v, gaps.join(QStringLiteral("; ")));
        }
        verifications.push_back(std::move(v));
    }
    // Past this point every id was loaded, so ids, verifications, results and sizes share one
    // index. The split and the marking below rely on that.
    if (!outcome.Lacks.isEmpty())
        return outcome;

    // The protocols, rendered as the window prints them, each attached to its result.
    QTemporaryDir pdfs;
    // The folder and its PDFs are removed when the function returns, by whichever path; by then
    // their bytes are inside the results.
    if (!pdfs.isValid()) {
        outcome.Status = TArshinExportOutcome::WriteFailed;
        outcome.Error =
            QStringLiteral("no temporary folder for the protocols: %1").arg(pdfs.errorString());
        return outcome;
    }
    std::vector<QByteArray> results;
    std::vector<qint64> sizes;
    for (std::size_t i = 0; i < verifications.size(); ++i) {
        // Named by index, so no protocol number or serial has to be fit for a file name.
        const QString path = pdfs.filePath(QStringLiteral("%1.pdf").arg(i));
        QString error;
        QFile pdf(path);
        if (!WriteVerificationProtocol(verifications[i], path, settings.Locale, error) ||
            !pdf.open(QIODevice::ReadOnly)) {
            outcome.Status = TArshinExportOutcome::WriteFailed;
            // An empty error means that the protocol was written and the reopening failed, so the
            // file's own message is used.
            outcome.Error = error.isEmpty() ? pdf.errorString() : error;
            return outcome;
        }
        results.push_back(ArshinResultXml(verifications[i], pdf.readAll()));
        // Measured on the finished XML, because base64 makes the PDF a third larger: 300 bytes
        // become 400.
        sizes.push_back(results.back().size());
    }
    std::vector<std::vector<std::size_t>> split;
    std::size_t tooLarge = 0;
    if (!ArshinSplit(sizes, settings.LimitBytes, settings.MaxResults, split, tooLarge)) {
        outcome.Status = TArshinExportOutcome::TooLarge;
        outcome.Lacks << Res(IdTooLarge)
                             .arg(QString::fromStdString(
                                 verifications[tooLarge].Admin.ProtocolNumber))
                             .arg(settings.LimitBytes);
        return outcome;
    }

    // Names no earlier export has taken.
    const QDir folder(settings.Folder);
    // Parts count from 1 with three digits, so the first file of a stem ends in "_001.xml".
    const auto nameOf = [&folder](const QString& stem, std::size_t part) {
        return folder.filePath(
            QStringLiteral("%1_%2.xml").arg(stem).arg(part + 1, 3, 10, QLatin1Char('0')));
    };
    QString stem = settings.Stem.isEmpty() ? ArshinFileStem(settings.Now) : settings.Stem;
    // A stem is taken only if all its part names are free, so the files of one export share a
    // stem. If any is occupied, "-2" is tried, then "-3", each time added to the plain stem and
    // not to the previous attempt.
    for (int n = 2;; ++n) {
        bool free = true;
        for (std::size_t part = 0; part < split.size() && free; ++part)
            free = !QFileInfo::exists(nameOf(stem, part));
        if (free)
            break;
        stem = (settings.Stem.isEmpty() ? ArshinFileStem(settings.Now) : settings.Stem) +
               QStringLiteral("-%1").arg(n);
    }

    // Each file whole or not at all (props/OutputFile.h); a failure takes back the files already
    // in place, so that an export is all its files or none.
    const QByteArray start = ArshinApplicationStart(), end = ArshinApplicationEnd();
    const auto failed = [&](const QString& error) {
        for (const QString& written : std::as_const(outcome.Files))
            QFile::remove(written);
        outcome.Files.clear();
        outcome.Status = TArshinExportOutcome::WriteFailed;
        outcome.Error = error;
        return outcome;
    };
    for (std::size_t part = 0; part < split.size(); ++part) {
        const QString name = nameOf(stem, part);
        // The same pieces whose sizes ArshinSplit added up, with nothing between them, so the file
        // is as long as it reckoned.
        QByteArray bytes = start;
        for (const std::size_t index : split[part])
            bytes += results[index];
        bytes += end;
        if (QString error; !WriteOutputFile(name, bytes, error))
            return failed(error);
        // Listed before the size check below, so that failed() removes this file too if it is too
        // large.
        outcome.Files << name;
        // Read back from the disk: what the portal gets must be within its limit.
        if (QFileInfo(name).size() > settings.LimitBytes)
            return failed(QStringLiteral("%1 came out larger than %2 bytes")
                              .arg(name)
                              .arg(settings.LimitBytes));
    }
    outcome.Status = TArshinExportOutcome::Written;
    outcome.Results = int(verifications.size());

    std::vector<THistoryExportMark> marks;
    // FileIds runs parallel to Files: entry n lists the history ids whose results are in file n.
    for (std::size_t part = 0; part < split.size(); ++part) {
        outcome.FileIds.emplace_back();
        for (const std::size_t index : split[part]) {
            marks.push_back({ids[index], QDir::toNativeSeparators(outcome.Files[int(part)])});
            outcome.FileIds.back().push_back(ids[index]);
        }
    }
    // A failure to mark does not undo the export: the files stay and Status remains Written, while
    // Marked and MarkError tell the caller that the history does not show it.
    outcome.Marked = history.MarkExported(marks, settings.Now);
    if (!outcome.Marked)
        outcome.MarkError = history.LastError();
    return outcome;
}
