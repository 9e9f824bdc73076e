/*
 * Lets the operator pick stored verifications by date and write them to export files. A change of
 * either date or of the check box runs Fill, which queries the history and rebuilds the table. The
 * table itself holds the choice: the first cell of each row carries the tick and the
 * verification's id, and Chosen reads them back. UpdateCount keeps the label and the export button
 * in step with the ticks. ExportClicked takes the ticked ids, asks for a file name, calls
 * ExportToArshin and reports the outcome.
 */
#include "ui/dialogs/ArshinExportDialog.h"

#include "export/ArshinExport.h"
#include "history/HistoryDatabase.h"
#include "props/DataInterfaces.h"
#include "ui/UiText.h"
#include "ui/dialogs/UserPrompts.h"
#include "verification/VerificationForms.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const int TextSerial = 4011;
const int TextNotComplete = 4009;
const int TextClose = 4142;
const int TextDate = 4136;
const int TextVerdict = 4139;
const int TextProtocolNumber = 4520;
const int TextTitle = 4570;
const int TextFrom = 4571;
const int TextTo = 4572;
const int TextAgain = 4573;
const int TextExported = 4574;
const int TextFilter = 4575;
const int TextNone = 4576;
const int TextExport = 4577;
const int MsgNothingChosen = 4578;
const int TextCount = 4579;
const int MsgLacking = 4580;
const int MsgWritten = 4581;
const int MsgNotMarked = 4582;
const int MsgNotWritten = 4583;

// Settings key of the export folder: it presets the save dialog and is overwritten with the folder
// the operator picks.
const char FolderKey[] = "General:VerifyExportPath";
const int Columns = 5;
// Must match the position of the export time in both the captions and the texts arrays.
const int ColumnExported = 4;

// A time without a valid calendar date becomes today, so the date fields are given a usable date.
QDate DateOfTime(double time) {
    const TCalendarDate d = CalendarDateOf(time);
    return d.Valid() ? QDate(d.Year, d.Month, d.Day) : QDate::currentDate();
}

double StartOfDay(const QDate& day) {
    return EncodeDateTime({day.year(), day.month(), day.day(), 0, 0, 0, 0});
}

// Gives day, month, year, hour and minute padded with zeros, such as "05.03.2024 09:07". Seconds
// are dropped, not rounded.
QString DateTimeText(double time) {
    const TDateTimeParts p = DecodeDateTime(time);
    return QStringLiteral("%1.%2.%3 %4:%5")
        .arg(p.Day, 2, 10, QLatin1Char('0'))
        .arg(p.Month, 2, 10, QLatin1Char('0'))
        .arg(p.Year, 4, 10, QLatin1Char('0'))
        .arg(p.Hour, 2, 10, QLatin1Char('0'))
        .arg(p.Minute, 2, 10, QLatin1Char('0'));
}

} // namespace

TfrmArshinExport::TfrmArshinExport(THistoryDatabase* history, const TVerificationFileTarget& files,
                                   QWidget* parent)
    : QDialog(parent), FHistory(history), FFiles(files) {
    setObjectName(QStringLiteral("frmArshinExport"));
    setWindowTitle(Res(TextTitle));
    // FFiles is the dialog's own copy, so setting the parent and the default prompts leaves the
    // caller's structure unchanged.
    FFiles.Parent = this;
    // ExportClicked uses Prompts without a check, so it must be set from here on.
    if (!FFiles.Prompts)
        FFiles.Prompts = &DefaultUserPrompts();

    const auto dateEdit = [this](const char* name) {
        auto* e = new QDateEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        e->setCalendarPopup(true);
        return e;
    };
    FFrom = dateEdit("dteArshinFrom");
    FTo = dateEdit("dteArshinTo");
    FAgain = new QCheckBox(Res(TextAgain), this);
    FAgain->setObjectName(QStringLiteral("chkArshinAgain"));
    // From the oldest verification not exported yet, to today.
    const QDate today = DateOfTime(FFiles.Now);
    // Only the first entry is looked at, which relies on the history returning the oldest one
    // first.
    const std::vector<THistoryExportEntry> waiting = FHistory->ExportCandidates({});
    // The minimum keeps the range from starting after its end: if the oldest waiting verification
    // is dated later than Now, both fields show today.
    FFrom->setDate(waiting.empty() ? today : std::min(today, DateOfTime(waiting.front().Started)));
    FTo->setDate(today);

    FList = new QTableWidget(0, Columns, this);
    FList->setObjectName(QStringLiteral("lvArshin"));
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    FList->setTabKeyNavigation(false);
    FList->verticalHeader()->setVisible(false);
    FList->verticalHeader()->setDefaultSectionSize(18);
    FList->horizontalHeader()->setSectionsClickable(false);
    FList->horizontalHeader()->setStretchLastSection(true);
    FList->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    const int captions[Columns] = {TextDate, TextSerial, TextProtocolNumber, TextVerdict,
                                   TextExported};
    for (int column = 0; column < Columns; ++column)
        FList->setHorizontalHeaderItem(column, new QTableWidgetItem(Res(captions[column])));
    FCount = new QLabel(this);
    FCount->setObjectName(QStringLiteral("lblArshinCount"));

    FExport = new QPushButton(Res(TextExport), this);
    FExport->setObjectName(QStringLiteral("btnArshinExport"));
    FClose = new QPushButton(Res(TextClose), this);
    FClose->setObjectName(QStringLiteral("btnArshinClose"));
    // Enter in the list ticks nothing and closes nothing.
    for (QPushButton* button : {FExport, FClose})
        button->setAutoDefault(false);

    auto* range = new QHBoxLayout;
    auto* fromCaption = new QLabel(Res(TextFrom), this);
    fromCaption->setBuddy(FFrom);
    auto* toCaption = new QLabel(Res(TextTo), this);
    toCaption->setBuddy(FTo);
    range->addWidget(fromCaption);
    range->addWidget(FFrom);
    range->addWidget(toCaption);
    range->addWidget(FTo);
    range->addSpacing(12);
    range->addWidget(FAgain);
    range->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(FCount);
    buttons->addStretch(1);
    buttons->addWidget(FExport);
    buttons->addWidget(FClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(range);
    layout->addWidget(FList, 1);
    layout->addLayout(buttons);
    QWidget::setTabOrder(FFrom, FTo);
    QWidget::setTabOrder(FTo, FAgain);
    QWidget::setTabOrder(FAgain, FList);
    QWidget::setTabOrder(FList, FExport);
    QWidget::setTabOrder(FExport, FClose);

    // Connected only after the dates have their starting values, so construction queries the list
    // once, through the Fill call below.
    connect(FFrom, &QDateEdit::dateChanged, this, [this] { Fill(); });
    connect(FTo, &QDateEdit::dateChanged, this, [this] { Fill(); });
    connect(FAgain, &QCheckBox::toggled, this, [this] { Fill(); });
    connect(FList, &QTableWidget::itemChanged, this, [this] { UpdateCount(); });
    connect(FExport, &QPushButton::clicked, this, [this] { ExportClicked(); });
    connect(FClose, &QPushButton::clicked, this, &QDialog::reject);
    resize(640, 360);
    Fill();
    FList->setFocus();
}

// Rebuilds the whole table from the history for the current dates and check box. Each row is made
// anew and ticked, so ticks the operator had removed are lost on every refill.
void TfrmArshinExport::Fill() {
    THistoryExportFilter filter;
    filter.From = StartOfDay(FFrom->date());
    // The upper bound is the midnight after the last day, so that day counts in full: for 3 March
    // it is 4 March 00:00.
    filter.To = StartOfDay(FTo->date().addDays(1));
    filter.Again = FAgain->isChecked();
    // A range whose start lies after its end gives an empty list without asking the history.
    const std::vector<THistoryExportEntry> entries = FFrom->date() <= FTo->date()
                                                         ? FHistory->ExportCandidates(filter)
                                                         : std::vector<THistoryExportEntry>();
    // Filling cells would otherwise emit itemChanged for each of them and run UpdateCount, which
    // scans all rows, every time. UpdateCount is therefore called once at the end.
    const QSignalBlocker block(FList);
    FList->setRowCount(int(entries.size()));
    for (int row = 0; row < int(entries.size()); ++row) {
        const THistoryExportEntry& e = entries[std::size_t(row)];
        // The conclusion as the protocol and the upload give it.
        const QString verdict = e.FoundUnfit ? Utf8(VerdictText(false))
                                : e.Complete ? Utf8(VerdictText(e.Pass))
                                             : Res(TextNotComplete);
        // The order must follow the captions set in the constructor. An export time of zero or
        // less leaves the last column empty.
        const QString texts[Columns] = {
            DateTimeText(e.Started), Utf8(e.Serial), Utf8(e.ProtocolNumber), verdict,
            e.LastExported > 0 ? DateTimeText(e.LastExported) : QString()};
        for (int column = 0; column < Columns; ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            // Setting the flags explicitly leaves out editing, and only the first column gets a
            // check box.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            if (column == 0) {
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                item->setCheckState(Qt::Checked);
                // The id travels with the tick as qint64, the type Chosen reads back, so no
                // separate list of rows has to be kept in step.
                item->setData(Qt::UserRole, QVariant::fromValue<qint64>(e.Id));
            }
            if (column == ColumnExported && e.LastExported > 0)
                item->setToolTip(QDir::toNativeSeparators(e.LastFile));
            // The table takes ownership of the item and deletes the one it replaces, so repeated
            // fills do not leak.
            FList->setItem(row, column, item);
        }
    }
    if (!entries.empty())
        FList->selectRow(0);
    UpdateCount();
}

// Tells an empty list apart from a list with nothing ticked: the first shows its own text, the
// second a count of 0. The export button is disabled in both cases.
void TfrmArshinExport::UpdateCount() {
    const std::size_t chosen = Chosen().size();
    FCount->setText(FList->rowCount() == 0 ? Res(TextNone)
                                           : Res(TextCount).arg(qulonglong(chosen)));
    FExport->setEnabled(chosen > 0);
}

// Walks the rows from top to bottom, so the ids keep the order in which the history returned the
// entries.
std::vector<qint64> TfrmArshinExport::Chosen() const {
    std::vector<qint64> ids;
    for (int row = 0; row < FList->rowCount(); ++row) {
        const QTableWidgetItem* item = FList->item(row, 0);
        if (item && item->checkState() == Qt::Checked)
            ids.push_back(item->data(Qt::UserRole).value<qint64>());
    }
    return ids;
}

// Runs one export from the choice to the report. Cancelling the save dialog returns before any
// setting is changed or file written.
void TfrmArshinExport::ExportClicked() {
    const std::vector<qint64> ids = Chosen();
    if (ids.empty()) {
        FFiles.Prompts->Warning(this, Res(MsgNothingChosen));
        return;
    }
    TSaveFileRequest request;
    request.Name = QStringLiteral("dlgSaveArshin");
    request.Title = Res(TextTitle);
    request.Filter = Res(TextFilter);
    request.Folder = Utf8(StoredText(*FFiles.Settings, FolderKey));
    request.FileName = ArshinFileStem(FFiles.Now) + QStringLiteral(".xml");
    QString fileName;
    if (!FFiles.Prompts->SaveFileName(this, request, fileName))
        return;
    const QFileInfo chosen(fileName);
    // The folder is remembered before the export runs, so it stays the next suggestion even if the
    // export is refused or fails.
    FFiles.Settings->SetString(FolderKey,
                               QDir::toNativeSeparators(chosen.absolutePath()).toStdString());
    if (FFiles.SaveSettings)
        FFiles.SaveSettings({FolderKey});

    TArshinExportSettings settings;
    settings.Folder = chosen.absolutePath();
    // Only the last extension is cut off: "march.north.xml" gives the stem "march.north". The
    // extension the operator typed is not passed on.
    settings.Stem = chosen.completeBaseName();
    settings.Locale = QLocale();
    settings.Now = FFiles.Now;
    const TArshinExportOutcome outcome = ExportToArshin(*FHistory, ids, settings);
    switch (outcome.Status) {
    case TArshinExportOutcome::Written:
        // The folder is filled in last, so a percent sign followed by a digit in the path cannot
        // be taken for one of the number placeholders.
        FFiles.Prompts->Information(this, Res(MsgWritten)
                                              .arg(outcome.Files.size())
                                              .arg(outcome.Results)
                                              .arg(QDir::toNativeSeparators(settings.Folder)));
        // Writing the files and storing the export marks can succeed separately. The files exist
        // at this point, so the operator gets the success message first and then a warning; the
        // cause goes to the log.
        if (!outcome.Marked) {
            qWarning("export marks not stored: %s", qPrintable(outcome.MarkError));
            FFiles.Prompts->Warning(this, Res(MsgNotMarked));
        }
        // Queries again so that the list reflects the marks just stored.
        Fill();
        break;
    // These three outcomes share one message, followed by the entries of Lacks, one per line. The
    // list is not refilled, so the ticks stay for another attempt.
    case TArshinExportOutcome::Lacking:
    case TArshinExportOutcome::TooLarge:
    case TArshinExportOutcome::Unreadable:
        FFiles.Prompts->Warning(this, Res(MsgLacking) + QLatin1Char('\n') +
                                          outcome.Lacks.join(QLatin1Char('\n')));
        break;
    case TArshinExportOutcome::WriteFailed:
        // The technical error goes to the log, while the operator is told only the folder.
        qWarning("export not written: %s", qPrintable(outcome.Error));
        FFiles.Prompts->Warning(this,
                                Res(MsgNotWritten).arg(QDir::toNativeSeparators(settings.Folder)));
        break;
    // The empty choice was already answered with a warning above, so nothing is reported here.
    case TArshinExportOutcome::NothingChosen:
        break;
    }
}
