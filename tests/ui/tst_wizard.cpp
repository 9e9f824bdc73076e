// The zeroing and user-correction wizard on the real window against the simulated line: the
// entry dialogs are shown and answered as the operator would (typed text, a chosen entry, OK),
// the message boxes through the prompts; the measurement process then carries the request out
// on the simulator.

#include "CorrectionAnswers.h"
#include "GuiTestUtil.h"
#include "RunFixture.h"

#include "module/ModuleData.h"
#include "props/UnlockCode.h"
#include "props/UserPassword.h"
#include "resources/StringTable.h"
#include "ui/dialogs/SettledReadingDialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <cstring>
#include <deque>

namespace {

// Resource strings are decoded as UTF-8, so the tests can compare them with the Cyrillic text
// shown in the dialogs and messages.
QString Res(int id) {
    return QString::fromStdString(ResString(id));
}

// Converts a list from the program into the type that TSeen::Choices has, so a whole choice list
// is compared in one QCOMPARE, order included.
QStringList Texts(const std::vector<std::string>& list) {
    QStringList texts;
    for (const std::string& text : list)
        texts << QString::fromStdString(text);
    return texts;
}

// Shows each entry dialog, records what it asked, and answers from a script: a typed text, a
// chosen entry or a cancel. An empty script cancels.
class TDialogScript {
public:
    // One scripted reply. Cancel is looked at first, then Choice: an index of 0 or more selects an
    // entry, and the default of -1 means that Text is typed instead.
    struct TAnswer {
        QString Text;
        int Choice = -1;
        bool Cancel = false;
    };
    // What a dialog asked, copied while it was open, so the tests can check it after the dialog is
    // gone. Choices stays empty unless the dialog was a choice, and Mode is -1 for the settled
    // reading dialog, which is not a TfrmEnteringValue.
    struct TSeen {
        int Mode;
        QString Title;
        QString Prompt;
        QStringList Choices;
    };

    // The three makers fill TAnswer by position, so a new or moved member there has to be followed
    // here.
    static TAnswer Type(const QString& text) { return {text, -1, false}; }
    static TAnswer Choose(int index) { return {QString(), index, false}; }
    static TAnswer CancelIt() { return {QString(), -1, true}; }

    // Stands in for the modal run of an entry dialog and returns whether it was accepted. The
    // order is fixed: show, record, call the hook, then take one answer. A dialog that gets
    // cancelled is therefore recorded as well, and the hook sees the state before the reply.
    bool operator()(TfrmEnteringValue& dialog) {
        dialog.show();
        auto* edit = dialog.findChild<QLineEdit*>("edtValue");
        auto* choice = dialog.findChild<QComboBox*>("cbbValue");
        TSeen seen{dialog.Mode(), dialog.Title(), dialog.Prompt(), {}};
        // The mode is part of the loop condition, so entries that the combo box may hold in
        // another mode are not recorded as choices offered.
        for (int i = 0; i < choice->count() && dialog.Mode() == TfrmEnteringValue::emChoice; ++i)
            seen.Choices << choice->itemText(i);
        Seen.push_back(seen);
        // The hook runs with the dialog open and its answer still in the queue, which lets a test
        // stop the run or change the pressure while the operator is supposed to be thinking.
        if (BeforeAnswer)
            BeforeAnswer(seen);
        // A scripted cancel uses up its entry; an exhausted script has nothing to remove and
        // cancels as well. A wizard that asks more than the test foresaw thus ends instead of
        // waiting for input.
        if (Answers.empty() || Answers.front().Cancel) {
            if (!Answers.empty())
                Answers.pop_front();
            dialog.reject();
            return false;
        }
        // Copied, not bound by reference, because pop_front destroys the element before its text
        // is used.
        const TAnswer answer = Answers.front();
        Answers.pop_front();
        if (answer.Choice >= 0)
            choice->setCurrentIndex(answer.Choice);
        else
            edit->setText(answer.Text);
        auto* ok = dialog.findChild<QPushButton*>("btnEnter");
        // The real button is clicked instead of calling accept(), so whatever the dialog does with
        // its input on OK is part of the test.
        QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
        // A dialog that keeps itself open after the click has not taken the input. It counts as
        // not accepted, and the hide() below closes it so that it does not stay on screen.
        const bool accepted = !dialog.isVisible() && dialog.result() == QDialog::Accepted;
        dialog.hide();
        return accepted;
    }

    // The guided correction's reading dialog: the next answer's text is typed once the
    // readings have settled (waitSettled lets the measurement run until then).
    int Modal(QDialog& dialog, const std::function<bool(const std::function<bool()>&)>& wait) {
        // A dialog of another type is rejected at once: it is not recorded in Seen and takes no
        // answer, so the script stays in step with the dialogs it was written for.
        auto* reading = qobject_cast<TfrmSettledReading*>(&dialog);
        if (!reading)
            return QDialog::Rejected;
        reading->show();
        TSeen seen{-1, reading->windowTitle(), reading->Prompt(), {}};
        Seen.push_back(seen);
        if (BeforeAnswer)
            BeforeAnswer(seen);
        if (Answers.empty() || Answers.front().Cancel) {
            if (!Answers.empty())
                Answers.pop_front();
            reading->reject();
            return QDialog::Rejected;
        }
        const TAnswer answer = Answers.front();
        Answers.pop_front();
        // A timeout here is just logged and the answer is typed all the same; the test then shows
        // the failure through the dialog's result or the checks after it.
        if (!wait([reading] { return reading->Settled(); }))
            qWarning("the guided reading did not settle");
        reading->findChild<QLineEdit*>("edtSettledReference")->setText(answer.Text);
        auto* ok = reading->findChild<QPushButton*>("btnSettledOk");
        QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
        // result() says something about this answer only once the dialog has closed. One that is
        // still visible did not accept the reference and is reported as rejected.
        const int result = reading->isVisible() ? int(QDialog::Rejected) : reading->result();
        reading->hide();
        return result;
    }

    // The prompts in the order they were shown, from both kinds of dialog, since operator() and
    // Modal append to the same list.
    QStringList Prompts() const {
        QStringList prompts;
        for (const TSeen& s : Seen)
            prompts << s.Prompt;
        return prompts;
    }

    // Replies still to be given, taken from the front. A test fills this before it presses the
    // button; what is left afterwards shows that the wizard asked less than expected.
    std::deque<TAnswer> Answers;
    // Grows over the life of the script and is not emptied between two corrections, so sizes
    // checked after a second one would include the first.
    std::vector<TSeen> Seen;
    // Optional. It is called for each recorded dialog, so a hook meant for one of them has to pick
    // it out by mode or prompt.
    std::function<void(const TSeen&)> BeforeAnswer;
};

// A connected window measuring on the module, the correction buttons enabled.
struct TWizardRun {
    // The fixture is built here but not connected, which leaves room to write settings before
    // Start().
    explicit TWizardRun(const TSimModuleSpec& module) : F(module) {}

    // Brings the window to the point where a correction can be asked for: connect, open the tab,
    // choose the unit, hook up the script, start measuring. False means that one of the steps
    // failed or that the correction button stayed disabled. The handlers keep a pointer to this
    // object, so it must stay where it is afterwards.
    bool Start(int unitIndex = 0) {
        if (!F.Connect())
            return false;
        F.ClickTab("tsCheck");
        auto* units = F.Find<QComboBox>("cbbCheckPressureUnits");
        units->setCurrentIndex(unitIndex);
        // Qt emits activated() for a choice made by the user and not for setCurrentIndex(), so the
        // signal is sent by hand to make the window react as it would to the operator.
        Q_EMIT units->activated(unitIndex);
        F.Prompts.OnEnterValue = [this](TfrmEnteringValue& d) { return Script(d); };
        // The settled reading dialog needs measurements to go on while it is open. Modal gets a
        // wait function that ticks the check timer until the given condition holds.
        F.Prompts.OnModal = [this](QDialog& d) {
            return Script.Modal(d, [this](const std::function<bool()>& done) {
                return F.TickUntil(F.CheckTimer(), done);
            });
        };
        return F.StartMeasuring() && F.Find<QAbstractButton>("btnModCalibrate")->isEnabled();
    }
    // Returns when the whole dialog sequence is over, since the script answers from inside the
    // click. The request it leaves behind is carried out later, by the ticks in Carry().
    void Correct() { F.Click("btnModCalibrate"); }
    // The request is carried out within a few ticks.
    bool Carry() {
        // Both request flags have to be down and the process has to be at stage 12 again. Waiting
        // for the flags alone could end while the process is still in another stage, before the
        // module's memory is worth checking.
        return F.TickUntil(F.CheckTimer(), [this] {
            return !F.Window->CheckProcess().UserCorrectionRequested() &&
                   !F.Window->CheckProcess().ZeroingRequested() &&
                   F.Window->CheckProcess().Stage() == 12;
        });
    }
    // The user-correction count of range 0 in the module's memory.
    unsigned CorrectionCount() {
        // The count is stored low byte first: bytes 0x02 0x01 give 2 + 256 = 258.
        const std::vector<std::uint8_t> b = F.Memory(0, 156, 2);
        return unsigned(b[0]) | unsigned(b[1]) << 8;
    }
    bool Requested() const { return F.Window->CheckProcess().UserCorrectionRequested(); }

    TRunFixture F;
    TDialogScript Script;
};

// A module whose factory coefficients equal the ones in use, so a rollback finds nothing to
// restore until a test changes FactoryZero or FactoryGain. Note that the device type comes first
// here and second in TRunFixture::Module.
TSimModuleSpec Module(std::uint8_t devType, double level, float zero = 0.0f, float gain = 1.0f,
                      float lrv = -100.0f, float urv = 250.0f) {
    TSimModuleSpec m = TRunFixture::Module(level, devType);
    m.Ranges[0].Zero = zero;
    m.Ranges[0].Gain = gain;
    m.Ranges[0].FactoryZero = zero;
    m.Ranges[0].FactoryGain = gain;
    m.Ranges[0].Lrv = lrv;
    m.Ranges[0].Urv = urv;
    return m;
}

// The password accepted when none has been stored in the settings; a test that stores its own has
// to type that one instead.
const QString Password = QStringLiteral("8317");

} // namespace

// Tests of what the operator is asked and of what ends up in the module. A test builds its own
// TWizardRun, fills the script, presses the button and checks the dialogs, the messages and the
// stored request; where the module's memory matters it then calls Carry() and reads it back. Qt
// Test pairs a slot ending in _data with the test of the same name and runs that test once per
// row, so the two names must change together.
class TestWizard : public QObject {
    Q_OBJECT

private slots:
    void zeroingNotSupported();
    void zeroing_data();
    void zeroing();
    void fourOperationsAndSlopeWithoutZeroing();
    void guidedSlopeWithZeroing();
    void formulaExamples_data();
    void formulaExamples();
    void offsetOfModuleWithoutFamily_data();
    void offsetOfModuleWithoutFamily();
    void rollback_data();
    void rollback();
    void rollbackRestoresExactBits_data();
    void rollbackRestoresExactBits();
    void password_data();
    void password();
    void correctionNotSupported();
    void processStoppedMeanwhile();
    void cancelledConfirmation();
    void unlockCodeFromSettings_data();
    void unlockCodeFromSettings();
    void settingsChangedMeanwhileAreUsed();
};

// Device type 0x80 cannot be zeroed. The refusal has to come before any question is asked and must
// leave no request for the measurement process.
void TestWizard::zeroingNotSupported() {
    TWizardRun run(Module(0x80, 10.0));
    QVERIFY(run.Start());
    run.F.Click("btnCheckModZeroing");
    QCOMPARE(run.F.Prompts.Texts(TPromptRecord::Information),
             QStringList{QStringLiteral("Операция обнуления не поддерживается модулем!")});
    QVERIFY(run.Script.Seen.empty());
    QVERIFY(!run.F.Window->CheckProcess().ZeroingRequested());
}

// The zero column is the offset expected in the module's memory, that is the pressure read less
// the reference. It also serves as a flag: 0 marks the row in which nothing may be requested.
void TestWizard::zeroing_data() {
    QTest::addColumn<int>("typeCode");
    QTest::addColumn<double>("level");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<float>("zero");
    QTest::newRow("gauge: against 0") << 0 << 0.4 << QString() << 0.4f;
    // 100.3 kPa read against a typed atmosphere of 100 kPa leaves an offset of 0.3.
    QTest::newRow("absolute: the atmosphere typed") << 1 << 100.3 << "100" << 0.3f;
    QTest::newRow("absolute: cancelled") << 1 << 100.3 << QString() << 0.0f;
}

void TestWizard::zeroing() {
    QFETCH(int, typeCode);
    QFETCH(double, level);
    QFETCH(QString, typed);
    QFETCH(float, zero);
    TSimModuleSpec module = Module(0x20, level);
    // Type code 1 is the absolute module, which has to ask for the atmosphere because its zero is
    // not the surrounding pressure; with code 0 the reference is 0 and no dialog appears.
    module.TypeCode = std::uint8_t(typeCode);
    TWizardRun run(module);
    QVERIFY(run.Start());
    // With nothing typed the script stays empty, which cancels the question of an absolute module
    // and goes unused for a gauge one.
    if (!typed.isEmpty())
        run.Script.Answers = {TDialogScript::Type(typed)};
    run.F.Click("btnCheckModZeroing");
    if (typeCode == 1) {
        QCOMPARE(run.Script.Seen.size(), std::size_t(1));
        QCOMPARE(run.Script.Seen[0].Title, QStringLiteral("Ввод значения"));
        QCOMPARE(run.Script.Seen[0].Prompt,
                 QStringLiteral("Введите значение атмосферного давления в кПа:"));
    } else {
        QVERIFY(run.Script.Seen.empty());
    }
    const bool requested = zero != 0.0f;
    QCOMPARE(run.F.Window->CheckProcess().ZeroingRequested(), requested);
    if (!requested) {
        // A cancelled question must not leave a reference behind in the module data.
        QVERIFY(!run.F.Window->ModuleData().IsSet("ModuleCheck.Zeroing.Data:RefPressure"));
        return;
    }
    QCOMPARE(run.F.Window->ModuleData().GetFloat("ModuleCheck.Zeroing.Data:RefPressure"),
             typed.isEmpty() ? 0.0 : typed.toDouble());
    QVERIFY(run.Carry());
    // Offset 120 of the module's memory holds the zero of range 0. It is computed from a float
    // reading, hence a tolerance instead of an exact match.
    QVERIFY(std::fabs(run.F.MemoryFloat(0, 120) - zero) < 1e-5f);
    QVERIFY(run.F.Prompts.Texts(TPromptRecord::Warning).isEmpty());
    QVERIFY(run.F.Prompts.Texts(TPromptRecord::Information).isEmpty());
}

// The guided slope on a module that reads 99 with 100 typed as the reference: the new slope is 100
// / 99 = 1.010101. The test follows it from the dialogs through the stored request to the module's
// memory and the next readings.
void TestWizard::fourOperationsAndSlopeWithoutZeroing() {
    const std::uint8_t devType = 0x80; // cannot be zeroed: all four operations
    TWizardRun run(Module(devType, 99.0));
    QVERIFY(run.Start());
    const unsigned countBefore = run.CorrectionCount();
    // The answers follow the wizard's order: password, operation, method, value. OperationIndex
    // turns an operation into its place in the list for this device type, as the list is shorter
    // for a module that can be zeroed. Method 0 is the guided one, method 1 takes a typed
    // coefficient.
    run.Script.Answers = {TDialogScript::Type(Password),
                          TDialogScript::Choose(OperationIndex(devType, coSlope)),
                          TDialogScript::Choose(0), TDialogScript::Type("100")};
    run.Correct();

    std::vector<std::string> operations;
    FillCorrectionOperations(operations, devType);
    std::vector<std::string> methods;
    TCheckProcess::GetCorrectionMethods(methods);
    QCOMPARE(run.Script.Seen.size(), std::size_t(4));
    QCOMPARE(run.Script.Seen[0].Mode, int(TfrmEnteringValue::emPassword));
    QCOMPARE(run.Script.Seen[0].Title, QStringLiteral("Ввод пароля"));
    QCOMPARE(run.Script.Seen[0].Prompt, QStringLiteral("Введите пароль:"));
    QCOMPARE(run.Script.Seen[1].Title, QStringLiteral("Выбор операции"));
    QCOMPARE(run.Script.Seen[1].Choices.size(), 4);
    // The entries must match the program's own list in order too, because the answer is given as
    // an index into it.
    QCOMPARE(run.Script.Seen[1].Choices, Texts(operations));
    QCOMPARE(run.Script.Seen[2].Title, QStringLiteral("Выбор метода"));
    QCOMPARE(run.Script.Seen[2].Choices, Texts(methods));
    // No zeroing step: straight to the upper range value.
    QCOMPARE(run.Script.Seen[3].Prompt, Res(3020) + QStringLiteral("кПа:"));
    QCOMPARE(run.F.Prompts.Texts(TPromptRecord::OkCancel), QStringList{Res(2416)});
    QVERIFY(run.F.Prompts.Texts(TPromptRecord::Information).isEmpty());
    QCOMPARE(run.F.Text("ModuleCheck.UserCalibr.Data:OperationID"), std::string("1"));
    QCOMPARE(run.F.Text("ModuleCheck.UserCalibr.Data:NewCoefficient"), std::string("1.010101e+00"));
    QVERIFY(run.Requested());

    // Carried out: the module holds the new slope and one more correction; it reads 100 now.
    QVERIFY(run.Carry());
    // QCOMPARE is fuzzy for floats, so it does not matter that the coefficient shown above has
    // seven digits while 100 / 99 has no end.
    QCOMPARE(run.F.MemoryFloat(0, 124), 100.0f / 99.0f);
    QCOMPARE(run.CorrectionCount(), countBefore + 1);
    // The reading on screen follows some ticks after the write. 99 times the new slope comes to
    // 100, which shows that the module really uses the coefficient.
    QVERIFY(run.F.TickUntil(run.F.CheckTimer(), [&] {
        const TPropertiesManager& data = run.F.Window->ModuleData();
        return data.IsSet("ModuleCheck.Data:CurrentPressure") &&
               std::fabs(data.GetFloat("ModuleCheck.Data:CurrentPressure") - 100.0) < 1e-4;
    }));
    QVERIFY(run.F.Prompts.Texts(TPromptRecord::Warning).isEmpty());
}

// A module that can be zeroed goes through zeroing first. It reads 0.3 kPa at atmosphere, so its
// zero becomes 0.3; then 100.3 kPa reads 100, and a reference of 101 gives a slope of 1.01.
// Without the zeroing the slope would be 101 / 100.3, about 1.007.
void TestWizard::guidedSlopeWithZeroing() {
    const std::uint8_t devType = 0x00; // family 0, can be zeroed: slope and its rollback only
    TWizardRun run(Module(devType, 0.3));
    QVERIFY(run.Start());
    const unsigned countBefore = run.CorrectionCount();
    run.Script.Answers = {TDialogScript::Type(Password),
                          TDialogScript::Choose(OperationIndex(devType, coSlope)),
                          TDialogScript::Choose(0), TDialogScript::Type("101")};
    // While 2418 is open the process zeroes the module at atmosphere (0.3 kPa read as 0).
    float zeroAfterZeroing = -1.0f;
    // The zeroing is carried out inside the message handler, before the message returns to the
    // wizard. A failed QVERIFY leaves just this lambda, but the start value of -1 then makes the
    // later check of the zero fail too.
    run.F.Prompts.OnMessage = [&](TPromptRecord::TKind, const QString& text) {
        if (text != Res(2418))
            return;
        // The request must already stand when the message appears, as the process does its work
        // while the operator reads it.
        QVERIFY(run.F.Window->CheckProcess().ZeroingRequested());
        QVERIFY(run.Carry());
        zeroAfterZeroing = run.F.MemoryFloat(0, 120);
    };
    // Before typing the reference, the operator sets the pressure: 100.3 kPa reads 100.
    run.Script.BeforeAnswer = [&](const TDialogScript::TSeen& seen) {
        if (seen.Prompt != Res(3020) + QStringLiteral("кПа:"))
            return;
        run.F.SetLevel(100.3);
        // The reading has to follow the new pressure before the answer is typed, otherwise the
        // slope would be worked out from a value measured at atmosphere.
        run.F.TickUntil(run.F.CheckTimer(), [&] {
            const TPropertiesManager& data = run.F.Window->ModuleData();
            return data.IsSet("ModuleCheck.Data:CurrentPressure") &&
                   std::fabs(data.GetFloat("ModuleCheck.Data:CurrentPressure") - 100.0) < 1e-3;
        });
    };
    run.Correct();

    QCOMPARE(run.Script.Seen.size(), std::size_t(4));
    QCOMPARE(run.Script.Seen[1].Choices.size(), 2);
    QCOMPARE(run.Script.Prompts().last(), Res(3020) + QStringLiteral("кПа:"));
    // The order matters: 2417 belongs before the zeroing and 2416 before the correction itself.
    QCOMPARE(run.F.Prompts.Texts(TPromptRecord::OkCancel), (QStringList{Res(2417), Res(2416)}));
    QCOMPARE(run.F.Prompts.Texts(TPromptRecord::Information), QStringList{Res(2418)});
    QCOMPARE(run.F.Window->ModuleData().GetFloat("ModuleCheck.Zeroing.Data:RefPressure"), 0.0);
    QVERIFY(std::fabs(zeroAfterZeroing - 0.3f) < 1e-5f);
    // Taken from the stored text, so the comparison with the module's memory further down uses the
    // value that was requested and not one computed again here.
    const float slope =
        float(run.F.Window->ModuleData().GetFloat("ModuleCheck.UserCalibr.Data:NewCoefficient"));
    QVERIFY(std::fabs(slope - 1.01f) < 1e-5f);
    QCOMPARE(run.F.Text("ModuleCheck.UserCalibr.Data:OperationID"), std::string("1"));

    QVERIFY(run.Carry());
    QCOMPARE(run.F.MemoryFloat(0, 124), slope);
    QCOMPARE(run.CorrectionCount(), countBefore + 1);
    QVERIFY(run.F.Prompts.Texts(TPromptRecord::Warning).isEmpty());
}

// A row fills either the coefficient or the warning, and formulaExamples takes its branch from
// that. Operation 0 is the zero offset and 1 the slope; method 0 compares a reading with a typed
// reference, method 1 takes the coefficient as typed.
void TestWizard::formulaExamples_data() {
    QTest::addColumn<int>("devType");
    QTest::addColumn<float>("zero");
    QTest::addColumn<float>("lrv");
    QTest::addColumn<float>("urv");
    QTest::addColumn<double>("level");
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("coefficient");
    QTest::addColumn<QString>("warning");
    const QString none;
    // Zero offsets on a family module: one without a family code has none to correct.
    QTest::newRow("slope: 99 read for 100")
        << 0x80 << 0.0f << -100.0f << 250.0f << 99.0 << 0 << 1 << 0 << "100"
        << "1.010101e+00" << none;
    // 100 / 50 = 2, too far from 1 for a slope. The warning quotes the value that was refused.
    QTest::newRow("slope: 50 read for 100")
        << 0x80 << 0.0f << -100.0f << 250.0f << 50.0 << 0 << 1 << 0 << "100" << none
        << "Пользовательская коррекция не выполнена!\nПолученное значение 2.000000 "
           "коэффициента наклона является недопустимым.";
    // A reading of 0 cannot be divided by, so this case has a message of its own instead of a
    // refused coefficient.
    QTest::newRow("slope: nothing read")
        << 0x80 << 0.0f << -100.0f << 250.0f << 0.0 << 0 << 1 << 0 << "100" << none << Res(2421);
    // With a zero of 0.5 the 1.3 kPa reads 0.8, which is 0.6 above the reference of 0.2. The new
    // zero is the old one plus that error: 0.5 + 0.6 = 1.1.
    QTest::newRow("offset: 0.8 read for 0.2, limits -100 and 100")
        << 0xA0 << 0.5f << -100.0f << 100.0f << 1.3 << 0 << 0 << 0 << "0.2"
        << "1.100000e+00" << none;
    // The same 1.1 as in the row before, refused here because of the range: what an offset may be
    // depends on the module's limits, while the arithmetic stays the same.
    QTest::newRow("offset: 0.8 read for 0.2, limits 0 and 1")
        << 0xA0 << 0.5f << 0.0f << 1.0f << 1.3 << 0 << 0 << 0 << "0.2" << none
        << "Пользовательская коррекция не выполнена!\nПолученное значение 1.100 кПа "
           "коэффициента смещения является недопустимым.";
    // The value is typed in the unit chosen on the tab but kept in kPa: 10 Pa is stored as 0.01.
    QTest::newRow("offset typed: 10 Pa")
        << 0xA0 << 0.0f << -100.0f << 100.0f << 5.0 << 2 << 0 << 1 << "10"
        << "1.000000e-02" << none;
    QTest::newRow("slope typed: 1.2")
        << 0x00 << 0.0f << -100.0f << 100.0f << 5.0 << 0 << 1 << 1 << "1.2"
        << "1.200000e+00" << none;
    // Together with the row before this shows that a typed slope is checked like a computed one:
    // 1.2 passes and 1.5 does not.
    QTest::newRow("slope typed: 1.5")
        << 0x00 << 0.0f << -100.0f << 100.0f << 5.0 << 0 << 1 << 1 << "1.5" << none
        << "Пользовательская коррекция не выполнена!\nПолученное значение 1.500000 "
           "коэффициента наклона является недопустимым.";
}

void TestWizard::formulaExamples() {
    QFETCH(int, devType);
    QFETCH(float, zero);
    QFETCH(float, lrv);
    QFETCH(float, urv);
    QFETCH(double, level);
    QFETCH(int, unit);
    QFETCH(int, operation);
    QFETCH(int, method);
    QFETCH(QString, typed);
    QFETCH(QString, coefficient);
    QFETCH(QString, warning);
    const auto type = std::uint8_t(devType);
    TWizardRun run(Module(type, level, zero, 1.0f, lrv, urv));
    QVERIFY(run.Start(unit));
    run.Script.Answers = {TDialogScript::Type(Password),
                          TDialogScript::Choose(OperationIndex(type, std::uint8_t(operation))),
                          TDialogScript::Choose(method), TDialogScript::Type(typed)};
    // A module that can be zeroed is zeroed first in the guided slope; not in these rows.
    QVERIFY(!(operation == coSlope && method == 0 && ZeroingSupported(type)));
    run.Correct();
    // The wizard must have asked for all four answers. Without this check a row that stopped early
    // could fail further down for a reason hard to recognise.
    QVERIFY(run.Script.Answers.empty());
    if (warning.isEmpty()) {
        QVERIFY(run.F.Prompts.Texts(TPromptRecord::Warning).isEmpty());
        QCOMPARE(run.F.Prompts.Texts(TPromptRecord::OkCancel), QStringList{Res(2416)});
        QCOMPARE(QString::fromStdString(run.F.Text("ModuleCheck.UserCalibr.Data:NewCoefficient")),
                 coefficient);
        QCOMPARE(run.F.Text("ModuleCheck.UserCalibr.Data:OperationID"), std::to_string(operation));
        QVERIFY(run.Requested());
    } else {
        // A refused coefficient ends with the warning alone: no confirmation is asked, no
        // coefficient is stored and no request is made.
        QCOMPARE(run.F.Prompts.Texts(TPromptRecord::Warning), QStringList{warning});
        QVERIFY(run.F.Prompts.Texts(TPromptRecord::OkCancel).isEmpty());
        QVERIFY(!run.F.Window->ModuleData().IsSet("ModuleCheck.UserCalibr.Data:NewCoefficient"));
        QVERIFY(!run.Requested());
    }
}

void TestWizard::offsetOfModuleWithoutFamily_data() {
    QTest::addColumn<int>("operation");
    QTest::newRow("zero offset") << int(coZeroOffset);
    QTest::newRow("zero offset rollback") << int(coZeroOffsetRollback);
}

// Offered because the module cannot be zeroed, but a module without a family code has no zero
// offset to correct: the choice ends with a word, nothing is requested.
void TestWizard::offsetOfModuleWithoutFamily() {
    QFETCH(int, operation);
    const std::uint8_t devType = 0x80;
    TSimModuleSpec module = Module(devType, 20.0, 0.25f, 1.0f);
    // The factory zero is made to differ from the 0.25 in use, so the rollback row cannot end with
    // the message that the value is already the factory one and has to reach the refusal tested
    // here.
    module.Ranges[0].FactoryZero = 0.0f;
    TWizardRun run(module);
    QVERIFY(run.Start());
    run.Script.Answers = {TDialogScript::Type(Password),
                          TDialogScript::Choose(OperationIndex(devType, std::uint8_t(operation))),
                          TDialogScript::Choose(1), TDialogScript::Type("0.1")};
    run.Correct();
    // Just the password and the operation are asked. The remaining two answers are there so that a
    // wizard that went on would show up as more dialogs.
    QCOMPARE(run.Script.Seen.size(), std::size_t(2));
    QCOMPARE(run.F.Prompts.Texts(TPromptRecord::Warning),
             QStringList{QStringLiteral("Операция пользовательской коррекции не поддерживается!")});
    QVERIFY(run.F.Prompts.Texts(TPromptRecord::OkCancel).isEmpty());
    QVERIFY(!run.F.Window->ModuleData().IsSet("ModuleCheck.UserCalibr.Data:NewCoefficient"));
    QVERIFY(!run.Requested());
}

// Without a difference the factory values equal those in use. The corrupt flag damages the stored
// factory slope of a module whose values do differ.
void TestWizard::rollback_data() {
    QTest::addColumn<int>("operation");
    QTest::addColumn<bool>("differs");
    QTest::addColumn<bool>("corrupt");
    QTest::newRow("slope equals the factory slope") << int(coSlopeRollback) << false << false;
    QTest::newRow("factory slope damaged") << int(coSlopeRollback) << true << true;
    QTest::newRow("slope differs") << int(coSlopeRollback) << true << false;
    QTest::newRow("offset equals the factory offset")
        << int(coZeroOffsetRollback) << false << false;
    QTest::newRow("offset differs") << int(coZeroOffsetRollback) << true << false;
}

void TestWizard::rollback() {
    QFETCH(int, operation);
    QFETCH(bool, differs);
    QFETCH(bool, corrupt);
    // Family 2, cannot be zeroed: all four operations, carried out by the module itself.
    const std::uint8_t devType = 0xA0;
    TSimModuleSpec module = Module(devType, 20.0, 0.25f, 1.02f);
    // Both factory values are changed, whichever operation the row tests; the one not under test
    // has no influence on the outcome expected.
    if (differs) {
        module.Ranges[0].FactoryZero = 0.0f;
        module.Ranges[0].FactoryGain = 1.0f;
    }
    // The damaged cell lies at offset 144. The rollback is expected to end as if there were
    // nothing to restore, and not to write a doubtful value as the slope.
    if (corrupt)
        module.CorruptCells = {{0, 144}};
    TWizardRun run(module);
    QVERIFY(run.Start());
    const unsigned countBefore = run.CorrectionCount();
    run.Script.Answers = {TDialogScript::Type(Password),
                          TDialogScript::Choose(OperationIndex(devType, std::uint8_t(operation)))};
    run.Correct();
    QCOMPARE(run.Script.Seen.size(), std::size_t(2)); // no method for a rollback
    if (!differs || corrupt) {
        QCOMPARE(run.F.Prompts.Texts(TPromptRecord::Information),
                 QStringList{QStringLiteral("Пользовательская коррекция не требуется!\n"
                                            "Текущее значение коэффициента является заводским!")});
        QVERIFY(!run.Requested());
        QVERIFY(!run.F.Window->ModuleData().IsSet("ModuleCheck.UserCalibr.Data:OperationID"));
        return;
    }
    QCOMPARE(run.F.Prompts.Texts(TPromptRecord::OkCancel), QStringList{Res(2416)});
    QCOMPARE(run.F.Text("ModuleCheck.UserCalibr.Data:OperationID"), std::to_string(operation));
    // The coefficient requested is the factory value itself: 1 for the slope and 0 for the offset,
    // as set above.
    QCOMPARE(run.F.Text("ModuleCheck.UserCalibr.Data:NewCoefficient"),
             std::string(operation == coSlopeRollback ? "1.000000e+00" : "0.000000e+00"));
    QVERIFY(run.Carry());
    // The slope is kept at offset 124 and the zero at 120, so the operation decides which cell
    // must have changed.
    QCOMPARE(run.F.MemoryFloat(0, operation == coSlopeRollback ? 124 : 120),
             operation == coSlopeRollback ? 1.0f : 0.0f);
    QCOMPARE(run.CorrectionCount(), countBefore + 1);
}

// A factory slope that differs from the slope in use only beyond the seven digits of its text
// is still a different slope: the rollback is offered and writes the factory slope's very bits.
void TestWizard::rollbackRestoresExactBits_data() {
    // The values are given as bit patterns because neighbouring floats look alike in seven digits.
    // In the last row 0.99999994 is written as 9.999999e-01, and reading that text back gives the
    // float one step lower, 0x3F7FFFFE. A rollback that went through the text would thus miss the
    // factory value.
    QTest::addColumn<quint32>("currentBits");
    QTest::addColumn<quint32>("factoryBits");
    QTest::newRow("1.0 back to 1.00000012") << quint32(0x3F800000) << quint32(0x3F800001);
    QTest::newRow("1.00000012 back to 1.0") << quint32(0x3F800001) << quint32(0x3F800000);
    QTest::newRow("1.02 back to 0.99999994") << quint32(0x3F828F5C) << quint32(0x3F7FFFFF);
}

void TestWizard::rollbackRestoresExactBits() {
    QFETCH(quint32, currentBits);
    QFETCH(quint32, factoryBits);
    float current;
    float factory;
    // memcpy carries the bits over unchanged. A cast would convert the number instead and turn
    // 0x3F800000 into about 1.07e9 rather than 1.0.
    std::memcpy(&current, &currentBits, 4);
    std::memcpy(&factory, &factoryBits, 4);
    // Family 0: the program itself writes the module's memory.
    const std::uint8_t devType = 0x00;
    TSimModuleSpec module = Module(devType, 20.0, 0.0f, current);
    module.Ranges[0].FactoryGain = factory;
    TWizardRun run(module);
    QVERIFY(run.Start());
    run.Script.Answers = {TDialogScript::Type(Password),
                          TDialogScript::Choose(OperationIndex(devType, coSlopeRollback))};
    run.Correct();
    // The message that the factory value is already in use must not appear, even for slopes one
    // bit apart.
    QCOMPARE(run.F.Prompts.Texts(TPromptRecord::Information), QStringList());
    QCOMPARE(run.F.Prompts.Texts(TPromptRecord::OkCancel), QStringList{Res(2416)});
    QVERIFY(run.Carry());
    const float written = run.F.MemoryFloat(0, 124);
    quint32 writtenBits;
    std::memcpy(&writtenBits, &written, 4);
    // Compared as integers, since the fuzzy float comparison of QCOMPARE would accept the
    // neighbouring value as well.
    QCOMPARE(writtenBits, factoryBits);
}

// An empty setting means that no password is stored and the built-in one applies. Once one is
// stored it replaces the built-in password instead of being accepted beside it.
void TestWizard::password_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("built-in, right") << QString() << "8317" << true;
    QTest::newRow("built-in, wrong") << QString() << "8318" << false;
    // The text is compared as typed: a trailing blank is not trimmed away but makes the password
    // wrong.
    QTest::newRow("built-in, with a blank") << QString() << "8317 " << false;
    QTest::newRow("set, right") << "4711"
                                << "4711" << true;
    QTest::newRow("set, the built-in one") << "4711"
                                           << "8317" << false;
}

void TestWizard::password() {
    QFETCH(QString, setting);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    TWizardRun run(Module(0x80, 20.0));
    QVERIFY(run.Start());
    // Set as baroskan-cli password sets it: in the settings, while the window runs.
    if (!setting.isEmpty())
        QVERIFY(StoreUserPasswordRecord(MakePasswordRecord(setting.toStdString())));
    // The operation choice is cancelled after a right password.
    run.Script.Answers = {TDialogScript::Type(typed)};
    run.Correct();
    // Acceptance is seen from the second dialog, the choice of operation, which the script then
    // cancels for want of an answer. A wrong password ends after the first one with a message.
    if (accepted) {
        QCOMPARE(run.Script.Seen.size(), std::size_t(2));
        QVERIFY(run.F.Prompts.Records.size() == 2); // the two entry dialogs, no message
    } else {
        QCOMPARE(run.Script.Seen.size(), std::size_t(1));
        QCOMPARE(run.F.Prompts.Texts(TPromptRecord::Information),
                 QStringList{QStringLiteral("Введен неверный пароль!")});
    }
    QVERIFY(!run.Requested());
}

// The password is asked even though device type 0x21 has no correction to offer; the refusal
// follows the right password and comes before any choice is shown.
void TestWizard::correctionNotSupported() {
    TWizardRun run(Module(0x21, 20.0));
    QVERIFY(run.Start());
    run.Script.Answers = {TDialogScript::Type(Password)};
    run.Correct();
    QCOMPARE(run.Script.Seen.size(), std::size_t(1));
    QCOMPARE(run.F.Prompts.Texts(TPromptRecord::Information),
             QStringList{QStringLiteral("Пользовательская коррекция не поддерживается модулем!")});
}

void TestWizard::processStoppedMeanwhile() {
    TWizardRun run(Module(0x80, 20.0));
    QVERIFY(run.Start());
    // The second answer would be used if the wizard went on to the operations, so the single
    // dialog counted below proves that it stopped after the password.
    run.Script.Answers = {TDialogScript::Type(Password), TDialogScript::Choose(0)};
    // The run ends while the password is typed.
    run.Script.BeforeAnswer = [&](const TDialogScript::TSeen& seen) {
        if (seen.Mode == TfrmEnteringValue::emPassword)
            QVERIFY(run.F.StopMeasuring());
    };
    run.Correct();
    QCOMPARE(run.Script.Seen.size(), std::size_t(1));
    // The wizard ends silently here: the operator has stopped the run and gets no message about
    // it.
    QCOMPARE(run.F.Prompts.Records.size(), std::size_t(1)); // the password dialog alone
}

// Refusing the last confirmation must leave neither a request nor a coefficient in the module
// data, where the measurement process could find it later.
void TestWizard::cancelledConfirmation() {
    TWizardRun run(Module(0x80, 99.0));
    QVERIFY(run.Start());
    run.Script.Answers = {TDialogScript::Type(Password),
                          TDialogScript::Choose(OperationIndex(0x80, coSlope)),
                          TDialogScript::Choose(1), TDialogScript::Type("1.1")};
    run.F.Prompts.OkCancelAnswers = {false};
    run.Correct();
    QCOMPARE(run.F.Prompts.Texts(TPromptRecord::OkCancel), QStringList{Res(2416)});
    QVERIFY(!run.Requested());
    QVERIFY(!run.F.Window->ModuleData().IsSet("ModuleCheck.UserCalibr.Data:NewCoefficient"));
}

// The accepted column tells whether the simulated module unlocks. The built-in code differs from
// the simulator's, so a row that falls back on it is refused just like one with a wrong code.
void TestWizard::unlockCodeFromSettings_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("accepted");
    const QByteArray simCode = QByteArray::fromStdString(UnlockCodeText(SimDefaultUnlockCode));
    QTest::newRow("no code set: the built-in one") << QByteArray() << false;
    QTest::newRow("the module's code") << "[Security]\nUnlockCode=" + simCode + "\n" << true;
    // The hex digits are accepted in either case.
    QTest::newRow("the module's code, lower case")
        << "[Security]\nUnlockCode=" + simCode.toLower() + "\n"
        << true;
    QTest::newRow("another code") << QByteArray("[Security]\nUnlockCode=01020304\n") << false;
    // Not a code: the built-in one applies, without a fault.
    QTest::newRow("not hex") << QByteArray("[Security]\nUnlockCode=5EC0DEZZ\n") << false;
    // One digit too many must void the setting. Cutting it down to the proper length would give
    // the module's code and unlock it.
    QTest::newRow("too long") << "[Security]\nUnlockCode=" + simCode + "0\n" << false;
    QTest::newRow("empty") << QByteArray("[Security]\nUnlockCode=\n") << false;
    // QSettings uses the @Variant notation in INI files for values that are not plain text, so
    // this setting need not come back as a string.
    QTest::newRow("typed value")
        << QByteArray("[Security]\nUnlockCode=@Variant(\\0\\0\\0\\x2\\0\\0\\x2X)\n") << false;
}

void TestWizard::unlockCodeFromSettings() {
    QFETCH(QByteArray, ini);
    QFETCH(bool, accepted);
    // A module with a family code, unlocked before the correction, on the simulator's own code.
    TSimModuleSpec module = Module(0x20, 99.0);
    module.UnlockCode = SimDefaultUnlockCode;
    TWizardRun run(module);
    // Written before Start(), so the code is in place before the window connects and measures.
    run.F.Settings.Write(ini);
    QVERIFY(run.Start());
    const unsigned countBefore = run.CorrectionCount();
    // 1.015625 is 1 + 1/64, which a float holds exactly, so the value typed and the value in the
    // module's memory can be the same number.
    run.Script.Answers = {TDialogScript::Type(Password),
                          TDialogScript::Choose(OperationIndex(0x20, coSlope)),
                          TDialogScript::Choose(1), TDialogScript::Type("1.015625")};
    run.Correct();
    // The code plays no part in the dialogs: the request is made in every row, and a wrong code
    // shows when the process carries it out.
    QVERIFY(run.Requested());
    QVERIFY(run.Carry());
    // A refused unlock ends the correction but not the measurement.
    QVERIFY(run.F.Window->CheckProcess().Running());
    if (accepted) {
        QVERIFY(run.F.Prompts.Texts(TPromptRecord::Warning).isEmpty());
        QCOMPARE(run.F.MemoryFloat(0, 124), 1.015625f);
        QCOMPARE(run.CorrectionCount(), countBefore + 1);
    } else {
        // After a refusal the slope and the correction count must be as before: an attempt that
        // wrote nothing is not counted.
        QCOMPARE(run.F.Prompts.Texts(TPromptRecord::Warning), QStringList{Res(2425)});
        QCOMPARE(run.F.MemoryFloat(0, 124), 1.0f);
        QCOMPARE(run.CorrectionCount(), countBefore);
    }
    QVERIFY(ShownExceptions().isEmpty());
}

// The password and the unlock code set with baroskan-cli while the window runs are the ones its
// next correction uses, without a restart that would lose the run on screen.
void TestWizard::settingsChangedMeanwhileAreUsed() {
    TSimModuleSpec module = Module(0x20, 99.0);
    module.UnlockCode = SimDefaultUnlockCode;
    TWizardRun run(module);
    QVERIFY(run.Start());
    const unsigned countBefore = run.CorrectionCount();
    // Both are stored after Start(), so the correction below succeeds only if the wizard and the
    // process read the settings when they need them and not once at the beginning.
    QVERIFY(StoreUserPasswordRecord(MakePasswordRecord("4711")));
    QVERIFY(StoreUnlockCode(SimDefaultUnlockCode));
    run.Script.Answers = {TDialogScript::Type("4711"),
                          TDialogScript::Choose(OperationIndex(0x20, coSlope)),
                          TDialogScript::Choose(1), TDialogScript::Type("1.015625")};
    run.Correct();
    QVERIFY(run.F.Prompts.Texts(TPromptRecord::Information).isEmpty());
    QVERIFY(run.Requested());
    QVERIFY(run.Carry());
    // The unlock is what depends on the stored code; with the built-in one the process would have
    // warned here, as in the test above.
    QVERIFY(run.F.Prompts.Texts(TPromptRecord::Warning).isEmpty());
    QCOMPARE(run.CorrectionCount(), countBefore + 1);
    // The password before is refused now.
    run.Script.Answers = {TDialogScript::Type(Password)};
    run.Correct();
    // No such message had been shown after the first correction, so this single entry comes from
    // the second attempt.
    QCOMPARE(run.F.Prompts.Texts(TPromptRecord::Information),
             QStringList{QStringLiteral("Введен неверный пароль!")});
}

// The test class is declared in a .cpp file, so the moc output has to be included below; without
// it the code that Q_OBJECT promises would not be linked.
BAROSKAN_GUI_TEST_MAIN(TestWizard)

#include "tst_wizard.moc"
