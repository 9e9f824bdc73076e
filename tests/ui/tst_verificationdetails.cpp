// The dialog of a verification's details: the conditions as typed (either separator, empty for
// not stated, limits), the refusal that keeps the dialog open, and the keys.

#include "GuiTestUtil.h"

#include "ui/dialogs/VerificationAdminPanel.h"
#include "ui/dialogs/VerificationDetailsDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>

#include <cmath>

namespace {

// Drives the dialogs of a verification's details and of its record by key events and checks what
// they hand back. Each case builds a harness, TDialog or TRecord, which owns the dialog with the
// prompts that record its warnings. It types into fields found by object name, accepts or cancels,
// and then reads Details() or Admin(). Keys go to the focused widget, so the dialog has to be
// active first. The default locale is state of the whole process: TLocaleScope has to be made
// before the dialog, and it puts the C locale back, not the one it found.
class TLocaleScope {
public:
    explicit TLocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~TLocaleScope() { QLocale::setDefault(QLocale::c()); }
};

// The details dialog with its prompts. It is not shown on construction, so a case can call
// SetDetails first and then Show.
struct TDialog {
    // Declared before Dialog, which is given its address: members are built in this order and
    // destroyed in reverse, so the prompts outlive the dialog.
    TRecordingPrompts Prompts;
    TfrmVerificationDetails Dialog{nullptr, &Prompts};

    // Null when no line edit has this name. The callers use the result at once, so the names here
    // must match those in the dialog.
    QLineEdit* Edit(const char* name) const {
        return Dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    // A window that does not become active only logs a warning; the case goes on, and its later
    // focus checks show the trouble.
    void Show() {
        Dialog.show();
        Dialog.activateWindow();
        if (!QTest::qWaitForWindowActive(&Dialog))
            qWarning("dialog not active");
    }
    // Sends the key to whatever has the focus, as a keyboard would, so Tab walks on from there and
    // Return acts from the current field. The dialog itself is the fallback when nothing has the
    // focus.
    void Key(Qt::Key key) {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : &Dialog, key);
    }
    // Types into the field as the operator does: the focus brought there, the old text selected.
    void Type(const char* name, const QString& text) {
        QLineEdit* edit = Edit(name);
        edit->setFocus();
        edit->selectAll();
        // With no characters to send, the loop below would leave the selected old text in place.
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        for (const QChar c : text) {
            // Key events that carry the character, Cyrillic ones too.
            QTest::sendKeyEvent(QTest::Press, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    QString FocusName() const {
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus->objectName() : QString();
    }
};

// Temperature and pressure have a fraction and humidity has none, so the prefilled texts show both
// forms: "21,5" and "45". The uncertainty is plain text and keeps the comma as written.
TVerificationDetails Sample() {
    TVerificationDetails d;
    d.Organisation = "ООО «Метролог»";
    d.ReferenceName = "Калибратор давления КД-1";
    d.ReferenceSerial = "К-0042";
    d.ReferenceCertificate = "С-ГСХ/12-03-2026/123 до 11.03.2027";
    d.ReferenceUncertainty = "0,02 %";
    d.Conditions.Operator = "Иванов И. И.";
    d.Conditions.Temperature = 21.5;
    d.Conditions.Humidity = 45;
    d.Conditions.AtmosphericPressure = 101.3;
    return d;
}

} // namespace

class TestVerificationDetails : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each test and each data row, so a locale set by one case cannot
    // reach the next.
    void cleanup() { QLocale::setDefault(QLocale::c()); }
    void parseCondition_data();
    void parseCondition();
    void prefilledAndEditedByKeys();
    void refusedInputKeepsTheDialogOpen_data();
    void refusedInputKeepsTheDialogOpen();
    void escapeCancels();
    void tabOrder();
    void barometerProposal_data();
    void barometerProposal();
    void recordRefusals_data();
    void recordRefusals();
    void recordTakesTheFacts();
    void recordTabOrder();
};

// In the refused rows the 0.0 is only a filler: parseCondition does not look at it and checks
// instead that the output was left alone.
void TestVerificationDetails::parseCondition_data() {
    QTest::addColumn<bool>("comma");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("value"); // NAN: not stated
    QTest::newRow("empty") << true << "" << true << double(NAN);
    QTest::newRow("blanks") << true << "   " << true << double(NAN);
    QTest::newRow("integer") << true << "21" << true << 21.0;
    QTest::newRow("comma, comma locale") << true << "21,5" << true << 21.5;
    QTest::newRow("point, comma locale") << true << "30.3" << true << 30.3;
    QTest::newRow("point, point locale") << false << "30.3" << true << 30.3;
    // One rule for the window and the command line: a comma or a point, whatever the locale.
    QTest::newRow("comma, point locale") << false << "21,5" << true << 21.5;
    QTest::newRow("comma and point") << true << "1.021,5" << false << 0.0;
    QTest::newRow("plus sign") << true << "+21,5" << true << 21.5;
    QTest::newRow("negative") << true << "-12,5" << true << -12.5;
    QTest::newRow("blanks around") << true << " 20 " << true << 20.0;
    QTest::newRow("exponent") << true << "1e1" << true << 10.0;
    // The limits themselves are accepted: -50 and 60 pass, while -50,1 and 60,01 in the rows below
    // are refused.
    QTest::newRow("lower limit") << true << "-50" << true << -50.0;
    QTest::newRow("upper limit") << true << "60" << true << 60.0;
    QTest::newRow("below") << true << "-50,1" << false << 0.0;
    QTest::newRow("above") << true << "60,01" << false << 0.0;
    QTest::newRow("letters") << true << "двадцать" << false << 0.0;
    QTest::newRow("unit typed") << true << "20 °C" << false << 0.0;
    QTest::newRow("two separators") << true << "2,1,5" << false << 0.0;
    QTest::newRow("sign alone") << true << "-" << false << 0.0;
    // Beyond the largest double, which is about 1.8e308, so it cannot be held as a finite number.
    QTest::newRow("huge") << true << "1e400" << false << 0.0;
    // NAN is how "not stated" is carried, so the typed word must be refused and not pass for an
    // empty field.
    QTest::newRow("nan") << true << "nan" << false << 0.0;
    QTest::newRow("inf") << true << "inf" << false << 0.0;
    QTest::newRow("group separator") << true << "1 000" << false << 0.0;
}

void TestVerificationDetails::parseCondition() {
    QFETCH(bool, comma);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(double, value);
    const TLocaleScope locale(comma ? QLocale(QLocale::Russian, QLocale::Russia) : QLocale::c());
    // A start value that no row expects: if a refused text wrote anything to the output, the check
    // below would see it.
    double parsed = 12345;
    const TConditionParse result =
        ParseConditionText(text.toStdString(), TVerifyCondition::Temperature, parsed);
    // Both a number and an empty text count as accepted; any other result is a refusal.
    QCOMPARE(result == TConditionParse::Stated || result == TConditionParse::NotStated, accepted);
    if (!accepted)
        QCOMPARE(parsed, 12345.0);
    else if (std::isnan(value))
        QVERIFY(std::isnan(parsed));
    else
        QCOMPARE(parsed, value);
}

// Follows one set of details through the dialog: filled in by SetDetails, shown in the locale's
// form, changed by keys, accepted with Return and read back.
void TestVerificationDetails::prefilledAndEditedByKeys() {
    const TLocaleScope locale(QLocale(QLocale::Russian, QLocale::Russia));
    TDialog d;
    d.Dialog.SetDetails(Sample());
    d.Show();
    QCOMPARE(d.Dialog.windowTitle(), QStringLiteral("Сведения о поверке"));
    QCOMPARE(d.Edit("edtDetailsOrganisation")->text(), QStringLiteral("ООО «Метролог»"));
    QCOMPARE(d.Edit("edtDetailsReferenceSerial")->text(), QStringLiteral("К-0042"));
    QCOMPARE(d.Edit("edtDetailsReferenceUncertainty")->text(), QStringLiteral("0,02 %"));
    QCOMPARE(d.Edit("edtDetailsOperator")->text(), QStringLiteral("Иванов И. И."));
    QCOMPARE(d.Edit("edtDetailsTemperature")->text(), QStringLiteral("21,5"));
    QCOMPARE(d.Edit("edtDetailsHumidity")->text(), QStringLiteral("45"));
    QCOMPARE(d.Edit("edtDetailsPressure")->text(), QStringLiteral("101,3"));

    // A point typed under the comma locale becomes the comma; an emptied field is not stated.
    d.Type("edtDetailsTemperature", QStringLiteral("19.8"));
    // The field's text itself changes, not just the number read from it: the typed "19.8" now
    // shows a comma.
    QCOMPARE(d.Edit("edtDetailsTemperature")->text(), QStringLiteral("19,8"));
    // Emptied, this must come back as NAN below, not as 0, which is a valid humidity.
    d.Type("edtDetailsHumidity", QString());
    // The blanks at both ends are there to be trimmed: the name comes back without them, its inner
    // blanks kept.
    d.Type("edtDetailsOperator", QStringLiteral("  Петров П. П. "));
    d.Key(Qt::Key_Return);
    QVERIFY(!d.Dialog.isVisible());
    QCOMPARE(d.Dialog.result(), int(QDialog::Accepted));
    // No prompt of any kind was raised on the way, warnings included.
    QVERIFY(d.Prompts.Records.empty());
    const TVerificationDetails got = d.Dialog.Details();
    QCOMPARE(got.Conditions.Temperature, 19.8);
    QVERIFY(std::isnan(got.Conditions.Humidity));
    QCOMPARE(got.Conditions.AtmosphericPressure, 101.3);
    QCOMPARE(got.Conditions.Operator, std::string("Петров П. П."));
    // From here on the fields nobody touched: showing and accepting them must not alter their
    // text.
    QCOMPARE(got.Organisation, Sample().Organisation);
    QCOMPARE(got.ReferenceName, Sample().ReferenceName);
    QCOMPARE(got.ReferenceSerial, Sample().ReferenceSerial);
    QCOMPARE(got.ReferenceCertificate, Sample().ReferenceCertificate);
    QCOMPARE(got.ReferenceUncertainty, Sample().ReferenceUncertainty);
}

// One field is broken per row, either past a limit or malformed. Both faults of a field give the
// same message, which names its range and that it may be empty.
void TestVerificationDetails::refusedInputKeepsTheDialogOpen_data() {
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("temperature too high")
        << QByteArray("edtDetailsTemperature") << "61"
        << "Неверно задана температура: число от -50 до 60 °C или пустое поле!";
    QTest::newRow("temperature malformed")
        << QByteArray("edtDetailsTemperature") << "2-1"
        << "Неверно задана температура: число от -50 до 60 °C или пустое поле!";
    QTest::newRow("humidity negative")
        << QByteArray("edtDetailsHumidity") << "-1"
        << "Неверно задана влажность: число от 0 до 100 % или пустое поле!";
    // Half a percent over the limit, written with the comma: the text is well formed and only the
    // range refuses it.
    QTest::newRow("humidity above 100")
        << QByteArray("edtDetailsHumidity") << "100,5"
        << "Неверно задана влажность: число от 0 до 100 % или пустое поле!";
    // Normal atmospheric pressure in pascals is 101.325 in the field's kilopascals; the upper
    // limit of 120 catches the wrong unit.
    QTest::newRow("pressure in Pa")
        << QByteArray("edtDetailsPressure") << "101325"
        << "Неверно задано атмосферное давление: число от 50 до 120 кПа или пустое поле!";
    QTest::newRow("pressure malformed")
        << QByteArray("edtDetailsPressure") << "1,,3"
        << "Неверно задано атмосферное давление: число от 50 до 120 кПа или пустое поле!";
}

void TestVerificationDetails::refusedInputKeepsTheDialogOpen() {
    QFETCH(QByteArray, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    const TLocaleScope locale(QLocale(QLocale::Russian, QLocale::Russia));
    TDialog d;
    d.Dialog.SetDetails(Sample());
    d.Show();
    d.Type(field.constData(), text);
    // Takes the focus away from the bad field, so that finding it there after OK proves the
    // refusal brought it back.
    d.Edit("edtDetailsOrganisation")->setFocus();
    QTest::mouseClick(d.Dialog.findChild<QPushButton*>("btnDetailsOk"), Qt::LeftButton);
    QVERIFY(d.Dialog.isVisible());
    // Exactly one warning: the other fields hold the sample's good values and must add none.
    QCOMPARE(d.Prompts.Texts(TPromptRecord::Warning), QStringList{message});
    // The operator is returned to the field to be corrected.
    QCOMPARE(d.FocusName(), QString::fromLatin1(field));
    // What was accepted before stays.
    QCOMPARE(d.Dialog.Details().Conditions.Temperature, 21.5);
    // Corrected, the same OK closes it.
    d.Type(field.constData(), QString());
    // The field was just emptied, which each of the three conditions allows, so this time nothing
    // is refused.
    d.Key(Qt::Key_Return);
    QVERIFY(!d.Dialog.isVisible());
    QCOMPARE(d.Dialog.result(), int(QDialog::Accepted));
}

// The typed name is dropped: after Escape, Details() still gives what SetDetails put in, not what
// the field shows.
void TestVerificationDetails::escapeCancels() {
    TDialog d;
    d.Dialog.SetDetails(Sample());
    d.Show();
    d.Type("edtDetailsOrganisation", QStringLiteral("Другая"));
    d.Key(Qt::Key_Escape);
    QVERIFY(!d.Dialog.isVisible());
    QCOMPARE(d.Dialog.result(), int(QDialog::Rejected));
    QCOMPARE(d.Dialog.Details().Organisation, Sample().Organisation);
    QVERIFY(d.Prompts.Records.empty());
}

void TestVerificationDetails::tabOrder() {
    TDialog d;
    d.Show();
    QCOMPARE(d.FocusName(), QStringLiteral("edtDetailsOrganisation"));
    QStringList order{d.FocusName()};
    // Thirteen controls take the focus, so the thirteenth Tab comes back to the first; the list
    // therefore has fourteen names and also proves the wrap.
    for (int i = 0; i < 13; ++i) {
        d.Key(Qt::Key_Tab);
        order << d.FocusName();
    }
    // Without a controller chosen its line is not to be typed: Tab passes it by.
    QCOMPARE(order,
             (QStringList{"edtDetailsOrganisation", "edtDetailsOperator", "edtDetailsReferenceName",
                          "edtDetailsReferenceSerial", "edtDetailsReferenceCertificate",
                          "edtDetailsReferenceUncertainty", "edtDetailsTemperature",
                          "edtDetailsHumidity", "edtDetailsPressure", "cbbDetailsControllerProfile",
                          "btnDetailsRecord", "btnDetailsOk", "btnDetailsCancel",
                          "edtDetailsOrganisation"}));
}

// Label and field are expected apart, because a reading can be shown without being taken. The
// accepted number is the one in the field, already rounded, not the raw reading.
void TestVerificationDetails::barometerProposal_data() {
    QTest::addColumn<QString>("stated"); // the field as the dialog was opened or typed
    QTest::addColumn<double>("reading");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("field");
    QTest::addColumn<double>("accepted"); // NAN: not stated

    const QString caption = QStringLiteral("Барометрический модуль давления: %1 кПа");
    // 99.6149 is rounded to 99,61, and after OK the value is 99.61: what is stored equals what the
    // operator saw.
    QTest::newRow("empty field takes it")
        << "" << 99.6149 << caption.arg("99,61") << "99,61" << 99.61;
    // Here rounding goes up: 101.3262 becomes 101,33.
    QTest::newRow("rounded to hundredths")
        << "" << 101.3262 << caption.arg("101,33") << "101,33" << 101.33;
    // The label still shows 99,61, so the operator can compare, but the typed 100,2 is not
    // overwritten.
    QTest::newRow("the operator's figure stays")
        << "100,2" << 99.61 << caption.arg("99,61") << "100,2" << 100.2;
    QTest::newRow("blanks count as empty")
        << "  " << 99.61 << caption.arg("99,61") << "99,61" << 99.61;
    // 40 kPa is under the field's lower limit of 50. Taken into the field, it would make OK refuse
    // a number the operator never typed.
    QTest::newRow("outside the field's limits: shown, not taken")
        << "" << 40.0 << caption.arg("40,00") << "" << double(NAN);
    // Without a reading the label stays hidden and the field empty.
    QTest::newRow("not a number: nothing") << "" << double(NAN) << ""
                                           << "" << double(NAN);
}

void TestVerificationDetails::barometerProposal() {
    QFETCH(QString, stated);
    QFETCH(double, reading);
    QFETCH(QString, label);
    QFETCH(QString, field);
    QFETCH(double, accepted);
    const TLocaleScope locale(QLocale(QLocale::Russian, QLocale::Russia));
    TDialog d;
    TVerificationDetails details = Sample();
    // Clears the sample's 101.3, so the field holds only what the row types into it.
    details.Conditions.AtmosphericPressure = NAN;
    d.Dialog.SetDetails(details);
    d.Show();
    auto* barometer = d.Dialog.findChild<QLabel*>(QStringLiteral("lblDetailsBarometer"));
    QVERIFY(barometer);
    // Nothing has been proposed yet, so no caption may show.
    QVERIFY(barometer->isHidden());
    d.Type("edtDetailsPressure", stated);
    // Leaves the pressure field, so the later check can tell whether the proposal pulled the focus
    // back to it.
    d.Edit("edtDetailsOrganisation")->setFocus();

    d.Dialog.ProposeAtmosphericPressure(reading);
    // An empty label in the row means that the caption must not be visible at all, not that it is
    // visible and blank.
    QCOMPARE(barometer->isVisible(), !label.isEmpty());
    if (!label.isEmpty())
        QCOMPARE(barometer->text(), label);
    QCOMPARE(d.Edit("edtDetailsPressure")->text().trimmed(), field);
    // The proposal changes neither the focus nor what the other fields hold.
    QCOMPARE(d.FocusName(), QStringLiteral("edtDetailsOrganisation"));

    // Accepts the dialog, so the next lines read the value as parsed from the field and not the
    // proposal itself.
    d.Key(Qt::Key_Return);
    QCOMPARE(d.Dialog.result(), int(QDialog::Accepted));
    const double got = d.Dialog.Details().Conditions.AtmosphericPressure;
    if (std::isnan(accepted))
        QVERIFY(std::isnan(got));
    else
        QCOMPARE(got, accepted);
    QCOMPARE(d.Dialog.Details().Organisation, details.Organisation);
}

namespace {

// The record's dialog, shown and made active, with a register of two standards: one valid on
// the day (14 March 2025), one whose verification ran out the day before.
struct TRecord {
    TRecordingPrompts Prompts;
    TfrmVerificationRecord Dialog{nullptr, &Prompts};

    // Unlike TDialog this shows the dialog at once, with the register and an empty record already
    // set, so a case can send keys straight after construction.
    TRecord() {
        TReferenceStandard valid, expired;
        valid.Id = 1;
        valid.Name = "Калибратор давления";
        valid.Type = "КД-1";
        valid.Category = TStandardCategory::InstrumentAsStandard;
        valid.Number = "60661.15.3Р.00535679";
        valid.Serial = "К-778";
        valid.Certificate = "С-1";
        // The same date as the day given to SetRegister: a standard may still be used on the last
        // day of its verification.
        valid.ValidUntil = {2025, 3, 14};
        // Copied only after all of the valid one's fields are set; the lines below replace what
        // differs, and the certificate stays shared.
        expired = valid;
        expired.Id = 2;
        expired.Name = "Барометр";
        expired.Type = "БАММ-1";
        expired.Category = TStandardCategory::ApprovedType;
        expired.Number = "5738-76";
        expired.Serial = "Б-1021";
        expired.ValidUntil = {2025, 3, 13};
        // The expired standard is row 0 of the list and the valid one row 1; the calls of Tick
        // rely on that.
        Dialog.Panel().SetRegister({expired, valid}, {2025, 3, 14});
        Dialog.SetAdmin(TVerificationAdmin());
        Dialog.show();
        Dialog.activateWindow();
        if (!QTest::qWaitForWindowActive(&Dialog))
            qWarning("dialog not active");
    }
    void Type(const char* name, const QString& text) {
        auto* edit = Dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        for (const QChar c : text) {
            QTest::sendKeyEvent(QTest::Press, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    void Key(Qt::Key key) {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : &Dialog, key);
    }
    // Space toggles the row's mark, so a second call on the same row takes it off again.
    void Tick(int row) {
        auto* list = Dialog.findChild<QListWidget*>("lvDetailsStandards");
        list->setFocus();
        list->setCurrentRow(row);
        Key(Qt::Key_Space);
    }
    QString FocusName() const {
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus->objectName() : QString();
    }
};

} // namespace

// Each row breaks one optional field of the record. None of these texts may be quietly mended: a
// sign, a letter or a missing digit is refused.
void TestVerificationDetails::recordRefusals_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    const QString cipher = QStringLiteral(
        "Шифр знака поверки — от одной до трёх заглавных русских букв (А–Я, без Ё)!");
    const QString sticker =
        QStringLiteral("Номер наклейки — 11 цифр; без наклейки оставьте поле пустым!");
    const QString interval =
        QStringLiteral("Межповерочный интервал — целое число месяцев от 1 до 240 или пустое поле!");
    QTest::newRow("Latin cipher") << "edtDetailsCipher"
                                  << "ABC" << cipher;
    // Ё lies outside the range А–Я, so it is refused although it is a capital Russian letter and
    // the length is right.
    QTest::newRow("Ё in the cipher") << "edtDetailsCipher"
                                     << "ЁЖ" << cipher;
    QTest::newRow("digit in the cipher") << "edtDetailsCipher"
                                         << "А1" << cipher;
    QTest::newRow("ten digits") << "edtDetailsSticker"
                                << "0123456789" << sticker;
    // Ten digits and a letter make eleven characters, so the length alone would let it through.
    QTest::newRow("letters in the sticker") << "edtDetailsSticker"
                                            << "0123456789А" << sticker;
    // One below the lowest interval; 241 in the next row is one above the highest.
    QTest::newRow("interval 0") << "edtDetailsInterval"
                                << "0" << interval;
    QTest::newRow("interval 241") << "edtDetailsInterval"
                                  << "241" << interval;
    QTest::newRow("interval -1") << "edtDetailsInterval"
                                 << "-1" << interval;
    // Twelve is in range and only the sign is refused, unlike a temperature, where "+21,5" is
    // taken.
    QTest::newRow("interval +12") << "edtDetailsInterval"
                                  << "+12" << interval;
    QTest::newRow("interval in letters") << "edtDetailsInterval"
                                         << "год" << interval;
}

void TestVerificationDetails::recordRefusals() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    TRecord r;
    r.Type(field.toLatin1().constData(), text);
    r.Key(Qt::Key_Return);
    QVERIFY(r.Dialog.isVisible());
    QCOMPARE(r.Prompts.Texts(TPromptRecord::Warning), QStringList{message});
    QCOMPARE(r.FocusName(), field);
    // Mended, it is taken.
    r.Type(field.toLatin1().constData(), QString());
    // The field is empty now, and cipher, sticker and interval may each be left so.
    r.Key(Qt::Key_Return);
    QVERIFY(!r.Dialog.isVisible());
    QCOMPARE(r.Dialog.result(), int(QDialog::Accepted));
}

// Fills the record and reads it back as values: the texts trimmed, the choices as enumerators, the
// interval as a number and the ticked standards by their Id.
void TestVerificationDetails::recordTakesTheFacts() {
    TRecord r;
    r.Type("edtDetailsOwner", QStringLiteral("  Физическое лицо "));
    r.Dialog.findChild<QComboBox*>("cbbDetailsKind")->setCurrentIndex(1);
    r.Type("edtDetailsTypeNumber", QStringLiteral("77777-20"));
    r.Type("edtDetailsModification", QStringLiteral("Велтон-04-ДИ"));
    r.Type("edtDetailsMethod", QStringLiteral("МИ 2124-90"));
    r.Type("edtDetailsInterval", QStringLiteral("24"));
    // Typed in small letters and read back as "ВЯ" below: the case is corrected, while Latin
    // letters are refused.
    r.Type("edtDetailsCipher", QStringLiteral("вя"));
    r.Dialog.findChild<QComboBox*>("cbbDetailsInspection")->setCurrentIndex(2);
    r.Type("edtDetailsInspectionNote", QStringLiteral("трещина корпуса"));
    r.Dialog.findChild<QComboBox*>("cbbDetailsTesting")->setCurrentIndex(1);
    r.Type("edtDetailsReasons", QStringLiteral("Повреждён корпус"));
    r.Dialog.findChild<QCheckBox*>("chkDetailsMarkInstrument")->setChecked(true);
    // The standard whose verification ran out is refused, naming it; the valid one is taken.
    r.Tick(0);
    // Both rows are ticked now, so the refusal must pick out the expired one and name only that.
    r.Tick(1);
    r.Key(Qt::Key_Return);
    QVERIFY(r.Dialog.isVisible());
    QCOMPARE(r.Prompts.Texts(TPromptRecord::Warning),
             QStringList{"Поверка эталона «Барометр БАММ-1, зав. № Б-1021» действительна до "
                         "13.03.2025: он не может применяться в новой поверке!"});
    // The focus goes to the list, where the mark has to be taken off.
    QCOMPARE(r.FocusName(), QStringLiteral("lvDetailsStandards"));
    // The second Tick of this row clears the expired standard and leaves only the valid one.
    r.Tick(0);
    r.Key(Qt::Key_Return);
    QCOMPARE(r.Dialog.result(), int(QDialog::Accepted));
    // A reference into the dialog, good only while r lives.
    const TVerificationAdmin& a = r.Dialog.Admin();
    QCOMPARE(a.Owner, std::string("Физическое лицо"));
    // The second entry of the box is Primary. In the outcome boxes index 1 reads back as Fit and
    // index 2 as Unfit.
    QCOMPARE(int(a.Kind), int(TVerificationKind::Primary));
    QCOMPARE(a.TypeNumber, std::string("77777-20"));
    QCOMPARE(a.Modification, std::string("Велтон-04-ДИ"));
    QCOMPARE(a.MethodTitle, std::string("МИ 2124-90"));
    QCOMPARE(a.IntervalMonths, 24);
    QCOMPARE(a.MarkCipher, std::string("ВЯ"));
    QCOMPARE(int(a.Inspection.Outcome), int(TCheckOutcome::Unfit));
    QCOMPARE(a.Inspection.Note, std::string("трещина корпуса"));
    QCOMPARE(int(a.Testing.Outcome), int(TCheckOutcome::Fit));
    QCOMPARE(a.UnfitReasons, std::string("Повреждён корпус"));
    // Only the instrument's box was checked, so the passport's must have stayed off.
    QVERIFY(!a.MarkInPassport && a.MarkOnInstrument);
    QCOMPARE(a.StickerNumber, std::string());
    QCOMPARE(a.Standards.size(), std::size_t(1));
    // Id 1 is the valid standard; the unticked one has left no trace in the record.
    QCOMPARE(a.Standards[0].Id, std::int64_t(1));
}

void TestVerificationDetails::recordTabOrder() {
    TRecord r;
    QCOMPARE(r.FocusName(), QStringLiteral("edtDetailsOwner"));
    QStringList order{r.FocusName()};
    // Eighteen controls take the focus, so the eighteenth Tab is back at the owner and the list
    // holds nineteen names.
    for (int i = 0; i < 18; ++i) {
        r.Key(Qt::Key_Tab);
        order << r.FocusName();
    }
    QCOMPARE(
        order,
        (QStringList{"edtDetailsOwner", "cbbDetailsKind", "edtDetailsTypeNumber",
                     "edtDetailsModification", "edtDetailsMethod", "edtDetailsInterval",
                     "edtDetailsCipher", "cbbDetailsInspection", "edtDetailsInspectionNote",
                     "cbbDetailsTesting", "edtDetailsTestingNote", "edtDetailsSticker",
                     "chkDetailsMarkPassport", "chkDetailsMarkInstrument", "edtDetailsReasons",
                     "lvDetailsStandards", "btnRecordOk", "btnRecordCancel", "edtDetailsOwner"}));
    r.Key(Qt::Key_Escape);
    QVERIFY(!r.Dialog.isVisible());
    QCOMPARE(r.Dialog.result(), int(QDialog::Rejected));
}

BAROSKAN_GUI_TEST_MAIN(TestVerificationDetails)
#include "tst_verificationdetails.moc"
