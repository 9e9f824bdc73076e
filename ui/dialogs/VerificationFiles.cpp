#include "ui/dialogs/VerificationFiles.h"

#include "props/DataInterfaces.h"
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
    request.FileName = ProposedExportFileName(Utf8(v.Module.Serial), target.Now, suffix);
    if (!target.Prompts->SaveFileName(target.Parent, request, fileName))
        return false;
    target.Settings->SetString(
        folderKey, QDir::toNativeSeparators(QFileInfo(fileName).absolutePath()).toStdString());
    if (target.SaveSettings)
        target.SaveSettings({folderKey});
    return true;
}

} // namespace

bool SaveVerificationProtocolFile(const TVerificationFileTarget& target, const TVerification& v) {
    QString fileName;
    if (!AskFileName(target, v, QStringLiteral("dlgSaveVerifyProtocol"), TextProtocolTitle,
                     TextProtocolFilter, ProtocolFolderKey, QStringLiteral("_Protocol.pdf"),
                     fileName))
        return false;
    QString error;
    if (WriteVerificationProtocol(v, fileName, QLocale(), error))
        return true;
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
    if (WriteExportFile(fileName, VerificationJson(v)))
        return true;
    target.Prompts->Warning(target.Parent, Res(MsgNotExported));
    return false;
}
