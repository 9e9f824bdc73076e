/*
 * Keeps the operator's list of reference standards: a table window and a smaller dialog for one
 * entry. TfrmStandards loads the entries from the history into FStandards and the table in one
 * pass, so a table row number is also an index into FStandards. Adding and changing follow the
 * same path: fill the entry dialog, show it through the prompts, take the checked copy back, save
 * it, then reload with that entry selected. Removing asks first and reloads too. The table is
 * never edited in place; it shows what the history held at the last Fill.
 */
#include "ui/dialogs/StandardsDialog.h"

#include "history/HistoryDatabase.h"
#include "ui/UiText.h"
#include "ui/dialogs/UserPrompts.h"
#include "ui/widgets/TextFit.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const int TextType = 4204;
const int TextName = 4205;
const int TextSerial = 4011;
const int TextOk = 4123;
const int TextCancel = 4124;
const int TextClose = 4142;
const int TextTitle = 4510;
const int TextCategory = 4511;
const int TextAdd = 4512;
const int TextEdit = 4513;
const int TextRemove = 4514;
const int TextEntryTitle = 4515;
const int MsgConfirmRemove = 4516;
const int MsgNotStored = 4517;
const int TextExpired = 4519;
// The same text as TextEntryTitle: the title of the entry's dialog also heads the first column.
const int TextStandard = 4515;
const int TextNumber = 4535;
const int TextRank = 4536;
const int TextCertificate = 4537;
const int TextValidUntil = 4538;
const int TextCategoryFirst = 4555; // 4555..4557, in the order of TStandardCategory

// The rank shows in the entry's dialog; the list keeps to what identifies an entry and its
// validity.
const int Columns = 5;
const QColor ExpiredText(180, 0, 0);

QString Caption(int id) {
    return Res(id) + QLatin1Char(':');
}

// An invalid date becomes a null QDate, whose isValid() is false; SetStandard relies on that to
// put another date in the editor.
QDate ToQDate(const TCalendarDate& d) {
    return d.Valid() ? QDate(d.Year, d.Month, d.Day) : QDate();
}

// The reverse of ToQDate: an invalid QDate leaves the TCalendarDate as it is default-constructed.
TCalendarDate FromQDate(const QDate& d) {
    TCalendarDate c;
    if (d.isValid()) {
        c.Year = d.year();
        c.Month = d.month();
        c.Day = d.day();
    }
    return c;
}

} // namespace

// Null prompts fall back on the shared message boxes, so FPrompts can be used without a check. The
// widgets are children of the dialog and go with it.
TfrmStandardEdit::TfrmStandardEdit(QWidget* parent, IUserPrompts* prompts)
    : QDialog(parent), FPrompts(prompts ? prompts : &DefaultUserPrompts()) {
    setObjectName(QStringLiteral("frmStandardEdit"));
    setWindowTitle(Res(TextEntryTitle));
    // The maximum length binds setText as well as typing, so a longer text given by SetStandard is
    // cut to it on display.
    const auto edit = [this](const char* name, int maxLength) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(maxLength);
        return e;
    };
    // The Fund's lengths: a number 32 characters, a serial 128; the rest the register's 200.
    FName = edit("edtStandardName", 200);
    FType = edit("edtStandardType", 200);
    FCategory = new QComboBox(this);
    FCategory->setObjectName(QStringLiteral("cbbStandardCategory"));
    // The item index is the category's numeric value: index 2 shows text 4557 and is read back as
    // category 2. SetStandard and accept() both cast on this basis, so the items must stay in the
    // enum's order.
    for (int i = 0; i < StandardCategoryCount; ++i)
        FCategory->addItem(Res(TextCategoryFirst + i));
    FNumber = edit("edtStandardNumber", 32);
    FSerial = edit("edtStandardSerial", 128);
    FRank = edit("edtStandardRank", 200);
    FCertificate = edit("edtStandardCertificate", 200);
    FValidUntil = new QDateEdit(this);
    FValidUntil->setObjectName(QStringLiteral("dteStandardValidUntil"));
    FValidUntil->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    FValidUntil->setCalendarPopup(true);
    // The editor holds its date between these two ends and cannot be left blank, which is why
    // SetStandard needs a substitute for a missing date.
    FValidUntil->setMinimumDate(QDate(1900, 1, 1));
    FValidUntil->setMaximumDate(QDate(9999, 12, 31));
    auto* ok = new QPushButton(Res(TextOk), this);
    ok->setObjectName(QStringLiteral("btnStandardOk"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(Res(TextCancel), this);
    cancel->setObjectName(QStringLiteral("btnStandardCancel"));
    // accept() is virtual, so this connection runs the override below with its checks, not the
    // plain QDialog one.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* grid = new QGridLayout;
    const std::pair<int, QWidget*> rows[] = {
        {TextName, FName},
        {TextType, FType},
        {TextCategory, FCategory},
        {TextNumber, FNumber},
        {TextSerial, FSerial},
        {TextRank, FRank},
        {TextCertificate, FCertificate},
        {TextValidUntil, FValidUntil},
    };
    // An empty QGridLayout already counts one row, so the first caption goes to row 1 and row 0
    // stays empty and takes no height. Asking for rowCount() anew each time puts every pair below
    // the last.
    for (const auto& [captionId, field] : rows) {
        const int row = grid->rowCount();
        auto* caption = new QLabel(Caption(captionId), this);
        caption->setBuddy(field);
        grid->addWidget(caption, row, 0);
        grid->addWidget(field, row, 1);
    }
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    setMinimumWidth(440);

    // The order follows the rows on screen, then the buttons. It is set explicitly because the
    // buttons and fields would otherwise be visited in the order they were created, where FName
    // comes before FType only by chance of the code above.
    QWidget* const order[] = {FName, FType,        FCategory,   FNumber, FSerial,
                              FRank, FCertificate, FValidUntil, ok,      cancel};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    FName->setFocus();
}

// Keeps the whole entry as well as showing it: accept() starts from this copy, so the Id and
// whatever else has no field here survive a change.
void TfrmStandardEdit::SetStandard(const TReferenceStandard& s) {
    FStandard = s;
    FName->setText(Utf8(s.Name));
    FType->setText(Utf8(s.Type));
    FCategory->setCurrentIndex(int(s.Category));
    FNumber->setText(Utf8(s.Number));
    FSerial->setText(Utf8(s.Serial));
    FRank->setText(Utf8(s.Rank));
    FCertificate->setText(Utf8(s.Certificate));
    // setDate ignores an invalid date and would leave the editor on its former one, so an entry
    // without a valid date is offered one a year from the system's today.
    FValidUntil->setDate(ToQDate(s.ValidUntil).isValid() ? ToQDate(s.ValidUntil)
                                                         : QDate::currentDate().addYears(1));
}

// Works on a copy and puts it into FStandard only when no problem is found; after a refusal
// Standard() still returns the entry as it was before OK.
void TfrmStandardEdit::accept() {
    TReferenceStandard s = FStandard;
    // Trimmed before the check, so a field holding only spaces counts as empty.
    const auto text = [](const QLineEdit* e) { return e->text().trimmed().toStdString(); };
    s.Name = text(FName);
    s.Type = text(FType);
    // With nothing chosen the combo box gives index -1, which the clamp turns into category 0
    // instead of a value outside the enum.
    s.Category =
        TStandardCategory(std::clamp(FCategory->currentIndex(), 0, StandardCategoryCount - 1));
    s.Number = text(FNumber);
    s.Serial = text(FSerial);
    s.Rank = text(FRank);
    s.Certificate = text(FCertificate);
    s.ValidUntil = FromQDate(FValidUntil->date());
    // The problems are warned of in the order StandardProblems returns them, and that order also
    // decides which field gets the focus below.
    const std::vector<TStandardProblem> problems = StandardProblems(s);
    if (!problems.empty()) {
        QStringList lines;
        for (const TStandardProblem problem : problems)
            lines << Res(StandardProblemTextId(problem));
        FPrompts->Warning(this, lines.join(QLatin1Char('\n')));
        // The field of the first problem.
        switch (problems.front()) {
        case TStandardProblem::NoName:
            FName->setFocus();
            break;
        case TStandardProblem::NoType:
            FType->setFocus();
            break;
        case TStandardProblem::NoNumber:
        case TStandardProblem::NumberTooLong:
        case TStandardProblem::LatinInRank:
            FNumber->setFocus();
            break;
        case TStandardProblem::NoSerial:
        case TStandardProblem::SerialTooLong:
            FSerial->setFocus();
            break;
        case TStandardProblem::NoCertificate:
            FCertificate->setFocus();
            break;
        case TStandardProblem::NoValidUntil:
            FValidUntil->setFocus();
            break;
        case TStandardProblem::TextTooLong:
            FRank->setFocus();
            break;
        }
        return;
    }
    // Must come before QDialog::accept(), which ends the modal loop: the caller reads Standard()
    // as soon as that returns.
    FStandard = s;
    QDialog::accept();
}

// The history must be open already, because the constructor itself reads it through Fill. The
// order inside matters too: Fill uses the table and, through UpdateButtons, the Change and Remove
// buttons, so these are made first.
TfrmStandards::TfrmStandards(THistoryDatabase* history, const TCalendarDate& today,
                             IUserPrompts* prompts, QWidget* parent)
    : QDialog(parent), FHistory(history), FToday(today),
      FPrompts(prompts ? prompts : &DefaultUserPrompts()) {
    setObjectName(QStringLiteral("frmStandards"));
    setWindowTitle(Res(TextTitle));
    FList = new QTableWidget(0, Columns, this);
    FList->setObjectName(QStringLiteral("lvStandards"));
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    FList->setTabKeyNavigation(false);
    FList->verticalHeader()->setVisible(false);
    FList->verticalHeader()->setDefaultSectionSize(18);
    // The headers do not react to clicks and sorting is left off; a sorted table would break the
    // match between its rows and FStandards.
    FList->horizontalHeader()->setSectionsClickable(false);
    FList->horizontalHeader()->setStretchLastSection(true);
    FList->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The same column order as the texts in Fill; the two arrays must be changed together.
    const int captions[Columns] = {TextStandard, TextCategory, TextNumber, TextCertificate,
                                   TextValidUntil};
    for (int column = 0; column < Columns; ++column)
        FList->setHorizontalHeaderItem(column, new QTableWidgetItem(Res(captions[column])));

    // Buttons in a QDialog are auto-default, so Enter in the list could press one of them besides
    // activating the entry. Switching that off leaves Enter to itemActivated.
    const auto button = [this](const char* name, int textId) {
        auto* b = new QPushButton(Res(textId), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    FAdd = button("btnStandardsAdd", TextAdd);
    FEdit = button("btnStandardsEdit", TextEdit);
    FRemove = button("btnStandardsRemove", TextRemove);
    FClose = button("btnStandardsClose", TextClose);
    connect(FAdd, &QPushButton::clicked, this, [this] { AddClicked(); });
    connect(FEdit, &QPushButton::clicked, this, [this] { EditClicked(); });
    connect(FRemove, &QPushButton::clicked, this, [this] { RemoveClicked(); });
    connect(FClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(FList, &QTableWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    // A double click, or Enter in the list, changes the entry.
    connect(FList, &QTableWidget::itemActivated, this, [this] { EditClicked(); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(FAdd);
    buttons->addWidget(FEdit);
    buttons->addWidget(FRemove);
    buttons->addStretch(1);
    buttons->addWidget(FClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(FList, 1);
    layout->addLayout(buttons);
    QWidget::setTabOrder(FList, FAdd);
    QWidget::setTabOrder(FAdd, FEdit);
    QWidget::setTabOrder(FEdit, FRemove);
    QWidget::setTabOrder(FRemove, FClose);
    resize(1000, 320);
    Fill();
    FList->setFocus();
}

// Reads the register anew and rebuilds the table. chooseId is the entry to select afterwards; when
// it is 0 or no longer there, the first row is selected, and an empty register selects nothing.
// With ids 4, 7, 9 and chooseId 7, chosenRow starts at 0 and ends at 1.
void TfrmStandards::Fill(std::int64_t chooseId) {
    FStandards = FHistory->Standards();
    FList->setRowCount(int(FStandards.size()));
    int chosenRow = FStandards.empty() ? -1 : 0;
    for (int row = 0; row < int(FStandards.size()); ++row) {
        const TReferenceStandard& s = FStandards[std::size_t(row)];
        if (s.Id == chooseId)
            chosenRow = row;
        // Validity is judged against the day given to the constructor, not the system clock, so a
        // window left open past midnight keeps its marks.
        const bool expired = !StandardValidOn(s, FToday);
        QString until = Utf8(RussianDateText(s.ValidUntil));
        if (expired)
            until += QStringLiteral(" (") + Res(TextExpired) + QLatin1Char(')');
        const QString texts[Columns] = {Utf8(StandardTitle(s)),
                                        Res(TextCategoryFirst + int(s.Category)), Utf8(s.Number),
                                        Utf8(s.Certificate), until};
        for (int column = 0; column < Columns; ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            // Without the editable flag the cell stays read-only whatever the edit triggers are.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            if (expired && column == Columns - 1)
                item->setData(Qt::ForegroundRole, ExpiredText);
            // The table takes ownership of the item and deletes the one it held in this cell, so
            // refilling needs no clearing first.
            FList->setItem(row, column, item);
        }
    }
    if (chosenRow >= 0)
        FList->selectRow(chosenRow);
    // A certificate or a date cut off is a fact the operator cannot read.
    FitWidthToColumns(FList);
    // Called directly because selecting a row that is already selected emits no
    // itemSelectionChanged.
    UpdateButtons();
}

// Changing and removing need a selected row; adding and closing are possible at any time.
void TfrmStandards::UpdateButtons() {
    const bool chosen = !FList->selectedItems().isEmpty();
    FEdit->setEnabled(chosen);
    FRemove->setEnabled(chosen);
}

// The operator's warning names only the history's path; the reason from LastError goes to the log.
// The caller refills the list only on true, so after a failure it stays as it was.
bool TfrmStandards::Store(TReferenceStandard& standard) {
    if (FHistory->SaveStandard(standard))
        return true;
    qWarning("register of standards in %s: %s", qPrintable(FHistory->Path()),
             qPrintable(FHistory->LastError()));
    FPrompts->Warning(this, Res(MsgNotStored).arg(QDir::toNativeSeparators(FHistory->Path())));
    return false;
}

void TfrmStandards::AddClicked() {
    TfrmStandardEdit dialog(this, FPrompts);
    TReferenceStandard fresh;
    // The proposed validity counts from the window's own today. SetStandard turns to the system
    // clock only for an invalid date.
    fresh.ValidUntil = AddMonths(FToday, 12);
    dialog.SetStandard(fresh);
    if (FPrompts->ShowModal(dialog) != QDialog::Accepted)
        return;
    TReferenceStandard s = dialog.Standard();
    // Id 0 marks an entry that is not yet stored. Store takes s by reference, so Fill gets the id
    // that s holds after saving.
    s.Id = 0;
    if (Store(s))
        Fill(s.Id);
}

void TfrmStandards::EditClicked() {
    const QList<QTableWidgetItem*> selected = FList->selectedItems();
    if (selected.isEmpty())
        return;
    // A selected row yields one item per column, all with the same row number, so the first is
    // enough. The check keeps the index inside FStandards.
    const int row = selected.constFirst()->row();
    if (row < 0 || row >= int(FStandards.size()))
        return;
    TfrmStandardEdit dialog(this, FPrompts);
    dialog.SetStandard(FStandards[std::size_t(row)]);
    if (FPrompts->ShowModal(dialog) != QDialog::Accepted)
        return;
    // Keeps the Id of the entry given to SetStandard, so the save concerns that entry and Fill
    // selects it again.
    TReferenceStandard s = dialog.Standard();
    if (Store(s))
        Fill(s.Id);
}

void TfrmStandards::RemoveClicked() {
    const QList<QTableWidgetItem*> selected = FList->selectedItems();
    if (selected.isEmpty())
        return;
    const int row = selected.constFirst()->row();
    if (row < 0 || row >= int(FStandards.size()))
        return;
    // Refers into FStandards, which Fill replaces, so s must not be used after the Fill at the
    // end.
    const TReferenceStandard& s = FStandards[std::size_t(row)];
    if (!FPrompts->OkCancel(this, Res(MsgConfirmRemove).arg(Utf8(StandardTitle(s)))))
        return;
    if (!FHistory->RemoveStandard(s.Id)) {
        qWarning("register of standards in %s: %s", qPrintable(FHistory->Path()),
                 qPrintable(FHistory->LastError()));
        FPrompts->Warning(this, Res(MsgNotStored).arg(QDir::toNativeSeparators(FHistory->Path())));
    }
    // Runs after a failed removal too, so the table again shows what the history holds. No id is
    // passed, hence the selection goes to the first row.
    Fill();
}
