#include "ui/dialogs/EnteringValueDialog.h"

#include "ui/UiText.h"
#include "ui/dialogs/UserPrompts.h"

#include "ui_EnteringValueDialog.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include <cfloat>
#include <cmath>

namespace {
const int MsgNoValue = 2206;
const int MsgNoPassword = 2207;
const int MsgNoChoice = 2208;
const int TextDefaultPrompt = 3009;

} // namespace

// An infinity would pass on as a reference value, a coefficient or a leak limit that passes
// every leak, so a number beyond a 32-bit float is no number.
bool ParseLocaleDouble(const QString& text, double& value) {
    QLocale locale;
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    // Group separators are refused, so a point is never one here: under a comma locale it can
    // only be meant as the decimal separator.
    QString typed = text;
    if (locale.decimalPoint() != QLatin1String("."))
        typed.replace(QLatin1Char('.'), locale.decimalPoint());
    bool ok = false;
    const double number = locale.toDouble(typed, &ok);
    if (!ok || !std::isfinite(number))
        return false;
    value = number;
    return true;
}

bool ParseLocaleFloat(const QString& text, float& value) {
    double number = 0;
    if (!ParseLocaleDouble(text, number) || std::fabs(number) > double(FLT_MAX))
        return false;
    value = static_cast<float>(number);
    return true;
}

bool IsFloatKey(QChar key) {
    if (key.isDigit() && key.unicode() < 0x80)
        return true;
    switch (key.unicode()) {
    case '\b':
    case '+':
    case '-':
    case 'E':
    case 'e':
        return true;
    default:
        return QString(key) == QLocale().decimalPoint();
    }
}

bool FilterFloatKey(QLineEdit& edit, const QKeyEvent& event) {
    const QString text = event.text();
    const QString separator = QLocale().decimalPoint();
    if (text == QLatin1String(".") && separator != text) {
        edit.insert(separator);
        return true;
    }
    // Control keys and shortcuts (editing keys, paste) are not characters of the number; a
    // pasted text is judged where it is used.
    for (const QChar c : text) {
        if (c.isPrint() && !IsFloatKey(c))
            return true;
    }
    return false;
}

TFloatKeyFilter::TFloatKeyFilter(QLineEdit* edit) : QObject(edit), FEdit(edit) {
    edit->installEventFilter(this);
}

bool TFloatKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FEdit && event->type() == QEvent::KeyPress &&
        FilterFloatKey(*FEdit, *static_cast<QKeyEvent*>(event)))
        return true;
    return QObject::eventFilter(watched, event);
}

void DotToDecimalSeparator(QString& text) {
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        text.replace(dot, 1, QLocale().decimalPoint());
}

TfrmEnteringValue::TfrmEnteringValue(QWidget* parent, IUserPrompts* prompts)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmEnteringValue>()),
      FPrompts(prompts ? prompts : &DefaultUserPrompts()), FPrompt(Res(TextDefaultPrompt)) {
    ui->setupUi(this);
    // A dialog border: the size of the layout, not resizable.
    setFixedSize(size().expandedTo(minimumSizeHint()));
    // Unless SetKeysConfirm says otherwise, neither Enter nor Esc closes the dialog: only the two
    // buttons and the close box do.
    ui->btnEnter->setAutoDefault(false);
    ui->btnCancel->setAutoDefault(false);
    ui->edtValue->installEventFilter(this);
    ui->btnEnter->installEventFilter(this);
    ui->btnCancel->installEventFilter(this);
    connect(ui->btnEnter, &QPushButton::clicked, this, &TfrmEnteringValue::btnEnterClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmEnteringValue::~TfrmEnteringValue() = default;

void TfrmEnteringValue::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TfrmEnteringValue::FormShow() {
    const bool edit = FMode != emChoice;
    ui->edtValue->setVisible(edit);
    ui->cbbValue->setVisible(!edit);
    setWindowTitle(FTitle);
    ui->mmoEnteringValueCaption->setPlainText(FPrompt);
    ui->edtValue->clear();
    switch (FMode) {
    case emValue:
        ui->edtValue->setEchoMode(QLineEdit::Normal);
        FValue = 0.0f;
        FExactValue = 0.0;
        ui->edtValue->setText(FProposedText);
        ui->edtValue->selectAll();
        ui->edtValue->setFocus();
        break;
    case emPassword:
        ui->edtValue->setEchoMode(QLineEdit::Password);
        FPassword.clear();
        ui->edtValue->setFocus();
        break;
    case emChoice:
        ui->cbbValue->clear();
        if (FChoiceList) {
            for (const std::string& choice : *FChoiceList)
                ui->cbbValue->addItem(Utf8(choice));
        }
        ui->cbbValue->setCurrentIndex(ui->cbbValue->count() > 0 ? 0 : -1);
        FChoiceIndex = 0;
        ui->cbbValue->setFocus();
        break;
    }
    // The border grows to the widest choice, so that the one shown is whole.
    setFixedSize(size().expandedTo(minimumSizeHint()));
}

bool TfrmEnteringValue::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const auto& key = *static_cast<QKeyEvent*>(event);
    if (watched == ui->edtValue && FMode == emValue && FilterFloatKey(*ui->edtValue, key))
        return true;
    // Enter on a focused button presses it, as Space does; Enter elsewhere still closes nothing.
    if ((watched == ui->btnEnter || watched == ui->btnCancel) &&
        (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter)) {
        if (!key.isAutoRepeat())
            static_cast<QPushButton*>(watched)->click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// The entry and the drop-down leave Enter and Escape to the dialog; without SetKeysConfirm they
// go no further, so that only the buttons close it.
void TfrmEnteringValue::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        if (FKeysConfirm) {
            reject();
            return;
        }
        event->ignore();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A held key must not confirm a second entry that opens behind the first.
        if (FKeysConfirm && !event->isAutoRepeat()) {
            btnEnterClick();
            return;
        }
        event->ignore();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void TfrmEnteringValue::btnEnterClick() {
    switch (FMode) {
    case emValue: {
        float value = 0.0f;
        if (!ParseLocaleFloat(ui->edtValue->text(), value)) {
            FPrompts->Warning(this, Res(MsgNoValue));
            ui->edtValue->setFocus();
            return;
        }
        FValue = value;
        ParseLocaleDouble(ui->edtValue->text(), FExactValue);
        accept();
        return;
    }
    case emPassword:
        if (ui->edtValue->text().isEmpty()) {
            FPrompts->Warning(this, Res(MsgNoPassword));
            return;
        }
        FPassword = ui->edtValue->text();
        accept();
        return;
    case emChoice:
        if (ui->cbbValue->currentIndex() < 0) {
            FPrompts->Warning(this, Res(MsgNoChoice));
            return;
        }
        FChoiceIndex = static_cast<std::uint8_t>(ui->cbbValue->currentIndex());
        accept();
        return;
    }
}
