/*
 * Writes a verification out as a PDF protocol, as JSON, or as a complete set in one folder. The
 * two single-file functions share AskFileName, which asks for the name and remembers the folder,
 * and then write and warn on failure. The set is built in memory first, then goes through the
 * replace question, a check of each path and the writing, in that order. Dialogs, settings and the
 * time all come from the target, so its Prompts and Settings must be set.
 */
#include "ui/dialogs/VerificationFiles.h"

#include "props/DataInterfaces.h"
#include "props/OutputFile.h"
#include "report/VerificationProtocol.h"
#include "ui/UiText.h"
#include "ui/dialogs/UserPrompts.h"
#include "ui/tabs/MeasuredDataFile.h"
#include "verification/VerificationForms.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace {

const int MsgNotExported = 2408;
const int TextExportTitle = 4099;
const int TextJsonFilter = 4101;
const int TextProtocolTitle = 4129;
const int TextProtocolFilter = 4130;
const int MsgProtocolNotWritten = 4131;

const int TextSetFolderTitle = 4471;
const int MsgSetReplace = 4472;
const int MsgSetFileNotWritten = 4473;
const int MsgSetWrittenBefore = 4474;
const int MsgSetSaved = 4475;
const int MsgSetRunMissing = 4476;

// The JSON export and the set share the first key, so each opens in the folder the other used
// last; the protocol remembers its own.
const char ExportFolderKey[] = "General:VerifyExportPath";
const char ProtocolFolderKey[] = "General:ProtocolPath";

// Asks for the file; true with its name. The folder is remembered whatever the write gives, as
// the exports do: the operator chose it.
bool AskFileName(const TVerificationFileTarget& target, const TVerification& v,
                 const QString& dialogName, int titleId, int filterId, const char* folderKey,
                 const QString& suffix, QString& fileName) {
    TSaveFileRequest request;
    request.Name = dialogName;
    request.Title = Res(titleId);
    request.Filter = Res(filterId);
    request.Folder = Utf8(StoredText(*target.Settings, folderKey));
    // Named by the target's time, unlike the files of a set, which are named by the verification's
    // start.
    request.FileName = ProposedExportFileName(Utf8(v.Module.Serial), target.Now, suffix);
    if (!target.Prompts->SaveFileName(target.Parent, request, fileName))
        return false;
    // Only the folder is stored: for "C:/Data/a.pdf" that is "C:\Data" on Windows. A cancelled
    // dialog returns before this and leaves the setting alone.
    target.Settings->SetString(
        folderKey, QDir::toNativeSeparators(QFileInfo(fileName).absolutePath()).toStdString());
    // Calling an empty std::function throws, so a target without this callback only has the folder
    // set in Settings.
    if (target.SaveSettings)
        target.SaveSettings({folderKey});
    return true;
}

} // namespace

// False covers both a cancel and a failed write, but only the failed write shows a warning, so a
// caller need not add its own.
bool SaveVerificationProtocolFile(const TVerificationFileTarget& target, const TVerification& v) {
    QString fileName;
    if (!AskFileName(target, v, QStringLiteral("dlgSaveVerifyProtocol"), TextProtocolTitle,
                     TextProtocolFilter, ProtocolFolderKey, QStringLiteral("_Protocol.pdf"),
                     fileName))
        return false;
    QString error;
    if (WriteVerificationProtocol(v, fileName, QLocale(), error))
        return true;
    // The cause goes to the log, while the operator is told which file failed.
    qWarning("protocol not written to %s: %s", qPrintable(fileName), qPrintable(error));
    target.Prompts->Warning(target.Parent,
                            Res(MsgProtocolNotWritten).arg(QDir::toNativeSeparators(fileName)));
    return false;
}

bool SaveVerificationJsonFile(const TVerificationFileTarget& target, const TVerification& v) {
    QString fileName;
    if (!AskFileName(target, v, QStringLiteral("dlgSaveVerifyJson"), TextExportTitle,
                     TextJsonFilter, ExportFolderKey, QStringLiteral("_Verification.json"),
                     fileName))
        return false;
    // VerificationJson is also what the set writes, so both ways of saving give the same content.
    if (WriteExportFile(fileName, VerificationJson(v)))
        return true;
    target.Prompts->Warning(target.Parent, Res(MsgNotExported));
    return false;
}

bool SaveVerificationSet(const TVerificationFileTarget& target, const TVerification& v) {
    QString folder;
    if (!target.Prompts->ChooseFolder(target.Parent, Res(TextSetFolderTitle),
                                      Utf8(StoredText(*target.Settings, ExportFolderKey)), folder))
        return false;
    // Remembered at once, so the folder stays the proposed one even if the set is refused or fails
    // below.
    target.Settings->SetString(ExportFolderKey, QDir::toNativeSeparators(folder).toStdString());
    if (target.SaveSettings)
        target.SaveSettings({ExportFolderKey});
    const QDir dir(folder);
    const QString serial = Utf8(v.Module.Serial);
    // The name depends on the serial number and the start, not on the present time: saving the
    // same verification twice into one folder gives the same names and leads to the replace
    // question.
    const auto path = [&](const QString& suffix) {
        return dir.filePath(FolderExportFileName(serial, v.Started, suffix));
    };
    const auto shown = [](const QString& file) { return QDir::toNativeSeparators(file); };

    // Everything is made before anything is written: a protocol that cannot be rendered stops
    // the set before a file of it exists.
    std::vector<std::pair<QString, QByteArray>> files;
    QString error;
    QByteArray pdf;
    const QString protocol = path(QStringLiteral("_Protocol.pdf"));
    if (!RenderVerificationProtocol(v, QLocale(), pdf, error)) {
        qWarning("protocol not rendered for %s: %s", qPrintable(protocol), qPrintable(error));
        target.Prompts->Warning(target.Parent, Res(MsgSetFileNotWritten).arg(shown(protocol)));
        return false;
    }
    files.emplace_back(protocol, pdf);
    QStringList missing;
    // This order is also the order of writing and of the final list: protocol, as found, as left,
    // JSON.
    for (const TVerifyStage stage : {TVerifyStage::AsFound, TVerifyStage::AsLeft}) {
        const std::optional<TVerificationRun>& run =
            stage == TVerifyStage::AsLeft ? v.AsLeft : v.AsFound;
        // A run that exists but has no recorded point is treated like one never made: no CSV, and
        // a line in missing. With only the as-found run recorded, the set has three files and one
        // such line.
        if (run && run->HasRecordedPoint())
            files.emplace_back(path(stage == TVerifyStage::AsLeft ? QStringLiteral("_AsLeft.csv")
                                                                  : QStringLiteral("_AsFound.csv")),
                               VerificationRunCsv(v, *run, QLocale()));
        else
            missing << Res(MsgSetRunMissing).arg(Utf8(StageText(stage)));
    }
    files.emplace_back(path(QStringLiteral("_Verification.json")), VerificationJson(v));

    // Collected first so that the operator is asked once for all the files. Refusing leaves the
    // folder untouched.
    QStringList existing;
    for (const auto& file : files)
        if (QFileInfo::exists(file.first))
            existing << QFileInfo(file.first).fileName();
    if (!existing.isEmpty() &&
        !target.Prompts->OkCancel(
            target.Parent,
            Res(MsgSetReplace).arg(shown(dir.absolutePath()), existing.join(QLatin1Char('\n')))))
        return false;
    // A separate pass before the writing, so that one unusable path stops the set while the files
    // already there are still intact.
    for (const auto& file : files) {
        if (!CheckOutputFile(file.first, error)) {
            qWarning("verification set not saved: %s", qPrintable(error));
            target.Prompts->Warning(target.Parent,
                                    Res(MsgSetFileNotWritten).arg(shown(file.first)));
            return false;
        }
    }
    // Names finished so far. If the third file fails, the first two stay on disk and the warning
    // lists them.
    QStringList written;
    for (const auto& file : files) {
        if (!WriteOutputFile(file.first, file.second, error)) {
            qWarning("verification set not saved whole: %s", qPrintable(error));
            QString text = Res(MsgSetFileNotWritten).arg(shown(file.first));
            if (!written.isEmpty())
                text += QLatin1Char('\n') +
                        Res(MsgSetWrittenBefore).arg(written.join(QStringLiteral(", ")));
            target.Prompts->Warning(target.Parent, text);
            return false;
        }
        written << QFileInfo(file.first).fileName();
    }
    // Both arguments go into one arg call, so a percent sign followed by a digit in the folder's
    // name is not taken for a placeholder.
    QString text = Res(MsgSetSaved).arg(shown(dir.absolutePath()), written.join(QLatin1Char('\n')));
    // A missing run is only reported and does not make the result false.
    if (!missing.isEmpty())
        text += QLatin1Char('\n') + missing.join(QLatin1Char('\n'));
    target.Prompts->Information(target.Parent, text);
    return true;
}
