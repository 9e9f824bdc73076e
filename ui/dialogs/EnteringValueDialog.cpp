#include "ui/dialogs/EnteringValueDialog.h"

#include "ui/UiText.h"
#include "ui/dialogs/UserPrompts.h"

#include "ui_EnteringValueDialog.h"

#include <QKeyEvent>
#include <QLocale>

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
bool ParseLocaleFloat(const QString& text, float& value) {
    QLocale locale;
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double number = locale.toDouble(text, &ok);
    if (!ok || !std::isfinite(number) || std::fabs(number) > double(FLT_MAX))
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
    // Neither Enter nor Esc closes the dialog: only the two buttons and the close box do.
    ui->btnEnter->setAutoDefault(false);
    ui->btnCancel->setAutoDefault(false);
    ui->edtValue->installEventFilter(this);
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
}

bool TfrmEnteringValue::edtValueKeyPress(const QKeyEvent& event) const {
    if (FMode != emValue)
        return false;
    // Control keys and shortcuts (editing keys, paste) are not characters of the number; a
    // pasted text is judged on OK.
    for (const QChar c : event.text()) {
        if (c.isPrint() && !IsFloatKey(c))
            return true;
    }
    return false;
}

bool TfrmEnteringValue::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->edtValue && event->type() == QEvent::KeyPress &&
        edtValueKeyPress(*static_cast<QKeyEvent*>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void TfrmEnteringValue::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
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
