/*
 * Builds a window where the operator picks a module, sees its past verifications in a table, and
 * makes files or a chart from the selected one. Control runs downwards: FillModules fills the
 * combo box and calls ModuleChosen, which refills the table and loads the verifications into
 * FLoaded, and a change of row refreshes the buttons and the chart. The entry's id, kept in the
 * item data of column 0, ties a row to FLoadedIndex and to the database. The chart draws on the
 * loaded copies, while the protocol and JSON buttons load the verification again through
 * LoadChosen.
 */
#include "ui/dialogs/HistoryDialog.h"

#include "history/HistoryDatabase.h"
#include "module/ModuleData.h"
#include "ui/UiText.h"
#include "ui/dialogs/ArshinExportDialog.h"
#include "ui/dialogs/DriftChart.h"
#include "ui/dialogs/UserPrompts.h"
#include "ui/widgets/TextFit.h"
#include "verification/VerificationDrift.h"
#include "verification/VerificationForms.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const int TextNotComplete = 4009;
const int TextProtocol = 4128;
const int TextTitle = 4134;
const int TextModule = 4135;
const int TextColumnDate = 4136; // 4136..4140: the columns of the list
const int TextJson = 4141;
const int TextClose = 4142;
const int TextEmpty = 4143;
const int MsgHistoryUnread = 4351;
const int TextJoined = 4148;
const int MsgNotLoaded = 4149;
const int TextArshin = 4569;

const int ListColumns = 5;
const int ColumnRange = 1, ColumnStages = 2, ColumnVerdict = 3, ColumnOperator = 4;
// A laboratory's shared history lists which bench made each verification, after the operator.
const int ColumnBench = 5;
const int TextColumnBench = 4665;
const int DialogWidth = 680, DialogHeight = 430;

// Goes through calendar parts because a QDateTime is built from a date and a time; no time zone is
// given, so Qt takes the parts as local time.
QDateTime ToDateTime(TDateTime value) {
    const TDateTimeParts p = DecodeDateTime(value);
    return QDateTime(QDate(p.Year, p.Month, p.Day),
                     QTime(p.Hour, p.Minute, p.Second, p.Millisecond));
}

// Both texts go in through one arg call, which fills the markers in a single pass. With two
// chained calls, a "%2" inside the first text would be replaced by the second.
QString Joined(const QString& first, const QString& second) {
    return Res(TextJoined).arg(first, second);
}

// An entry with neither flag set reads as as-found, because the last line tests HasAsLeft alone.
QString StagesText(const THistoryEntry& entry) {
    const QString asFound = Utf8(StageText(TVerifyStage::AsFound));
    const QString asLeft = Utf8(StageText(TVerifyStage::AsLeft));
    if (entry.HasAsFound && entry.HasAsLeft)
        return Joined(asFound, asLeft);
    return entry.HasAsLeft ? asLeft : asFound;
}

QString ModuleText(const THistoryModule& module) {
    return module.Name.empty() ? Utf8(module.Serial)
                               : Joined(Utf8(module.Serial), Utf8(module.Name));
}

} // namespace

// The setup must carry a History and a Files.Prompts, as both are used without a null test, and
// the history must outlive the dialog, which keeps only the pointer.
TfrmHistory::TfrmHistory(const THistoryViewSetup& setup, QWidget* parent)
    : QDialog(parent), FSetup(setup) {
    setObjectName(QStringLiteral("frmHistory"));
    setWindowTitle(Res(TextTitle));
    // FSetup is the dialog's own copy, so the file dialogs get this window as their parent while
    // the caller's setup stays as it was.
    FSetup.Files.Parent = this;

    FModules = new QComboBox(this);
    FModules->setObjectName(QStringLiteral("cbbHistoryModule"));
    FModules->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* moduleCaption = new QLabel(Res(TextModule), this);
    moduleCaption->setBuddy(FModules);
    FEmpty = new QLabel(Res(TextEmpty), this);
    FEmpty->setObjectName(QStringLiteral("lblHistoryEmpty"));

    // A shared history gives 6 columns (0 to 5), any other 5 (0 to 4). ColumnBench is 5, so the
    // test against it below holds for the shared case alone.
    const int columns = FSetup.History->IsShared() ? ListColumns + 1 : ListColumns;
    FList = new QTableWidget(0, columns, this);
    FList->setObjectName(QStringLiteral("lvHistory"));
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    // The arrows choose the row; Tab leaves the list.
    FList->setTabKeyNavigation(false);
    FList->verticalHeader()->setVisible(false);
    FList->verticalHeader()->setDefaultSectionSize(18);
    FList->horizontalHeader()->setSectionsClickable(false);
    FList->horizontalHeader()->setStretchLastSection(true);
    FList->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    for (int column = 0; column < ListColumns; ++column)
        FList->setHorizontalHeaderItem(column, new QTableWidgetItem(Res(TextColumnDate + column)));
    // The bench title's number lies outside the consecutive run that the loop above counts
    // through, so it is set by itself.
    if (columns > ColumnBench)
        FList->setHorizontalHeaderItem(ColumnBench, new QTableWidgetItem(Res(TextColumnBench)));

    FProtocol = new QPushButton(Res(TextProtocol), this);
    FProtocol->setObjectName(QStringLiteral("btnHistoryProtocol"));
    FJson = new QPushButton(Res(TextJson), this);
    FJson->setObjectName(QStringLiteral("btnHistoryJson"));
    FArshin = new QPushButton(Res(TextArshin), this);
    FArshin->setObjectName(QStringLiteral("btnHistoryArshin"));
    FClose = new QPushButton(Res(TextClose), this);
    FClose->setObjectName(QStringLiteral("btnHistoryClose"));
    // Enter in the list must not close the view: no button is the default.
    for (QPushButton* button : {FProtocol, FJson, FArshin, FClose})
        button->setAutoDefault(false);

    FChart = new TDriftChart(this);
    FChart->setObjectName(QStringLiteral("chvHistoryDrift"));

    auto* top = new QHBoxLayout;
    top->addWidget(moduleCaption);
    top->addWidget(FModules, 1);
    top->addWidget(FEmpty, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(FProtocol);
    buttons->addWidget(FJson);
    buttons->addWidget(FArshin);
    buttons->addStretch(1);
    buttons->addWidget(FClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(top);
    // Spare height is split 2 to 3 between the list and the chart: of 100 extra pixels the list
    // gets about 40.
    layout->addWidget(FList, 2);
    layout->addLayout(buttons);
    layout->addWidget(FChart, 3);

    QWidget::setTabOrder(FModules, FList);
    QWidget::setTabOrder(FList, FProtocol);
    QWidget::setTabOrder(FProtocol, FJson);
    QWidget::setTabOrder(FJson, FArshin);
    QWidget::setTabOrder(FArshin, FClose);

    connect(FModules, &QComboBox::currentIndexChanged, this, [this] { ModuleChosen(); });
    // Selections made by code arrive here too: selectRow in ModuleChosen triggers both updates
    // before that method calls them itself.
    connect(FList, &QTableWidget::itemSelectionChanged, this, [this] {
        UpdateButtons();
        FillDrift();
    });
    connect(FProtocol, &QPushButton::clicked, this, [this] { ProtocolClicked(); });
    connect(FJson, &QPushButton::clicked, this, [this] { JsonClicked(); });
    connect(FArshin, &QPushButton::clicked, this, [this] { ArshinClicked(); });
    connect(FClose, &QPushButton::clicked, this, &QDialog::reject);

    resize(DialogWidth, DialogHeight);
    FitWidthToColumns(FList);
    // Comes last because it fills the list, sets the buttons and draws the chart, so all of them
    // must exist. It can also show a warning while the constructor is still running.
    FillModules();
}

TfrmHistory::~TfrmHistory() = default;

// The reason for the failure goes to the log only; the operator is told just which history could
// not be read.
void TfrmHistory::WarnUnread() {
    qWarning("history %s: %s", qPrintable(FSetup.History->Path()),
             qPrintable(FSetup.History->LastError()));
    FSetup.Files.Prompts->Warning(
        this, Res(MsgHistoryUnread).arg(QDir::toNativeSeparators(FSetup.History->Path())));
}

void TfrmHistory::FillModules() {
    // A history that cannot be read is said so, not shown as an empty one.
    std::vector<THistoryModule> modules;
    if (!FSetup.History->Modules(modules))
        WarnUnread();
    // The connected module first, the others as the history gives them.
    std::stable_partition(modules.begin(), modules.end(), [this](const THistoryModule& m) {
        // The partition is stable, so the other modules keep their order: with C connected, A, B,
        // C, D becomes C, A, B, D. The test for an empty serial keeps a module without a serial
        // from moving up when nothing is connected.
        return !FSetup.ConnectedSerial.empty() && m.Serial == FSetup.ConnectedSerial;
    });
    {
        // Clearing and filling the box changes its current index, and each change would run
        // ModuleChosen and its database reads. The signals stay blocked for this scope, and one
        // explicit call follows.
        const QSignalBlocker block(FModules);
        FModules->clear();
        // The serial travels as item data because the visible text may also hold the module's
        // name; ModuleChosen looks up by this data.
        for (const THistoryModule& module : modules)
            FModules->addItem(ModuleText(module), Utf8(module.Serial));
        FModules->setCurrentIndex(modules.empty() ? -1 : 0);
    }
    FModules->setVisible(!modules.empty());
    FEmpty->setVisible(modules.empty());
    ModuleChosen();
    if (modules.empty())
        FClose->setFocus();
    else
        FList->setFocus();
}

void TfrmHistory::ModuleChosen() {
    // Rows and loaded copies are dropped together, before the index test, so that with no module
    // chosen the view ends up empty.
    FList->setRowCount(0);
    FLoaded.clear();
    FLoadedIndex.clear();
    if (FModules->currentIndex() >= 0) {
        const std::string serial = FModules->currentData().toString().toStdString();
        std::vector<THistoryEntry> entries;
        if (!FSetup.History->Verifications(serial, entries))
            WarnUnread();
        FList->setRowCount(int(entries.size()));
        for (int row = 0; row < int(entries.size()); ++row) {
            const THistoryEntry& entry = entries[std::size_t(row)];
            // The array has room for the bench in either case; the loop below stops at the table's
            // column count, so without that column the last text is unused. The range index counts
            // from 0 and is shown from 1: index 0 reads "1".
            const QString texts[ListColumns + 1] = {
                ToDateTime(entry.Started).toString(QStringLiteral("dd.MM.yyyy hh:mm")),
                QString::number(entry.RangeIndex + 1),
                StagesText(entry),
                entry.Complete ? Utf8(VerdictText(entry.Pass)) : Res(TextNotComplete),
                Utf8(entry.Operator),
                Utf8(entry.Bench),
            };
            for (int column = 0; column < FList->columnCount(); ++column) {
                auto* item = new QTableWidgetItem(texts[column]);
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                // Only column 0 carries the id, so readers of a selection must go to that cell of
                // the row first.
                if (column == 0)
                    item->setData(Qt::UserRole, QVariant::fromValue<qint64>(entry.Id));
                FList->setItem(row, column, item);
            }
            TVerification v;
            if (FSetup.History->Load(entry.Id, v)) {
                // The position is taken before push_back, when the size equals the index the new
                // element will get. An entry that fails to load keeps its row but gets no index:
                // if the second of three fails, the third has row 2 and position 1.
                FLoadedIndex[entry.Id] = FLoaded.size();
                FLoaded.push_back(std::move(v));
            }
        }
        if (!entries.empty())
            FList->selectRow(0);
    }
    FitWidthToColumns(FList);
    // Called here as well as from the selection signal, so that the chart and buttons are also
    // right when the module has no entries and no row is selected.
    FillDrift();
    UpdateButtons();
}

void TfrmHistory::FillDrift() {
    const QList<QTableWidgetItem*> selected = FList->selectedItems();
    // A selected row yields one item per column, so the first item serves only to find the row;
    // the id is then read from column 0.
    const QTableWidgetItem* first =
        selected.isEmpty() ? nullptr : FList->item(selected.constFirst()->row(), 0);
    const auto chosen =
        first ? FLoadedIndex.find(first->data(Qt::UserRole).value<qint64>()) : FLoadedIndex.end();
    const TVerificationRun* run =
        chosen != FLoadedIndex.end() ? FinalRun(FLoaded[chosen->second]) : nullptr;
    // Covers no selection, a verification that did not load and one without a final run. Past this
    // point chosen is valid, since run can be non-null only when the id was found.
    if (!run) {
        FChart->Show(TVerificationDrift{});
        return;
    }
    // The whole loaded set is handed over, with the chosen verification's range and unit to say
    // which drift is wanted.
    FChart->Show(VerificationDrift(FLoaded, FLoaded[chosen->second].Module.RangeIndex,
                                   run->Plan().UnitCode));
}

// The export button is left alone, because its dialog works on the history and not on the selected
// row.
void TfrmHistory::UpdateButtons() {
    const bool chosen = !FList->selectedItems().isEmpty();
    FProtocol->setEnabled(chosen);
    FJson->setEnabled(chosen);
}

// Reads from the database instead of FLoaded, so a row whose load failed while the list was filled
// is tried again, and only now does a failure bring a warning. With no selection it returns false
// silently.
bool TfrmHistory::LoadChosen(TVerification& v) {
    const QList<QTableWidgetItem*> selected = FList->selectedItems();
    if (selected.isEmpty())
        return false;
    const QTableWidgetItem* first = FList->item(selected.constFirst()->row(), 0);
    if (first && FSetup.History->Load(first->data(Qt::UserRole).value<qint64>(), v))
        return true;
    FSetup.Files.Prompts->Warning(this, Res(MsgNotLoaded));
    return false;
}

void TfrmHistory::ProtocolClicked() {
    TVerification v;
    if (LoadChosen(v))
        SaveVerificationProtocolFile(FSetup.Files, v);
}

void TfrmHistory::JsonClicked() {
    TVerification v;
    if (LoadChosen(v))
        SaveVerificationJsonFile(FSetup.Files, v);
}

void TfrmHistory::ArshinClicked() {
    TfrmArshinExport dialog(FSetup.History, FSetup.Files, this);
    FSetup.Files.Prompts->ShowModal(dialog);
}
