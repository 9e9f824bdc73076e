#pragma once

#include <QApplication>
#include <QString>

#include <functional>

// The application object. A programming fault (the general error exception, or any other
// exception) that escapes an event handler is shown in the application's exception box and the
// program goes on; communication faults never arrive here, they travel as result codes.
class TBaroskanApplication : public QApplication {
    Q_OBJECT

public:
    TBaroskanApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The exception box: a critical message box with the exception's text. Tests replace it.
    void ShowException(const QString& text);
    void SetExceptionBox(std::function<void(const QString&)> box) {
        FExceptionBox = std::move(box);
    }

    // Qt's own Russian texts; false when the catalogue is not installed (Qt's English remains).
    bool InstallQtTranslation();

private:
    std::function<void(const QString&)> FExceptionBox;
};

// Shows a fault in the exception box of the running TBaroskanApplication (a plain critical box
// under another application object).
void ShowApplicationException(const QString& text);
