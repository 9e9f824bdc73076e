// The leak test tab of the main window: its preparation after every connection (ranges, the
// configuration from the module data store, a cleared display) and the leak limit's key filter.

#include "app/MainWindow.h"

#include "ui/UiText.h"
#include "ui/dialogs/EnteringValueDialog.h"

#include "ui_MainWindow.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace {

// Drops the characters a number cannot hold; editing keys and shortcuts pass.
class TFloatKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            for (const QChar c : static_cast<QKeyEvent*>(event)->text()) {
                if (c.isPrint() && !IsFloatKey(c))
                    return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void TfrmMain::InitHermeticityTab() {
    const std::pair<QSpinBox*, const char*> spins[] = {
        {ui->udHermeticityPressureAccuracy, "edtHermeticityPressureAccuracy"},
        {ui->udHermeticityAverage, "edtHermeticityAverage"},
        {ui->udHermeticityStartDelay, "edtHermeticityStartDelay"},
        {ui->udHermeticityTestTime, "edtHermeticityTestTime"},
    };
    for (const auto& [spin, editName] : spins) {
        if (QLineEdit* edit = spin->findChild<QLineEdit*>()) {
            edit->setObjectName(QString::fromLatin1(editName));
            edit->setReadOnly(true);
        }
    }
    // edtHermeticityLeakLimitKeyPress
    ui->edtHermeticityLeakLimit->installEventFilter(
        new TFloatKeyFilter(ui->edtHermeticityLeakLimit));
}

void TfrmMain::FillHermeticityConfig() {
    const std::uint32_t rangeCount = FModuleData.GetUnsigned("Module.GeneralInfo:RangeNumber");
    ui->cbbHermeticityModRange->clear();
    for (std::uint32_t number = 1; number <= rangeCount && number != 0; ++number)
        ui->cbbHermeticityModRange->addItem(RangeLineText(FModuleData, number));
    const std::uint32_t current = FModuleData.GetUnsigned("Module.GeneralInfo:CurrRangeIndex");
    ui->cbbHermeticityModRange->setCurrentIndex(
        current < std::uint32_t(ui->cbbHermeticityModRange->count()) ? int(current) : -1);

    ui->udHermeticityPressureAccuracy->setValue(
        FModuleData.GetInt("HermeticityTest.Config:PressAccuracy"));
    ui->udHermeticityAverage->setValue(FModuleData.GetInt("HermeticityTest.Config:PressAverage"));
    ui->udHermeticityStartDelay->setValue(FModuleData.GetInt("HermeticityTest.Config:StartDelay"));
    ui->udHermeticityTestTime->setValue(FModuleData.GetInt("HermeticityTest.Config:TestTime"));

    QString limit = FormatFixed(FModuleData.GetFloat("HermeticityTest.Config:LeakLimit"), 1);
    DotToDecimalSeparator(limit);
    ui->edtHermeticityLeakLimit->setText(limit);
}

void TfrmMain::ClearHermeticityDisplay() {
    for (QLabel* label : {ui->lblHermeticityStartPressure, ui->lblHermeticityStartPressureUnits,
                          ui->lblHermeticityCurrPressure, ui->lblHermeticityCurrPressureUnits,
                          ui->lblHermeticityDeltaPressure, ui->lblHermeticityDeltaPressureUnits,
                          ui->lblHermeticityTimeLeft, ui->lblHermeticityStatus})
        label->clear();
}
