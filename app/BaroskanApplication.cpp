#include "app/BaroskanApplication.h"

#include <QDir>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

#include <exception>
#include <memory>

TBaroskanApplication::TBaroskanApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Baroskan"));
    InstallQtTranslation();
}

bool TBaroskanApplication::InstallQtTranslation() {
    // The interface is Russian whatever the system's language, so Qt's own texts (the buttons of
    // message boxes, the file dialog) are too. Windows ships the catalogue in "translations"
    // beside the program; elsewhere it comes with Qt.
    const QString name = QStringLiteral("qtbase_ru");
    for (const QString& folder :
         {QDir(applicationDirPath()).filePath(QStringLiteral("translations")),
          QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
        auto translator = std::make_unique<QTranslator>(this);
        if (translator->load(name, folder) && installTranslator(translator.get())) {
            translator.release();
            return true;
        }
    }
    return false;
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
