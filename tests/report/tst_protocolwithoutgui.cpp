#include "ProtocolFixture.h"
#include "report/VerificationProtocol.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

// Without a QGuiApplication there are no fonts to print with: the protocol is refused with a
// message instead of failing inside the painter.
class TProtocolWithoutGuiTest : public QObject {
    Q_OBJECT

private slots:
    void refusedWithAMessage();
};

void TProtocolWithoutGuiTest::refusedWithAMessage() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("protocol.pdf"));
    QString error;
    QVERIFY(!WriteVerificationProtocol(protocol_fixture::TwoRunVerification(), path, QLocale::c(),
                                       error));
    QVERIFY2(error.contains(QStringLiteral("QGuiApplication")), qPrintable(error));
    QVERIFY(!QFileInfo::exists(path));
    // The HTML needs no GUI.
    QVERIFY(VerificationProtocolHtml(protocol_fixture::TwoRunVerification(), QLocale::c())
                .contains(QStringLiteral("100.23")));
}

QTEST_GUILESS_MAIN(TProtocolWithoutGuiTest)
#include "tst_protocolwithoutgui.moc"
