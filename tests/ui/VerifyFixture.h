#pragma once

// The main window connected in demo mode to the module of the built-in "verify" scenario, whose
// simulated pressure follows the manual clock, and a verification run driven as the operator
// does it: the measurement timer ticked by hand until the present point has settled, Enter on
// the page, the entry dialog answered.

#include "GuiTestUtil.h"
#include "WindowFixture.h"

#include "sim/SimModule.h"
#include "sim/Simulator.h"
#include "ui/dialogs/SettledReadingDialog.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>
#include <optional>

class TVerifyFixture : public TWindowFixture {
public:
    TVerifyFixture() {
        TSimScenario scenario;
        SimBuiltInScenario("verify", scenario);
        UseScenario(scenario);
    }

    // Demo mode on this scenario instead (before Open), its pressures on the manual clock.
    void UseScenario(const TSimScenario& scenario) {
        UseSimulator(&scenario);
        const TDateTime start = Clock.Now();
        Line->SetScenarioClock([this, start] {
            return std::int64_t(std::llround((Clock.Now() - start) * 86400000.0));
        });
    }

    // Makes the main window the active one, as the window system does: the keys need it.
    void Activate() {
        Window->activateWindow();
        if (!QTest::qWaitForWindowActive(Window.get()))
            qWarning("window not active");
    }

    // Opens the window, makes it the active one and connects.
    bool Connect() {
        Open();
        Activate();
        SelectPort("SIM");
        return SearchAndConnect(0);
    }

    TManualProcessTimer& CheckTimer() const { return *Timers.at(1); }
    bool Tick() { return TWindowFixture::Tick(CheckTimer()); }
    bool TickUntil(const std::function<bool()>& done, int max = 60) {
        return TWindowFixture::TickUntil(CheckTimer(), done, max);
    }

    // The run of the stage, if the window holds one.
    const TVerificationRun* Run(TVerifyStage stage) const {
        const std::optional<TVerification>& v = Window->Verification();
        if (!v)
            return nullptr;
        const std::optional<TVerificationRun>& run =
            stage == TVerifyStage::AsLeft ? v->AsLeft : v->AsFound;
        return run ? &*run : nullptr;
    }
    const TVerificationRun* ActiveRun() const { return Run(Stage); }

    void Choose(const char* comboName, int index) const {
        auto* box = Find<QComboBox>(comboName);
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }

    // Starts a run of the stage with the configuration on the page; true when it polls.
    bool StartRun(TVerifyStage stage) {
        Stage = stage;
        Choose("cbbVerifyStage", stage == TVerifyStage::AsLeft ? 1 : 0);
        Click("btnVerifyStartStop");
        if (!Settle() || !Window->VerificationRunning())
            return false;
        return TickUntil([this] { return ActiveRun() && ActiveRun()->HasReading(); });
    }

    bool WaitSettled() {
        return TickUntil([this] { return ActiveRun() && ActiveRun()->Settled(); });
    }

    // The keys go to whatever has the focus of the window, which the operator brings to the
    // front first (a dialog shown before may have taken its activation).
    void Type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        if (!Window->isActiveWindow())
            Activate();
        QWidget* target = QApplication::focusWidget();
        if (!target || target->window() != Window.get())
            target = Window.get();
        QTest::keyClick(target, key, modifiers);
    }

    // Enter on the page with the entry dialog answered: OK on the proposed value, or the typed
    // reference. Records the dialog's prompt and proposed text.
    void PressEnter(const std::optional<QString>& typed = std::nullopt) {
        // Captured as plain values: GCC takes a copied empty optional<QString> for uninitialised.
        const bool replace = typed.has_value();
        const QString text = typed.value_or(QString());
        Prompts.OnEnterValue = [this, replace, text](TfrmEnteringValue& dialog) {
            dialog.show();
            auto* edit = dialog.findChild<QLineEdit*>("edtValue");
            DialogPrompts << dialog.Prompt();
            Proposed << edit->text();
            if (replace)
                edit->setText(text);
            auto* ok = dialog.findChild<QPushButton*>("btnEnter");
            QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
            const bool accepted = !dialog.isVisible() && dialog.result() == QDialog::Accepted;
            dialog.hide();
            return accepted;
        };
        Type(Qt::Key_Return);
        Prompts.OnEnterValue = nullptr;
        // The window system gives the main window back its activation once the dialog is gone.
        Activate();
    }

    // Enter on the page with the entry dialog answered from the keyboard alone: the reference
    // typed over the proposed value (none: the proposed value kept), then the closing key
    // (Enter or Escape). Whether the dialog closed with OK; false when it stayed open.
    bool KeyReference(const QString& typed, Qt::Key closing) {
        bool accepted = false;
        Prompts.OnEnterValue = [this, typed, closing, &accepted](TfrmEnteringValue& dialog) {
            dialog.show();
            auto* edit = dialog.findChild<QLineEdit*>("edtValue");
            DialogPrompts << dialog.Prompt();
            Proposed << edit->text();
            // The keys go where the dialog has put its focus.
            QWidget* focus = dialog.focusWidget() ? dialog.focusWidget() : edit;
            if (!typed.isEmpty())
                QTest::keyClicks(focus, typed);
            QTest::keyClick(focus, closing);
            accepted = !dialog.isVisible() && dialog.result() == QDialog::Accepted;
            dialog.hide();
            return accepted;
        };
        Type(Qt::Key_Return);
        Prompts.OnEnterValue = nullptr;
        Activate();
        return accepted;
    }

    // Every remaining point recorded once settled, the reference being the nominal; true when
    // the run has ended.
    bool RecordAll() {
        while (ActiveRun() && !ActiveRun()->Finished()) {
            const std::size_t index = ActiveRun()->CurrentIndex();
            if (!WaitSettled()) {
                qWarning("point %zu did not settle: %d held, spread %g", index,
                         ActiveRun()->ReadingsHeld(), ActiveRun()->LiveSpread());
                return false;
            }
            PressEnter();
            if (ActiveRun()->CurrentIndex() == index) {
                qWarning("point %zu not recorded; focus on %s", index, qPrintable(FocusName()));
                return false;
            }
        }
        return TickUntil([this] { return !Window->CheckProcess().Running(); }, 3);
    }

    // The object name of what has the focus; a spin box for its edit.
    QString FocusName() const {
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            return QString();
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus->parentWidget()))
            return spin->objectName();
        return focus->objectName();
    }

    // Answers the guided correction's reading dialog as the operator does: lets the measurement
    // run until the reading has settled, types the reference and presses OK. before runs once
    // the dialog is up. The dialog's result.
    int AnswerSettledReading(QDialog& dialog, const QString& reference,
                             const std::function<void(TfrmSettledReading&)>& before = nullptr) {
        auto* reading = qobject_cast<TfrmSettledReading*>(&dialog);
        if (!reading)
            return QDialog::Rejected;
        reading->show();
        if (before)
            before(*reading);
        if (!TickUntil([reading] { return reading->Settled(); }))
            qWarning("the guided reading did not settle");
        reading->findChild<QLineEdit*>("edtSettledReference")->setText(reference);
        auto* ok = reading->findChild<QPushButton*>("btnSettledOk");
        QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
        const int result = reading->isVisible() ? int(QDialog::Rejected) : reading->result();
        reading->hide();
        return result;
    }

    TVerifyStage Stage = TVerifyStage::AsFound;
    QStringList DialogPrompts;
    QStringList Proposed;
};
