#include "app/BaroskanApplication.h"

#include <QMessageBox>

#include <exception>

TBaroskanApplication::TBaroskanApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Baroskan"));
}

bool TBaroskanApplication::notify(QObject* receiver, QEvent* event) {
    // The general error exception derives from std::exception: one handler shows both.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(QString::fromUtf8(error.what()));
    } catch (...) {
        ShowException(QString());
    }
    return false;
}

void ShowApplicationException(const QString& text) {
    if (auto* app = qobject_cast<TBaroskanApplication*>(QCoreApplication::instance())) {
        app->ShowException(text);
        return;
    }
    QMessageBox::critical(nullptr, QCoreApplication::applicationName(), text);
}

void TBaroskanApplication::ShowException(const QString& text) {
    if (FExceptionBox) {
        FExceptionBox(text);
        return;
    }
    QMessageBox::critical(activeWindow(), applicationName(), text);
}
