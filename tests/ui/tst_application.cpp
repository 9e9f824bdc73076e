// The application object's exception box and the about box.

#include "GuiTestUtil.h"

#include "props/GeneralError.h"
#include "ui/dialogs/AboutDialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QPushButton>
#include <QRegularExpression>

#include <stdexcept>

namespace {

// An object whose handler fails the way the program's handlers can.
class TThrowing : public QObject {
public:
    // Selects what event() does with a QEvent::User: 0 throws EGeneralError, 1 a
    // std::runtime_error, 2 a plain int, and any other value returns normally.
    int Kind = 0;
    // Raised before the switch, so a delivery that ends in a throw counts too.
    int Handled = 0;

protected:
    bool event(QEvent* e) override {
        // Other event types go to QObject, so events Qt sends on its own neither throw nor change
        // the count.
        if (e->type() != QEvent::User)
            return QObject::event(e);
        ++Handled;
        switch (Kind) {
        case 0:
            throw EGeneralError("Запрашиваемое значение отсутствует в хранилище.");
        case 1:
            throw std::runtime_error("runtime");
        case 2:
            throw 42;
        default:
            return true;
        }
    }
};

} // namespace

// The exception tests share the ShownExceptions() list, so each of them clears it before sending
// anything.
class TestApplication : public QObject {
    Q_OBJECT

private slots:
    void exceptionBox_data();
    void exceptionBox();
    void postedEventAfterException();
    void aboutBox();
    void qtTextsAreRussian();
};

// Each row pairs a TThrowing kind with the text the exception box must show; a thrown int carries
// no message, hence the empty text.
void TestApplication::exceptionBox_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("general error")
        << 0 << QStringLiteral("Запрашиваемое значение отсутствует в хранилище.");
    QTest::newRow("standard exception") << 1 << "runtime";
    QTest::newRow("anything else") << 2 << "";
}

void TestApplication::exceptionBox() {
    QFETCH(int, kind);
    QFETCH(QString, text);
    ShownExceptions().clear();
    TThrowing target;
    target.Kind = kind;
    QEvent event(QEvent::User);
    // The exception must be caught inside the application's event delivery: sendEvent returns
    // false for the failed delivery instead of letting the throw reach the test.
    QCOMPARE(QCoreApplication::sendEvent(&target, &event), false);
    QCOMPARE(ShownExceptions(), QStringList{text});
    // The program goes on: the next event is handled normally.
    target.Kind = 3;
    QCOMPARE(QCoreApplication::sendEvent(&target, &event), true);
    // Two deliveries: the one that threw and the normal one after it.
    QCOMPARE(target.Handled, 2);
    QCOMPARE(ShownExceptions().size(), 1);
}

void TestApplication::postedEventAfterException() {
    ShownExceptions().clear();
    TThrowing target;
    // A posted event belongs to the queue, which deletes it, so it is made on the heap, unlike the
    // stack event given to sendEvent.
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    // The throw happens in here, while the queue is emptied, and must not leave this call.
    QCoreApplication::processEvents();
    QCOMPARE(ShownExceptions().size(), 1);
    target.Kind = 3;
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    QCOMPARE(target.Handled, 2);
    QCOMPARE(ShownExceptions().size(), 1);
}

void TestApplication::aboutBox() {
    TfrmAboutDlg about;
    QCOMPARE(about.objectName(), QStringLiteral("TfrmAboutDlg"));
    QCOMPARE(about.windowTitle(), QStringLiteral("О программе..."));
    QCOMPARE(about.findChild<QLabel*>("lblVersion")->text(), QStringLiteral("1.0.1.8"));
    QCOMPARE(ProgramFileVersion(), QStringLiteral("1.0.1.8"));
    // The compiler's date text: three-letter English month, day, year.
    const QString date = about.findChild<QLabel*>("lblDate")->text();
    // __DATE__ pads a one-digit day with a blank, as in "Mar  2 2026", so the first day character
    // may be a space.
    QVERIFY2(QRegularExpression(QStringLiteral("^(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                               "[ 1-3][0-9] [0-9]{4}$"))
                 .match(date)
                 .hasMatch(),
             qPrintable(date));
    QCOMPARE(date, QStringLiteral(__DATE__));
    QCOMPARE(about.findChild<QLabel*>("lbl1")->text(), QStringLiteral("Версия продукта:"));
    QCOMPARE(about.findChild<QLabel*>("lbl6")->text(), QStringLiteral("Дата:"));
    QCOMPARE(about.findChild<QLabel*>("lbl5")->text(),
             QStringLiteral("ПО поверки и пользовательской коррекции\nмодулей давления серии "
                            "РАНВИК-Велтон"));
    QVERIFY(!about.findChild<QLabel*>("img1")->pixmap().isNull());
    about.show();
    QPushButton* ok = about.findChild<QPushButton*>("btnOK");
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
    QCOMPARE(about.result(), int(QDialog::Accepted));
    QVERIFY(!about.isVisible());
}

// The OK/Cancel question as the program asks it, and the save dialog's own texts.
void TestApplication::qtTextsAreRussian() {
    QString cancelText;
    // Queued before the question is asked, because OkCancel blocks: the timer fires in the box's
    // own event loop and presses Cancel there.
    QTimer::singleShot(0, this, [&cancelText] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        QAbstractButton* cancel = box->button(QMessageBox::Cancel);
        QVERIFY(cancel);
        cancelText = cancel->text();
        cancel->click();
    });
    // Returns once the queued click has closed the box, so cancelText is filled in by the next
    // line.
    QVERIFY(!DefaultUserPrompts().OkCancel(nullptr, QStringLiteral("?")));
    QCOMPARE(cancelText, QStringLiteral("Отмена"));

    QFileDialog dialog;
    // A native dialog has no Qt child widgets; Qt's own one has the button box that findChild
    // looks for.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const QDialogButtonBox* buttons = dialog.findChild<QDialogButtonBox*>();
    QVERIFY(buttons);
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
}

BAROSKAN_GUI_TEST_MAIN(TestApplication)
#include "tst_application.moc"
