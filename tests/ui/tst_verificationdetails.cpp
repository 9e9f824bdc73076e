// The dialog of a verification's details: the conditions as typed (either separator, empty for
// not stated, limits), the refusal that keeps the dialog open, and the keys.

#include "GuiTestUtil.h"

#include "ui/dialogs/VerificationDetailsDialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include <cmath>

namespace {

class TLocaleScope {
public:
    explicit TLocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~TLocaleScope() { QLocale::setDefault(QLocale::c()); }
};

struct TDialog {
    TRecordingPrompts Prompts;
    TfrmVerificationDetails Dialog{nullptr, &Prompts};

    QLineEdit* Edit(const char* name) const {
        return Dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    void Show() {
        Dialog.show();
        Dialog.activateWindow();
        if (!QTest::qWaitForWindowActive(&Dialog))
            qWarning("dialog not active");
    }
    void Key(Qt::Key key) {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : &Dialog, key);
    }
    // Types into the field as the operator does: the focus brought there, the old text selected.
    void Type(const char* name, const QString& text) {
        QLineEdit* edit = Edit(name);
        edit->setFocus();
        edit->selectAll();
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
};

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
    QTest::newRow("lower limit") << true << "-50" << true << -50.0;
    QTest::newRow("upper limit") << true << "60" << true << 60.0;
    QTest::newRow("below") << true << "-50,1" << false << 0.0;
    QTest::newRow("above") << true << "60,01" << false << 0.0;
    QTest::newRow("letters") << true << "двадцать" << false << 0.0;
    QTest::newRow("unit typed") << true << "20 °C" << false << 0.0;
    QTest::newRow("two separators") << true << "2,1,5" << false << 0.0;
    QTest::newRow("sign alone") << true << "-" << false << 0.0;
    QTest::newRow("huge") << true << "1e400" << false << 0.0;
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
    double parsed = 12345;
    const TConditionParse result =
        ParseConditionText(text.toStdString(), TVerifyCondition::Temperature, parsed);
    QCOMPARE(result == TConditionParse::Stated || result == TConditionParse::NotStated, accepted);
    if (!accepted)
        QCOMPARE(parsed, 12345.0);
    else if (std::isnan(value))
        QVERIFY(std::isnan(parsed));
    else
        QCOMPARE(parsed, value);
}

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
    QCOMPARE(d.Edit("edtDetailsTemperature")->text(), QStringLiteral("19,8"));
    d.Type("edtDetailsHumidity", QString());
    d.Type("edtDetailsOperator", QStringLiteral("  Петров П. П. "));
    d.Key(Qt::Key_Return);
    QVERIFY(!d.Dialog.isVisible());
    QCOMPARE(d.Dialog.result(), int(QDialog::Accepted));
    QVERIFY(d.Prompts.Records.empty());
    const TVerificationDetails got = d.Dialog.Details();
    QCOMPARE(got.Conditions.Temperature, 19.8);
    QVERIFY(std::isnan(got.Conditions.Humidity));
    QCOMPARE(got.Conditions.AtmosphericPressure, 101.3);
    QCOMPARE(got.Conditions.Operator, std::string("Петров П. П."));
    QCOMPARE(got.Organisation, Sample().Organisation);
    QCOMPARE(got.ReferenceName, Sample().ReferenceName);
    QCOMPARE(got.ReferenceSerial, Sample().ReferenceSerial);
    QCOMPARE(got.ReferenceCertificate, Sample().ReferenceCertificate);
    QCOMPARE(got.ReferenceUncertainty, Sample().ReferenceUncertainty);
}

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
    QTest::newRow("humidity above 100")
        << QByteArray("edtDetailsHumidity") << "100,5"
        << "Неверно задана влажность: число от 0 до 100 % или пустое поле!";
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
    d.Edit("edtDetailsOrganisation")->setFocus();
    QTest::mouseClick(d.Dialog.findChild<QPushButton*>("btnDetailsOk"), Qt::LeftButton);
    QVERIFY(d.Dialog.isVisible());
    QCOMPARE(d.Prompts.Texts(TPromptRecord::Warning), QStringList{message});
    QCOMPARE(d.FocusName(), QString::fromLatin1(field));
    // What was accepted before stays.
    QCOMPARE(d.Dialog.Details().Conditions.Temperature, 21.5);
    // Corrected, the same OK closes it.
    d.Type(field.constData(), QString());
    d.Key(Qt::Key_Return);
    QVERIFY(!d.Dialog.isVisible());
    QCOMPARE(d.Dialog.result(), int(QDialog::Accepted));
}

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
    for (int i = 0; i < 11; ++i) {
        d.Key(Qt::Key_Tab);
        order << d.FocusName();
    }
    QCOMPARE(order,
             (QStringList{"edtDetailsOrganisation", "edtDetailsOperator", "edtDetailsReferenceName",
                          "edtDetailsReferenceSerial", "edtDetailsReferenceCertificate",
                          "edtDetailsReferenceUncertainty", "edtDetailsTemperature",
                          "edtDetailsHumidity", "edtDetailsPressure", "btnDetailsOk",
                          "btnDetailsCancel", "edtDetailsOrganisation"}));
}

void TestVerificationDetails::barometerProposal_data() {
    QTest::addColumn<QString>("stated"); // the field as the dialog was opened or typed
    QTest::addColumn<double>("reading");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("field");
    QTest::addColumn<double>("accepted"); // NAN: not stated

    const QString caption = QStringLiteral("Барометрический модуль давления: %1 кПа");
    QTest::newRow("empty field takes it")
        << "" << 99.6149 << caption.arg("99,61") << "99,61" << 99.61;
    QTest::newRow("rounded to hundredths")
        << "" << 101.3262 << caption.arg("101,33") << "101,33" << 101.33;
    QTest::newRow("the operator's figure stays")
        << "100,2" << 99.61 << caption.arg("99,61") << "100,2" << 100.2;
    QTest::newRow("blanks count as empty")
        << "  " << 99.61 << caption.arg("99,61") << "99,61" << 99.61;
    QTest::newRow("outside the field's limits: shown, not taken")
        << "" << 40.0 << caption.arg("40,00") << "" << double(NAN);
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
    details.Conditions.AtmosphericPressure = NAN;
    d.Dialog.SetDetails(details);
    d.Show();
    auto* barometer = d.Dialog.findChild<QLabel*>(QStringLiteral("lblDetailsBarometer"));
    QVERIFY(barometer);
    QVERIFY(barometer->isHidden());
    d.Type("edtDetailsPressure", stated);
    d.Edit("edtDetailsOrganisation")->setFocus();

    d.Dialog.ProposeAtmosphericPressure(reading);
    QCOMPARE(barometer->isVisible(), !label.isEmpty());
    if (!label.isEmpty())
        QCOMPARE(barometer->text(), label);
    QCOMPARE(d.Edit("edtDetailsPressure")->text().trimmed(), field);
    // The proposal changes neither the focus nor what the other fields hold.
    QCOMPARE(d.FocusName(), QStringLiteral("edtDetailsOrganisation"));

    d.Key(Qt::Key_Return);
    QCOMPARE(d.Dialog.result(), int(QDialog::Accepted));
    const double got = d.Dialog.Details().Conditions.AtmosphericPressure;
    if (std::isnan(accepted))
        QVERIFY(std::isnan(got));
    else
        QCOMPARE(got, accepted);
    QCOMPARE(d.Dialog.Details().Organisation, details.Organisation);
}

BAROSKAN_GUI_TEST_MAIN(TestVerificationDetails)
#include "tst_verificationdetails.moc"
