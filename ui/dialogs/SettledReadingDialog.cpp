/*
 * Shows incoming readings next to a reference typed by the operator, and hands over the pair once
 * the readings have settled. AddReading feeds FWindow, and ShowState redraws the state and the
 * preview from the window and the entry, after each reading and each edit. On OK, accept checks
 * both again and stores the mean and the reference, which the caller reads after the dialog was
 * accepted.
 */
#include "ui/dialogs/SettledReadingDialog.h"

#include "ui/UiText.h"
#include "ui/dialogs/EnteringValueDialog.h"
#include "ui/dialogs/UserPrompts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace {

const int MsgNoValue = 2206;
const int TextReading = 4085;
const int TextSettled = 4086;
const int TextNotSettled = 4087;
const int TextSettleLine = 4088;
const int TextNoReading = 4102;
const int TextOk = 4123;
const int TextCancel = 4124;
const int MsgNotSettled = 4308;
const int TextPreview = 4309;
const int TextTitle = 4310;

const QColor PassText(0, 110, 0);
const QColor FailText(180, 0, 0);

// The separator is changed after formatting, so the figures match the notation the entry takes:
// "1.50" becomes "1,50" under a comma locale.
QString Shown(double value, int decimals) {
    QString text = FormatFixed(value, decimals);
    DotToDecimalSeparator(text);
    return text;
}

} // namespace

TfrmSettledReading::TfrmSettledReading(const QString& prompt, const QString& unit, int decimals,
                                       int readings, double spreadLimit, TPreviewFunction preview,
                                       QWidget* parent, IUserPrompts* prompts)
    : QDialog(parent), FPrompts(prompts ? prompts : &DefaultUserPrompts()), FPrompt(prompt),
      FUnit(unit), FDecimals(decimals), FWindow(readings, spreadLimit),
      FPreview(std::move(preview)) {
    setObjectName(QStringLiteral("frmSettledReading"));
    setWindowTitle(Res(TextTitle));
    auto* caption = new QLabel(prompt, this);
    caption->setWordWrap(true);
    FReading = new QLabel(this);
    FReading->setObjectName(QStringLiteral("lblSettledReading"));
    FSettle = new QLabel(this);
    FSettle->setObjectName(QStringLiteral("lblSettledState"));
    FResult = new QLabel(this);
    FResult->setObjectName(QStringLiteral("lblSettledResult"));
    FResult->setWordWrap(true);
    FEdit = new QLineEdit(this);
    FEdit->setObjectName(QStringLiteral("edtSettledReference"));
    // No pointer is kept because the filter makes itself a child of the edit and is deleted with
    // it.
    new TFloatKeyFilter(FEdit);
    caption->setBuddy(FEdit);
    FOk = new QPushButton(Res(TextOk), this);
    FOk->setObjectName(QStringLiteral("btnSettledOk"));
    FOk->setDefault(true);
    FCancel = new QPushButton(Res(TextCancel), this);
    FCancel->setObjectName(QStringLiteral("btnSettledCancel"));
    // accept is virtual, so this connection reaches the override below with its checks. Enter
    // takes the same way through the default button.
    connect(FOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(FEdit, &QLineEdit::textChanged, this, [this] { ShowState(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FOk);
    buttons->addWidget(FCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addWidget(FEdit);
    layout->addWidget(FReading);
    layout->addWidget(FSettle);
    layout->addWidget(FResult);
    layout->addLayout(buttons);
    setMinimumWidth(380);
    FEdit->setFocus();
    ShowState();
}

// An unsound reading empties the window, so readings from before and after a gap are not averaged
// together. The value is then ignored and may be anything.
void TfrmSettledReading::AddReading(bool sound, double value) {
    if (sound)
        FWindow.Add(value);
    else
        FWindow.Clear();
    FReading->setText(
        Res(TextReading)
            .arg(sound ? Shown(value, FDecimals) + QLatin1Char(' ') + FUnit : Res(TextNoReading)));
    ShowState();
}

void TfrmSettledReading::ShowState() {
    // Returns before the spread and the mean are asked of a window that holds no reading.
    if (!FWindow.HasReading()) {
        FSettle->clear();
        FResult->clear();
        return;
    }
    const bool settled = FWindow.Settled();
    // The two counts can be chained because digits bring in no new markers; the two texts go in
    // together.
    FSettle->setText(
        Res(TextSettleLine)
            .arg(FWindow.Held())
            .arg(FWindow.Size())
            .arg(Shown(FWindow.Spread(), FDecimals), Res(settled ? TextSettled : TextNotSettled)));
    QPalette palette = FSettle->palette();
    palette.setColor(QPalette::WindowText, settled ? PassText : FailText);
    FSettle->setPalette(palette);
    double reference = 0;
    if (!FPreview || !ParseLocaleDouble(FEdit->text(), reference)) {
        FResult->clear();
        return;
    }
    // The preview uses the mean of the readings held so far, settled or not; only accept insists
    // on a settled window.
    const TPreview preview = FPreview(FWindow.Mean(), reference);
    FResult->setText(
        preview.Usable
            ? Res(TextPreview).arg(preview.Coefficient, Shown(preview.Reading, FDecimals), FUnit)
            : preview.Refusal);
}

// Each refusal leaves the dialog open and the stored results untouched.
void TfrmSettledReading::accept() {
    double reference = 0;
    if (!ParseLocaleDouble(FEdit->text(), reference)) {
        FPrompts->Warning(this, Res(MsgNoValue));
        FEdit->setFocus();
        return;
    }
    // The pressure must have come to rest: a reading taken on its way is no reading of it.
    if (!FWindow.Settled()) {
        FPrompts->Warning(this, Res(MsgNotSettled));
        FEdit->setFocus();
        return;
    }
    // Both results are stored before the base class closes the dialog, so they are in place when
    // the caller regains control.
    FMeasured = FWindow.Mean();
    FReference = reference;
    QDialog::accept();
}
