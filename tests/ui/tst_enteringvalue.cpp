// The value and password entry dialog and the number-entry functions, under a comma locale
// unless a case says otherwise.

#include "GuiTestUtil.h"

#include "ui/dialogs/EnteringValueDialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cmath>

// Most tests build a fresh TDialog, show it in one mode, enter something through the widgets and
// then read three things: the dialog's result code, the stored value and the recorded prompts.
// Nothing is carried from one test to the next except the default locale, which init and cleanup
// manage.
class TestEnteringValue : public QObject {
    Q_OBJECT

private:
    // The dialog shown without exec(), so that a test keeps control between its steps, with its
    // warnings recorded instead of put on screen.
    struct TDialog {
        // Declared before the dialog, which is given its address: members are built in this order
        // and destroyed in reverse, so the recorder outlives the dialog.
        TRecordingPrompts Prompts;
        TfrmEnteringValue Dialog{nullptr, &Prompts};
        // Widgets are looked up by object name. A renamed widget gives a null pointer here, not a
        // compile error.
        QLineEdit* Edit() const { return Dialog.findChild<QLineEdit*>("edtValue"); }
        QComboBox* Choice() const { return Dialog.findChild<QComboBox*>("cbbValue"); }
        // Sends a real mouse click to the middle of the button, so the test goes through the
        // button's own event handling rather than calling a slot.
        void Ok() {
            QPushButton* ok = Dialog.findChild<QPushButton*>("btnEnter");
            QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
        }
        // The mode is set before the dialog appears. Each new showing starts a new entry, so
        // calling this again on the same dialog is how the tests check what is cleared and what is
        // kept.
        void Show(TfrmEnteringValue::TEnterMode mode) {
            Dialog.SetMode(mode);
            Dialog.show();
        }
    };

private slots:
    // Qt Test calls init before every data row as well as before every plain test, and cleanup
    // after it even on failure. A row that switches to the C locale therefore cannot affect the
    // next one.
    void init() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void isFloatKey_data();
    void isFloatKey();
    void dotToDecimalSeparator_data();
    void dotToDecimalSeparator();
    void defaults();
    void value_data();
    void value();
    void typedKeys_data();
    void typedKeys();
    void enterPressesFocusedButton_data();
    void enterPressesFocusedButton();
    void showAgainStartsEmpty();
    void proposedValue_data();
    void proposedValue();
    void cancelLeavesTheClearedResult();
    void enterAndEscapeDoNotClose();
    void keysConfirmWhenAsked_data();
    void keysConfirmWhenAsked();
    void password();
    void emptyPassword();
    void choice();
    void choiceWithoutList();
};

void TestEnteringValue::isFloatKey_data() {
    QTest::addColumn<QString>("key");
    // True keeps the Russian locale from init, whose separator is a comma; false makes the test
    // switch to the C locale, whose separator is a point. Just the separator of the current locale
    // passes as a key.
    QTest::addColumn<bool>("comma");
    QTest::addColumn<bool>("accepted");
    for (const char* digit : {"0", "5", "9"})
        QTest::addRow("digit %s", digit) << QString::fromLatin1(digit) << true << true;
    QTest::newRow("plus") << "+" << true << true;
    QTest::newRow("minus") << "-" << true << true;
    QTest::newRow("E") << "E" << true << true;
    QTest::newRow("e") << "e" << true << true;
    // Backspace arrives as a control character and has to pass, unlike control V further down.
    QTest::newRow("backspace") << "\b" << true << true;
    QTest::newRow("comma, comma locale") << "," << true << true;
    QTest::newRow("point, comma locale") << "." << true << false;
    QTest::newRow("point, point locale") << "." << false << true;
    QTest::newRow("comma, point locale") << "," << false << false;
    QTest::newRow("letter") << "a" << true << false;
    // This letter looks like the Latin e but is another character, so it is no exponent sign.
    QTest::newRow("cyrillic e") << "е" << true << false;
    QTest::newRow("blank") << " " << true << false;
    // Unicode counts this character as a digit, so a filter built on QChar::isDigit would wrongly
    // let it in; only 0 to 9 are meant.
    QTest::newRow("Arabic-Indic digit") << QString(QChar(0x0663)) << true << false;
    QTest::newRow("control V") << "\x16" << true << false;
}

void TestEnteringValue::isFloatKey() {
    QFETCH(QString, key);
    QFETCH(bool, comma);
    QFETCH(bool, accepted);
    if (!comma)
        QLocale::setDefault(QLocale::c());
    QCOMPARE(IsFloatKey(key.at(0)), accepted);
}

void TestEnteringValue::dotToDecimalSeparator_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("comma");
    QTest::addColumn<QString>("result");
    QTest::newRow("12.345") << "12.345" << true << "12,345";
    // One replacement only: the second point stays, so the text remains an invalid number instead
    // of being quietly reshaped further.
    QTest::newRow("first dot only") << "1.2.3" << true << "1,2.3";
    QTest::newRow("no dot") << "123" << true << "123";
    QTest::newRow("empty") << "" << true << "";
    QTest::newRow("point locale") << "12.345" << false << "12.345";
}

void TestEnteringValue::dotToDecimalSeparator() {
    QFETCH(QString, text);
    QFETCH(bool, comma);
    QFETCH(QString, result);
    if (!comma)
        QLocale::setDefault(QLocale::c());
    // The text is changed in place, so the fetched input becomes the output that is compared.
    DotToDecimalSeparator(text);
    QCOMPARE(text, result);
}

void TestEnteringValue::defaults() {
    TDialog d;
    // Read before the first showing, so these are the values the constructor leaves.
    QCOMPARE(d.Dialog.Mode(), TfrmEnteringValue::emValue);
    QCOMPARE(d.Dialog.Prompt(), QStringLiteral("Введите значение"));
    QCOMPARE(d.Dialog.Title(), QString());
    QCOMPARE(d.Dialog.Value(), 0.0f);
    QCOMPARE(d.Dialog.Password(), QString());
    QCOMPARE(d.Dialog.ChoiceIndex(), 0);
    QCOMPARE(d.Dialog.findChild<QPushButton*>("btnEnter")->text(), QStringLiteral("OK"));
    QCOMPARE(d.Dialog.findChild<QPushButton*>("btnCancel")->text(), QStringLiteral("Отмена"));

    // Title and prompt are set while the dialog is still hidden and have to reach the window and
    // its caption when it is shown.
    d.Dialog.SetTitle(QStringLiteral("Ввод значения"));
    d.Dialog.SetPrompt(QStringLiteral("Введите значение атмосферного давления в кПа"));
    d.Show(TfrmEnteringValue::emValue);
    QCOMPARE(d.Dialog.windowTitle(), QStringLiteral("Ввод значения"));
    QCOMPARE(d.Dialog.findChild<QPlainTextEdit*>("mmoEnteringValueCaption")->toPlainText(),
             QStringLiteral("Введите значение атмосферного давления в кПа"));
    // isHidden tells whether the widget itself was hidden, independent of its parent, so it shows
    // which of the two entry fields the mode picked.
    QVERIFY(!d.Edit()->isHidden());
    QVERIFY(d.Choice()->isHidden());
    QCOMPARE(d.Edit()->echoMode(), QLineEdit::Normal);
    // The dialog's focusWidget is known even when the window system has not made the window
    // active, which hasFocus would require.
    QCOMPARE(d.Dialog.focusWidget(), d.Edit());
}

void TestEnteringValue::value_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    // For a refused text this is 0, the cleared value, and not a parse result.
    QTest::addColumn<float>("value");
    QTest::newRow("-0,5") << "-0,5" << true << -0.5f;
    QTest::newRow("1e3") << "1e3" << true << 1000.0f;
    QTest::newRow("1,5") << "1,5" << true << 1.5f;
    QTest::newRow("+2E-1") << "+2E-1" << true << 0.2f;
    QTest::newRow("101,325") << "101,325" << true << 101.325f;
    QTest::newRow("lone plus") << "+" << false << 0.0f;
    QTest::newRow("empty") << "" << false << 0.0f;
    QTest::newRow("pasted point under a comma locale") << "1.5" << true << 1.5f;
    // Either reading of the separators leaves two of them in one number, so the text is refused
    // rather than cut short.
    QTest::newRow("point and comma") << "1.5,3" << false << 0.0f;
    QTest::newRow("pasted letters") << "12abc" << false << 0.0f;
    // C number parsing accepts this word as a float, so the dialog has to refuse it on its own
    // account.
    QTest::newRow("pasted word") << "nan" << false << 0.0f;
    QTest::newRow("two signs") << "--1" << false << 0.0f;
    QTest::newRow("exponent without digits") << "1e" << false << 0.0f;
    // The largest float is about 3.4e38, so this text is a well-formed number that still does not
    // fit.
    QTest::newRow("beyond a float") << "1e39" << false << 0.0f;
    QTest::newRow("group separator") << "1 000" << false << 0.0f;
}

void TestEnteringValue::value() {
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(float, value);
    TDialog d;
    d.Show(TfrmEnteringValue::emValue);
    d.Edit()->setText(text); // as pasted: the key filter does not see it
    d.Ok();
    if (accepted) {
        // An accepted entry is silent: no prompt of any kind, the dialog closed and the number
        // stored.
        QVERIFY(d.Prompts.Records.empty());
        QCOMPARE(d.Dialog.result(), int(QDialog::Accepted));
        QVERIFY(!d.Dialog.isVisible());
        QCOMPARE(d.Dialog.Value(), value);
    } else {
        // Comparing the whole list also proves that the warning came exactly once. After it the
        // dialog stays open with the focus back in the edit, so the operator can correct the text.
        QCOMPARE(d.Prompts.Texts(TPromptRecord::Warning),
                 QStringList{QStringLiteral("Значение не введено!")});
        QVERIFY(d.Dialog.isVisible());
        QCOMPARE(d.Dialog.Value(), 0.0f);
        QCOMPARE(d.Dialog.focusWidget(), d.Edit());
    }
}

// What the edit keeps of typed keys, and the number OK takes from it. A point is the decimal
// separator under every locale; the locale's own separator too.
void TestEnteringValue::typedKeys_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<float>("value");
    // The letters, the blank and the x are dropped one by one while the rest is kept, so 1ab,5 x
    // leaves 1,5.
    QTest::newRow("letters dropped") << "ru_RU"
                                     << "1ab,5 x" << "1,5" << 1.5f;
    // IsFloatKey refuses a point under a comma locale, yet the typed point is not lost here: the
    // edit shows it as a comma.
    QTest::newRow("point under a comma locale") << "ru_RU"
                                                << "0.05" << "0,05" << 0.05f;
    QTest::newRow("point and exponent") << "ru_RU"
                                        << "1.2e-3" << "1,2e-3" << 1.2e-3f;
    QTest::newRow("point under another comma locale") << "de_DE"
                                                      << "-7.5" << "-7,5" << -7.5f;
    // Under the C locale the comma is the foreign key and is dropped, so -0,5.25 becomes -05.25,
    // which reads as -5.25.
    QTest::newRow("point locale keeps the point") << "C"
                                                  << "-0,5.25" << "-05.25" << -5.25f;
}

void TestEnteringValue::typedKeys() {
    QFETCH(QString, locale);
    QFETCH(QString, keys);
    QFETCH(QString, shown);
    QFETCH(float, value);
    // Set before the dialog is built, because a widget takes its locale from the default one at
    // construction.
    QLocale::setDefault(QLocale(locale));
    TDialog d;
    d.Show(TfrmEnteringValue::emValue);
    // Real key events, unlike setText in the value test, so the key filter sees every character.
    QTest::keyClicks(d.Edit(), keys);
    QCOMPARE(d.Edit()->text(), shown);
    d.Ok();
    QVERIFY(d.Prompts.Records.empty());
    QCOMPARE(d.Dialog.result(), int(QDialog::Accepted));
    QCOMPARE(d.Dialog.Value(), value);
}

void TestEnteringValue::enterPressesFocusedButton_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");
    // Cancel expects 0 although 4,5 stands in the edit: the text is only turned into a value by
    // OK.
    QTest::addColumn<float>("value");
    QTest::newRow("OK, Return") << "btnEnter" << int(Qt::Key_Return) << int(QDialog::Accepted)
                                << 4.5f;
    QTest::newRow("OK, keypad Enter") << "btnEnter" << int(Qt::Key_Enter)
                                      << int(QDialog::Accepted) << 4.5f;
    QTest::newRow("OK, Space") << "btnEnter" << int(Qt::Key_Space) << int(QDialog::Accepted)
                               << 4.5f;
    QTest::newRow("Cancel, Return") << "btnCancel" << int(Qt::Key_Return)
                                    << int(QDialog::Rejected) << 0.0f;
    QTest::newRow("Cancel, keypad Enter") << "btnCancel" << int(Qt::Key_Enter)
                                          << int(QDialog::Rejected) << 0.0f;
}

// Tab to a button, then Enter: the button is pressed as with Space or a click.
void TestEnteringValue::enterPressesFocusedButton() {
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(int, result);
    QFETCH(float, value);
    TDialog d;
    d.Show(TfrmEnteringValue::emValue);
    QVERIFY(QTest::qWaitForWindowExposed(&d.Dialog));
    QTest::keyClicks(d.Edit(), "4,5");
    auto* target = d.Dialog.findChild<QPushButton*>(button);
    // The key goes to the button, not to the edit. This is what sets the case apart from
    // enterAndEscapeDoNotClose, where the same keys are pressed in the edit and do nothing.
    target->setFocus(Qt::TabFocusReason);
    QCOMPARE(d.Dialog.focusWidget(), target);
    QTest::keyClick(target, Qt::Key(key));
    QVERIFY(!d.Dialog.isVisible());
    QCOMPARE(d.Dialog.result(), result);
    QCOMPARE(d.Dialog.Value(), value);
}

void TestEnteringValue::showAgainStartsEmpty() {
    TDialog d;
    d.Show(TfrmEnteringValue::emValue);
    QTest::keyClicks(d.Edit(), "7,5");
    d.Ok();
    QCOMPARE(d.Dialog.Value(), 7.5f);
    // The second showing has to clear both the text and the stored number; otherwise a cancelled
    // entry would hand the caller the old 7.5.
    d.Show(TfrmEnteringValue::emValue);
    QCOMPARE(d.Edit()->text(), QString());
    QCOMPARE(d.Dialog.Value(), 0.0f);
}

void TestEnteringValue::proposedValue_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<float>("value");
    // An empty text means that nothing is typed and OK takes the proposal. 250.125 is exact in
    // binary, so the expected value involves no rounding.
    QTest::newRow("taken as proposed") << QString() << 250.125f;
    QTest::newRow("typing replaces it") << "249,9" << 249.9f;
}

// A number entry may propose a value (the nominal of a verification point): shown selected, so
// that OK takes it and typing replaces it. Only the number entry shows it.
void TestEnteringValue::proposedValue() {
    QFETCH(QString, typed);
    QFETCH(float, value);
    TDialog d;
    // Set before the showing, which is when the edit is filled from it.
    d.Dialog.SetProposedText(QStringLiteral("250,125"));
    d.Show(TfrmEnteringValue::emValue);
    QCOMPARE(d.Edit()->text(), QStringLiteral("250,125"));
    // The selection is what makes typing replace the proposal; without it the keys would be added
    // to the digits already there.
    QCOMPARE(d.Edit()->selectedText(), QStringLiteral("250,125"));
    if (!typed.isEmpty())
        QTest::keyClicks(d.Edit(), typed);
    d.Ok();
    QCOMPARE(d.Dialog.result(), int(QDialog::Accepted));
    QCOMPARE(d.Dialog.Value(), value);
    // The proposal is still set at this point, so the empty edit proves that the password mode
    // ignores it.
    d.Show(TfrmEnteringValue::emPassword);
    QCOMPARE(d.Edit()->text(), QString());
    // An empty proposal switches the feature off, and the next number entry starts blank again.
    d.Dialog.SetProposedText(QString());
    d.Show(TfrmEnteringValue::emValue);
    QCOMPARE(d.Edit()->text(), QString());
}

// Showing the dialog clears the result of the mode being shown, and Cancel stores nothing. The
// value goes from 3 to 0 at the third showing, the typed 9 is never taken, and the choice made
// earlier stays 1.
void TestEnteringValue::cancelLeavesTheClearedResult() {
    TDialog d;
    const std::vector<std::string> choices{"a", "b"};
    d.Dialog.SetChoiceList(&choices);
    d.Show(TfrmEnteringValue::emChoice);
    d.Choice()->setCurrentIndex(1);
    d.Ok();
    QCOMPARE(d.Dialog.ChoiceIndex(), 1);
    d.Show(TfrmEnteringValue::emValue);
    QTest::keyClicks(d.Edit(), "3");
    d.Ok();
    QCOMPARE(d.Dialog.Value(), 3.0f);

    d.Show(TfrmEnteringValue::emValue);
    QTest::keyClicks(d.Edit(), "9");
    QPushButton* cancel = d.Dialog.findChild<QPushButton*>("btnCancel");
    QTest::mouseClick(cancel, Qt::LeftButton, Qt::NoModifier, cancel->rect().center());
    QCOMPARE(d.Dialog.result(), int(QDialog::Rejected));
    QVERIFY(!d.Dialog.isVisible());
    QCOMPARE(d.Dialog.Value(), 0.0f);
    // The other modes' results are left as they were.
    QCOMPARE(d.Dialog.ChoiceIndex(), 1);
    // The list is declared after the dialog and so is destroyed before it. Its address is taken
    // back first, so the dialog does not outlive a list it was given.
    d.Dialog.SetChoiceList(nullptr);
}

// Without SetKeysConfirm the edit's Enter and Escape must not end the entry, although a plain
// QDialog rejects on Escape. Neither a value nor a warning may result, so the keys are ignored
// rather than tried and refused.
void TestEnteringValue::enterAndEscapeDoNotClose() {
    TDialog d;
    d.Show(TfrmEnteringValue::emValue);
    QTest::keyClicks(d.Edit(), "5");
    QTest::keyClick(d.Edit(), Qt::Key_Return);
    QTest::keyClick(d.Edit(), Qt::Key_Enter);
    QTest::keyClick(d.Edit(), Qt::Key_Escape);
    QVERIFY(d.Dialog.isVisible());
    QCOMPARE(d.Dialog.Value(), 0.0f);
    QVERIFY(d.Prompts.Records.empty());
    d.Dialog.close(); // the close box cancels
    QCOMPARE(d.Dialog.result(), int(QDialog::Rejected));
}

void TestEnteringValue::keysConfirmWhenAsked_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    // -1 stands for a dialog that stays open; it cannot be mistaken for a QDialog code, as
    // Rejected is 0 and Accepted is 1.
    QTest::addColumn<int>("result");
    QTest::addColumn<float>("value");
    // Counts prompts of every kind. Escape expects none even with text in the edit, because
    // cancelling does not check it.
    QTest::addColumn<int>("warnings");
    const int value = TfrmEnteringValue::emValue;
    QTest::newRow("Return") << value << "4,5" << int(Qt::Key_Return) << int(QDialog::Accepted)
                            << 4.5f << 0;
    QTest::newRow("keypad Enter") << value << "4,5" << int(Qt::Key_Enter) << int(QDialog::Accepted)
                                  << 4.5f << 0;
    QTest::newRow("Escape") << value << "4,5" << int(Qt::Key_Escape) << int(QDialog::Rejected)
                            << 0.0f << 0;
    // Enter confirms as OK does: a text that is no number is refused and the dialog stays.
    QTest::newRow("Return, no number") << value << "-" << int(Qt::Key_Return) << -1 << 0.0f << 1;
    QTest::newRow("Return, empty") << value << "" << int(Qt::Key_Return) << -1 << 0.0f << 1;
    QTest::newRow("Return, password") << int(TfrmEnteringValue::emPassword) << "x"
                                      << int(Qt::Key_Return) << int(QDialog::Accepted) << 0.0f << 0;
    QTest::newRow("Escape, password") << int(TfrmEnteringValue::emPassword) << "x"
                                      << int(Qt::Key_Escape) << int(QDialog::Rejected) << 0.0f << 0;
}

// A dialog told so takes Enter as OK and Escape as Cancel wherever its focus is in the entry.
void TestEnteringValue::keysConfirmWhenAsked() {
    QFETCH(int, mode);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(int, result);
    QFETCH(float, value);
    QFETCH(int, warnings);
    TDialog d;
    d.Dialog.SetKeysConfirm(true);
    // The mode travels through the table as an int, which Qt Test can store without a metatype
    // declaration for the enum, and is cast back here.
    d.Show(TfrmEnteringValue::TEnterMode(mode));
    QVERIFY(QTest::qWaitForWindowExposed(&d.Dialog));
    QCOMPARE(d.Dialog.focusWidget(), d.Edit());
    QTest::keyClicks(d.Edit(), typed);
    QTest::keyClick(d.Edit(), Qt::Key(key));
    QCOMPARE(int(d.Prompts.Records.size()), warnings);
    // A refused entry ends here: the dialog is still open, so there is no result code to compare,
    // and it is closed by hand.
    if (result < 0) {
        QVERIFY(d.Dialog.isVisible());
        d.Dialog.close();
        return;
    }
    QVERIFY(!d.Dialog.isVisible());
    QCOMPARE(d.Dialog.result(), result);
    QCOMPARE(d.Dialog.Value(), value);
    // Escape has to leave the password empty, not holding the typed x; only an accepted entry
    // stores it.
    if (mode == TfrmEnteringValue::emPassword)
        QCOMPARE(d.Dialog.Password(), result == QDialog::Accepted ? typed : QString());
}

void TestEnteringValue::password() {
    TDialog d;
    d.Show(TfrmEnteringValue::emPassword);
    QCOMPARE(d.Edit()->echoMode(), QLineEdit::Password);
    // Letters, a blank and an exclamation mark would all be dropped from a number, so this text
    // shows that the key filter is off in password mode. Its seven characters appear as seven
    // asterisks.
    QTest::keyClicks(d.Edit(), "ab,c 1!");
    QCOMPARE(d.Edit()->text(), QStringLiteral("ab,c 1!"));
    QCOMPARE(d.Edit()->displayText(), QStringLiteral("*******"));
    d.Ok();
    QCOMPARE(d.Dialog.result(), int(QDialog::Accepted));
    QCOMPARE(d.Dialog.Password(), QStringLiteral("ab,c 1!"));
    // Back to a number: plain characters again.
    d.Show(TfrmEnteringValue::emValue);
    QCOMPARE(d.Edit()->echoMode(), QLineEdit::Normal);
    // A number entry clears only the number, so the password is still there to be read after it.
    QCOMPARE(d.Dialog.Password(), QStringLiteral("ab,c 1!"));
}

void TestEnteringValue::emptyPassword() {
    TDialog d;
    d.Show(TfrmEnteringValue::emPassword);
    d.Ok();
    // An empty password is refused like an empty number but with its own text, and the dialog
    // stays open for another try.
    QCOMPARE(d.Prompts.Texts(TPromptRecord::Warning),
             QStringList{QStringLiteral("Пароль не введен!")});
    QVERIFY(d.Dialog.isVisible());
    QCOMPARE(d.Dialog.Password(), QString());
}

void TestEnteringValue::choice() {
    TDialog d;
    const std::vector<std::string> choices{"Коррекция смещения нуля", "Коррекция наклона"};
    // The combo box is filled from this list at each showing, so the list has to be set first and
    // stay alive while it is in use.
    d.Dialog.SetChoiceList(&choices);
    d.Show(TfrmEnteringValue::emChoice);
    QVERIFY(d.Edit()->isHidden());
    QVERIFY(!d.Choice()->isHidden());
    QCOMPARE(d.Choice()->count(), 2);
    QCOMPARE(d.Choice()->itemText(0), QStringLiteral("Коррекция смещения нуля"));
    QCOMPARE(d.Choice()->itemText(1), QStringLiteral("Коррекция наклона"));
    QCOMPARE(d.Choice()->currentIndex(), 0);
    QCOMPARE(d.Dialog.focusWidget(), d.Choice());
    d.Ok();
    QCOMPARE(d.Dialog.result(), int(QDialog::Accepted));
    // Index 0 is also the default, so this alone would not prove that OK stores the choice; the
    // second round with index 1 does.
    QCOMPARE(d.Dialog.ChoiceIndex(), 0);
    d.Show(TfrmEnteringValue::emChoice);
    QCOMPARE(d.Choice()->count(), 2); // filled anew, not appended
    d.Choice()->setCurrentIndex(1);
    d.Ok();
    QCOMPARE(d.Dialog.ChoiceIndex(), 1);
    // As above, the list goes out of scope before the dialog, so the pointer to it is dropped
    // first.
    d.Dialog.SetChoiceList(nullptr);
}

// With no list set the combo box is empty and has no current item, so OK has nothing to take. It
// has to warn and stay open rather than accept and report index 0, which would look like a real
// choice.
void TestEnteringValue::choiceWithoutList() {
    TDialog d;
    d.Show(TfrmEnteringValue::emChoice);
    QCOMPARE(d.Choice()->count(), 0);
    d.Ok();
    QCOMPARE(d.Prompts.Texts(TPromptRecord::Warning),
             QStringList{QStringLiteral("Значение не выбрано!")});
    QVERIFY(d.Dialog.isVisible());
}

BAROSKAN_GUI_TEST_MAIN(TestEnteringValue)
#include "tst_enteringvalue.moc"
