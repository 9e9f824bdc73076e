/*
 * Shows a form for the details of one verification and hands back what was typed once it passes
 * the checks. The caller fills it through SetDetails, SetController and SetRegister, runs it, and
 * reads Details() and Controller() after OK. Facts edited in the nested record dialog wait in
 * FAdmin and join the rest at OK. accept() reads everything into local values and replaces
 * FDetails and FController together after the last check, so a refused OK or a cancel leaves both
 * as they were.
 */
#include "ui/dialogs/VerificationDetailsDialog.h"

#include "ui/UiText.h"
#include "ui/dialogs/EnteringValueDialog.h"
#include "ui/dialogs/UserPrompts.h"
#include "ui/dialogs/VerificationAdminPanel.h"
#include "ui/widgets/TextFit.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Res turns these ids into the texts on screen. The condition and operator messages take their
// limits as arguments, and MsgBadControllerLine takes the parser's reason.
const int TextTitle = 4111;
const int TextOrganisation = 4112;
const int TextReferenceGroup = 4113;
const int TextReferenceName = 4114;
const int TextReferenceSerial = 4115;
const int TextReferenceCertificate = 4116;
const int TextReferenceUncertainty = 4117;
const int TextOperator = 4118;
const int TextConditionsGroup = 4119;
const int TextTemperature = 4120;
const int TextHumidity = 4121;
const int TextPressure = 4122;
const int TextOk = 4123;
const int TextCancel = 4124;
const int MsgBadTemperature = 4125;
const int MsgBadHumidity = 4126;
const int MsgBadPressure = 4127;
const int TextBarometer = 4155;
const int TextRecord = 4558;
const int MsgBadOperator = 4304;
const int TextControllerGroup = 4440;
const int TextControllerProfile = 4441;
const int TextControllerLine = 4442;
const int TextControllerNone = 4443;
const int MsgBadControllerLine = 4444;
const int TextControllerLineHint = 4450;

// The families a controller profile names, in the order offered.
const std::pair<const char*, const char*> OfferedControllers[] = {
    {"pace", "Druck PACE5000/6000"},
    {"cpc", "Mensor CPC6050/8000"},
    {"6270a", "Fluke 6270A"},
    {"ppc4", "DHI PPC4"},
};

// The free texts are names and numbers of documents; a line of them is plenty.
const int MaxTextLength = 200;
// In pixels, for the three condition fields; the other edits stretch with the window.
const int NumberFieldWidth = 80;

// A value that is not finite stands for a condition not stated and shows as an empty field. Eight
// significant digits without trailing zeros: 101.325 gives "101.325" and 23.0 gives "23", before
// the dot becomes the system's separator.
QString ConditionText(double value) {
    if (!std::isfinite(value))
        return QString();
    QString text = QString::number(value, 'g', 8);
    DotToDecimalSeparator(text);
    return text;
}

// Formats like ConditionText, so the limits in a warning read the way the fields do, but has no
// empty case: it expects a finite limit.
QString Limit(double value) {
    QString text = QString::number(value, 'g', 8);
    DotToDecimalSeparator(text);
    return text;
}

} // namespace

// Null prompts fall back to DefaultUserPrompts(), so FPrompts can be used without a check
// everywhere else. The child widgets belong to Qt's parent tree and need no destructor here.
TfrmVerificationDetails::TfrmVerificationDetails(QWidget* parent, IUserPrompts* prompts)
    : QDialog(parent), FPrompts(prompts ? prompts : &DefaultUserPrompts()) {
    setObjectName(QStringLiteral("frmVerificationDetails"));
    setWindowTitle(Res(TextTitle));
    const auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(MaxTextLength);
        return e;
    };
    FOrganisation = edit("edtDetailsOrganisation");
    FReferenceName = edit("edtDetailsReferenceName");
    FReferenceSerial = edit("edtDetailsReferenceSerial");
    FReferenceCertificate = edit("edtDetailsReferenceCertificate");
    FReferenceUncertainty = edit("edtDetailsReferenceUncertainty");
    FOperator = edit("edtDetailsOperator");
    // Replaces the general length that edit() has just set. The warning in accept() quotes the
    // same constant, so the field and the message agree.
    FOperator->setMaxLength(VerifyMaxOperatorChars);
    FTemperature = edit("edtDetailsTemperature");
    FHumidity = edit("edtDetailsHumidity");
    FPressure = edit("edtDetailsPressure");
    // The filter only helps while typing; what decides is the parse in ReadCondition when OK is
    // pressed.
    for (QLineEdit* number : {FTemperature, FHumidity, FPressure}) {
        new TFloatKeyFilter(number);
        number->setFixedWidth(NumberFieldWidth);
    }
    FOk = new QPushButton(Res(TextOk), this);
    FOk->setObjectName(QStringLiteral("btnDetailsOk"));
    FOk->setDefault(true);
    FCancel = new QPushButton(Res(TextCancel), this);
    FCancel->setObjectName(QStringLiteral("btnDetailsCancel"));
    // accept is virtual, so naming QDialog's version still runs the override below with its
    // checks.
    connect(FOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);

    // rowCount() is the next free row, so rows appear in the order of the calls. The caption gets
    // no parent here: the widget that owns the layout adopts it, for the top grid when that joins
    // the window's layout. The buddy lets a caption's shortcut key move the focus to its field.
    const auto addRow = [](QGridLayout* grid, int captionId, QWidget* field) {
        const int row = grid->rowCount();
        auto* caption = new QLabel(Res(captionId));
        caption->setBuddy(field);
        grid->addWidget(caption, row, 0);
        grid->addWidget(field, row, 1);
    };
    auto* top = new QGridLayout;
    addRow(top, TextOrganisation, FOrganisation);
    addRow(top, TextOperator, FOperator);

    auto* reference = new QGroupBox(Res(TextReferenceGroup), this);
    reference->setObjectName(QStringLiteral("grpDetailsReference"));
    auto* referenceGrid = new QGridLayout(reference);
    addRow(referenceGrid, TextReferenceName, FReferenceName);
    addRow(referenceGrid, TextReferenceSerial, FReferenceSerial);
    addRow(referenceGrid, TextReferenceCertificate, FReferenceCertificate);
    addRow(referenceGrid, TextReferenceUncertainty, FReferenceUncertainty);

    auto* conditions = new QGroupBox(Res(TextConditionsGroup), this);
    conditions->setObjectName(QStringLiteral("grpDetailsConditions"));
    auto* conditionsGrid = new QGridLayout(conditions);
    addRow(conditionsGrid, TextTemperature, FTemperature);
    addRow(conditionsGrid, TextHumidity, FHumidity);
    addRow(conditionsGrid, TextPressure, FPressure);
    FBarometer = new QLabel(conditions);
    FBarometer->setObjectName(QStringLiteral("lblDetailsBarometer"));
    // Stays hidden until ProposeAtmosphericPressure gets a finite reading.
    FBarometer->hide();
    // A line of its own under the field: the captions' column keeps its width when it shows.
    conditionsGrid->addWidget(FBarometer, conditionsGrid->rowCount(), 0, 1, 3);
    // The empty third column takes the spare width, which keeps the fixed-width number fields next
    // to their captions.
    conditionsGrid->setColumnStretch(2, 1);

    // Creates FControllerProfile and FControllerLine, which are null until then, so it must come
    // before the tab order below uses them.
    QGroupBox* controller = BuildControllerGroup();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FOk);
    buttons->addWidget(FCancel);

    // The record's facts in a dialog of their own.
    FRecord = new QPushButton(Res(TextRecord) + QStringLiteral("..."), this);
    FRecord->setObjectName(QStringLiteral("btnDetailsRecord"));
    // An auto-default button becomes the dialog's default while it has the focus; Enter there
    // would open the record instead of meaning OK.
    FRecord->setAutoDefault(false);
    connect(FRecord, &QPushButton::clicked, this, [this] { RecordClicked(); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(reference);
    layout->addWidget(conditions);
    layout->addWidget(controller);
    layout->addWidget(FRecord);
    layout->addLayout(buttons);
    setMinimumWidth(420);

    // The order seen on screen, which is not the order of creation: the operator's field is made
    // after the reference fields but stands above them. A new field has to be added here too.
    QWidget* const order[] = {FOrganisation,
                              FOperator,
                              FReferenceName,
                              FReferenceSerial,
                              FReferenceCertificate,
                              FReferenceUncertainty,
                              FTemperature,
                              FHumidity,
                              FPressure,
                              FControllerProfile,
                              FControllerLine,
                              FRecord,
                              FOk,
                              FCancel};
    // Links each widget to the one before it, hence the start at 1: fourteen widgets make thirteen
    // links.
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    FOrganisation->setFocus();
}

// Replaces everything typed so far. The copy in FDetails is what Details() returns until an OK
// passes the checks.
void TfrmVerificationDetails::SetDetails(const TVerificationDetails& details) {
    FDetails = details;
    FOrganisation->setText(Utf8(details.Organisation));
    FReferenceName->setText(Utf8(details.ReferenceName));
    FReferenceSerial->setText(Utf8(details.ReferenceSerial));
    FReferenceCertificate->setText(Utf8(details.ReferenceCertificate));
    FReferenceUncertainty->setText(Utf8(details.ReferenceUncertainty));
    FOperator->setText(Utf8(details.Conditions.Operator));
    FTemperature->setText(ConditionText(details.Conditions.Temperature));
    FHumidity->setText(ConditionText(details.Conditions.Humidity));
    FPressure->setText(ConditionText(details.Conditions.AtmosphericPressure));
    // Kept apart from FDetails.Admin, so that edits made in the record's dialog are dropped if
    // this dialog is cancelled.
    FAdmin = details.Admin;
}

// Each entry carries its profile name as item data, such as "pace", and the first carries an empty
// string, which ReadController takes as no controller. That first entry must stay at index 0,
// because UpdateControllerEnabling and SetController rely on its position.
QGroupBox* TfrmVerificationDetails::BuildControllerGroup() {
    auto* group = new QGroupBox(Res(TextControllerGroup), this);
    group->setObjectName(QStringLiteral("grpDetailsController"));
    FControllerProfile = new QComboBox(group);
    FControllerProfile->setObjectName(QStringLiteral("cbbDetailsControllerProfile"));
    FControllerProfile->addItem(Res(TextControllerNone), QString());
    for (const auto& [name, model] : OfferedControllers)
        FControllerProfile->addItem(QString::fromLatin1(name) + QStringLiteral(" — ") +
                                        QString::fromLatin1(model),
                                    QString::fromLatin1(name));
    // The list as wide as its entries: a family's name is never cut.
    FControllerProfile->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    KeepListAsWideAsEntries(FControllerProfile);
    // A port of the list, or a host and port typed in.
    FControllerLine = new QComboBox(group);
    FControllerLine->setObjectName(QStringLiteral("cbbDetailsControllerLine"));
    FControllerLine->setEditable(true);
    // A line typed in is used as the current text but does not join the offered ports when Enter
    // is pressed.
    FControllerLine->setInsertPolicy(QComboBox::NoInsert);
    FControllerLine->setToolTip(Res(TextControllerLineHint));
    // lineEdit() exists only once the box is editable, so this has to follow setEditable.
    FControllerLine->lineEdit()->setMaxLength(MaxTextLength);
    auto* grid = new QGridLayout(group);
    const auto addRow = [grid](int captionId, QWidget* field) {
        const int row = grid->rowCount();
        auto* caption = new QLabel(Res(captionId));
        caption->setBuddy(field);
        grid->addWidget(caption, row, 0);
        grid->addWidget(field, row, 1);
    };
    addRow(TextControllerProfile, FControllerProfile);
    addRow(TextControllerLine, FControllerLine);
    grid->setColumnStretch(1, 1);
    // Connected after the entries are added: adding the first one changes the index, and the
    // handler would then have met a null FControllerLine. The call below sets the starting state
    // instead.
    connect(FControllerProfile, &QComboBox::currentIndexChanged, this,
            [this] { UpdateControllerEnabling(); });
    UpdateControllerEnabling();
    return group;
}

// Index 0 is the entry for no controller and -1 is no selection; both leave the line disabled.
void TfrmVerificationDetails::UpdateControllerEnabling() {
    FControllerLine->setEnabled(FControllerProfile->currentIndex() > 0);
}

// A stored profile that is not among the entries gives -1 from findData and is raised to 0, so the
// form shows no controller, and an OK in that state clears the choice.
void TfrmVerificationDetails::SetController(const std::optional<TControllerSettings>& chosen,
                                            const QStringList& lines) {
    FController = chosen;
    FControllerLine->clear();
    FControllerLine->addItems(lines);
    const int profile = chosen ? FControllerProfile->findData(chosen->Profile) : 0;
    FControllerProfile->setCurrentIndex(std::max(profile, 0));
    // Set after the list is filled, since adding entries to an empty box selects the first. The
    // box is editable, so a stored line that is not among the offered ones is still shown. With
    // nothing chosen, the first offered line is proposed.
    FControllerLine->setCurrentText(chosen ? ControllerLineText(*chosen)
                                           : (lines.isEmpty() ? QString() : lines.front()));
    // The index signal comes only on a change, so the state is refreshed here for an unchanged
    // profile as well.
    UpdateControllerEnabling();
}

// Writes to chosen only when it returns true. With no controller selected the line is not parsed,
// so whatever text it holds cannot block OK.
bool TfrmVerificationDetails::ReadController(std::optional<TControllerSettings>& chosen) {
    const QString profile = FControllerProfile->currentData().toString();
    if (profile.isEmpty()) {
        chosen.reset();
        return true;
    }
    // Starts from the settings passed to SetController, so members that neither the profile nor
    // the line sets keep their values.
    TControllerSettings settings = FController.value_or(TControllerSettings());
    settings.Profile = profile;
    QString why;
    if (!ParseControllerLine(FControllerLine->currentText(), settings, why)) {
        FPrompts->Warning(this, Res(MsgBadControllerLine).arg(why));
        FControllerLine->setFocus();
        FControllerLine->lineEdit()->selectAll();
        return false;
    }
    chosen = settings;
    return true;
}

// Only stored here and handed on each time the record's dialog opens, so it has to be called
// before the operator presses that button.
void TfrmVerificationDetails::SetRegister(const std::vector<TReferenceStandard>& registered,
                                          const TCalendarDate& day) {
    FRegistered = registered;
    FDay = day;
}

// A new dialog is filled from FAdmin on each click, so a second opening shows the facts accepted
// in the first. Cancelling it leaves FAdmin alone, and accept() is what carries FAdmin into the
// details.
void TfrmVerificationDetails::RecordClicked() {
    TfrmVerificationRecord record(this, FPrompts);
    record.Panel().SetRegister(FRegistered, FDay);
    record.SetAdmin(FAdmin);
    if (FPrompts->ShowModal(record) == QDialog::Accepted)
        FAdmin = record.Admin();
}

// A reading that is not finite is ignored and leaves the label as it was. 101.3249 is shown as
// 101.32.
void TfrmVerificationDetails::ProposeAtmosphericPressure(double kPa) {
    if (!std::isfinite(kPa))
        return;
    // The barometric module is accurate to about ten pascals: hundredths of a kilopascal.
    QString text = QString::number(kPa, 'f', 2);
    DotToDecimalSeparator(text);
    FBarometer->setText(Res(TextBarometer).arg(text));
    FBarometer->show();
    // Only receives the parsed value; the verdict is what matters here.
    double within = 0;
    // What is parsed is the rounded text itself, the same text OK will read, so a proposed figure
    // is not refused later. A figure already in the field is kept, and later readings then change
    // only the label.
    if (FPressure->text().trimmed().isEmpty() &&
        ParseConditionText(text.toStdString(), TVerifyCondition::AtmosphericPressure, within) ==
            TConditionParse::Stated)
        FPressure->setText(text);
}

// A condition left out is accepted just like a stated one. For any other result the warning comes
// first, and the focus and selection are set after it, so that typing replaces the bad text.
bool TfrmVerificationDetails::ReadCondition(QLineEdit* edit, TVerifyCondition condition,
                                            int messageId, double& value) {
    const TConditionParse parsed = ParseConditionText(edit->text().toStdString(), condition, value);
    if (parsed == TConditionParse::NotStated || parsed == TConditionParse::Stated)
        return true;
    const TConditionLimits limits = ConditionLimits(condition);
    FPrompts->Warning(this, Res(messageId).arg(Limit(limits.Min), Limit(limits.Max)));
    edit->setFocus();
    edit->selectAll();
    return false;
}

// The details are built from a fresh object, not from FDetails: a member that is not filled here
// comes out of OK with its default, whatever SetDetails was given.
void TfrmVerificationDetails::accept() {
    TVerificationDetails details;
    // The chain stops at the first refusal, so the operator gets one warning at a time, in the
    // order of the fields.
    if (!ReadCondition(FTemperature, TVerifyCondition::Temperature, MsgBadTemperature,
                       details.Conditions.Temperature) ||
        !ReadCondition(FHumidity, TVerifyCondition::Humidity, MsgBadHumidity,
                       details.Conditions.Humidity) ||
        !ReadCondition(FPressure, TVerifyCondition::AtmosphericPressure, MsgBadPressure,
                       details.Conditions.AtmosphericPressure))
        return;
    // The operator's name goes into the protocol and the history: one line of printable text.
    const std::optional<std::string> name = CheckedOperatorName(FOperator->text().toStdString());
    if (!name) {
        FPrompts->Warning(this, Res(MsgBadOperator).arg(VerifyMaxOperatorChars));
        FOperator->setFocus();
        FOperator->selectAll();
        return;
    }
    std::optional<TControllerSettings> controller;
    if (!ReadController(controller))
        return;
    // Spaces around a text are dropped: " A-17 " is kept as "A-17". The operator's name does not
    // pass through here, as CheckedOperatorName has already returned the form to store.
    const auto text = [](const QLineEdit* edit) { return edit->text().trimmed().toStdString(); };
    details.Organisation = text(FOrganisation);
    details.ReferenceName = text(FReferenceName);
    details.ReferenceSerial = text(FReferenceSerial);
    details.ReferenceCertificate = text(FReferenceCertificate);
    details.ReferenceUncertainty = text(FReferenceUncertainty);
    details.Conditions.Operator = *name;
    details.Admin = FAdmin;
    // Nothing can refuse from here on, so both results are replaced together. The base accept()
    // closes the dialog; the early returns above skip it, which keeps the dialog open.
    FDetails = details;
    FController = controller;
    QDialog::accept();
}
