/*
 * Edits the administrative facts of a verification and the reference standards used in it.
 * SetAdmin fills the fields and SetRegister supplies the registered standards and the day they are
 * judged by; both rebuild the checkable list through FillStandards, so they may come in either
 * order. Read goes the other way: it checks the input and hands back either a complete set of
 * facts or a message with the field to correct. TfrmVerificationRecord wraps the panel in a dialog
 * with OK and Cancel and keeps the accepted facts in FAdmin.
 */
#include "ui/dialogs/VerificationAdminPanel.h"

#include "ui/UiText.h"
#include "ui/dialogs/UserPrompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const int TextNotStated = 4213;
const int TextTypeNumber = 4522;
const int TextModification = 4523;
const int TextOwner = 4524;
const int TextKind = 4525;
const int TextPrimary = 4526;
const int TextPeriodic = 4527;
const int TextMethod = 4528;
const int TextInspection = 4529;
const int TextTesting = 4530;
const int TextFit = 4531;
const int TextUnfit = 4532;
const int TextStandards = 4533;
const int TextExpired = 4519;
const int TextGroup = 4558;
const int TextInterval = 4559;
const int TextCipher = 4560;
const int TextSticker = 4561;
const int TextMarkPassport = 4562;
const int TextMarkInstrument = 4563;
const int TextReasons = 4564;
const int MsgBadCipher = 4565;
const int MsgBadSticker = 4566;
const int MsgBadInterval = 4567;
const int MsgStandardExpired = 4568;
const int TextOk = 4123;
const int TextCancel = 4124;

// The Fund's lengths of these texts, in characters; a note is the program's own.
const int OwnerChars = 512, TypeNumberChars = 32, TextChars = 128, NoteChars = 200,
          ReasonsChars = 1024;

// Spaces at the ends are dropped, so a field of spaces alone reads as empty and passes as not
// filled in.
std::string Typed(const QLineEdit* edit) {
    return edit->text().trimmed().toStdString();
}

QString Caption(int id) {
    return Res(id) + QLatin1Char(':');
}

// The item index is cast to and from TCheckOutcome, so the order is part of the meaning: 0 not
// stated, 1 fit, 2 unfit.
void FillOutcomes(QComboBox* box) {
    box->addItem(Res(TextNotStated));
    box->addItem(Res(TextFit));
    box->addItem(Res(TextUnfit));
}

// Gives the title, a dash and the number if there is one, then the date, as in "title — number,
// date". The expired mark is added only when day is valid; without a day nothing can be judged
// expired.
QString StandardLine(const TReferenceStandard& s, const TCalendarDate& day) {
    QString line = Utf8(StandardTitle(s));
    if (!s.Number.empty())
        line += QStringLiteral(" — ") + Utf8(s.Number);
    line += QStringLiteral(", ") + Utf8(RussianDateText(s.ValidUntil));
    if (day.Valid() && !StandardValidOn(s, day))
        line += QStringLiteral(" (") + Res(TextExpired) + QLatin1Char(')');
    return line;
}

// Id 0 is no identity: two entries with Id 0 are not the same even if their texts agree, so such
// an entry is never merged with one of the register.
bool SameStandard(const TReferenceStandard& a, const TReferenceStandard& b) {
    return a.Id != 0 && a.Id == b.Id;
}

} // namespace

TVerificationAdminPanel::TVerificationAdminPanel(QWidget* parent) : QWidget(parent) {
    const auto edit = [this](const char* name, int maxLength) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(maxLength);
        return e;
    };
    const auto combo = [this](const char* name) {
        auto* c = new QComboBox(this);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };
    FOwner = edit("edtDetailsOwner", OwnerChars);
    FKind = combo("cbbDetailsKind");
    // As with the outcomes, the index is the value of TVerificationKind: 0 not stated, 1 primary,
    // 2 periodic.
    FKind->addItems({Res(TextNotStated), Res(TextPrimary), Res(TextPeriodic)});
    FTypeNumber = edit("edtDetailsTypeNumber", TypeNumberChars);
    FModification = edit("edtDetailsModification", TextChars);
    FMethod = edit("edtDetailsMethod", TextChars);
    FInterval = edit("edtDetailsInterval", 3);
    FCipher = edit("edtDetailsCipher", 3);
    FInspection = combo("cbbDetailsInspection");
    FillOutcomes(FInspection);
    FInspectionNote = edit("edtDetailsInspectionNote", NoteChars);
    FTesting = combo("cbbDetailsTesting");
    FillOutcomes(FTesting);
    FTestingNote = edit("edtDetailsTestingNote", NoteChars);
    FSticker = edit("edtDetailsSticker", 11);
    FMarkPassport = new QCheckBox(Res(TextMarkPassport), this);
    FMarkPassport->setObjectName(QStringLiteral("chkDetailsMarkPassport"));
    FMarkInstrument = new QCheckBox(Res(TextMarkInstrument), this);
    FMarkInstrument->setObjectName(QStringLiteral("chkDetailsMarkInstrument"));
    FReasons = edit("edtDetailsReasons", ReasonsChars);
    FStandards = new QListWidget(this);
    FStandards->setObjectName(QStringLiteral("lvDetailsStandards"));
    FStandards->setMinimumHeight(60);
    for (QLineEdit* narrow : {FInterval, FCipher})
        narrow->setFixedWidth(48);
    FSticker->setFixedWidth(110);

    auto* facts = new QGroupBox(Res(TextGroup), this);
    facts->setObjectName(QStringLiteral("grpDetailsRecord"));
    auto* grid = new QGridLayout(facts);
    // Adds a captioned row; a second widget shares the cell and takes the spare width, as a note
    // does beside its outcome. The caption's buddy is the first widget. The label has no parent
    // here: the grid belongs to the group box, which adopts it.
    const auto addRow = [grid](int captionId, QWidget* field, QWidget* second = nullptr) {
        const int row = grid->rowCount();
        auto* caption = new QLabel(Caption(captionId));
        caption->setBuddy(field);
        grid->addWidget(caption, row, 0);
        if (second) {
            auto* both = new QHBoxLayout;
            both->addWidget(field);
            both->addWidget(second, 1);
            grid->addLayout(both, row, 1);
        } else {
            grid->addWidget(field, row, 1);
        }
    };
    addRow(TextOwner, FOwner);
    addRow(TextKind, FKind);
    addRow(TextTypeNumber, FTypeNumber);
    addRow(TextModification, FModification);
    addRow(TextMethod, FMethod);
    addRow(TextInterval, FInterval);
    addRow(TextCipher, FCipher);
    addRow(TextInspection, FInspection, FInspectionNote);
    addRow(TextTesting, FTesting, FTestingNote);
    addRow(TextSticker, FSticker);
    auto* marks = new QHBoxLayout;
    marks->addWidget(FMarkPassport);
    marks->addWidget(FMarkInstrument);
    marks->addStretch(1);
    // The check boxes carry their own texts, so this row has no caption and spans both columns.
    grid->addLayout(marks, grid->rowCount(), 0, 1, 2);
    addRow(TextReasons, FReasons);
    grid->setColumnStretch(1, 1);

    auto* standards = new QGroupBox(Res(TextStandards), this);
    standards->setObjectName(QStringLiteral("grpDetailsStandards"));
    auto* list = new QVBoxLayout(standards);
    list->addWidget(FStandards);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(facts);
    layout->addWidget(standards, 1);
}

// Returned rather than applied, so that the window holding the panel can join its own buttons to
// the chain. The first widget is also the one TfrmVerificationRecord focuses on opening.
QList<QWidget*> TVerificationAdminPanel::TabOrder() const {
    return {FOwner,        FKind,           FTypeNumber,     FModification, FMethod,      FInterval,
            FCipher,       FInspection,     FInspectionNote, FTesting,      FTestingNote, FSticker,
            FMarkPassport, FMarkInstrument, FReasons,        FStandards};
}

void TVerificationAdminPanel::SetAdmin(const TVerificationAdmin& a) {
    FOwner->setText(Utf8(a.Owner));
    FKind->setCurrentIndex(int(a.Kind));
    FTypeNumber->setText(Utf8(a.TypeNumber));
    FModification->setText(Utf8(a.Modification));
    FMethod->setText(Utf8(a.MethodTitle));
    // An interval of 0 stands for not stated and is shown as an empty field; Read turns the empty
    // field back into 0.
    FInterval->setText(a.IntervalMonths > 0 ? QString::number(a.IntervalMonths) : QString());
    FCipher->setText(Utf8(a.MarkCipher));
    FInspection->setCurrentIndex(int(a.Inspection.Outcome));
    FInspectionNote->setText(Utf8(a.Inspection.Note));
    FTesting->setCurrentIndex(int(a.Testing.Outcome));
    FTestingNote->setText(Utf8(a.Testing.Note));
    FSticker->setText(Utf8(a.StickerNumber));
    FMarkPassport->setChecked(a.MarkInPassport);
    FMarkInstrument->setChecked(a.MarkOnInstrument);
    FReasons->setText(Utf8(a.UnfitReasons));
    // FChosen remembers the standards named by the facts, not the ticks made later; those are read
    // from the list itself in Read.
    FChosen = a.Standards;
    FillStandards();
}

// The ticks are rebuilt from FChosen here, so the register belongs before the operator starts
// choosing.
void TVerificationAdminPanel::SetRegister(const std::vector<TReferenceStandard>& registered,
                                          const TCalendarDate& day) {
    FRegistered = registered;
    FDay = day;
    FillStandards();
}

// Builds FListed and the widget's rows in the same order, which lets Read find the entry of a row
// by its number. With a register of ids 1, 2, 3 and facts naming 2 and 7, the rows are 1, 2, 3, 7,
// with 2 and 7 ticked and 2 shown from the facts' copy.
void TVerificationAdminPanel::FillStandards() {
    // The register's entries, then those the facts name that it no longer holds; an entry the
    // facts name is shown as they name it, the copy of the day it was chosen.
    FListed.clear();
    std::vector<bool> checked;
    for (const TReferenceStandard& s : FRegistered) {
        const auto chosen =
            std::find_if(FChosen.begin(), FChosen.end(),
                         [&s](const TReferenceStandard& c) { return SameStandard(c, s); });
        FListed.push_back(chosen != FChosen.end() ? *chosen : s);
        checked.push_back(chosen != FChosen.end());
    }
    for (const TReferenceStandard& c : FChosen) {
        // Entries already listed from the register are skipped, otherwise they would appear twice.
        // One with Id 0 matches nothing and so is listed here.
        if (std::none_of(FRegistered.begin(), FRegistered.end(),
                         [&c](const TReferenceStandard& s) { return SameStandard(c, s); })) {
            FListed.push_back(c);
            checked.push_back(true);
        }
    }
    FStandards->clear();
    for (std::size_t i = 0; i < FListed.size(); ++i) {
        // Constructing the item with the list as parent appends it and gives the list ownership.
        auto* item = new QListWidgetItem(StandardLine(FListed[i], FDay), FStandards);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(checked[i] ? Qt::Checked : Qt::Unchecked);
    }
}

// Returns true with admin replaced, or false with message and field set and admin untouched. The
// checks run in a fixed order (cipher, sticker, interval, standards) and stop at the first
// refusal, so one problem is reported at a time.
bool TVerificationAdminPanel::Read(TVerificationAdmin& admin, QString& message,
                                   QWidget*& field) const {
    // Starts from the caller's facts so that anything the panel has no field for is carried
    // through.
    TVerificationAdmin a = admin;
    const auto refuse = [&message, &field](const QString& text, QWidget* where) {
        message = text;
        field = where;
        return false;
    };
    // The cipher as the Fund takes it: capital letters, typed in either case.
    const std::string cipher = FCipher->text().trimmed().toUpper().toStdString();
    // Empty is allowed here and for the sticker and the interval; only what was typed is checked.
    if (!cipher.empty() && !ValidMarkCipher(cipher))
        return refuse(Res(MsgBadCipher), FCipher);
    const std::string sticker = Typed(FSticker);
    if (!sticker.empty() && !ValidStickerNumber(sticker))
        return refuse(Res(MsgBadSticker), FSticker);
    int interval = 0;
    const QString intervalText = FInterval->text().trimmed();
    if (!intervalText.isEmpty()) {
        bool ok = false;
        interval = intervalText.toInt(&ok);
        // toInt accepts a leading plus, so "+12" would pass as 12 and is refused separately. "0"
        // and "-5" fail the lower bound, and letters fail the conversion.
        if (!ok || interval < 1 || interval > MaxIntervalMonths ||
            intervalText.contains(QLatin1Char('+')))
            return refuse(Res(MsgBadInterval), FInterval);
    }
    std::vector<TReferenceStandard> standards;
    for (int row = 0; row < FStandards->count(); ++row) {
        if (FStandards->item(row)->checkState() != Qt::Checked)
            continue;
        const TReferenceStandard& s = FListed[std::size_t(row)];
        // Judged by the copy in FListed, so for a standard the facts already named it is that
        // copy's date that counts. Without a valid day the check is skipped.
        if (FDay.Valid() && !StandardValidOn(s, FDay)) {
            // The list gets the focus as a whole, so the row is made current to show which
            // standard was refused.
            FStandards->setCurrentRow(row);
            return refuse(Res(MsgStandardExpired)
                              .arg(Utf8(StandardTitle(s)), Utf8(RussianDateText(s.ValidUntil))),
                          FStandards);
        }
        standards.push_back(s);
    }
    // From here nothing can be refused; the fields are gathered only after the last check.
    a.MarkCipher = cipher;
    a.StickerNumber = sticker;
    a.IntervalMonths = interval;
    a.Owner = Typed(FOwner);
    // An index of -1, when nothing is chosen, becomes 0, the not stated value. The outcomes below
    // are treated alike.
    a.Kind = TVerificationKind(std::clamp(FKind->currentIndex(), 0, 2));
    a.TypeNumber = Typed(FTypeNumber);
    a.Modification = Typed(FModification);
    a.MethodTitle = Typed(FMethod);
    a.Inspection = {TCheckOutcome(std::clamp(FInspection->currentIndex(), 0, 2)),
                    Typed(FInspectionNote)};
    a.Testing = {TCheckOutcome(std::clamp(FTesting->currentIndex(), 0, 2)), Typed(FTestingNote)};
    a.MarkInPassport = FMarkPassport->isChecked();
    a.MarkOnInstrument = FMarkInstrument->isChecked();
    a.UnfitReasons = Typed(FReasons);
    a.Standards = std::move(standards);
    admin = std::move(a);
    return true;
}

TfrmVerificationRecord::TfrmVerificationRecord(QWidget* parent, IUserPrompts* prompts)
    : QDialog(parent), FPrompts(prompts ? prompts : &DefaultUserPrompts()) {
    setObjectName(QStringLiteral("frmVerificationRecord"));
    setWindowTitle(Res(TextGroup));
    FPanel = new TVerificationAdminPanel(this);
    auto* ok = new QPushButton(Res(TextOk), this);
    ok->setObjectName(QStringLiteral("btnRecordOk"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(Res(TextCancel), this);
    cancel->setObjectName(QStringLiteral("btnRecordCancel"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FPanel, 1);
    layout->addLayout(buttons);
    // Joins the panel's chain and the two buttons, then links neighbours in pairs: 0 to 1, 1 to 2,
    // and so on up to Cancel.
    QList<QWidget*> order = FPanel->TabOrder();
    order << ok << cancel;
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    order.front()->setFocus();
}

void TfrmVerificationRecord::SetAdmin(const TVerificationAdmin& admin) {
    // Kept beside the panel's fields because accept() hands it to Read as the starting point.
    FAdmin = admin;
    FPanel->SetAdmin(admin);
}

void TfrmVerificationRecord::accept() {
    TVerificationAdmin admin = FAdmin;
    QString message;
    // Read sets the field whenever it returns false, so it is not null where it is used below.
    QWidget* field = nullptr;
    if (!FPanel->Read(admin, message, field)) {
        FPrompts->Warning(this, message);
        // After the warning has closed, so that the focus ends on the field to correct. The dialog
        // stays open and FAdmin is unchanged.
        field->setFocus();
        return;
    }
    FAdmin = std::move(admin);
    QDialog::accept();
}
